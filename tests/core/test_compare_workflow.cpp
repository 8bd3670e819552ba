// The compare and choose-picture commands against a scripted face service on 127.0.0.1.
#include "core/CompareWorkflow.h"
#include "core/OvranoApi.h"
#include "core/PicturePayload.h"
#include "net/TextConv.h"
#include "platform/JsonPtr.h"
#include "support/FaultyFileSystem.h"
#include "support/ScriptedFaceService.h"
#include "support/TcpTestServer.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

#include <atomic>
#include <chrono>
#include <cjson/cJSON.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <map>
#include <thread>

namespace ovrano {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in Message's own
// namespace and not in the unnamed one below. Without it a failed comparison could show a message
// only as raw bytes.
void PrintTo(const Message& m, std::ostream* os) {
    *os << (m.kind == MessageKind::kApp ? "App(" : "Dialog(") << testing::PrintToString(m.text) << ")";
}

} // namespace ovrano

namespace {

using namespace ovrano;
namespace fs = std::filesystem;

constexpr MessageKind kApp = MessageKind::kApp;
constexpr MessageKind kDialog = MessageKind::kDialog;

// The closing line break belongs to the expected text, because messages are compared whole.
const std::wstring kNoCredentials = L"app_id 和 app_key 不能为空!\n";
const std::wstring kNoPayload = L"图片太大, 请选择小于3M的图片!\n";

class WorkflowTest : public testing::Test {
protected:
    // Gives every test the same start: a UTF-8 locale, one loadable picture used for both paths,
    // one file that is no picture, and the scripted service as the target. Tests change these
    // members before they call Compare().
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        picture = (m_dir.Path() / "face.bmp").wstring();
        WriteTinyBmp(m_dir.Path() / "face.bmp");
        notPicture = (m_dir.Path() / "notes.txt").wstring();
        std::ofstream(m_dir.Path() / "notes.txt") << "not a picture";
        path1 = path2 = picture;
        target.baseUrl = AnsiToWide(service.BaseUrl());
    }

    // Reads the fixture's members at the moment of the call, so a test sets credentials, paths and
    // target first. The call inside is qualified because this member hides the free function of
    // the same name.
    CommandOutcome Compare() {
        return ovrano::Compare(credentials, path1, path2, target, {}, DefaultFileSystem());
    }
    // The message of an outcome, the only one that a command shows.
    static std::vector<Message> Shown(const CommandOutcome& outcome) {
        // An outcome without a message becomes an empty list, so one comparison checks both
        // whether a message exists and what it says.
        return outcome.message ? std::vector<Message>{*outcome.message} : std::vector<Message>{};
    }

    ScriptedFaceService service;
    ServiceTarget target;
    Credentials credentials{L"id", L"key"};
    std::wstring picture;
    std::wstring notPicture;
    std::wstring path1;
    std::wstring path2;

private:
    TempDir m_dir;
};

TEST_F(WorkflowTest, CompareShowsSimilarityAfterTwoDetectionsAndOneComparison) {
    // Detection replies are used in the order in which they are queued: A1 answers picture 1 and
    // B2 picture 2, which the face_id1 and face_id2 of the last request confirm. Comparison
    // replies have a queue of their own.
    service.QueueDetection({200, R"({"face_id":"A1"})"});
    service.QueueDetection({200, R"({"face_id":"B2"})"});
    service.QueueComparison({200, R"({"similarity":87.456})"});

    const CommandOutcome outcome = Compare();

    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kApp, L"\n 相似度:87.46%"}}));
    // The outcome keeps the value as the service sent it; the rounding to 87.46 happens only in
    // the message text.
    EXPECT_EQ(outcome.similarity, 87.456);
    EXPECT_FALSE(outcome.payloadFailed);
    EXPECT_FALSE(outcome.path);
    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/face/Check/checking");
    // Searching backwards from position 0 can match only at position 0, so this is a test for a
    // prefix. The picture data after "img=" is left out of it.
    EXPECT_EQ(requests[0].body.rfind("app_id=id&app_key=key&img=", 0), 0u) << requests[0].body;
    // Both paths name the same file here, so the two detection bodies must be identical.
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].target, "/face/Match/match_compare?app_id=id&app_key=key&face_id1=A1&face_id2=B2");
    EXPECT_EQ(requests[2].body, "");
}

