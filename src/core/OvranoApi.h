// Client of the face service: one object per user command. Holds the credentials in the forms the two
// requests take them, owns the HTTP client (and so its session) for its life, and turns a picture path
// or two face ids into one request. It never reads a reply (the comparison workflow does) and never
// prints.
//
// Requests:
//   detection   POST <base>face/Check/checking   body app_id=..&app_key=..&img=<payload>
//   comparison  GET  <base>face/Match/match_compare?app_id=..&app_key=..&face_id1=..&face_id2=..
// Every credential and face id goes percent-encoded (FormValue), so that a standard form or query
// decoder gives back exactly the bytes that were typed, "&", "+", "%" and "=" included; the values that
// services issue (letters, digits, "-", ".", "_", "~") go unchanged. The body and the URL carry the same
// bytes for the same value: those of the body's character set (the calling thread's). The picture
// payload comes form-encoded already.
#pragma once

#include "net/HttpClient.h"
#include "platform/FileSystem.h"

#include <stop_token>
#include <string>

namespace ovrano {

class OvranoApi {
public:
    // baseUrl: the service's base address, ending in "/" (ServiceAddress.h); userAgent: the program's
    // name for the User-Agent header (GetApplicationName), none when empty.
    OvranoApi(std::wstring appId, std::wstring appKey, std::wstring baseUrl, std::string userAgent);
    virtual ~OvranoApi();

    // False when the picture, read through `fileSystem`, gives no payload: nothing is sent and `reply`
    // keeps its text. Otherwise true, whatever the exchange gave; `reply` is empty unless the service
    // answered 200.
    bool CheckFace(FileSystem& fileSystem, std::wstring path, std::wstring& reply);
    // CheckFace for a payload already built (PicturePayload, narrow ASCII text); false, sending
    // nothing, when it is empty. The body is built and sent as narrow text.
    bool CheckFacePayload(const std::string& payload, std::wstring& reply);
    // True when the service answered 200 and the reply was read; otherwise false with `reply` empty.
    bool MatchCompare(std::wstring faceId1, std::wstring faceId2, std::wstring& reply);

    // Once `stop` is requested, no request is sent and the one under way ends soon, failed ("stopped").
    void SetStop(std::stop_token stop) { m_http.SetStop(std::move(stop)); }

    // How the last exchange ended, with what failed in it; Failed before the first.
    const HttpResult& LastResult() const { return m_lastResult; }

private:
    std::wstring m_authParams; // for the URL
    std::string m_authBody;    // the same ASCII text, for the body
    std::wstring m_baseUrl;
    HttpClient m_http;
    HttpResult m_lastResult;
};

// `value` for a form body or a URL's query: its bytes in the calling thread's character set, each one
// outside "A-Z a-z 0-9 - . _ ~" written as %XX. A NUL goes as %00.
std::wstring FormValue(const std::wstring& value);

} // namespace ovrano
