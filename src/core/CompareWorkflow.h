// The three commands of the program: compare two pictures, and send a chosen picture (the choose-picture
// commands). Each takes its inputs as values, drives one OvranoApi, reads the service's JSON replies and
// returns what the front end shows: at most one message, of one of two kinds, and what goes with it. A
// command ends at its first failure and never retries. Nothing here prints or touches a window; the
// commands block for their exchanges and may run on any thread, one OvranoApi each.
#pragma once

#include "core/Settings.h"
#include "net/HttpClient.h"
#include "platform/FileSystem.h"
#include "platform/Reason.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

struct cJSON;

namespace ovrano {

// The two kinds of message box: the application's (warning icon) and the main window's own (no icon).
enum class MessageKind { kApp, kDialog };

struct Message {
    MessageKind kind = MessageKind::kApp;
    std::wstring text;
    bool operator==(const Message&) const = default;
};

struct CommandOutcome {
    // What to show when the command ends; none when it was stopped or succeeded without a message.
    std::optional<Message> message;
    // A picture gave no payload and nothing was sent for it; front ends then write
    // "GetBase64Img error" to their console before showing the message.
    bool payloadFailed = false;
    // Compare: the similarity that the result message shows, as the service sent it (not always finite).
    std::optional<double> similarity;
    // Choose picture: the path to put into the picture's field (only when the picture could be sent).
    std::optional<std::wstring> path;
    // Choose picture: why its detection gave no face id (the exchange failed, or the reply carries
    // none), for front ends that show it beside the picture; no message goes with it. Empty when one came.
    Reason noFace;
    // Why the command failed, in plain words, for the front ends to show beside the message, which stays
    // as terse as users know it: "picture 1: file not found (No such file or directory)", "picture 2:
    // the service at http://127.0.0.1:8470/ answered HTTP 401: bad credentials". Empty when the message
    // says it all (a missing credential or path) and on success. This is `reason` in English.
    std::wstring detail;
    // The same reason, for a front end to word in its user's language (ReasonTexts.h).
    Reason reason;
    // The replies of the detections made (picture 1's first; choose picture: its one) and of the
    // comparison, as they came, for front ends that show more of them. No outcome depends on them.
    std::vector<std::wstring> detectionReplies;
    std::optional<std::wstring> comparisonReply;
};

// Where the commands reach the face service: the base address, ending in "/" (ServiceAddress.h).
struct ServiceTarget {
    std::wstring baseUrl;
};

// The compare command: both credentials and both paths must be present; then detects picture 1, then
// picture 2, asks for the comparison and gives the similarity message. Picture 2 is read and encoded
// while picture 1 is sent; when picture 1 fails, that work stops at its next read. Once `stop` is
// requested no further exchange starts, the one under way is dropped, and the outcome is empty. The
// pictures are read through `fileSystem`.
CommandOutcome Compare(const Credentials& credentials, const std::wstring& path1, const std::wstring& path2,
                       const ServiceTarget& service, std::stop_token stop, FileSystem& fileSystem);

// Run before the chooser of picture 1 opens: the message for a missing credential, else none. (The
// chooser of picture 2 opens without this check.)
std::optional<Message> CheckCredentials(const Credentials& credentials);

// The rest of a choose-picture command once a file was chosen: sends it for detection, with the
// credentials as they stand, without reading the reply. The path comes back when the picture gave a
// payload; otherwise the message about the picture.
// Once `stop` is requested the picture is read no further and the exchange ends (the outcome is then
// empty).
CommandOutcome SendChosenPicture(const Credentials& credentials, const std::wstring& path,
                                 const ServiceTarget& service, FileSystem& fileSystem,
                                 std::stop_token stop = {});

// The messages of a picture without payload, of each failed detection and of a failed comparison, for
// the batch forms that make these steps on their own.
inline constexpr const wchar_t* kMsgNoPayload = L"图片太大, 请选择小于3M的图片!\n";
inline constexpr const wchar_t* kMsgDetect1Failed = L"检测图1异常";
inline constexpr const wchar_t* kMsgDetect2Failed = L"检测图2异常";
inline constexpr const wchar_t* kMsgCompareFailed = L"fail";

// A reason written in UTF-8 (a payload's, the system's) as wide text.
std::wstring Words(const std::string& utf8);

// Why an exchange that gave no reply failed, in plain words: the service's address and what failed, or
// the status with the service's own error text when its answer carries one.
std::wstring ExchangeReason(const std::wstring& baseUrl, const HttpResult& result);
// The same as a reason to word in the user's language.
Reason WhyExchangeFailed(const std::wstring& baseUrl, const HttpResult& result);

// What a detection reply that came with status 200 gives: the face id that FindFaceId finds in it read
// as JSON, as wide text, or, when there is none (or it is empty), why: the reply is not JSON, or carries
// no face id (with the service's own "error" text, if any).
struct DetectionReading {
    std::wstring faceId;
    std::wstring failure; // `why` in English
    Reason why;
};
DetectionReading ReadDetectionReply(const std::wstring& reply);

// What a comparison reply that came with status 200 makes the compare command show: the similarity
// message, with the value of the first top-level member named "similarity" in any case; "fail", with
// the detail, when the reply is not JSON or that member is missing or not a number.
CommandOutcome ComparisonOutcome(const std::wstring& reply);

// valuestring of the first node named "face_id" (case-sensitive) met by the walk down the chain of
// first children; null when there is none or its value is not a string. Points into `document`.
const char* FindFaceId(const cJSON* document);

} // namespace ovrano
