/*
 * Builds the two form-encoded requests to the service and keeps how the latest exchange ended. The
 * constructor encodes the credentials once, and the POST body then starts from the narrow copy and
 * the GET query from the wide one. CheckFace turns a picture into a payload and passes it to
 * CheckFacePayload. Both request methods overwrite m_lastResult, so read it before the next
 * request.
 */
#include "core/OvranoApi.h"

#include "core/PicturePayload.h"
#include "net/TextConv.h"

#include <utility>

namespace ovrano {

namespace {

bool IsUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

std::wstring FormValue(const std::wstring& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The conversion ends at a NUL, so each stretch between NULs goes on its own.
    std::string bytes;
    // L"a\0b" gives "a", a NUL, then "b", and so "a%00b". After a final NUL, from equals the
    // length and substr yields an empty stretch.
    for (std::size_t from = 0;;) {
        const std::size_t nul = value.find(L'\0', from);
        bytes += WideToThreadAnsi(value.substr(from, nul - from));
        if (nul == std::wstring::npos) {
            break;
        }
        bytes += '\0';
        from = nul + 1;
    }
    std::wstring encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7F would otherwise give a negative index into kHex.
        // "&" is 0x26, so it becomes "%26".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            encoded += static_cast<wchar_t>(byte);
        } else {
            encoded += L'%';
            encoded += static_cast<wchar_t>(kHex[byte >> 4]);
            encoded += static_cast<wchar_t>(kHex[byte & 0xF]);
        }
    }
    return encoded;
}

// m_authBody copies m_authParams, so m_authParams must stay declared before it in the class.
OvranoApi::OvranoApi(std::wstring appId, std::wstring appKey, std::wstring baseUrl, std::string userAgent)
    : m_authParams(L"app_id=" + FormValue(appId) + L"&app_key=" + FormValue(appKey)),
      // FormValue writes ASCII only: each wide character is the narrow one of the same value.
      m_authBody(m_authParams.begin(), m_authParams.end()), m_baseUrl(std::move(baseUrl)),
      m_http(std::move(userAgent)) {}

OvranoApi::~OvranoApi() = default;

bool OvranoApi::CheckFace(FileSystem& fileSystem, std::wstring path, std::wstring& reply) {
    const Expected<std::string> payload = PicturePayload(fileSystem, path);
    return payload && CheckFacePayload(*payload, reply);
}

bool OvranoApi::CheckFacePayload(const std::string& payload, std::wstring& reply) {
    // On this early return m_lastResult still describes the previous exchange.
    if (payload.empty()) {
        return false;
    }
    static constexpr std::string_view kImgField = "&img=";
    std::string body;
    body.reserve(m_authBody.size() + kImgField.size() + payload.size());
    body.append(m_authBody).append(kImgField).append(payload);
    m_lastResult = m_http.HttpPostForm(m_baseUrl + L"face/Check/checking", std::move(body), reply);
    return true;
}

bool OvranoApi::MatchCompare(std::wstring faceId1, std::wstring faceId2, std::wstring& reply) {
    const std::wstring url = m_baseUrl + L"face/Match/match_compare?" + m_authParams + L"&face_id1=" +
                             FormValue(faceId1) + L"&face_id2=" + FormValue(faceId2);
    m_lastResult = m_http.HttpGet(url, std::wstring(), reply);
    // Unlike CheckFacePayload, a failed exchange shows in the return value here.
    return m_lastResult.outcome == HttpOutcome::Ok;
}

} // namespace ovrano
