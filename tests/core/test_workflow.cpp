// The compare and choose-picture commands, and the client under them, against a scripted face service
// on 127.0.0.1.
#include "core/CompareWorkflow.h"
#include "core/OvranoApi.h"
#include "core/PicturePayload.h"
#include "net/TextConv.h"
#include "platform/JsonPtr.h"
#include "support/ScriptedFaceService.h"
#include "support/TcpTestServer.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

#include <cjson/cJSON.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ovrano {

// googletest finds this function by argument-dependent lookup, so it has to stay in the named
// namespace and not move into the unnamed one below. A failed comparison then prints, for example,
// Dialog(L"fail") instead of raw bytes.
void PrintTo(const Message& m, std::ostream* os) {
    *os << (m.kind == MessageKind::kApp ? "App(" : "Dialog(") << testing::PrintToString(m.text) << ")";
}

} // namespace ovrano

namespace {

using namespace ovrano;
namespace fs = std::filesystem;

constexpr MessageKind kApp = MessageKind::kApp;
constexpr MessageKind kDialog = MessageKind::kDialog;

const std::wstring kNoCredentials = L"app_id 和 app_key 不能为空!\n";
const std::wstring kNoPayload = L"图片太大, 请选择小于3M的图片!\n";

// Each test queues its replies first, runs a command, then reads the recorded requests. Detections
// and comparisons have separate queues, so a test can script them independently. The paths and
// credentials are plain members that a test overwrites before calling Compare.
class WorkflowTest : public testing::Test {
protected:
    void SetUp() override {
        // The locale belongs to the whole process and stays set after the test.
        std::setlocale(LC_ALL, "C.UTF-8");
        picture = (m_dir.Path() / "face.bmp").wstring();
        WriteTinyBmp(m_dir.Path() / "face.bmp");
        notPicture = (m_dir.Path() / "notes.txt").wstring();
        std::ofstream(m_dir.Path() / "notes.txt") << "not a picture";
        // Both paths name the same file by default, so the two detection requests have equal
        // bodies unless a test changes one path.
        path1 = path2 = picture;
        target.baseUrl = AnsiToWide(service.BaseUrl());
    }

    // The call must be qualified: inside the class the plain name finds this member, which hides
    // the namespace function and takes no arguments.
    CommandOutcome Compare() { return ovrano::Compare(credentials, path1, path2, target); }
    // The message of an outcome, the only one that a command shows.
    static std::vector<Message> Shown(const CommandOutcome& outcome) {
        // Turns the optional into a list of none or one, so one comparison covers both whether a
        // message exists and what it says.
        return outcome.message ? std::vector<Message>{*outcome.message} : std::vector<Message>{};
    }

    ScriptedFaceService service;
    ServiceTarget target;
    Credentials credentials{L"id", L"key"};
    std::wstring picture;
    std::wstring notPicture;
    std::wstring path1;
    std::wstring path2;

private:
    // Being private, the folder is out of reach for the test classes derived from this one; a test
    // that needs another file there takes the parent of picture.
    TempDir m_dir;
};

TEST_F(WorkflowTest, CompareShowsSimilarityAfterTwoDetectionsAndOneComparison) {
    service.QueueDetection({200, R"({"face_id":"A1"})"});
    service.QueueDetection({200, R"({"face_id":"B2"})"});
    service.QueueComparison({200, R"({"similarity":87.456})"});

    const CommandOutcome outcome = Compare();

    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kApp, L"\n 相似度:87.46%"}}));
    // The outcome keeps the full value 87.456; rounding to 87.46 happens in the message text only.
    EXPECT_EQ(outcome.similarity, 87.456);
    EXPECT_FALSE(outcome.payloadFailed);
    EXPECT_FALSE(outcome.path);
    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/face/Check/checking");
    // rfind with position 0 can match at the start only, so a result of 0 means "begins with". The
    // picture data after img= is left out of the check.
    EXPECT_EQ(requests[0].body.rfind("app_id=id&app_key=key&img=", 0), 0u) << requests[0].body;
    // Equal bodies are expected because both paths name the same picture here.
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].target, "/face/Match/match_compare?app_id=id&app_key=key&face_id1=A1&face_id2=B2");
    EXPECT_EQ(requests[2].body, "");
}