// The locale named by the parameter, for the calling thread and the process; a non-UTF-8 one that the
// system lacks is built into a folder of the test's own with localedef (from the `locales` package).
class CredentialCharsetTest : public WorkflowTest, public testing::WithParamInterface<const char*> {
protected:
    // LOCPATH goes first: while it is set, glibc looks for locales in that folder instead of the
    // system's own places, and the folder disappears with the fixture. The locale is process-wide,
    // so a leftover one would reach later tests.
    void TearDown() override {
        unsetenv("LOCPATH");
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    bool UseLocale(const std::string& name) {
        // setlocale returns null and changes nothing when the system lacks the locale; only then
        // is one built.
        if (std::setlocale(LC_ALL, name.c_str())) {
            return true;
        }
        // The name is split at its first dot: "zh_CN.GB18030" gives the definition "zh_CN" and the
        // character set "GB18030". The folder built keeps the full name, since that is what
        // setlocale looks up.
        const std::string dot = name.substr(0, name.find('.'));
        const std::string charset = name.substr(name.find('.') + 1);
        const std::string command = "localedef -c -i " + dot + " -f " + charset + " '" +
                                    (m_locales.Path() / name).string() + "' >/dev/null 2>&1";
        // The exit status is ignored because localedef with -c writes its output despite warnings
        // and may still report them in its status. The last setlocale decides whether the locale
        // is usable.
        std::system(command.c_str());
        setenv("LOCPATH", m_locales.Path().c_str(), 1);
        return std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }

private:
    TempDir m_locales;
};

// A standard decoder (the test server's) gives back exactly the bytes that were typed, "&", "+", "%"
// and "=" included, in the body and in the URL alike: those of the body's character set.
TEST_P(CredentialCharsetTest, ServiceDecodesExactlyTheTypedValues) {
    // This has to come before nl_langinfo, which reports the character set of the locale in force,
    // and before Compare(), whose encoding is under test.
    ASSERT_TRUE(UseLocale(GetParam())) << "cannot make the locale " << GetParam();
    const char* charset = nl_langinfo(CODESET);
    // Expected values are converted to the locale's character set: U+94A5 is three bytes in UTF-8
    // but two in GB18030, so a request that always used UTF-8 would fail the second instance.
    const auto bytes = [&](const std::wstring& text) { return WideToCharset(text, charset); };
    credentials = {L"a&b+c%d=e", L"\u94a5"};
    // The reply is UTF-8 in both locales, and these three bytes are U+94A5. The id must therefore
    // be decoded from UTF-8 and encoded again in the locale's character set before it goes into
    // the comparison URL.
    service.QueueDetection({200, "{\"face_id\":\"\xe9\x92\xa5+1\"}"});
    service.QueueDetection({200, R"({"face_id":"B=2%"})"});
    service.QueueComparison({200, R"({"similarity":1})"});

    EXPECT_EQ(Shown(Compare()), (std::vector<Message>{{kApp, L"\n 相似度:1.00%"}}));

    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    using Fields = std::multimap<std::string, std::string>;
    for (const ServiceRequest& detection : {requests[0], requests[1]}) {
        Fields fields = detection.fields;
        // The picture data is not the subject here. With it removed, comparing the whole map also
        // shows that no field is repeated and no unexpected one is sent.
        fields.erase("img");
        EXPECT_EQ(fields, (Fields{{"app_id", "a&b+c%d=e"}, {"app_key", bytes(L"\u94a5")}}));
    }
    EXPECT_EQ(requests[2].fields, (Fields{{"app_id", "a&b+c%d=e"},
                                          {"app_key", bytes(L"\u94a5")},
                                          {"face_id1", bytes(L"\u94a5+1")},
                                          {"face_id2", "B=2%"}}));
    // Guards the checks above: if the conversion gave an empty string, an empty app_key in the
    // request would match it and the test would prove nothing.
    EXPECT_NE(bytes(L"\u94a5"), "");
}

INSTANTIATE_TEST_SUITE_P(Locales, CredentialCharsetTest, testing::Values("C.UTF-8", "zh_CN.GB18030"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's test name, so the locale names, with their dots and
                             // hyphens, cannot be used directly.
                             return std::string(info.param) == "C.UTF-8" ? "Utf8" : "Gb18030";
                         });

// One comparison reply, sent with status 200, and the full message it must produce; the name
// becomes the suffix of the test's name.
struct SimilarityCase {
    const char* name;
    const char* reply;
    const wchar_t* message;
};

class SimilarityTest : public WorkflowTest, public testing::WithParamInterface<SimilarityCase> {};

TEST_P(SimilarityTest, ShowsTheValueWithTwoDecimals) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({200, GetParam().reply});

