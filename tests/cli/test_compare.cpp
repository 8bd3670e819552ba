// ovrano-compare as a user runs it: a child process against a face service on 127.0.0.1.
#include "support/ChildProcess.h"
#include "support/ScriptedFaceService.h"
#include "support/TcpTestServer.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <locale.h>
#include <thread>
#include <unistd.h>

namespace ovrano {

namespace {

namespace fs = std::filesystem;

using Outcome = ChildOutcome;

// Each test gets its own fixture object, so the folder, the two input files and the data folder
// are made afresh and no test sees what another left. Compare starts the real program as a child
// process; the tests then judge it by its exit status, standard output and standard error alone.
class CompareCommandTest : public testing::Test {
protected:
    void SetUp() override {
        dir = m_temp.Path();
        picture = (dir / "face.bmp").string();
        WriteTinyBmp(picture);
        notPicture = (dir / "notes.txt").string();
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before a child opens it.
        std::ofstream(notPicture) << "not a picture";
    }

    // Runs the command with a clean environment of our own: the credentials given, a data folder for
    // the per-user key inside the test folder, and a UTF-8 locale.
    Outcome Compare(const std::vector<std::string>& args, std::vector<std::string> env = {},
                    const std::string& input = "") {
        // The environment is taken by value, so what is added here stays within this one call.
        env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        // The default goes in only when the caller chose no locale. A test that passes
        // LC_ALL=en_US.UTF-8 must not end up with two LC_ALL entries, where it would be unclear
        // which one counts.
        if (std::none_of(env.begin(), env.end(),
                         [](const std::string& e) { return e.starts_with("LC_ALL="); })) {
            env.push_back("LC_ALL=C.UTF-8");
        }
        // With the default empty input the child finds no line on its standard input, which the
        // --app-key-stdin usage error relies on.
        return RunChild(OVRANO_COMPARE_PATH, args, env, input);
    }

    // A member and not a local of SetUp, so that the folder object lives through the whole test
    // body; the paths below point into it.
    TempDir m_temp;
    fs::path dir;
    std::string picture;
    std::string notPicture;
};

// Gives a whole NAME=VALUE environment entry, ready for With, and not a bare address. The address
// comes from the service object, so that has to exist first.
std::string Url(const ScriptedFaceService& service) {
    return "OVRANO_SERVICE_URL=" + service.BaseUrl();
}

// The service address is left out because it differs from one test to the next; With adds it, or a
// locale, to a copy.
const std::vector<std::string> kCredentials = {"OVRANO_APP_ID=id", "OVRANO_APP_KEY=key"};

// Works on a copy, so the shared kCredentials never changes, and calls can be nested to add
// several entries.
std::vector<std::string> With(std::vector<std::string> env, const std::string& extra) {
    env.push_back(extra);
    return env;
}

TEST_F(CompareCommandTest, SimilarityIsPrintedAndExitsZero) {
    // The first reply answers face detections, the second the comparison. One run asks for two
    // detections and then one comparison, so both pictures get the face id F here.
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":87.456})"});

    const Outcome text = Compare({picture, picture}, With(kCredentials, Url(service)));
    EXPECT_EQ(text.status, 0) << text.err;
    // The text form rounds 87.456 to two decimals, 87.46, while JSON below keeps the number as it
    // was sent. The line break in front is part of the expected output.
    EXPECT_EQ(text.out, "\n 相似度:87.46%\n");

    const Outcome json = Compare({"--json", picture, picture}, With(kCredentials, Url(service)));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "{\"similarity\":87.456}\n");
}