// An & or = inside a credential is not escaped, neither in the form body nor in the query. The id
// a&b=c therefore appears literally in both, and the service sees the same text as the user typed.
TEST_F(WorkflowTest, CredentialsWithSeparatorsAreSentUnchanged) {
    credentials = {L"a&b=c", L"k=1&x"};
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({200, R"({"similarity":1})"});

    Compare();

    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body.rfind("app_id=a&b=c&app_key=k=1&x&img=", 0), 0u);
    EXPECT_EQ(requests[2].target,
              "/face/Match/match_compare?app_id=a&b=c&app_key=k=1&x&face_id1=A&face_id2=B");
}

// Values that cannot stand in a request target as they are: the service must still receive exactly
// them, where "#" would cut off the rest of the URL and a blank or tab would stop the request.
TEST_F(WorkflowTest, ComparisonCarriesEveryCharacterOfItsValues) {
    // One value for each kind of trouble: a blank, a #, a tab, a % that already looks like an
    // escape, and a character outside ASCII.
    credentials = {L"my id#1", L"k\tey%41\u00e9"};
    service.QueueDetection({200, R"({"face_id":"A#1"})"});
    service.QueueDetection({200, R"({"face_id":"B 2\u007f"})"});
    service.QueueComparison({200, R"({"similarity":1})"});

    const CommandOutcome outcome = Compare();

    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kApp, L"\n 相似度:1.00%"}}));
    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body.rfind("app_id=my id#1&app_key=k\tey%41\xc3\xa9&img=", 0), 0u)
        << requests[0].body.substr(0, 40);
    EXPECT_EQ(requests[2].target, "/face/Match/match_compare?app_id=my%20id%231&app_key=k%09ey%41%C3%A9"
                                  "&face_id1=A%231&face_id2=B%202%7F");
}

TEST(QueryValueTest, EncodesOnlyWhatCannotStandInARequestTarget) {
    struct Case {
        std::wstring value;
        std::wstring sent;
    };
    const Case cases[] = {
        {L"", L""},
        {L"plain-Id_9.~", L"plain-Id_9.~"},
        {L"a&b=c%20d+e/f?g:h@i!$'()*,;[]", L"a&b=c%20d+e/f?g:h@i!$'()*,;[]"},
        {L"a b", L"a%20b"},
        {L"tab\there", L"tab%09here"},
        {L"frag#ment", L"frag%23ment"},
        {std::wstring(L"nul\0x", 5), L"nul%00x"},
        {L"\r\n\x1f\x7f", L"%0D%0A%1F%7F"},
        {L"\u00e9\u4e2d", L"%C3%A9%E4%B8%AD"},
        {L"\"<>\\^`{|}", L"\"<>\\^`{|}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueryValue(c.value), c.sent) << testing::PrintToString(c.value);
    }
}

// One comparison reply and the message it must lead to. The name becomes part of the test's name,
// where googletest accepts only letters, digits and underscores.
struct SimilarityCase {
    const char* name;
    const char* reply;
    const wchar_t* message;
};

// WorkflowTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class SimilarityTest : public WorkflowTest, public testing::WithParamInterface<SimilarityCase> {};

TEST_P(SimilarityTest, ShowsTheValueWithTwoDecimals) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({200, GetParam().reply});

    EXPECT_EQ(Shown(Compare()), (std::vector<Message>{{kApp, GetParam().message}}));
}