    EXPECT_EQ(Shown(Compare()), (std::vector<Message>{{kApp, GetParam().message}}));
}

// The cases fix how tolerant the reading is: the member's name matches in any letter case, the
// first of two matching members wins, and text after the JSON value is ignored. 1e999 is too large
// for a double and becomes infinity, which is shown as "inf".
INSTANTIATE_TEST_SUITE_P(
    Replies, SimilarityTest,
    testing::Values(SimilarityCase{"rounded", R"({"similarity":87.456})", L"\n 相似度:87.46%"},
                    SimilarityCase{"whole", R"({"similarity":100})", L"\n 相似度:100.00%"},
                    SimilarityCase{"otherCase", R"({"SIMILARITY":42.5})", L"\n 相似度:42.50%"},
                    SimilarityCase{"firstOfTwo", R"({"similarity":1,"Similarity":2})", L"\n 相似度:1.00%"},
                    SimilarityCase{"trailingText", R"({"similarity":3.14159} trailing)", L"\n 相似度:3.14%"},
                    SimilarityCase{"infinite", R"({"similarity":1e999})", L"\n 相似度:inf%"}),
    [](const testing::TestParamInfo<SimilarityCase>& info) { return info.param.name; });

TEST_F(WorkflowTest, FailedComparisonShowsFail) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    // The body holds a usable similarity on purpose: the HTTP status alone must make the
    // comparison fail.
    service.QueueComparison({500, R"({"similarity":50})"});

    const CommandOutcome outcome = Compare();

    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kDialog, L"fail"}}));
    EXPECT_FALSE(outcome.similarity);
}

// A reply that says no similarity is a failed comparison, never a result of 0.
TEST_F(WorkflowTest, ComparisonReplyWithoutANumericSimilarityShowsFail) {
    struct Case {
        const char* reply;
        const wchar_t* detail;
    };
    // Three kinds of failure with separate details: a body that is not JSON, the empty one
    // included; JSON without the member at its top level, where a nested similarity does not
    // count; and a member of another type, where "87" and true are not converted to numbers.
    const Case cases[] = {
        {"<html>busy</html>", L"comparison: the service's reply is not JSON"},
        {"", L"comparison: the service's reply is not JSON"},
        {R"({"score":87})", L"comparison: the service's reply carries no similarity"},
        {R"({"result":{"similarity":87}})", L"comparison: the service's reply carries no similarity"},
        {R"({"similarity":"87"})", L"comparison: the similarity in the service's reply is not a number"},
        {R"({"similarity":true})", L"comparison: the similarity in the service's reply is not a number"},
        {R"({"similarity":null})", L"comparison: the similarity in the service's reply is not a number"},
    };
    for (const Case& c : cases) {
        // Starts each case with no recorded requests, so the count of 3 below covers this case
        // alone.
        service.Clear();
        service.QueueDetection({200, R"({"face_id":"A"})"});
        service.QueueDetection({200, R"({"face_id":"B"})"});
        service.QueueComparison({200, c.reply});

        const CommandOutcome outcome = Compare();

        EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kDialog, L"fail"}})) << c.reply;
        EXPECT_EQ(outcome.detail, c.detail) << c.reply;
        EXPECT_FALSE(outcome.similarity);
        // All three requests went out, so the failure comes from the comparison's reply and not
        // from an earlier step.
        EXPECT_EQ(service.Requests().size(), 3u);
    }
}

// One detection reply that must count as a failure, whichever picture it answers, and the reason
// expected for it without the leading picture label.
struct DetectionCase {
    const char* name;
    ServiceReply reply;
    const wchar_t* reason; // "ADDRESS" stands for the service's address
};

class DetectionFailureTest : public WorkflowTest, public testing::WithParamInterface<DetectionCase> {
protected:
    // Builds the full detail from the picture's label and the case's reason, such as "picture 1:
    // the service's reply is not JSON". The parameter hides the fixture's member of the same name,
    // which holds a path.
    std::wstring Reason(const wchar_t* picture) const {
        std::wstring reason = picture + std::wstring(L": ") + GetParam().reason;
        if (const auto at = reason.find(L"ADDRESS"); at != std::wstring::npos) {
            // 7 is the length of "ADDRESS". The base URL is known only once the service runs, so
            // it cannot stand in the table; reasons without the word stay as they are.
            reason.replace(at, 7, target.baseUrl);
        }
        return reason;
    }
};

