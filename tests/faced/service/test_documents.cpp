// What the service says of itself: the OpenAPI document, checked against the real replies of a running
// service, and the page at its root.
#include "faced/service/ServiceFixture.h"
#include "faced/store/MemoryFaceStore.h"

#include <cmath>
#include <gtest/gtest.h>
#include <httplib.h>
#include <string>
#include <vector>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

// The member of an object by its exact name, or nullptr.
const cJSON* Member(const cJSON* object, const std::string& name) {
    // cJSON answers null for a null object, so calls can be nested: the first missing level makes
    // the whole chain null.
    return cJSON_GetObjectItemCaseSensitive(object, name.c_str());
}

// The node a local reference ("#/components/schemas/Face") names, or nullptr.
const cJSON* Resolve(const cJSON* root, const std::string& reference) {
    if (reference.rfind("#/", 0) != 0) {
        return nullptr;
    }
    // For "#/components/schemas/Face" the walk starts after the two leading characters and takes
    // components, schemas and Face in turn, each looked up in the node found before it. The first
    // token that is missing ends the loop with null.
    const cJSON* node = root;
    std::size_t start = 2;
    while (node != nullptr && start <= reference.size()) {
        const std::size_t slash = reference.find('/', start);
        // After the last slash is passed, slash is npos, and the count is still larger than what
        // remains, so substr takes everything to the end.
        const std::string token = reference.substr(start, slash - start);
        node = Member(node, token);
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return node;
}

// Follows $ref until a node without one.
const cJSON* Followed(const cJSON* root, const cJSON* node) {
    // The bound on hops ends a ring of references: after ten without a plain node the answer is
    // null, which callers report as a fault instead of looping for ever.
    for (int hops = 0; node != nullptr && hops < 10; ++hops) {
        const cJSON* reference = Member(node, "$ref");
        if (!cJSON_IsString(reference)) {
            return node;
        }
        node = Resolve(root, reference->valuestring);
    }
    return nullptr;
}

// Values of different kinds are unequal, and so are two booleans or two nulls: strings and numbers
// are the kinds compared here.
bool SameValue(const cJSON* a, const cJSON* b) {
    if (cJSON_IsString(a) && cJSON_IsString(b)) {
        return std::string(a->valuestring) == b->valuestring;
    }
    return cJSON_IsNumber(a) && cJSON_IsNumber(b) && a->valuedouble == b->valuedouble;
}

bool HasType(const cJSON* value, const std::string& type) {
    if (type == "object") {
        return cJSON_IsObject(value);
    }
    if (type == "array") {
        return cJSON_IsArray(value);
    }
    if (type == "string") {
        return cJSON_IsString(value);
    }
    if (type == "boolean") {
        return cJSON_IsBool(value);
    }
    if (type == "number") {
        return cJSON_IsNumber(value);
    }
    if (type == "integer") {
        // cJSON keeps one kind of number, so an integer is a number without a fraction: 2.0 passes
        // and 2.5 does not.
        return cJSON_IsNumber(value) && std::floor(value->valuedouble) == value->valuedouble;
    }
    // A type name not handled above fits no value, so it shows up as a fault rather than passing
    // unnoticed.
    return false;
}

// The schema keywords the document uses: $ref, oneOf, type, enum, minimum, required, properties and
// items. Each fault found is added to faults, named by where in the value it lies.
void Check(const cJSON* root, const cJSON* schema, const cJSON* value, const std::string& where,
           std::vector<std::string>& faults) {
    // Done first, so that the keywords below are read from the schema the reference leads to.
    schema = Followed(root, schema);
    if (schema == nullptr) {
        faults.push_back(where + ": the schema's reference leads nowhere");
        return;
    }
    // Each choice is tried with a fault list of its own, because the faults of the choices that do
    // not fit are expected and must stay out of the result. Exactly one list has to stay empty;
    // otherwise the first fault of each failed choice goes into the message. Keywords beside oneOf
    // are not looked at.
    if (const cJSON* choices = Member(schema, "oneOf")) {
        int matching = 0;
        std::string why;
        const cJSON* choice = nullptr;
        cJSON_ArrayForEach(choice, choices) {
            std::vector<std::string> own;
            Check(root, choice, value, where, own);
            matching += own.empty();
            why += own.empty() ? "" : "; " + own.front();
        }
        if (matching != 1) {
            faults.push_back(where + ": matches " + std::to_string(matching) + " of the oneOf schemas" + why);
        }
        return;
    }
    if (const cJSON* type = Member(schema, "type");
        cJSON_IsString(type) && !HasType(value, type->valuestring)) {
        faults.push_back(where + ": not of type " + type->valuestring);
        // Stops here, since the remaining keywords would only add faults that follow from the
        // wrong type.
        return;
    }
    if (const cJSON* allowed = Member(schema, "enum")) {
        bool found = false;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, allowed) {
            found = found || SameValue(item, value);
        }
        if (!found) {
            faults.push_back(where + ": a value the enum does not name");
        }
    }
    if (const cJSON* minimum = Member(schema, "minimum");
        cJSON_IsNumber(minimum) && cJSON_IsNumber(value) && value->valuedouble < minimum->valuedouble) {
        faults.push_back(where + ": below its minimum");
    }
    const cJSON* name = nullptr;
    // cJSON_ArrayForEach makes no pass over a null array, so a schema without this keyword needs
    // no test of its own. The same holds for properties below.
    cJSON_ArrayForEach(name, Member(schema, "required")) {
        if (Member(value, name->valuestring) == nullptr) {
            faults.push_back(where + ": no member " + name->valuestring);
        }
    }
    const cJSON* property = nullptr;
    cJSON_ArrayForEach(property, Member(schema, "properties")) {
        // A property the value lacks is skipped, as required has already dealt with absence.
        // Members the schema does not name raise no fault.
        if (const cJSON* member = Member(value, property->string)) {
            Check(root, property, member, where + "." + property->string, faults);
        }
    }
    if (const cJSON* items = Member(schema, "items"); items != nullptr && cJSON_IsArray(value)) {
        int index = 0;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, value) {
            // The place grows with the descent, so a fault deep in a reply reads like
            // "reply.faces[0].box: not of type object".
            Check(root, items, item, where + "[" + std::to_string(index++) + "]", faults);
        }
    }
}