// JSON has no form for an infinite number: the similarity is an error there, while the text shows
// the value as it comes, as the desktop program does.
TEST_F(CompareCommandTest, SimilarityThatIsNotFiniteIsAnErrorInJson) {
    // Both are well-formed JSON numbers, but beyond the range of a double (about 1.8e308), so
    // reading them gives an infinity with the sign kept.
    const std::pair<const char*, const char*> cases[] = {{"1e999", "inf"}, {"-1e999", "-inf"}};
    for (const auto& [sent, shown] : cases) {
        // The replies are handed over at construction, so each case needs a service of its own.
        ScriptedFaceService service({200, R"({"face_id":"F"})"},
                                    {200, std::string(R"({"similarity": )") + sent + "}"});

        const Outcome json = Compare({"--json", picture, picture}, With(kCredentials, Url(service)));
        EXPECT_EQ(json.status, 1) << sent;
        EXPECT_EQ(json.out, "{\"error\":\"the similarity is not a finite number\"}\n");

        const Outcome text = Compare({picture, picture}, With(kCredentials, Url(service)));
        EXPECT_EQ(text.out, std::string("\n 相似度:") + shown + "%\n");
    }
}

// One failure, told in each form a user can meet. ADDRESS in detail and chinese is a placeholder
// that the test replaces, as the service's address is known only once it runs.
struct FailureCase {
    const char* name;
    ServiceReply detection;
    ServiceReply comparison;
    bool secondIsPicture;
    // Compared whole, so the closing line break belongs in it. It can hold more than the JSON
    // error does: for the unreadable file it starts with an extra GetBase64Img line.
    const char* text;    // standard output in text mode
    // Put between quotes as it stands, so it has to be escaped for JSON already: a line break is
    // written here as a backslash and an n.
    const char* error;   // the error member in JSON mode
    const char* detail;  // the reason in English: the detail member in JSON
    // Written without the closing line break, which the test adds.
    const char* chinese; // the same in the locale's language, on standard error under the text
};

// The first base brings the folder, the pictures and Compare, the second only GetParam.
// WithParamInterface is used because CompareCommandTest already derives from testing::Test, and a
// second copy of that base would be ambiguous.
class CompareFailureTest : public CompareCommandTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CompareFailureTest, PrintsTheMessageAndItsReasonAndExitsOne) {
    const FailureCase& c = GetParam();
    ScriptedFaceService service(c.detection, c.comparison);
    const std::vector<std::string> env = With(kCredentials, Url(service));
    // The first argument is a good picture in every case, so a failure of picture 1 comes from the
    // service's reply, and the one of picture 2 from the file itself.
    const std::string second = c.secondIsPicture ? picture : notPicture;
    // The service's address is part of the reasons for a failed exchange.
    const auto withAddress = [&service](std::string reason) {
        // Replaces the first ADDRESS, whose 7 characters are the count below; a reason without it
        // comes back unchanged. "the service at ADDRESS answered HTTP 500" thus names the base URL
        // of this run's service.
        if (const auto at = reason.find("ADDRESS"); at != std::string::npos) {
            reason.replace(at, 7, service.BaseUrl());
        }
        return reason;
    };
    const std::string detail = withAddress(c.detail);

    // C.UTF-8 has no translation: the reason is in the program's own language, as the message is.
    const Outcome text = Compare({picture, second}, env);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, c.text);
    // An exact match, so anything else on standard error fails the test too.
    EXPECT_EQ(text.err, withAddress(c.chinese) + "\n");

    const Outcome json = Compare({"--json", picture, second}, env);
    EXPECT_EQ(json.status, 1);
    // The detail is in English although the locale is the one that gave Chinese on standard error
    // above; only the error member keeps the program's own message.
    EXPECT_EQ(json.out, std::string("{\"error\":\"") + c.error + "\",\"detail\":\"" + detail + "\"}\n");
}

