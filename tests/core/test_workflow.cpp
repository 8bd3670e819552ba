// The compare and choose-picture commands against a scripted face service on 127.0.0.1.
#include "core/CompareWorkflow.h"
#include "core/OvranoApi.h"
#include "net/TextConv.h"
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

namespace {

namespace fs = std::filesystem;

enum class Box { App, Dialog };

struct Message {
    Box kind;
    std::wstring text;
    bool operator==(const Message&) const = default;
};

void PrintTo(const Message& m, std::ostream* os) {
    *os << (m.kind == Box::App ? "App(" : "Dialog(") << testing::PrintToString(m.text) << ")";
}

// The dialog as the commands see it: fields, message boxes and chooser recorded or scripted.
class FakeView : public WorkflowView {
public:
    void UpdateData() override {
        m_appId = appIdField;
        m_appKey = appKeyField;
    }
    std::wstring AppId() const override { return m_appId; }
    std::wstring AppKey() const override { return m_appKey; }
    std::wstring GetDlgItemText(int id) const override { return id == kIdPath1 ? path1 : path2; }
    void SetDlgItemText(int id, const std::wstring& text) override {
        (id == kIdPath1 ? path1 : path2) = text;
    }
    void AppMessageBox(const std::wstring& text) override { messages.push_back({Box::App, text}); }
    void DialogMessageBox(const std::wstring& text) override { messages.push_back({Box::Dialog, text}); }
    std::optional<std::wstring> ChooseOpenFile(const std::wstring& title) override {
        chooserTitles.push_back(title);
        return chosen;
    }
    void BeginBusy() override { ++busyDepth; }
    void EndBusy() override { --busyDepth; }

    std::wstring appIdField = L"id";
    std::wstring appKeyField = L"key";
    std::wstring path1;
    std::wstring path2;
    std::optional<std::wstring> chosen;
    std::vector<Message> messages;
    std::vector<std::wstring> chooserTitles;
    int busyDepth = 0;

private:
    std::wstring m_appId;
    std::wstring m_appKey;
};

const std::wstring kNoCredentials = L"app_id 和 app_key 不能为空!\n";
const std::wstring kNoPayload = L"图片太大, 请选择小于3M的图片!\n";

class WorkflowTest : public testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        picture = (m_dir.Path() / "face.bmp").wstring();
        WriteTinyBmp(m_dir.Path() / "face.bmp");
        notPicture = (m_dir.Path() / "notes.txt").wstring();
        std::ofstream(m_dir.Path() / "notes.txt") << "not a picture";
        ::setenv("OVRANO_SERVICE_URL", service.BaseUrl().c_str(), 1);
        view.path1 = picture;
        view.path2 = picture;
    }
    void TearDown() override { ::unsetenv("OVRANO_SERVICE_URL"); }

    void Compare() {
        CompareWorkflow workflow(view);
        workflow.OnBnClickedCompare();
        EXPECT_EQ(view.busyDepth, 0);
    }

    ScriptedFaceService service;
    FakeView view;
    std::wstring picture;
    std::wstring notPicture;

private:
    TempDir m_dir;
};

TEST_F(WorkflowTest, CompareShowsSimilarityAfterTwoDetectionsAndOneComparison) {
    service.QueueDetection({200, R"({"face_id":"A1"})"});
    service.QueueDetection({200, R"({"face_id":"B2"})"});
    service.QueueComparison({200, R"({"similarity":87.456})"});

    Compare();

    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::App, L"\n 相似度:87.46%"}}));
    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/face/Check/checking");
    EXPECT_EQ(requests[0].body.rfind("app_id=id&app_key=key&img=", 0), 0u) << requests[0].body;
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].target, "/face/Match/match_compare?app_id=id&app_key=key&face_id1=A1&face_id2=B2");
    EXPECT_EQ(requests[2].body, "");
}