TEST_P(DetectionFailureTest, FirstPictureStopsTheCommand) {
    service.QueueDetection(GetParam().reply);

    const CommandOutcome outcome = Compare();

    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kDialog, L"检测图1异常"}}));
    EXPECT_EQ(outcome.detail, Reason(L"picture 1"));
    // A single request shows that neither the second detection nor the comparison followed the
    // failure.
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_P(DetectionFailureTest, SecondPictureStopsBeforeTheComparison) {
    // Picture 1 succeeds, so the failing reply queued next answers picture 2 and the detail must
    // name that picture.
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection(GetParam().reply);

    const CommandOutcome outcome = Compare();

    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kDialog, L"检测图2异常"}}));
    EXPECT_EQ(outcome.detail, Reason(L"picture 2"));
    EXPECT_EQ(service.Requests().size(), 2u);
}

// Status 500 fails although its body has a face id, so the status is judged before the content. An
// "error" text in the reply is added after a colon for an HTTP error and in brackets for a 200
// without a face id. Unlike similarity, face_id must match in letter case, and a number or an
// empty string counts as no id.
INSTANTIATE_TEST_SUITE_P(
    Replies, DetectionFailureTest,
    testing::Values(
        DetectionCase{"status500", {500, R"({"face_id":"A"})"}, L"the service at ADDRESS answered HTTP 500"},
        DetectionCase{"status401WithItsError",
                      {401, R"({"error": "bad credentials"})"},
                      L"the service at ADDRESS answered HTTP 401: bad credentials"},
        DetectionCase{"statusWithUtf8Error",
                      {400, "{\"error\":\"\xe6\x97\xa0\xe4\xba\xba\xe8\x84\xb8\"}"},
                      L"the service at ADDRESS answered HTTP 400: \u65e0\u4eba\u8138"},
        DetectionCase{"notJson", {200, "face_id=A"}, L"the service's reply is not JSON"},
        DetectionCase{
            "noFaceId", {200, R"({"error":"no face"})"}, L"the service's reply carries no face id (no face)"},
        DetectionCase{"otherCase", {200, R"({"Face_Id":"A"})"}, L"the service's reply carries no face id"},
        DetectionCase{"laterMember",
                      {200, R"({"msg":"ok","data":{"face_id":"A"}})"},
                      L"the service's reply carries no face id"},
        DetectionCase{"number", {200, R"({"face_id":17})"}, L"the service's reply carries no face id"},
        DetectionCase{"emptyString", {200, R"({"face_id":""})"}, L"the service's reply carries no face id"}),
    [](const testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

TEST_F(WorkflowTest, ExchangeThatFailsNamesTheServiceAndWhatFailed) {
    // The port object stays in scope until the command has returned, so its address keeps refusing
    // the connection throughout.
    RefusingPort port;
    target.baseUrl = AnsiToWide(port.Url("/"));

    const CommandOutcome outcome = Compare();

    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kDialog, L"检测图1异常"}}));
    const std::wstring prefix = L"picture 1: the service at " + target.baseUrl + L" could not be reached: ";
    EXPECT_EQ(outcome.detail.rfind(prefix, 0), 0u) << testing::PrintToString(outcome.detail);
    // The text after the prefix depends on the system and the network library, so only its
    // presence is checked, not its wording.
    EXPECT_GT(outcome.detail.size(), prefix.size());
    // Stops at the opening bracket for the same reason: what follows it is the variable cause.
    const std::string chinese = "图1：无法连接 " + port.Url("/") + " 处的服务：连接被拒绝或无法建立（";
    EXPECT_EQ(Word(outcome.reason, Language::kChinese).rfind(chinese, 0), 0u)
        << Word(outcome.reason, Language::kChinese);
}

TEST_F(WorkflowTest, MalformedUtf8InAReplyIsReplacedAndTheCommandGoesOn) {
    // The invalid bytes stand inside a string ahead of face_id, so the parser has to get past them
    // to reach the id.
    service.QueueDetection({200, "{\"name\":\"\xff\xfe\x80\",\"face_id\":\"A\"}"});
    // Here the fault comes after the closing brace: 0xC3 announces a two-byte character whose
    // second byte never arrives.
    service.QueueDetection({200, "{\"face_id\":\"B\"}\xc3"});
    service.QueueComparison({200, R"({"similarity":5})"});

    EXPECT_EQ(Shown(Compare()), (std::vector<Message>{{kApp, L"\n 相似度:5.00%"}}));
}