// Every "$ref" in the document, wherever it stands.
void CollectReferences(const cJSON* node, std::vector<std::string>& references) {
    const cJSON* child = nullptr;
    cJSON_ArrayForEach(child, node) {
        // Elements of an array have no name, hence the null test. The string test leaves out a
        // member that is called $ref but is not itself a reference.
        if (child->string != nullptr && std::string(child->string) == "$ref" && cJSON_IsString(child)) {
            references.push_back(child->valuestring);
        }
        CollectReferences(child, references);
    }
}

// Starts a service over an empty store in memory and fetches its document once for each test. A
// failed fetch leaves m_document null, so the tests that use the document assert on it before
// anything else.
class Documents : public testing::Test {
protected:
    Documents() : m_client("127.0.0.1", m_service.Port()) {
        m_client.set_read_timeout(10, 0);
        // GoogleTest's fatal assertions cannot be used in a constructor, so a failure is only kept
        // here, as a null document.
        const auto reply = m_client.Get(kOpenApiPath);
        if (reply && reply->status == 200) {
            m_document.reset(cJSON_Parse(reply->body.c_str()));
            m_documentType = reply->get_header_value("Content-Type");
        }
    }

    // Checks a real reply against the schema the document gives for its path, method and status.
    void ExpectDocumented(const std::string& path, const std::string& method, const httplib::Result& reply) {
        // Fatal assertions return from this function alone, and the lines below each one depend on
        // what it has established. The caller carries on with its next reply.
        ASSERT_TRUE(reply) << method << " " << path << ": no answer";
        const std::string what = method + " " + path + " " + std::to_string(reply->status);
        // The path is the one written in the document, without a query, so callers pass the bare
        // path next to a reply that was fetched with parameters.
        const cJSON* operation = Member(Member(Member(m_document.get(), "paths"), path), method);
        ASSERT_NE(operation, nullptr) << what << ": the document has no such operation";
        const cJSON* response =
            Followed(m_document.get(), Member(Member(operation, "responses"), std::to_string(reply->status)));
        ASSERT_NE(response, nullptr) << what << ": the document does not name this status";
        const std::string type = reply->get_header_value("Content-Type");
        const cJSON* content = Member(response, "content");
        const cJSON* media = nullptr;
        cJSON_ArrayForEach(media, content) {
            // Compared as a prefix, so "application/json; charset=utf-8" still finds the entry for
            // application/json. When no entry fits, the loop ends with media null.
            if (type.rfind(media->string, 0) == 0) {
                break;
            }
        }
        ASSERT_NE(media, nullptr) << what << ": the document gives no " << type << " reply";
        if (type.rfind("application/json", 0) != 0) {
            // For a page or plain text, the status and the type are all that is compared.
            return;
        }
        const JsonPtr body(cJSON_Parse(reply->body.c_str()));
        ASSERT_NE(body, nullptr) << what << ": not JSON: " << reply->body;
        std::vector<std::string> faults;
        Check(m_document.get(), Member(media, "schema"), body.get(), "reply", faults);
        for (const std::string& fault : faults) {
            // Not fatal, so one run lists all the faults of a reply.
            ADD_FAILURE() << what << ": " << fault << "\n" << reply->body;
        }
    }