TEST_F(WorkflowTest, CredentialsWithSeparatorsAreSentUnchanged) {
    view.appIdField = L"a&b=c";
    view.appKeyField = L"k=1&x";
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

struct SimilarityCase {
    const char* name;
    const char* reply;
    const wchar_t* message;
};

class SimilarityTest : public WorkflowTest, public testing::WithParamInterface<SimilarityCase> {};

TEST_P(SimilarityTest, ShowsTheValueWithTwoDecimals) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({200, GetParam().reply});

    Compare();

    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::App, GetParam().message}}));
}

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
                    SimilarityCase{"trailingText", R"({"similarity":3.14159} trailing)", L"\n 相似度:3.14%"}),
    [](const testing::TestParamInfo<SimilarityCase>& info) { return info.param.name; });

TEST_F(WorkflowTest, FailedComparisonShowsFail) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({500, R"({"similarity":50})"});

    Compare();

    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::Dialog, L"fail"}}));
}

TEST_F(WorkflowTest, ComparisonReplyThatIsNotJsonEndsWithoutMessage) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection({200, R"({"face_id":"B"})"});
    service.QueueComparison({200, "<html>busy</html>"});

    Compare();

    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(service.Requests().size(), 3u);
}

struct DetectionCase {
    const char* name;
    ServiceReply reply;
};

class DetectionFailureTest : public WorkflowTest, public testing::WithParamInterface<DetectionCase> {};

TEST_P(DetectionFailureTest, FirstPictureStopsTheCommand) {
    service.QueueDetection(GetParam().reply);

    Compare();

    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::Dialog, L"检测图1异常"}}));
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_P(DetectionFailureTest, SecondPictureStopsBeforeTheComparison) {
    service.QueueDetection({200, R"({"face_id":"A"})"});
    service.QueueDetection(GetParam().reply);

    Compare();

    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::Dialog, L"检测图2异常"}}));
    EXPECT_EQ(service.Requests().size(), 2u);
}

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

TEST_F(WorkflowTest, MalformedUtf8InAReplyIsReplacedAndTheCommandGoesOn) {
    service.QueueDetection({200, "{\"name\":\"\xff\xfe\x80\",\"face_id\":\"A\"}"});
    service.QueueDetection({200, "{\"face_id\":\"B\"}\xc3"});
    service.QueueComparison({200, R"({"similarity":5})"});

    Compare();

    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::App, L"\n 相似度:5.00%"}}));
}

TEST_F(WorkflowTest, FaceIdInFirstElementOfLeadingArrayIsFound) {
    service.QueueDetection({200, R"({"faces":[{"box":[1,2],"face_id":"F1"},{"face_id":"F2"}]})"});
    service.QueueDetection({200, R"([{"face_id":"G1"}])"});
    service.QueueComparison({200, R"({"similarity":12})"});

    Compare();

    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[2].target.find("&face_id1=F1&face_id2=G1"), std::string::npos) << requests[2].target;
}

TEST_F(WorkflowTest, PictureWithoutPayloadStopsBeforeAnythingIsSent) {
    view.path1 = notPicture;

    testing::internal::CaptureStdout();
    Compare();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "GetBase64Img error\n");
    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::App, kNoPayload}}));
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(WorkflowTest, SecondPictureWithoutPayloadStopsAfterTheFirstDetection) {
    view.path2 = notPicture;
    service.QueueDetection({200, R"({"face_id":"A"})"});

    testing::internal::CaptureStdout();
    Compare();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::App, kNoPayload}}));
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(WorkflowTest, MissingInputSendsNothing) {
    struct Case {
        std::wstring id, key, path1, path2;
        Message expected;
    };
    const Case cases[] = {
        {L"", L"key", picture, picture, {Box::App, kNoCredentials}},
        {L"id", L"", picture, picture, {Box::App, kNoCredentials}},
        {L"", L"", L"", L"", {Box::App, kNoCredentials}},
        {L"id", L"key", picture, L"", {Box::Dialog, L"路径不可为空"}},
        {L"id", L"key", L"", picture, {Box::Dialog, L"路径不可为空"}},
    };
    for (const Case& c : cases) {
        view.appIdField = c.id;
        view.appKeyField = c.key;
        view.path1 = c.path1;
        view.path2 = c.path2;
        view.messages.clear();
        Compare();
        EXPECT_EQ(view.messages, std::vector<Message>{c.expected});
    }
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(WorkflowTest, ChoosePicture1NeedsCredentialsBeforeTheChooser) {
    view.appKeyField = L"";
    view.chosen = picture;

    CompareWorkflow(view).OnBnClickedSelectPic1();

    EXPECT_EQ(view.messages, (std::vector<Message>{{Box::App, kNoCredentials}}));
    EXPECT_TRUE(view.chooserTitles.empty());
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(WorkflowTest, ChoosePicture2SendsWithCredentialsAsTheyStand) {
    view.appIdField = L"";
    view.appKeyField = L"";
    view.chosen = picture;
    service.QueueDetection({500, ""});

    CompareWorkflow(view).OnBnClickedSelectPic2();

    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.chooserTitles, std::vector<std::wstring>{L"请选择人物头像"});
    EXPECT_EQ(view.path2, picture);
    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.rfind("app_id=&app_key=&img=", 0), 0u);
}

