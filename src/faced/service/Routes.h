// The paths the face service answers: it routes them and counts its requests by them.
#pragma once

namespace ovrano::faced {

inline constexpr char kCheckPath[] = "/face/Check/checking";
inline constexpr char kComparePath[] = "/face/Match/match_compare";
inline constexpr char kHealthPath[] = "/health";
inline constexpr char kMetricsPath[] = "/metrics";
inline constexpr char kOpenApiPath[] = "/openapi.json";
inline constexpr char kIndexPath[] = "/";

} // namespace ovrano::faced