TEST_F(WorkflowTest, FaceIdInFirstElementOfLeadingArrayIsFound) {
    // "faces" is the first member and its first element holds face_id, so F1 is taken and F2 is
    // not. The "box" array ahead of face_id in the same object must not draw the search away,
    // since a level is searched before its children.
    service.QueueDetection({200, R"({"faces":[{"box":[1,2],"face_id":"F1"},{"face_id":"F2"}]})"});
    service.QueueDetection({200, R"([{"face_id":"G1"}])"});
    service.QueueComparison({200, R"({"similarity":12})"});

    Compare();

    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[2].target.find("&face_id1=F1&face_id2=G1"), std::string::npos) << requests[2].target;
}

// The command prints nothing itself: the front end writes the console line when the outcome says so.
TEST_F(WorkflowTest, PictureWithoutPayloadStopsBeforeAnythingIsSent) {
    path1 = notPicture;
    path2 = picture;

    testing::internal::CaptureStdout();
    const CommandOutcome outcome = Compare();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_TRUE(outcome.payloadFailed);
    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kApp, kNoPayload}}));
    // Picture 2 would load, yet no request is made for it either: the command ends at picture 1.
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(WorkflowTest, SecondPictureWithoutPayloadStopsAfterTheFirstDetection) {
    path1 = picture;
    path2 = notPicture;
    service.QueueDetection({200, R"({"face_id":"A"})"});

    const CommandOutcome outcome = Compare();

    EXPECT_TRUE(outcome.payloadFailed);
    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kApp, kNoPayload}}));
    // Picture 1's request has already gone out when picture 2's missing payload is reported, so
    // one request is recorded, not zero.
    EXPECT_EQ(service.Requests().size(), 1u);
}

// Picture 2's payload is built while picture 1 is sent: each request still carries its own picture.
TEST_F(WorkflowTest, EachDetectionCarriesItsOwnPicture) {
    // Two pixels of three bytes each, for the 2 x 1 picture below.
    const std::uint8_t blue[] = {0, 0, 255, 0, 0, 255};
    const std::filesystem::path other = std::filesystem::path(picture).parent_path() / "other.bmp";
    const Bytes bmp = BmpBytes(2, 1, blue);
    std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    path2 = other.wstring();
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({200, R"({"similarity":1})"});

    Compare();

    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string prefix = "app_id=id&app_key=key&img=";
    // The expected body is built by calling GetBase64Img directly on the same path, so the test
    // compares what was sent without depending on how a payload is encoded.
    EXPECT_EQ(requests[0].body, prefix + WideToAnsi(GetBase64Img(DefaultFileSystem(), path1)));
    EXPECT_EQ(requests[1].body, prefix + WideToAnsi(GetBase64Img(DefaultFileSystem(), path2)));
    // Without this check, two equal payloads would hide an exchange of the pictures.
    EXPECT_NE(requests[0].body, requests[1].body);
}