// The last argument turns each name into part of the test's name, so names must be unique and made
// of letters, digits or underscores. The two HTTP failures differ on purpose: a 401 whose body has
// an error member ends in ": bad credentials", while a 500 with an empty body ends after the
// number.
INSTANTIATE_TEST_SUITE_P(
    Failures, CompareFailureTest,
    testing::Values(FailureCase{"noFace",
                                {200, R"({"error":"no face"})"},
                                {200, "{}"},
                                true,
                                "检测图1异常\n",
                                "检测图1异常",
                                "picture 1: the service's reply carries no face id (no face)",
                                "图1：服务的回复中没有人脸 id（no face）"},
                    FailureCase{"detectionStatus",
                                {401, R"({"error": "bad credentials"})"},
                                {200, "{}"},
                                true,
                                "检测图1异常\n",
                                "检测图1异常",
                                "picture 1: the service at ADDRESS answered HTTP 401: bad credentials",
                                "图1：ADDRESS 处的服务回答 HTTP 401：bad credentials"},
                    FailureCase{"comparisonStatus",
                                {200, R"({"face_id":"F"})"},
                                {500, ""},
                                true,
                                "fail\n",
                                "fail",
                                "comparison: the service at ADDRESS answered HTTP 500",
                                "比对：ADDRESS 处的服务回答 HTTP 500"},
                    FailureCase{"comparisonNotJson",
                                {200, R"({"face_id":"F"})"},
                                {200, "oops"},
                                true,
                                "fail\n",
                                "fail",
                                "comparison: the service's reply is not JSON",
                                "比对：服务的回复不是 JSON"},
                    FailureCase{"similarityNotANumber",
                                {200, R"({"face_id":"F"})"},
                                {200, R"({"similarity":"87"})"},
                                true,
                                "fail\n",
                                "fail",
                                "comparison: the similarity in the service's reply is not a number",
                                "比对：服务回复中的相似度不是数字"},
                    FailureCase{"secondNotPicture",
                                {200, R"({"face_id":"F"})"},
                                {200, "{}"},
                                false,
                                "GetBase64Img error\n图片太大, 请选择小于3M的图片!\n",
                                "图片太大, 请选择小于3M的图片!\\n",
                                "picture 2: not a picture this program reads: text",
                                "图2：不是本程序能读取的图片：文本"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(CompareCommandTest, MissingCredentialsSendNothing) {
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":1})"});

    // The key is present but empty, which counts as missing although the id is given.
    const Outcome outcome =
        Compare({picture, picture}, {Url(service), "OVRANO_APP_ID=id", "OVRANO_APP_KEY="});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "app_id 和 app_key 不能为空!\n");
    // The scripted replies would have let the run succeed, so an empty list shows that the
    // credentials were checked before the first request.
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(CompareCommandTest, CredentialSourcesTakeTheirTurn) {
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":1})"});

    // The environment holds credentials as well, so this run shows that the options win. Only the
    // first input line is the key, without its carriage return: "stdinKey\r\nignored\n" gives
    // stdinKey.
    const Outcome fromOptions = Compare({"--app-id", "optId", "--app-key-stdin", picture, picture},
                                        With(kCredentials, Url(service)), "stdinKey\r\nignored\n");
    EXPECT_EQ(fromOptions.status, 0) << fromOptions.err;

    const Outcome fromEnvironment = Compare({picture, picture}, With(kCredentials, Url(service)));
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;

    const std::vector<ServiceRequest> requests = service.Requests();
    // Two runs of three requests each: two detections, then the comparison. The comparisons are
    // therefore at 2 and 5. This is an ASSERT because a shorter list would be read past its end
    // below.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[2].target,
              "/face/Match/match_compare?app_id=optId&app_key=stdinKey&face_id1=F&face_id2=F");
    EXPECT_EQ(requests[5].target, "/face/Match/match_compare?app_id=id&app_key=key&face_id1=F&face_id2=F");
}

