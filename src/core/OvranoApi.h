// Client of the face service: one object per user command. Holds the credentials in the forms the two
// requests take them, owns the HTTP client (and so its session) for its life, and turns a picture path
// or two face ids into one request. It never reads a reply (the comparison workflow does) and never
// prints.
//
// Requests (only the picture payload is form-encoded):
//   detection   POST <base>face/Check/checking   body app_id=..&app_key=..&img=<payload>
//   comparison  GET  <base>face/Match/match_compare?app_id=..&app_key=..&face_id1=..&face_id2=..
// The body carries the credentials unchanged. In the comparison URL each value goes as its UTF-8 bytes,
// of which only those that cannot stand in a request target at all are percent-encoded (QueryValue), so
// that the service receives exactly the values given; "&", "=" and "%" go as they are.
#pragma once

#include "net/HttpClient.h"

#include <string>

namespace ovrano {

class OvranoApi {
public:
    // baseUrl: the service's base address, ending in "/" (ServiceAddress.h).
    OvranoApi(std::wstring appId, std::wstring appKey, std::wstring baseUrl);
    virtual ~OvranoApi();

    // False when the picture gives no payload: nothing is sent and `reply` keeps its text. Otherwise
    // true, whatever the exchange gave; `reply` is empty unless the service answered 200.
    bool CheckFace(std::wstring path, std::wstring& reply);
    // CheckFace for a payload already built (GetBase64Img); false, sending nothing, when it is empty.
    bool CheckFacePayload(const std::wstring& payload, std::wstring& reply);
    // True when the service answered 200 and the reply was read; otherwise false with `reply` empty.
    bool MatchCompare(std::wstring faceId1, std::wstring faceId2, std::wstring& reply);

private:
    std::wstring m_authParams;      // for the body
    std::wstring m_queryAuthParams; // for the URL
    std::wstring m_baseUrl;
    HttpClient m_http;
};

// `value` for a URL's query: its UTF-8 bytes, with blank, tab and the other control bytes, "#" and
// the bytes from 0x7F on written as %XX; every other byte as it is.
std::wstring QueryValue(const std::wstring& value);

} // namespace ovrano