// A picture 2 without payload is only reported where it would be reached: after picture 1 succeeded.
TEST_P(DetectionFailureTest, FirstPictureFailureComesBeforeSecondPicturesMissingPayload) {
    path2 = notPicture;
    service.QueueDetection(GetParam().reply);

    const CommandOutcome outcome = Compare();

    // The flag describes the failure that is reported. That is picture 1's detection, although
    // picture 2 has no payload.
    EXPECT_FALSE(outcome.payloadFailed);
    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kDialog, L"检测图1异常"}}));
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(WorkflowTest, PictureWithoutPayloadSaysWhy) {
    const fs::path dir = fs::path(picture).parent_path();
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned.
    const auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return (dir / name).wstring();
    };
    // A BMP header that declares another size: the reader refuses it before it reads a pixel.
    const auto sized = [&](const char* name, std::int32_t width, std::int32_t height) {
        const std::uint8_t white[] = {255, 255, 255};
        Bytes bmp = BmpBytes(1, 1, white);
        for (int i = 0; i < 4; ++i) {
            // A BMP header stores its width at offset 18 and its height at offset 22, four bytes
            // each with the lowest byte first. A width of 30001 is 0x7531 and is written as 31 75
            // 00 00.
            bmp[18 + i] = static_cast<std::uint8_t>(width >> (8 * i));
            bmp[22 + i] = static_cast<std::uint8_t>(height >> (8 * i));
        }
        return write(name, bmp);
    };
    Bytes cut = BmpBytes(8, 8, std::vector<std::uint8_t>(8 * 8 * 3, 7).data());
    // 60 bytes, headers included, cannot hold the 8 x 8 x 3 = 192 bytes of pixels, so the picture
    // breaks off after a valid beginning.
    cut.resize(60);
    fs::create_directory(dir / "folder");
    // The refusal comes from the file system object and not from file permissions, which would not
    // stop a test run as root. The picture itself is the readable one from SetUp.
    FaultyFileSystem denied({Fault::kReadDenied});
    struct Case {
        std::wstring path;
        FileSystem& fileSystem;
        std::wstring reason;
        std::string chinese; // the same reason in the program's own language
    };
    // The two size cases each break one limit alone. 30001 x 1 is too long on one side but has few
    // pixels; 20000 x 10001 keeps both sides under 30000 and gives 200,020,000 pixels, just above
    // 200 million.
    const Case cases[] = {
        {(dir / "missing.jpg").wstring(), DefaultFileSystem(), L"file not found (No such file or directory)",
         "找不到文件（No such file or directory）"},
        {picture, denied, L"file not readable (Permission denied)", "文件不可读（Permission denied）"},
        {(dir / "folder").wstring(), DefaultFileSystem(), L"a folder, not a file", "这是文件夹，不是文件"},
        {notPicture, DefaultFileSystem(), L"not a picture this program reads: text",
         "不是本程序能读取的图片：文本"},
        {write("empty.jpg", {}), DefaultFileSystem(), L"not a picture this program reads: an empty file",
         "不是本程序能读取的图片：空文件"},
        {write("cut.bmp", cut), DefaultFileSystem(), L"damaged or incomplete BMP picture",
         "BMP 图片已损坏或不完整"},
        {sized("wide.bmp", 30001, 1), DefaultFileSystem(),
         L"30001 x 1 px, above the limit of 30000 px a side", "30001 x 1 像素，超过每边 30000 像素的上限"},
        {sized("large.bmp", 20000, 10001), DefaultFileSystem(),
         L"20000 x 10001 px, above the limit of 200 million pixels",
         "20000 x 10001 像素，超过 200 百万像素的上限"},
    };
    for (const Case& c : cases) {
        // Called directly because the fixture's Compare() always uses the default file system,
        // while these cases choose their own.
        const CommandOutcome outcome =
            ovrano::Compare(credentials, c.path, picture, target, {}, c.fileSystem);
        EXPECT_TRUE(outcome.payloadFailed);
        EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kApp, kNoPayload}}));
        EXPECT_EQ(outcome.detail, L"picture 1: " + c.reason);
        EXPECT_EQ(Word(outcome.reason, Language::kChinese), "图1：" + c.chinese);

        // The choose-picture command must give the same reason for the same file; only the label
        // in front differs.
        const CommandOutcome chosen = SendChosenPicture(credentials, c.path, target, c.fileSystem);
        EXPECT_EQ(chosen.detail, L"the picture: " + c.reason);
        EXPECT_EQ(Word(chosen.reason, Language::kChinese), "所选图片：" + c.chinese);
    }
    EXPECT_TRUE(service.Requests().empty());
}

// Picture 2, read while picture 1 is sent, from a slow disk: every read of it takes a while, and the
// reads and the file's closing are recorded.
class WatchedFileSystem : public PosixFileSystem {
public:
    static constexpr auto kReadTime = std::chrono::milliseconds(100);

    explicit WatchedFileSystem(std::string watched) : m_watched(std::move(watched)) {}

    // Only the watched path gets the slow, counting wrapper, and other files pass through
    // unchanged. The path is compared as a string, so it must be spelled exactly as the command
    // passes it. A failed open has no file to wrap and leaves both records untouched.
    OpenedFile OpenForReading(const std::string& path, std::size_t maxBytes, AtLink atLink) override {
        OpenedFile opened = PosixFileSystem::OpenForReading(path, maxBytes, atLink);
        if (path == m_watched && opened.file) {
            opened.file = std::make_unique<File>(std::move(opened.file), *this);
        }
        return opened;
    }