// A usage error is one line, "ovrano-compare: TEXT", and a pointer to --help, with status 2, in the
// locale's language (Chinese under C.UTF-8); nothing on standard output, the key never echoed.
TEST_F(CompareCommandTest, UsageErrorsExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string english;
        std::string chinese;
    };
    // The texts are matched as the start of the message, so they may stop early, as the Chinese
    // one for the refused key does. "--app-k" begins both --app-key-stdin and --app-key, hence
    // ambiguous; "--appkey" begins neither.
    const std::vector<Case> cases = {
        {{}, "two pictures are needed", "需要两张图片"},
        {{picture}, "two pictures are needed", "需要两张图片"},
        {{picture, picture, picture}, "two pictures are needed", "需要两张图片"},
        {{"--app-id"}, "--app-id needs a value", "--app-id 需要一个值"},
        {{"--bogus", picture, picture}, "unknown option --bogus", "未知选项 --bogus"},
        {{"--json=yes", picture, picture}, "--json takes no value", "--json 不带值"},
        {{"--app-k=secret", picture, picture},
         "ambiguous option --app-k (--app-key-stdin, --app-key)",
         "选项 --app-k 有歧义（--app-key-stdin, --app-key）"},
        {{"--app-key", "secret", picture, picture},
         "the key is never taken from the arguments",
         "密钥从不取自"},
        {{"--app-key=secret", picture, picture}, "the key is never taken from the arguments", "密钥从不取自"},
        {{"--appkey=secret", picture, picture}, "unknown option --appkey", "未知选项 --appkey"},
        {{"--app-key-stdin", picture, picture},
         "--app-key-stdin found no line on standard input",
         "--app-key-stdin 在标准输入上没有读到一行"},
    };
    // Each row pairs a locale with the member of Case that holds its text, so one loop serves both
    // languages.
    const struct {
        const char* locale;
        std::string Case::*error;
        const char* hint;
    } languages[] = {{"LC_ALL=en_US.UTF-8", &Case::english, "Try 'ovrano-compare --help'"},
                     {"LC_ALL=C.UTF-8", &Case::chinese, "用“ovrano-compare --help”查看"}};
    for (const auto& language : languages) {
        for (const Case& c : cases) {
            const Outcome outcome = Compare(c.args, With(kCredentials, language.locale));
            const std::string& error = c.*language.error;
            EXPECT_EQ(outcome.status, 2) << testing::PrintToString(c.args);
            EXPECT_EQ(outcome.out, "");
            // Searching backwards from position 0 can only match at the very start, so this is a
            // test for a prefix.
            EXPECT_EQ(outcome.err.rfind("ovrano-compare: " + error, 0), 0u) << outcome.err;
            EXPECT_NE(outcome.err.find(language.hint), std::string::npos) << outcome.err;
            // Checked for every case, since the word may come attached to an option, even a
            // misspelt one, or as an argument of its own.
            EXPECT_EQ(outcome.err.find("secret"), std::string::npos) << "the key must not be echoed";
        }
    }
}

