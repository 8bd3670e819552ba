/*
 * Builds two texts around a version string, one by editing a parsed JSON tree and printing it
 * again, the other by joining strings; neither keeps state, and FaceService calls each once while
 * building its routes, then answers from the stored result.
 */
#include "faced/service/Documents.h"

#include "faced/service/Routes.h"
#include "platform/JsonPtr.h"

#include <memory>

namespace ovrano::faced {

// Made at build time from openapi.json.
extern const char kOpenApiText[];

namespace {

// cJSON allocates the printed text with its own allocator, so it must go back through cJSON_free,
// not the delete that unique_ptr uses by default.
struct TextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};

} // namespace

std::string OpenApiDocument(std::string_view version) {
    const JsonPtr document(cJSON_Parse(kOpenApiText));
    cJSON* info = cJSON_GetObjectItemCaseSensitive(document.get(), "info");
    // Also taken when parsing failed: the lookup in a null document gives null, and the built-in
    // text goes out unchanged.
    if (info == nullptr) {
        return kOpenApiText;
    }
    // The tree takes ownership of the new string item; the std::string copy supplies the
    // terminating zero a view may lack.
    cJSON_ReplaceItemInObjectCaseSensitive(info, "version", cJSON_CreateString(std::string(version).c_str()));
    const std::unique_ptr<char, TextDeleter> text(cJSON_PrintUnformatted(document.get()));
    // A null text means printing failed, so the reply keeps the version built in.
    return text ? std::string(text.get()) : std::string(kOpenApiText);
}

// Paths come from the constants the routes are registered under, so the links follow a changed
// route.
std::string IndexPage(std::string_view version) {
    const std::string shown(version);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>ovrano-faced " + shown +
           "</title></head>\n<body>\n<h1>ovrano-faced " + shown +
           "</h1>\n<p>The local reference face service of OvranoDemo: it finds the faces in a picture "
           "(POST " +
           std::string(kCheckPath) + ") and compares two of them (GET " + std::string(kComparePath) +
           ").</p>\n<p>The endpoints, their fields and replies: <a href=\"" + std::string(kOpenApiPath) +
           "\">" + std::string(kOpenApiPath) + "</a>. State: <a href=\"" + std::string(kHealthPath) + "\">" +
           std::string(kHealthPath) + "</a>, figures: <a href=\"" + std::string(kMetricsPath) + "\">" +
           std::string(kMetricsPath) + "</a>.</p>\n</body>\n</html>\n";
}

} // namespace ovrano::faced