    // Atomic because picture 2 may be read on another thread than the one on which the test looks
    // at these values.
    std::atomic<int> reads{0};
    std::atomic<bool> closed{false};

private:
    class File : public ReadableFile {
    public:
        File(std::unique_ptr<ReadableFile> file, WatchedFileSystem& owner)
            : m_file(std::move(file)), m_owner(owner) {}
        // Writes to the owner, so the file system must outlive every file it has opened. A read
        // still running after the command returned would break that.
        ~File() override { m_owner.closed = true; }
        std::uint64_t Size() const override { return m_file->Size(); }
        FsStatus ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
            // Counted before the delay and whatever the result, so a read that has merely begun is
            // included.
            ++m_owner.reads;
            std::this_thread::sleep_for(kReadTime);
            return m_file->ReadAt(offset, out);
        }

    private:
        std::unique_ptr<ReadableFile> m_file;
        WatchedFileSystem& m_owner;
    };

    std::string m_watched;
};

TEST_F(WorkflowTest, PictureTwoIsReadNoFurtherOncePictureOneFailed) {
    // Large enough to be read in many bands: read to its end, it takes dozens of reads.
    const fs::path large = fs::path(picture).parent_path() / "large.bmp";
    const std::vector<std::uint8_t> pixels(1600 * 1200 * 3, 128);
    const Bytes bmp = BmpBytes(1600, 1200, pixels.data());
    std::ofstream(large, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    path2 = large.wstring();

    struct Case {
        const char* name;
        std::wstring path1;
        // Empty where picture 1 fails before anything is sent; a reply queued for that case would
        // be left over for the next one.
        std::optional<ServiceReply> detection;
    };
    const Case cases[] = {
        {"payload", notPicture, std::nullopt},
        {"detection", picture, ServiceReply{500, ""}},
    };
    for (const Case& c : cases) {
        // Ends with the case: the command must be done with it by the time it returns.
        WatchedFileSystem watched(large.string());
        if (c.detection) {
            service.QueueDetection(*c.detection);
        }
        const CommandOutcome outcome = ovrano::Compare(credentials, c.path1, path2, target, {}, watched);

        EXPECT_TRUE(outcome.message) << c.name;
        // Only the wrapper's destructor sets this flag, so the check also requires that picture 2
        // was opened at all.
        EXPECT_TRUE(watched.closed) << c.name << ": picture 2 is still being read after the command ended";
        // Picture 1 fails within a few of picture 2's slow reads; the picture takes dozens.
        EXPECT_LE(watched.reads, 10) << c.name;
    }
}

TEST_F(WorkflowTest, MissingInputSendsNothing) {
    struct Case {
        std::wstring id, key, path1, path2;
        Message expected;
    };
    // With everything empty the credentials message appears, so credentials are checked before
    // paths. One missing value of either pair is enough to stop the command.
    const Case cases[] = {
        {L"", L"key", picture, picture, {kApp, kNoCredentials}},
        {L"id", L"", picture, picture, {kApp, kNoCredentials}},
        {L"", L"", L"", L"", {kApp, kNoCredentials}},
        {L"id", L"key", picture, L"", {kDialog, L"路径不可为空"}},
        {L"id", L"key", L"", picture, {kDialog, L"路径不可为空"}},
    };
    for (const Case& c : cases) {
        credentials = {c.id, c.key};
        path1 = c.path1;
        path2 = c.path2;
        const CommandOutcome outcome = Compare();
        EXPECT_EQ(Shown(outcome), std::vector<Message>{c.expected});
        // An empty path is missing input and not a picture that failed to load, so the flag stays
        // false.
        EXPECT_FALSE(outcome.payloadFailed);
    }
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(WorkflowTest, ChoosePicture1NeedsBothCredentials) {
    const std::pair<Credentials, bool> cases[] = {
        {{L"id", L"key"}, true},
        {{L"id", L""}, false},
        {{L"", L"key"}, false},
        {{L"", L""}, false},
    };
    for (const auto& [given, allowed] : cases) {
        // An empty result means that the command may go on; otherwise the result is the message to
        // show.
        const std::optional<Message> refusal = CheckCredentials(given);
        EXPECT_EQ(refusal, allowed ? std::nullopt : std::optional<Message>({kApp, kNoCredentials}));
    }
}

TEST_F(WorkflowTest, ChosenPictureIsSentWithCredentialsAsTheyStand) {
    service.QueueDetection({500, ""});

    // Unlike Compare, this command does not refuse empty credentials: they go out as empty fields.
    const CommandOutcome outcome = SendChosenPicture({L"", L""}, picture, target, DefaultFileSystem());

    // The service answered 500, yet no message is shown and the path is still given: the outcome
    // depends on the picture loading, not on the detection's success.
    EXPECT_FALSE(outcome.message);
    EXPECT_EQ(outcome.path, picture);
    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.rfind("app_id=&app_key=&img=", 0), 0u);
}

TEST_F(WorkflowTest, ChosenPictureGivesItsPathOnlyWhenItLoads) {
    struct Case {
        std::wstring chosen;
        std::optional<std::wstring> path;
        std::vector<Message> messages;
        size_t requests;
    };
    const Case cases[] = {
        {picture, picture, {}, 1},
        {notPicture, std::nullopt, {{kApp, kNoPayload}}, 0},
        {L"/nonexistent/face.jpg", std::nullopt, {{kApp, kNoPayload}}, 0},
    };
    size_t sent = 0;
    // The service is not cleared between cases, so the expected count is a running total: 1 after
    // the first case and still 1 after the two that send nothing. The replies queued for those two
    // stay unused.
    for (const Case& c : cases) {
        service.QueueDetection({200, R"({"face_id":"A"})"});
        const CommandOutcome outcome = SendChosenPicture(credentials, c.chosen, target, DefaultFileSystem());
        EXPECT_EQ(outcome.path, c.path);
        EXPECT_EQ(Shown(outcome), c.messages);
        // The flag and the path exclude each other: a picture either loads and gives its path, or
        // fails and gives none.
        EXPECT_EQ(outcome.payloadFailed, !c.path.has_value());
        sent += c.requests;
        EXPECT_EQ(service.Requests().size(), sent);
    }
}

struct FaceIdCase {
    const char* name;
    const char* json;
    const char* expected; // null: not found
};

class FindFaceIdTest : public testing::TestWithParam<FaceIdCase> {};

// The search looks for face_id among the members of one level and, if none has that name, goes
// down into the first child only. In {"a":{"b":[{"c":1,"face_id":"X"}]}} it passes through a, b
// and the first element before it finds X.
TEST_P(FindFaceIdTest, WalksTheChainOfFirstChildren) {
    const JsonPtr document(cJSON_Parse(GetParam().json));
    // A mistake in a case's JSON would parse to null, for which FindFaceId also returns null, so
    // the cases that expect nothing would pass wrongly.
    ASSERT_NE(document, nullptr);
    const char* found = FindFaceId(document.get());
    if (GetParam().expected) {
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found, GetParam().expected);
    } else {
        EXPECT_EQ(found, nullptr);
    }
}

