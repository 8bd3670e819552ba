// Client of the face service: one object per user command. Holds the credential fragment, owns the
// HTTP client (and so its session) for its life, and turns a picture path or two face ids into one
// request. It never reads a reply; the comparison workflow does.
//
// Requests (credentials and face ids inserted unchanged, only the picture payload is encoded):
//   detection   POST <base>face/Check/checking   body app_id=..&app_key=..&img=<payload>
//   comparison  GET  <base>face/Match/match_compare?app_id=..&app_key=..&face_id1=..&face_id2=..
#pragma once

#include "net/HttpClient.h"

#include <string>

namespace ovrano {

class OvranoApi {
public:
    // The base address comes from GetServiceBaseUrl() (ServiceAddress.h).
    OvranoApi(std::wstring appId, std::wstring appKey);
    OvranoApi(std::wstring appId, std::wstring appKey, std::wstring baseUrl);
    virtual ~OvranoApi();

    // False, with "GetBase64Img error\n" on standard output, when the picture gives no payload: nothing
    // is sent and `reply` keeps its text. Otherwise true, whatever the exchange gave; `reply` is
    // empty unless the service answered 200.
    bool CheckFace(std::wstring path, std::wstring& reply);
    // True when the exchange gave result 0; otherwise false with `reply` empty.
    bool MatchCompare(std::wstring faceId1, std::wstring faceId2, std::wstring& reply);

private:
    std::wstring m_authParams;
    std::wstring m_baseUrl;
    HttpClient m_http;
};

} // namespace ovrano
