// What the service says of itself: the OpenAPI document of its endpoints (openapi.json in this folder,
// carried in the program) and the page a person sees at its root. Never fail.
#pragma once

#include <string>
#include <string_view>

namespace ovrano::faced {

// The document as JSON text, its info.version set to version.
std::string OpenApiDocument(std::string_view version);

// A small HTML page: what the service is, its version, a link to the document.
std::string IndexPage(std::string_view version);

} // namespace ovrano::faced