// A face_id on the current level wins over a deeper one, and one that is not a string ends the
// search: with "face_id":5 the "deep" id under the first member is not tried. The name must match
// whole and in letter case. Array elements carry no name in cJSON, so the text "face_id" in an
// array is no match.
INSTANTIATE_TEST_SUITE_P(
    Documents, FindFaceIdTest,
    testing::Values(FaceIdCase{"direct", R"({"a":1,"face_id":"X"})", "X"},
                    FaceIdCase{"firstOfLeadingArray", R"({"faces":[{"face_id":"X"},{"face_id":"Y"}]})", "X"},
                    FaceIdCase{"rootArray", R"([{"face_id":"X"}])", "X"},
                    FaceIdCase{"deepChain", R"({"a":{"b":[{"c":1,"face_id":"X"}]}})", "X"},
                    FaceIdCase{"levelBeforeDeeper", R"({"a":{"face_id":"deep"},"face_id":"top"})", "top"},
                    FaceIdCase{"secondMemberNotSearched", R"({"a":"s","b":{"face_id":"X"}})", nullptr},
                    FaceIdCase{"secondElementNotSearched", R"([{"x":1},{"face_id":"X"}])", nullptr},
                    FaceIdCase{"otherCase", R"({"FACE_ID":"X"})", nullptr},
                    FaceIdCase{"prefixOnly", R"({"face_id2":"X"})", nullptr},
                    FaceIdCase{"numberStopsSearch", R"({"a":{"face_id":"deep"},"face_id":5})", nullptr},
                    FaceIdCase{"arrayElementsHaveNoName", R"(["face_id"])", nullptr},
                    FaceIdCase{"emptyObject", R"({})", nullptr}),
    [](const testing::TestParamInfo<FaceIdCase>& info) { return info.param.name; });

// cJSON_Parse returns null for text that it cannot parse, so such a result can be passed on
// without a check.
TEST(FindFaceIdNullTest, NullDocumentGivesNull) {
    EXPECT_EQ(FindFaceId(nullptr), nullptr);
}

} // namespace