    // Detects the same one-colour picture anew on each call. Without a reply the result is an
    // empty string, which the caller has to rule out.
    std::string FaceId() {
        const auto reply =
            m_client.Post(kCheckPath, "app_id=demo&app_key=key&img=" + PictureField({40, 0, 0}),
                          "application/x-www-form-urlencoded");
        return reply ? RunningService::Member(reply->body, "face_id") : "";
    }

    // The order of these members matters: the service is built on the store, and the client needs
    // the port of the running service. Destruction runs in reverse, so the store outlives the
    // service that uses it.
    MemoryFaceStore m_store{100, 1h};
    RunningService m_service{m_store};
    httplib::Client m_client;
    JsonPtr m_document;
    std::string m_documentType;
};

TEST_F(Documents, TheDocumentIsOpenApiAndEveryReferenceResolves) {
    ASSERT_NE(m_document, nullptr) << "no document at " << kOpenApiPath;
    EXPECT_EQ(m_documentType.rfind("application/json", 0), 0u) << m_documentType;
    const cJSON* version = Member(m_document.get(), "openapi");
    ASSERT_TRUE(cJSON_IsString(version));
    EXPECT_EQ(std::string(version->valuestring).rfind("3.", 0), 0u) << version->valuestring;
    std::vector<std::string> references;
    CollectReferences(m_document.get(), references);
    // Without this, a document with no references would pass the loop below with nothing tested.
    EXPECT_FALSE(references.empty());
    for (const std::string& reference : references) {
        EXPECT_NE(Resolve(m_document.get(), reference), nullptr) << reference;
    }
    const auto health = m_client.Get(kHealthPath);
    ASSERT_TRUE(health);
    const cJSON* info = Member(m_document.get(), "info");
    ASSERT_TRUE(cJSON_IsString(Member(info, "version")));
    // Both versions come from the running service, so a new release needs no change here.
    EXPECT_EQ(Member(info, "version")->valuestring, RunningService::Member(health->body, "version"));
}

TEST_F(Documents, RealRepliesMatchTheirSchemas) {
    ASSERT_NE(m_document, nullptr);
    const std::string form = "application/x-www-form-urlencoded";
    // The requests below vary the picture, spoil the Base64, leave out the key and send another
    // form type. No status is fixed here: whatever comes back, the document has to name it and its
    // schema has to fit the body.
    const auto detect = [&](const std::string& body) { return m_client.Post(kCheckPath, body, form); };
    ExpectDocumented(kCheckPath, "post", detect("app_id=demo&app_key=key&img=" + PictureField({40, 0, 0})));
    ExpectDocumented(kCheckPath, "post", detect("app_id=demo&app_key=key&img=" + PictureField({0, 0, 0})));
    ExpectDocumented(kCheckPath, "post", detect("app_id=demo&app_key=key&img=" + PictureField({0, 0, 1})));
    ExpectDocumented(kCheckPath, "post", detect("app_id=demo&app_key=key&img=!!!"));
    ExpectDocumented(kCheckPath, "post", detect("app_id=demo&img=" + PictureField({40, 0, 0})));
    ExpectDocumented(kCheckPath, "post",
                     m_client.Post(kCheckPath, "--x--", "multipart/form-data; boundary=x"));

    const std::string id1 = FaceId();
    const std::string id2 = FaceId();
    ASSERT_FALSE(id1.empty());
    const std::string compare = std::string(kComparePath) + "?app_id=demo&app_key=key";
    ExpectDocumented(kComparePath, "get", m_client.Get(compare + "&face_id1=" + id1 + "&face_id2=" + id2));
    // Thirty-two zeros look like a face id but do not come from either detection above.
    ExpectDocumented(kComparePath, "get",
                     m_client.Get(compare + "&face_id1=" + id1 + "&face_id2=" + std::string(32, '0')));
    ExpectDocumented(kComparePath, "get", m_client.Get(compare + "&face_id1=" + id1));
    ExpectDocumented(
        kComparePath, "get",
        m_client.Get(std::string(kComparePath) + "?app_id=demo&face_id1=" + id1 + "&face_id2=" + id2));

    for (const char* path : {kHealthPath, kMetricsPath, kOpenApiPath, kIndexPath}) {
        ExpectDocumented(path, "get", m_client.Get(path));
    }
}

TEST_F(Documents, TheRootPageNamesTheServiceItsVersionAndTheDocument) {
    const auto page = m_client.Get(kIndexPath);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    const auto health = m_client.Get(kHealthPath);
    ASSERT_TRUE(health);
    // Taken from the health reply, so the page is compared with what the service itself reports.
    const std::string version = RunningService::Member(health->body, "version");
    ASSERT_FALSE(version.empty());
    EXPECT_NE(page->body.find("ovrano-faced " + version), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("href=\"/openapi.json\""), std::string::npos) << page->body;
    // The root is that page alone, not a catch-all.
    EXPECT_EQ(m_client.Get("/index.html")->status, 404);
}

} // namespace

} // namespace ovrano::faced
