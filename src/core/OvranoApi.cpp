#include "core/OvranoApi.h"

#include "core/PicturePayload.h"
#include "core/ServiceAddress.h"

#include <cstdio>
#include <utility>

namespace ovrano {

namespace {

// The integer by which the face service client speaks of an exchange: 0 for success, 1 for a
// failure, 2 for a time-out, otherwise the HTTP status of a response other than 200.
int ResultCode(const HttpResult& result) {
    switch (result.outcome) {
    case HttpOutcome::Ok:
        return 0;
    case HttpOutcome::TimedOut:
        return 2;
    case HttpOutcome::OtherStatus:
        return result.status;
    case HttpOutcome::Failed:
        break;
    }
    return 1;
}

} // namespace

OvranoApi::OvranoApi(std::wstring appId, std::wstring appKey)
    : OvranoApi(std::move(appId), std::move(appKey), GetServiceBaseUrl()) {}

OvranoApi::OvranoApi(std::wstring appId, std::wstring appKey, std::wstring baseUrl)
    : m_authParams(L"app_id=" + appId + L"&app_key=" + appKey), m_baseUrl(std::move(baseUrl)) {}

OvranoApi::~OvranoApi() = default;

bool OvranoApi::CheckFace(std::wstring path, std::wstring& reply) {
    const std::wstring payload = GetBase64Img(std::move(path));
    if (payload.empty()) {
        std::fputs("GetBase64Img error\n", stdout);
        std::fflush(stdout);
        return false;
    }
    static constexpr std::wstring_view kImgField = L"&img=";
    std::wstring body;
    body.reserve(m_authParams.size() + kImgField.size() + payload.size());
    body.append(m_authParams).append(kImgField).append(payload);
    m_http.HttpPost(m_baseUrl + L"face/Check/checking", std::move(body), reply);
    return true;
}

bool OvranoApi::MatchCompare(std::wstring faceId1, std::wstring faceId2, std::wstring& reply) {
    const std::wstring url = m_baseUrl + L"face/Match/match_compare?" + m_authParams + L"&face_id1=" +
                             faceId1 + L"&face_id2=" + faceId2;
    return ResultCode(m_http.HttpGet(url, std::wstring(), reply)) == 0;
}

} // namespace ovrano