// The member is found whatever the case of its name, and the first of two wins. A missing member,
// a string, true or a nested value all show 0.00 instead of an error. Text after the closing brace
// does not spoil the reply, and 1e999 exceeds the range of a double and prints as inf.
INSTANTIATE_TEST_SUITE_P(
    Replies, SimilarityTest,
    testing::Values(SimilarityCase{"rounded", R"({"similarity":87.456})", L"\n 相似度:87.46%"},
                    SimilarityCase{"whole", R"({"similarity":100})", L"\n 相似度:100.00%"},
                    SimilarityCase{"otherCase", R"({"SIMILARITY":42.5})", L"\n 相似度:42.50%"},
                    SimilarityCase{"firstOfTwo", R"({"similarity":1,"Similarity":2})", L"\n 相似度:1.00%"},
                    SimilarityCase{"missing", R"({"score":87})", L"\n 相似度:0.00%"},
                    SimilarityCase{"string", R"({"similarity":"87"})", L"\n 相似度:0.00%"},
                    SimilarityCase{"true", R"({"similarity":true})", L"\n 相似度:0.00%"},
                    SimilarityCase{"nested", R"({"result":{"similarity":87}})", L"\n 相似度:0.00%"},
                    SimilarityCase{"trailingText", R"({"similarity":3.14159} trailing)", L"\n 相似度:3.14%"},
                    SimilarityCase{"infinite", R"({"similarity":1e999})", L"\n 相似度:inf%"}),
    [](const testing::TestParamInfo<SimilarityCase>& info) { return info.param.name; });

// The status decides before the body: the reply holds a usable similarity of 50, yet with status
// 500 the value is not taken over.
TEST_F(WorkflowTest, FailedComparisonShowsFail) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({500, R"({"similarity":50})"});

    const CommandOutcome outcome = Compare();

    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kDialog, L"fail"}}));
    EXPECT_FALSE(outcome.similarity);
}

// Unlike a JSON reply without the member, which shows 0.00%, a reply that can't be parsed gives
// neither message nor value. The three requests show that the command did get as far as the
// comparison.
TEST_F(WorkflowTest, ComparisonReplyThatIsNotJsonEndsWithoutMessage) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({200, "<html>busy</html>"});

    const CommandOutcome outcome = Compare();

    EXPECT_FALSE(outcome.message);
    EXPECT_FALSE(outcome.similarity);
    EXPECT_EQ(service.Requests().size(), 3u);
}

// A detection reply that gives no usable face id. The same list is run for picture 1 and for
// picture 2.
struct DetectionCase {
    const char* name;
    ServiceReply reply;
};

class DetectionFailureTest : public WorkflowTest, public testing::WithParamInterface<DetectionCase> {};

// One recorded request means that picture 2 was not sent after picture 1 failed.
TEST_P(DetectionFailureTest, FirstPictureStopsTheCommand) {
    service.QueueDetection(GetParam().reply);

    EXPECT_EQ(Shown(Compare()), (std::vector<Message>{{kDialog, L"检测图1异常"}}));
    EXPECT_EQ(service.Requests().size(), 1u);
}

// The message names picture 2, and the count of two shows that no comparison was asked for with
// half of the ids.
TEST_P(DetectionFailureTest, SecondPictureStopsBeforeTheComparison) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection(GetParam().reply);

    EXPECT_EQ(Shown(Compare()), (std::vector<Message>{{kDialog, L"检测图2异常"}}));
    EXPECT_EQ(service.Requests().size(), 2u);
}

