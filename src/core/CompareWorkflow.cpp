/*
 * Runs the compare and choose-picture commands as straight sequences of blocking steps: build a
 * payload, send it for detection, judge the reply and, for a comparison, ask about the two face
 * ids. Replies are parsed as JSON by readers that need only the reply text, and what goes wrong
 * becomes a Reason that travels in the returned CommandOutcome together with its English wording.
 * Both commands share Detect and test the stop token before they judge a step's result, so a
 * stopped command gives an empty outcome instead of a failure message.
 */
#include "core/CompareWorkflow.h"

#include "core/OvranoApi.h"
#include "core/PicturePayload.h"
#include "net/ProcessInfo.h"
#include "net/TextConv.h"
#include "platform/JsonPtr.h"
#include "platform/ReasonTexts.h"

#include <charconv>
#include <cstring>

namespace ovrano {
namespace {

constexpr const wchar_t* kMsgNoCredentials = L"app_id 和 app_key 不能为空!\n";
constexpr const wchar_t* kMsgNoPath = L"路径不可为空";

// Null for an empty reply (a failed exchange) and for text that is not JSON.
JsonPtr ReadReply(const std::wstring& reply) {
    // The tree that cJSON builds holds its own copies of the strings, so `text` may go when this
    // returns.
    const std::string text = WideToAnsi(reply);
    return JsonPtr(cJSON_Parse(text.c_str()));
}

// The service's own error text (UTF-8): the string member "error" of a JSON object; empty when there
// is none.
std::string ServiceError(const cJSON* document) {
    // A null document is fine here: cJSON then finds no member, and cJSON_IsString(nullptr) is
    // false. The text is returned as a copy, so it outlives the parsed document.
    const cJSON* error = cJSON_GetObjectItemCaseSensitive(document, "error");
    return cJSON_IsString(error) && error->valuestring ? std::string(error->valuestring) : std::string();
}

std::wstring InEnglish(const Reason& reason) {
    return Words(Word(reason, Language::kEnglish));
}

// `why` with the part of the command that it concerns before it.
Reason OfPart(const ReasonText& part, Reason why) {
    return Because(reasons::kPartAndWhy, {Because(part), std::move(why)});
}

} // namespace

std::wstring Words(const std::string& utf8) {
    return CharsetToWide(utf8, "UTF-8");
}

std::wstring ExchangeReason(const std::wstring& baseUrl, const HttpResult& result) {
    return InEnglish(WhyExchangeFailed(baseUrl, result));
}

Reason WhyExchangeFailed(const std::wstring& baseUrl, const HttpResult& result) {
    using namespace reasons;
    Reason service = Plain(WideToCharset(baseUrl, "UTF-8"));
    // The structured reason wins; the bare error text serves only when there is none.
    Reason words = result.reason.Empty() ? Plain(result.error) : result.reason;
    switch (result.outcome) {
    case HttpOutcome::OtherStatus: {
        Reason status = Plain(std::to_string(result.status));
        // The body of an error answer need not be JSON. When it does not parse, ServiceError gets
        // null and the reason names the status alone.
        const JsonPtr body(cJSON_Parse(result.errorBody.c_str()));
        if (std::string error = ServiceError(body.get()); !error.empty()) {
            return Because(kHttpStatusSaying,
                           {std::move(service), std::move(status), Plain(std::move(error))});
        }
        return Because(kHttpStatus, {std::move(service), std::move(status)});
    }
    case HttpOutcome::TimedOut:
        return Because(kNoAnswerInTime, {std::move(service), std::move(words)});
    case HttpOutcome::Failed:
    case HttpOutcome::Ok:
        break;
    }
    return Because(kUnreachable, {std::move(service), std::move(words)});
}

namespace {

// "\n 相似度:" + value with two decimals and "." as decimal point whatever the locale + "%".
std::wstring SimilarityMessage(double value) {
    // Room for any double: the largest has 309 digits before the point, and sign, point and two
    // decimals bring it to 313 characters.
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    std::wstring message = L"\n 相似度:";
    if (ec == std::errc()) {
        // to_chars writes no terminating NUL, hence the range up to `end`; its ASCII characters
        // widen one by one. 87.456 gives "87.46", and an infinite value gives "inf".
        message.append(digits, end);
    }
    message += L"%";
    return message;
}

CommandOutcome Show(MessageKind kind, std::wstring text, Reason reason = {}) {
    CommandOutcome outcome;
    outcome.message = Message{kind, std::move(text)};
    // Worded before the next line moves `reason` away.
    outcome.detail = InEnglish(reason);
    outcome.reason = std::move(reason);
    return outcome;
}

CommandOutcome NoPayload(const ReasonText& picture, Reason why) {
    CommandOutcome outcome = Show(MessageKind::kApp, kMsgNoPayload, OfPart(picture, std::move(why)));
    outcome.payloadFailed = true;
    return outcome;
}

// A reading without a face id; the empty id is what callers test for failure.
DetectionReading Unread(Reason why) {
    std::wstring failure = InEnglish(why);
    return {{}, std::move(failure), std::move(why)};
}

// What a detection gave: the face id, or why there is none.
DetectionReading Detect(OvranoApi& api, const std::string& payload, const std::wstring& baseUrl,
                        std::wstring& reply) {
    // The raw reply goes back through `reply` even when no face id is found in it, because the
    // commands hand it on to the front end. Success is judged from LastResult, so only a reply
    // that came with an Ok outcome is parsed.
    api.CheckFacePayload(payload, reply);
    if (api.LastResult().outcome != HttpOutcome::Ok) {
        return Unread(WhyExchangeFailed(baseUrl, api.LastResult()));
    }
    return ReadDetectionReply(reply);
}

} // namespace

DetectionReading ReadDetectionReply(const std::wstring& reply) {
    const JsonPtr document = ReadReply(reply);
    if (!document) {
        return Unread(Because(reasons::kReplyNotJson));
    }
    const char* faceId = FindFaceId(document.get());
    // An empty id counts as none, since Compare takes an empty faceId as a failed detection. A
    // usable id wins even when the reply also has an "error" member.
    if (faceId && *faceId) {
        return {AnsiToWide(faceId), {}, {}};
    }
    if (std::string error = ServiceError(document.get()); !error.empty()) {
        return Unread(Because(reasons::kNoFaceIdSaying, {Plain(std::move(error))}));
    }
    return Unread(Because(reasons::kNoFaceId));
}

CommandOutcome ComparisonOutcome(const std::wstring& reply) {
    const JsonPtr document = ReadReply(reply);
    if (!document) {
        return Show(MessageKind::kDialog, kMsgCompareFailed,
                    OfPart(reasons::kComparison, Because(reasons::kReplyNotJson)));
    }
    // This lookup ignores case, unlike the one for "error", so "Similarity" is accepted too.
    const cJSON* similarity = cJSON_GetObjectItem(document.get(), "similarity");
    if (!similarity) {
        return Show(MessageKind::kDialog, kMsgCompareFailed,
                    OfPart(reasons::kComparison, Because(reasons::kNoSimilarity)));
    }
    // cJSON leaves valuedouble at 0 for other types, so without this test a reply with
    // "similarity":"0.9" would be shown as 0.00%.
    if (!cJSON_IsNumber(similarity)) {
        return Show(MessageKind::kDialog, kMsgCompareFailed,
                    OfPart(reasons::kComparison, Because(reasons::kSimilarityNotNumber)));
    }
    CommandOutcome outcome = Show(MessageKind::kApp, SimilarityMessage(similarity->valuedouble));
    outcome.similarity = similarity->valuedouble;
    return outcome;
}

const char* FindFaceId(const cJSON* document) {
    if (!document) {
        return nullptr;
    }
    // Each round scans one level of siblings, then goes down through the first sibling only. In
    // {"faces":[{"face_id":"x"}]} it passes "faces", then the array's object, then finds
    // "face_id". With {"n":1,"faces":[...]} it ends after the top level, because "n" has no child.
    for (const cJSON* level = document->child; level; level = level->child) {
        for (const cJSON* node = level; node; node = node->next) {
            if (node->string && std::strcmp(node->string, "face_id") == 0) {
                // The first match ends the walk even when its value is no string, in which case
                // this is null.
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
                       const ServiceTarget& service, std::stop_token stop, FileSystem& fileSystem) {
    if (std::optional<Message> missing = CheckCredentials(credentials)) {
        CommandOutcome outcome;
        outcome.message = std::move(missing);
        return outcome;
    }
    // Tested before payload2 exists, so that no picture is read when either path is missing.
    if (path1.empty() || path2.empty()) {
        return Show(MessageKind::kDialog, kMsgNoPath);
    }

    // Picture 2's payload is built on the other core while picture 1's is built and sent; it is taken,
    // and sent, only once picture 1's reply has been judged, so the service and the user see the same
    // order of events as when it is built in its turn. Leaving this function stops that work.
    PayloadInBackground payload2(fileSystem, path2);
    OvranoApi api(credentials.appId, credentials.appKey, service.baseUrl, GetApplicationName(fileSystem));
    api.SetStop(stop);
    // What differs between the two rounds of the loop below: the words that name the picture, the
    // message when its detection fails, and the face id it yields.
    struct Picture {
        const ReasonText& name;
        const wchar_t* failure;
        std::wstring faceId;
    };
    Picture pictures[] = {{reasons::kPicture1, kMsgDetect1Failed, {}},
                          {reasons::kPicture2, kMsgDetect2Failed, {}}};
    std::vector<std::wstring> replies;
    for (Picture& picture : pictures) {
        if (stop.stop_requested()) {
            return {};
        }
        // The address tells which round this is: picture 1's payload is built here on the calling
        // thread, picture 2's comes from the background work.
        const Expected<std::string> payload =
            &picture == &pictures[0] ? PicturePayload(fileSystem, path1, stop) : payload2.Take();
        // Asked before the payload is judged, so that a read cut short by the stop is not reported
        // as a bad picture.
        if (stop.stop_requested()) {
            return {};
        }
        if (!payload) {
            return NoPayload(picture.name, payload.Why());
        }
        std::wstring reply;
        DetectionReading detection = Detect(api, *payload, service.baseUrl, reply);
        if (stop.stop_requested()) {
            return {};
        }
        // Kept before the verdict, so a failed outcome carries the failing reply too: when picture
        // 2 has no face, detectionReplies holds two entries.
        replies.push_back(std::move(reply));
        if (detection.faceId.empty()) {
            CommandOutcome failed =
                Show(MessageKind::kDialog, picture.failure, OfPart(picture.name, std::move(detection.why)));
            failed.detectionReplies = std::move(replies);
            return failed;
        }
        picture.faceId = std::move(detection.faceId);
    }

    if (stop.stop_requested()) {
        return {};
    }
    // Both face ids are non-empty from here on, as the loop returns at the first empty one.
    std::wstring reply;
    const bool compared = api.MatchCompare(pictures[0].faceId, pictures[1].faceId, reply);
    if (stop.stop_requested()) {
        return {};
    }
    if (!compared) {
        return Show(MessageKind::kDialog, kMsgCompareFailed,
                    OfPart(reasons::kComparison, WhyExchangeFailed(service.baseUrl, api.LastResult())));
    }
    // Reads `reply` before it is moved into the outcome below. An unusable comparison reply still
    // goes out with the replies attached.
    CommandOutcome outcome = ComparisonOutcome(reply);
    outcome.detectionReplies = std::move(replies);
    outcome.comparisonReply = std::move(reply);
    return outcome;
}

CommandOutcome SendChosenPicture(const Credentials& credentials, const std::wstring& path,
                                 const ServiceTarget& service, FileSystem& fileSystem, std::stop_token stop) {
    // The credentials are not checked here; a caller that wants the message for missing ones runs
    // CheckCredentials first.
    const Expected<std::string> payload = PicturePayload(fileSystem, path, stop);
    if (stop.stop_requested()) {
        return {};
    }
    if (!payload) {
        return NoPayload(reasons::kThePicture, payload.Why());
    }
    OvranoApi api(credentials.appId, credentials.appKey, service.baseUrl, GetApplicationName(fileSystem));
    api.SetStop(stop);
    std::wstring reply;
    const DetectionReading detection = Detect(api, *payload, service.baseUrl, reply);
    if (stop.stop_requested()) {
        return {};
    }
    // A detection without a face id is no failure of this command: the path is still returned, no
    // message is set, and the cause goes into noFace, which stays empty when an id came.
    CommandOutcome outcome;
    outcome.path = path;
    outcome.noFace = detection.why;
    outcome.detectionReplies.push_back(std::move(reply));
    return outcome;
}

} // namespace ovrano
