#include "core/CompareWorkflow.h"

#include "core/OvranoApi.h"
#include "core/PicturePayload.h"
#include "net/TextConv.h"
#include "platform/JsonPtr.h"

#include <charconv>
#include <cstring>

namespace ovrano {
namespace {

constexpr const wchar_t* kMsgNoCredentials = L"app_id 和 app_key 不能为空!\n";
constexpr const wchar_t* kMsgNoPath = L"路径不可为空";
constexpr const wchar_t* kMsgNoPayload = L"图片太大, 请选择小于3M的图片!\n";
constexpr const wchar_t* kMsgDetect1Failed = L"检测图1异常";
constexpr const wchar_t* kMsgDetect2Failed = L"检测图2异常";
constexpr const wchar_t* kMsgCompareFailed = L"fail";

// Null for an empty reply (a failed exchange) and for text that is not JSON.
JsonPtr ReadReply(const std::wstring& reply) {
    const std::string text = WideToAnsi(reply);
    return JsonPtr(cJSON_Parse(text.c_str()));
}

// "\n 相似度:" + value with two decimals and "." as decimal point whatever the locale + "%".
std::wstring SimilarityMessage(double value) {
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    std::wstring message = L"\n 相似度:";
    if (ec == std::errc()) {
        message.append(digits, end);
    }
    message += L"%";
    return message;
}

CommandOutcome Show(MessageKind kind, std::wstring text) {
    CommandOutcome outcome;
    outcome.message = Message{kind, std::move(text)};
    return outcome;
}

CommandOutcome NoPayload() {
    CommandOutcome outcome = Show(MessageKind::kApp, kMsgNoPayload);
    outcome.payloadFailed = true;
    return outcome;
}

} // namespace

std::wstring FaceIdOf(const std::wstring& reply) {
    const JsonPtr document = ReadReply(reply);
    const char* faceId = FindFaceId(document.get());
    return faceId ? AnsiToWide(faceId) : std::wstring();
}

CommandOutcome ComparisonOutcome(const std::wstring& reply) {
    const JsonPtr document = ReadReply(reply);
    if (!document) {
        return {};
    }
    const cJSON* similarity = cJSON_GetObjectItem(document.get(), "similarity");
    const double value = similarity ? similarity->valuedouble : 0.0;
    CommandOutcome outcome = Show(MessageKind::kApp, SimilarityMessage(value));
    outcome.similarity = value;
    return outcome;
}

const char* FindFaceId(const cJSON* document) {
    if (!document) {
        return nullptr;
    }
    for (const cJSON* level = document->child; level; level = level->child) {
        for (const cJSON* node = level; node; node = node->next) {
            if (node->string && std::strcmp(node->string, "face_id") == 0) {
                return node->valuestring;
            }
        }
    }
    return nullptr;
}

std::optional<Message> CheckCredentials(const Credentials& credentials) {
    if (credentials.appId.empty() || credentials.appKey.empty()) {
        return Message{MessageKind::kApp, kMsgNoCredentials};
    }
    return std::nullopt;
}

CommandOutcome Compare(const Credentials& credentials, const std::wstring& path1, const std::wstring& path2,
                       const ServiceTarget& service, std::stop_token stop) {
    if (std::optional<Message> missing = CheckCredentials(credentials)) {
        CommandOutcome refused;
        refused.message = std::move(missing);
        return refused;
    }
    if (path1.empty() || path2.empty()) {
        return Show(MessageKind::kDialog, kMsgNoPath);
    }

    // Picture 2's payload is built on the other core while picture 1's is built and sent; it is taken,
    // and sent, only once picture 1's reply has been judged, so the service and the user see the same
    // order of events as when it is built in its turn.
    PayloadInBackground payload2(path2);
    OvranoApi api(credentials.appId, credentials.appKey, service.baseUrl);
    std::wstring reply;
    struct Detection {
        const wchar_t* failure;
        std::wstring faceId;
    };
    Detection detections[] = {{kMsgDetect1Failed, {}}, {kMsgDetect2Failed, {}}};
    std::vector<std::wstring> replies;
    for (Detection& detection : detections) {
        if (stop.stop_requested()) {
            return {};
        }
        const bool sent = &detection == &detections[0] ? api.CheckFace(path1, reply)
                                                       : api.CheckFacePayload(payload2.Take(), reply);
        if (!sent) {
            return NoPayload();
        }
        replies.push_back(reply);
        detection.faceId = FaceIdOf(reply);
        if (detection.faceId.empty()) {
            CommandOutcome failed = Show(MessageKind::kDialog, detection.failure);
            failed.detectionReplies = std::move(replies);
            return failed;
        }
    }

    if (stop.stop_requested()) {
        return {};
    }
    if (!api.MatchCompare(detections[0].faceId, detections[1].faceId, reply)) {
        return Show(MessageKind::kDialog, kMsgCompareFailed);
    }
    CommandOutcome compared = ComparisonOutcome(reply);
    compared.detectionReplies = std::move(replies);
    compared.comparisonReply = std::move(reply);
    return compared;
}

CommandOutcome SendChosenPicture(const Credentials& credentials, const std::wstring& path,
                                 const ServiceTarget& service) {
    OvranoApi api(credentials.appId, credentials.appKey, service.baseUrl);
    std::wstring reply;
    if (!api.CheckFace(path, reply)) {
        return NoPayload();
    }
    CommandOutcome outcome;
    outcome.path = path;
    outcome.detectionReplies.push_back(std::move(reply));
    return outcome;
}

} // namespace ovrano