// Some replies fail although a face id seems to be there: status500 has a good body, otherCase
// differs in case only, and in laterMember the id is under the second member, where the search
// does not go. A number or an empty string does not count as an id either.
INSTANTIATE_TEST_SUITE_P(Replies, DetectionFailureTest,
                         testing::Values(DetectionCase{"status500", {500, R"({"face_id":"A"})"}},
                                         DetectionCase{"notJson", {200, "face_id=A"}},
                                         DetectionCase{"noFaceId", {200, R"({"error":"no face"})"}},
                                         DetectionCase{"otherCase", {200, R"({"Face_Id":"A"})"}},
                                         DetectionCase{"laterMember",
                                                       {200, R"({"msg":"ok","data":{"face_id":"A"}})"}},
                                         DetectionCase{"number", {200, R"({"face_id":17})"}},
                                         DetectionCase{"emptyString", {200, R"({"face_id":""})"}}),
                         [](const testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

// The bad bytes stand inside a string before the face id in the first reply, and after the closing
// brace in the second. Neither place may keep the id from being found.
TEST_F(WorkflowTest, MalformedUtf8InAReplyIsReplacedAndTheCommandGoesOn) {
    service.QueueDetection({200, "{\"name\":\"\xff\xfe\x80\",\"face_id\":\"A\"}"});
    service.QueueDetection({200, "{\"face_id\":\"B\"}\xc3"});
    service.QueueComparison({200, R"({"similarity":5})"});

    EXPECT_EQ(Shown(Compare()), (std::vector<Message>{{kApp, L"\n 相似度:5.00%"}}));
}

// In the first reply the search enters the first member, then its first element, and finds F1
// behind the box member; F2 is not looked at. The second reply starts with an array at the root
// and gives G1.
TEST_F(WorkflowTest, FaceIdInFirstElementOfLeadingArrayIsFound) {
    service.QueueDetection({200, R"({"faces":[{"box":[1,2],"face_id":"F1"},{"face_id":"F2"}]})"});
    service.QueueDetection({200, R"([{"face_id":"G1"}])"});
    service.QueueComparison({200, R"({"similarity":12})"});

    Compare();

    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[2].target.find("&face_id1=F1&face_id2=G1"), std::string::npos) << requests[2].target;
}

// The command prints nothing itself: the front end writes the console line when the outcome says so.
TEST_F(WorkflowTest, PictureWithoutPayloadStopsBeforeAnythingIsSent) {
    path1 = notPicture;
    path2 = picture;

    // Capture begins before the command and ends right after it, so that anything it printed would
    // be seen here.
    testing::internal::CaptureStdout();
    const CommandOutcome outcome = Compare();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_TRUE(outcome.payloadFailed);
    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kApp, kNoPayload}}));
    // The payload of picture 1 is needed for the first request, so nothing can have been sent yet.
    EXPECT_TRUE(service.Requests().empty());
}

// The same message as for picture 1, but one request has already gone out by then.
TEST_F(WorkflowTest, SecondPictureWithoutPayloadStopsAfterTheFirstDetection) {
    path1 = picture;
    path2 = notPicture;
    service.QueueDetection({200, R"({"face_id":"A"})"});

    const CommandOutcome outcome = Compare();

    EXPECT_TRUE(outcome.payloadFailed);
    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kApp, kNoPayload}}));
    EXPECT_EQ(service.Requests().size(), 1u);
}

// Picture 2's payload is built while picture 1 is sent: each request still carries its own picture.
TEST_F(WorkflowTest, EachDetectionCarriesItsOwnPicture) {
    // Two pixels of three bytes each, matching the size 2 by 1 given to BmpBytes.
    const std::uint8_t blue[] = {0, 0, 255, 0, 0, 255};
    const std::filesystem::path other = std::filesystem::path(picture).parent_path() / "other.bmp";
    const Bytes bmp = BmpBytes(2, 1, blue);
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // complete before Compare reads it.
    std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    path2 = other.wstring();
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({200, R"({"similarity":1})"});

    Compare();

    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string prefix = "app_id=id&app_key=key&img=";
    EXPECT_EQ(requests[0].body, prefix + WideToAnsi(GetBase64Img(path1)));
    EXPECT_EQ(requests[1].body, prefix + WideToAnsi(GetBase64Img(path2)));
    // Without a difference between the two payloads, the checks above would also pass with the
    // pictures swapped.
    EXPECT_NE(requests[0].body, requests[1].body);
}