TEST_F(CompareCommandTest, HelpAndVersionGoToStandardOutput) {
    const Outcome help = Compare({"--help"});
    EXPECT_EQ(help.status, 0);
    // Compare adds C.UTF-8 when no locale is given, and that yields the Chinese help; English has
    // to be asked for, as below.
    EXPECT_EQ(help.out.rfind("用法：ovrano-compare", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    const Outcome english = Compare({"--help"}, {"LC_ALL=en_US.UTF-8"});
    EXPECT_EQ(english.out.rfind("Usage: ovrano-compare", 0), 0u) << english.out;

    // Where they stand, whatever follows.
    const Outcome version = Compare({"--version", "--bogus"});
    EXPECT_EQ(version.status, 0) << version.err;
    // The version macro is joined to its neighbours at compile time, so it has to be a string
    // literal.
    EXPECT_EQ(version.out, "ovrano-compare " OVRANO_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// Output that cannot be written (a full disk, a closed pipe) is a failure with its reason, for the help
// and the version too.
TEST_F(CompareCommandTest, OutputThatCannotBeWrittenFails) {
    // Good replies, so that in the two comparing commands the output is the only thing that can
    // fail.
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":1})"});
    const UnwritableOutputs outputs;
    // With an empty list the loops below would run no check and the test would pass for nothing.
    ASSERT_FALSE(outputs.List().empty());
    const std::vector<std::vector<std::string>> commands = {
        {"--version"}, {"--help"}, {picture, picture}, {"--json", picture, picture}};
    for (const auto& [redirection, error] : outputs.List()) {
        for (const std::vector<std::string>& args : commands) {
            const Outcome outcome =
                RunChildRedirected(OVRANO_COMPARE_PATH, redirection, args,
                                   With(With(kCredentials, Url(service)), "LC_ALL=en_US.UTF-8"));
            EXPECT_EQ(outcome.status, 1) << redirection << " " << testing::PrintToString(args) << outcome.err;
            EXPECT_NE(outcome.err.find("ovrano-compare: " + error), std::string::npos) << outcome.err;
        }
    }
}

// --json is UTF-8 under a GB18030 locale; the plain form speaks the locale's set, as a terminal there
// shows it.
TEST_F(CompareCommandTest, JsonIsUtf8WhateverTheLocale) {
    // Asks only whether the locale is installed. The handle is freed at once, since the child
    // picks its locale from LC_ALL and this process keeps its own.
    const locale_t gb18030 = newlocale(LC_ALL_MASK, "zh_CN.gb18030", nullptr);
    if (gb18030 == nullptr) {
        GTEST_SKIP() << "no zh_CN.gb18030 locale here";
    }
    freelocale(gb18030);
    // A detection reply without a face id makes the program print a Chinese message, which shows
    // the difference between the two encodings.
    ScriptedFaceService service({200, R"({"no_face":true})"}, {200, R"({"similarity":1})"});
    std::vector<std::string> env = With(kCredentials, Url(service));
    env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    env.push_back("LC_ALL=zh_CN.gb18030");

    const Outcome json = RunChild(OVRANO_COMPARE_PATH, {"--json", picture, picture}, env);
    const Outcome plain = RunChild(OVRANO_COMPARE_PATH, {picture, picture}, env);

    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out.rfind("{\"error\":\"检测图1异常\"", 0), 0u) << json.out;
    // The literal is split before the 1 because a hex escape takes in every hex digit that follows
    // it: \xBC and 1 together would be read as a single number.
    EXPECT_EQ(plain.out, "\xBC\xEC\xB2\xE2\xCD\xBC"
                         "1"
                         "\xD2\xEC\xB3\xA3\n"); // 检测图1异常 in GB18030
}

// The whole road against the reference face service, where its weights and sample photos are present.
TEST_F(CompareCommandTest, ComparesRealPhotosThroughTheReferenceService) {
    const fs::path faced = OVRANO_FACED_PATH;
    const fs::path samples = fs::path(OVRANO_MODEL_DIR) / "demo";
    if (faced.empty() || !fs::exists(faced) || !fs::exists(samples / "sample1.jpg")) {
        GTEST_SKIP() << "the reference face service or its sample photos are not built here";
    }
    // Taken before the service starts, because the listen argument, the health client and the
    // service URL must all name the same port.
    const int port = RefusingPort().Port();
    const std::string listen = "127.0.0.1:" + std::to_string(port);

    RunningChild service(faced.string(), {"--listen", listen});
    ASSERT_TRUE(service.Started());
    httplib::Client client("127.0.0.1", port);
    // Start-up takes seconds, many more on a busy machine: wait up to a minute.
    bool healthy = false;
    for (int i = 0; i < 600 && !healthy; ++i) {
        // While nothing answers yet the result is empty, so it is tested before its status is
        // read.
        const auto res = client.Get("/health");
        healthy = res && res->status == 200;
        if (!healthy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(healthy);

    const std::string url = "OVRANO_SERVICE_URL=http://" + listen + "/";
    const std::string photo1 = (samples / "sample1.jpg").string();
    const std::string photo5 = (samples / "sample5.jpg").string();
    // One photo against itself gives the top of the scale, to set beside the two different women.
    const Outcome same = Compare({"--json", photo1, photo1}, With(kCredentials, url));
    const Outcome different = Compare({"--json", photo1, photo5}, With(kCredentials, url));
    // Only after both comparisons, which need the service; the checks below work on the collected
    // output.
    service.StopWith(SIGTERM);

    // {"similarity":N}: the largest faces of the two group photos are two different women.
    const auto similarity = [](const Outcome& outcome) {
        const std::string prefix = "{\"similarity\":";
        EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.out.rfind(prefix, 0), 0u) << outcome.out;
        // The min keeps substr from throwing when the output is shorter than the prefix, and the
        // added 0 gives stod a digit when nothing is left: empty output reads as 0. After a normal
        // 87.5 the parse stops at the closing brace, so the 0 changes nothing.
        return std::stod(outcome.out.substr(std::min(prefix.size(), outcome.out.size())) + "0");
    };
    // An exact comparison: a photo against itself has to give 100 and nothing just below it.
    EXPECT_EQ(similarity(same), 100.0);
    EXPECT_LT(similarity(different), 80.0);
}

} // namespace

} // namespace ovrano