TEST_F(WorkflowTest, ChoosePictureFillsItsFieldOnlyWhenThePictureLoads) {
    struct Case {
        void (CompareWorkflow::*command)();
        std::optional<std::wstring> chosen;
        std::wstring path1, path2;
        std::vector<Message> messages;
        size_t requests;
    };
    const Case cases[] = {
        {&CompareWorkflow::OnBnClickedSelectPic1, picture, picture, L"old2", {}, 1},
        {&CompareWorkflow::OnBnClickedSelectPic2, picture, L"old1", picture, {}, 1},
        {&CompareWorkflow::OnBnClickedSelectPic1, notPicture, L"old1", L"old2", {{Box::App, kNoPayload}}, 0},
        {&CompareWorkflow::OnBnClickedSelectPic2, notPicture, L"old1", L"old2", {{Box::App, kNoPayload}}, 0},
        {&CompareWorkflow::OnBnClickedSelectPic1, std::nullopt, L"old1", L"old2", {}, 0},
        {&CompareWorkflow::OnBnClickedSelectPic2, std::nullopt, L"old1", L"old2", {}, 0},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        view.path1 = L"old1";
        view.path2 = L"old2";
        view.chosen = c.chosen;
        view.messages.clear();
        service.QueueDetection({200, R"({"face_id":"A"})"});
        CompareWorkflow workflow(view);
        testing::internal::CaptureStdout();
        (workflow.*c.command)();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(view.path1, c.path1);
        EXPECT_EQ(view.path2, c.path2);
        EXPECT_EQ(view.messages, c.messages);
        sent += c.requests;
        EXPECT_EQ(service.Requests().size(), sent);
    }
}

TEST(OvranoApiTest, UnreachableServiceGivesFalseAndEmptyReply) {
    RefusingPort port;
    OvranoApi api(L"id", L"key", AnsiToWide(port.Url("/")));
    std::wstring reply = L"old";
    EXPECT_FALSE(api.MatchCompare(L"a", L"b", reply));
    EXPECT_EQ(reply, L"");
}

TEST(OvranoApiTest, MissingPictureLeavesReplyAndSendsNothing) {
    OvranoApi api(L"id", L"key", L"http://127.0.0.1:1/");
    std::wstring reply = L"old";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(api.CheckFace(L"/nonexistent/picture.jpg", reply));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetBase64Img error\n");
    EXPECT_EQ(reply, L"old");
}

struct FaceIdCase {
    const char* name;
    const char* json;
    const char* expected; // null: not found
};

class FindFaceIdTest : public testing::TestWithParam<FaceIdCase> {};

TEST_P(FindFaceIdTest, WalksTheChainOfFirstChildren) {
    cJSON* document = cJSON_Parse(GetParam().json);
    ASSERT_NE(document, nullptr);
    const char* found = FindFaceId(document);
    if (GetParam().expected) {
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found, GetParam().expected);
    } else {
        EXPECT_EQ(found, nullptr);
    }
    cJSON_Delete(document);
}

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

TEST(FindFaceIdNullTest, NullDocumentGivesNull) {
    EXPECT_EQ(FindFaceId(nullptr), nullptr);
}

} // namespace

} // namespace ovrano