// A picture 2 without payload is only reported where it would be reached: after picture 1 succeeded.
TEST_P(DetectionFailureTest, FirstPictureFailureComesBeforeSecondPicturesMissingPayload) {
    path2 = notPicture;
    service.QueueDetection(GetParam().reply);

    const CommandOutcome outcome = Compare();

    // The flag stays false although picture 2 has no payload, because the failed detection of
    // picture 1 ends the command first.
    EXPECT_FALSE(outcome.payloadFailed);
    EXPECT_EQ(Shown(outcome), (std::vector<Message>{{kDialog, L"检测图1异常"}}));
    EXPECT_EQ(service.Requests().size(), 1u);
}

// Credentials are checked before paths: with all four values empty, the message is the one about
// credentials. One empty path is enough for the path message, whichever it is.
TEST_F(WorkflowTest, MissingInputSendsNothing) {
    struct Case {
        std::wstring id, key, path1, path2;
        Message expected;
    };
    const Case cases[] = {
        {L"", L"key", picture, picture, {kApp, kNoCredentials}},
        {L"id", L"", picture, picture, {kApp, kNoCredentials}},
        {L"", L"", L"", L"", {kApp, kNoCredentials}},
        {L"id", L"key", picture, L"", {kDialog, L"路径不可为空"}},
        {L"id", L"key", L"", picture, {kDialog, L"路径不可为空"}},
    };
    for (const Case& c : cases) {
        credentials = {c.id, c.key};
        path1 = c.path1;
        path2 = c.path2;
        const CommandOutcome outcome = Compare();
        EXPECT_EQ(Shown(outcome), std::vector<Message>{c.expected});
        // Missing input is not a payload failure, so the front end gets no sign to write its
        // console line.
        EXPECT_FALSE(outcome.payloadFailed);
    }
    // Checked once after the loop, as a request from any row would still be in the service's
    // record.
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(WorkflowTest, ChoosePicture1NeedsBothCredentials) {
    const std::pair<Credentials, bool> cases[] = {
        {{L"id", L"key"}, true},
        {{L"id", L""}, false},
        {{L"", L"key"}, false},
        {{L"", L""}, false},
    };
    for (const auto& [given, allowed] : cases) {
        const std::optional<Message> refusal = CheckCredentials(given);
        // The refusal is the same message whether one or both values are empty; nullopt means that
        // choosing may go on.
        EXPECT_EQ(refusal, allowed ? std::nullopt : std::optional<Message>({kApp, kNoCredentials}));
    }
}

// Sending a chosen picture does not check the credentials, so empty ones go out as empty fields.
// The 500 reply shows no message either, and the path is still handed back, since it depends on
// the picture and not on the service's answer.
TEST_F(WorkflowTest, ChosenPictureIsSentWithCredentialsAsTheyStand) {
    service.QueueDetection({500, ""});

    const CommandOutcome outcome = SendChosenPicture({L"", L""}, picture, target);

    EXPECT_FALSE(outcome.message);
    EXPECT_EQ(outcome.path, picture);
    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.rfind("app_id=&app_key=&img=", 0), 0u);
}

// A picture that loads gives its path and one request. A text file and a missing file are treated
// alike: no path, the payload message and no request.
TEST_F(WorkflowTest, ChosenPictureGivesItsPathOnlyWhenItLoads) {
    struct Case {
        std::wstring chosen;
        std::optional<std::wstring> path;
        std::vector<Message> messages;
        size_t requests;
    };
    const Case cases[] = {
        {picture, picture, {}, 1},
        {notPicture, std::nullopt, {{kApp, kNoPayload}}, 0},
        {L"/nonexistent/face.jpg", std::nullopt, {{kApp, kNoPayload}}, 0},
    };
    // The service keeps its record through the whole loop, so the expected count is a running
    // total: 1 after the first row and still 1 after the other two.
    size_t sent = 0;
    for (const Case& c : cases) {
        service.QueueDetection({200, R"({"face_id":"A"})"});
        const CommandOutcome outcome = SendChosenPicture(credentials, c.chosen, target);
        EXPECT_EQ(outcome.path, c.path);
        EXPECT_EQ(Shown(outcome), c.messages);
        // The flag and the path exclude each other: exactly one of them is set in each row.
        EXPECT_EQ(outcome.payloadFailed, !c.path.has_value());
        sent += c.requests;
        EXPECT_EQ(service.Requests().size(), sent);
    }
}

