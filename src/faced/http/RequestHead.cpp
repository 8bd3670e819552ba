#include "faced/http/RequestHead.h"

#include <algorithm>
#include <utility>

namespace ovrano::faced {

namespace {

using Kind = RequestHeadVerdict::Kind;

RequestHeadVerdict Refused(int status, std::string message) {
    return {Kind::Refused, status, std::move(message)};
}

// A character of a token (method, header name).
bool IsTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Longer than any method a route serves.
constexpr std::size_t kMaxMethodBytes = 32;
// What may follow the target on its line: " HTTP/x.y" and a CR.
constexpr std::size_t kVersionBytes = 10;

// Visible ASCII and beyond: no space, no control byte.
bool IsTargetChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The request line: method, target and version, one space apart.
RequestHeadVerdict CheckRequestLine(std::string_view line, const RequestHeadLimits& limits) {
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) {
        return Refused(400, "malformed request line");
    }
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (method.size() > kMaxMethodBytes) {
        return Refused(400, "malformed request line");
    }
    if (target.size() > limits.maxTargetBytes) {
        return Refused(414, "request target over " + std::to_string(limits.maxTargetBytes) + " bytes");
    }
    if (!IsToken(method) || target.empty() || !std::all_of(target.begin(), target.end(), IsTargetChar)) {
        return Refused(400, "malformed request line");
    }
    const bool versionForm = version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' &&
                             version[5] <= '9' && version[6] == '.' && version[7] >= '0' && version[7] <= '9';
    if (!versionForm) {
        return Refused(400, "malformed request line");
    }
    if (version[5] != '1') {
        return Refused(505, "HTTP version not supported: only HTTP/1.x is served");
    }
    return {Kind::Sound, 0, {}};
}

// A header line other than a continuation: a token, a colon right after it, and for Content-Length a
// number.
RequestHeadVerdict CheckHeaderLine(std::string_view line, const RequestHeadLimits& limits) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
        return Refused(400, "malformed header line");
    }
    if (EqualsIgnoringCase(line.substr(0, colon), "Content-Length")) {
        const std::string_view value = TrimSpaces(line.substr(colon + 1));
        if (value.empty() ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return Refused(400, "Content-Length is not a number");
        }
        const std::string_view digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
        const std::string limit = std::to_string(limits.maxBodyBytes);
        if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
            return Refused(413, "request body over " + limit + " bytes");
        }
    }
    return {Kind::Sound, 0, {}};
}

} // namespace

RequestHeadVerdict CheckRequestHead(std::string_view bytes, const RequestHeadLimits& limits) {
    std::size_t position = 0;
    while (position < bytes.size() && (bytes[position] == '\r' || bytes[position] == '\n')) {
        ++position;
    }
    const std::size_t start = position;
    std::size_t lines = 0;
    for (;;) {
        const std::size_t end = bytes.find('\n', position);
        if (end == std::string_view::npos) {
            // The request line under way can no longer be sound, whatever follows: judged as it will be
            // once whole, so that a verdict never changes as more of the head comes.
            if (lines == 0) {
                const std::string_view partial = bytes.substr(position);
                const std::size_t space = partial.find(' ');
                if (space == std::string_view::npos ? partial.size() > kMaxMethodBytes
                                                    : space > kMaxMethodBytes) {
                    return Refused(400, "malformed request line");
                }
                if (space != std::string_view::npos &&
                    partial.size() - space - 1 > limits.maxTargetBytes + kVersionBytes) {
                    return Refused(414,
                                   "request target over " + std::to_string(limits.maxTargetBytes) + " bytes");
                }
            }
            if (bytes.size() - start > limits.maxHeadBytes) {
                return Refused(431, "request head over " + std::to_string(limits.maxHeadBytes) + " bytes");
            }
            return {};
        }
        if (end + 1 - start > limits.maxHeadBytes) {
            return Refused(431, "request head over " + std::to_string(limits.maxHeadBytes) + " bytes");
        }
        std::string_view line = bytes.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        position = end + 1;
        if (lines == 0) {
            if (RequestHeadVerdict verdict = CheckRequestLine(line, limits); verdict.kind == Kind::Refused) {
                return verdict;
            }
        } else if (line.empty()) {
            return {Kind::Sound, 0, {}};
        } else if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
            // A bare CR ends a line for some parsers and not for others; a NUL cuts the value short.
            return Refused(400, "a header line holds a CR or NUL byte");
        } else if (line.front() == ' ' || line.front() == '\t') {
            // A folded continuation of the line before, which the library joins; none may come first.
            if (lines == 1) {
                return Refused(400, "malformed header line");
            }
        } else if (RequestHeadVerdict verdict = CheckHeaderLine(line, limits);
                   verdict.kind == Kind::Refused) {
            return verdict;
        }
        if (++lines > limits.maxHeaderLines + 1) {
            return Refused(431, "more than " + std::to_string(limits.maxHeaderLines) + " header lines");
        }
    }
}

} // namespace ovrano::faced