// The old text must not survive a failed connection, or a caller could take it for the answer to
// this request.
TEST(OvranoApiTest, UnreachableServiceGivesFalseAndEmptyReply) {
    RefusingPort port;
    OvranoApi api(L"id", L"key", AnsiToWide(port.Url("/")));
    std::wstring reply = L"old";
    EXPECT_FALSE(api.MatchCompare(L"a", L"b", reply));
    EXPECT_EQ(reply, L"");
}

// Here reply keeps its old text, unlike in the failed MatchCompare above: without a picture
// CheckFace returns false and leaves the caller's string untouched.
TEST(OvranoApiTest, MissingPictureLeavesReplyAndSendsNothing) {
    OvranoApi api(L"id", L"key", L"http://127.0.0.1:1/");
    std::wstring reply = L"old";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(api.CheckFace(L"/nonexistent/picture.jpg", reply));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reply, L"old");
}

struct FaceIdCase {
    const char* name;
    const char* json;
    const char* expected; // null: not found
};

// Tests FindFaceId on parsed JSON alone, without a service or the workflow fixture.
class FindFaceIdTest : public testing::TestWithParam<FaceIdCase> {};

TEST_P(FindFaceIdTest, WalksTheChainOfFirstChildren) {
    const JsonPtr document(cJSON_Parse(GetParam().json));
    // cJSON_Parse gives null for malformed text, so this stops a mistyped table row from passing
    // as "not found".
    ASSERT_NE(document, nullptr);
    const char* found = FindFaceId(document.get());
    if (GetParam().expected) {
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found, GetParam().expected);
    } else {
        EXPECT_EQ(found, nullptr);
    }
}

// Each level is searched whole before the walk goes down, and it goes down through the first child
// only. In deepChain it passes a, then b, then the first array element, and finds X there. In
// levelBeforeDeeper "top" wins over "deep". A face_id that is not a string ends the search:
// numberStopsSearch gives null although "deep" lies below. The name must match exactly, in case
// and length.
INSTANTIATE_TEST_SUITE_P(
    Documents, FindFaceIdTest,
    testing::Values(FaceIdCase{"direct", R"({"a":1,"face_id":"X"})", "X"},
                    FaceIdCase{"firstOfLeadingArray", R"({"faces":[{"face_id":"X"},{"face_id":"Y"}]})", "X"},
                    FaceIdCase{"rootArray", R"([{"face_id":"X"}])", "X"},
                    FaceIdCase{"deepChain", R"({"a":{"b":[{"c":1,"face_id":"X"}]}})", "X"},
                    FaceIdCase{"levelBeforeDeeper", R"({"a":{"face_id":"deep"},"face_id":"top"})", "top"},
                    FaceIdCase{"secondMemberNotSearched", R"({"a":"s","b":{"face_id":"X"}})", nullptr},
                    FaceIdCase{"secondElementNotSearched", R"([{"x":1},{"face_id":"X"}])", nullptr},
                    FaceIdCase{"otherCase", R"({"FACE_ID":"X"})", nullptr},
                    FaceIdCase{"prefixOnly", R"({"face_id2":"X"})", nullptr},
                    FaceIdCase{"numberStopsSearch", R"({"a":{"face_id":"deep"},"face_id":5})", nullptr},
                    FaceIdCase{"arrayElementsHaveNoName", R"(["face_id"])", nullptr},
                    FaceIdCase{"emptyObject", R"({})", nullptr}),
    [](const testing::TestParamInfo<FaceIdCase>& info) { return info.param.name; });

// FindFaceId accepts null, so the result of a failed parse may be passed on without a check of its
// own.
TEST(FindFaceIdNullTest, NullDocumentGivesNull) {
    EXPECT_EQ(FindFaceId(nullptr), nullptr);
}

} // namespace
