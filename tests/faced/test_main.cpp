// The ovrano-faced program's start: its options and the checks that keep it from serving.
#include "support/ChildProcess.h"
#include "support/RedisTestServer.h"
#include "support/TcpTestServer.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ostream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ovrano::faced {

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// Runs the program, with the environment entries ("NAME=value") added, and collects standard output and
// error.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {}) {
    const ChildOutcome outcome = RunChild(FACED_PROGRAM, arguments, env);
    // Standard output comes first and standard error after it, whatever order they were written
    // in, so callers search this text for a part and cannot rely on the order of its lines.
    return {outcome.status, outcome.out + outcome.err};
}

// One command line that must end the program before it serves. The text in `what` also becomes the
// test's name, so two cases must still differ once their punctuation is replaced.
struct RefusalCase {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    const char* messagePart;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusalCase; without it a failure would print the bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

// Status 2 stands for a command line that cannot be accepted, status 1 for a proper command line
// whose files turn out to be missing. The message may come on either stream.
TEST_P(Refusals, EndWithAClearMessage) {
    const ProgramRun run = RunProgram(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
    EXPECT_NE(run.output.find(GetParam().messagePart), std::string::npos) << run.output;
}

// Several values lie just past a limit: 60001 ms is one more than a minute, and a prefix of 33 is
// one more than an IPv4 address has bits. The cases with status 1 name paths under /nonexistent,
// and their messages must repeat the path or say that it cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    FacedMain, Refusals,
    testing::Values(
        RefusalCase{
            "any address without credentials", {"--listen", "0.0.0.0:8470"}, 2, "without --credentials"},
        RefusalCase{"public address without credentials", {"--listen", "192.0.2.7:8470"}, 2, "loopback"},
        RefusalCase{"no port", {"--listen", "127.0.0.1"}, 2, "bad value for --listen"},
        RefusalCase{"port out of range", {"--listen", "127.0.0.1:70000"}, 2, "bad value"},
        RefusalCase{"no engines", {"--engines", "0"}, 2, "bad value for --engines"},
        RefusalCase{"small-face budget below zero",
                    {"--small-face-budget", "-1"},
                    2,
                    "bad value for --small-face-budget"},
        RefusalCase{"small-face budget over a minute", {"--small-face-budget", "60001"}, 2, "bad value"},
        RefusalCase{"unknown option", {"--verbose"}, 2, "unknown option"},
        RefusalCase{"unknown descriptor", {"--descriptor", "arcface"}, 2, "bad value for --descriptor"},
        RefusalCase{"missing descriptor model",
                    {"--listen", "127.0.0.1:0", "--faceplugin-dir", "/nonexistent"},
                    1,
                    "/nonexistent/fr_feature.onnx"},
        RefusalCase{"log level of another name", {"--log-level", "warning"}, 2, "bad value for --log-level"},
        RefusalCase{"bad value after =", {"--listen=127.0.0.1"}, 2, "bad value for --listen"},
        RefusalCase{"value to an option of none", {"--version=2"}, 2, "takes no value"},
        RefusalCase{"an argument that is no option", {"serve"}, 2, "options only"},
        RefusalCase{"option without value", {"--model-dir"}, 2, "needs a value"},
        RefusalCase{"store of another scheme", {"--store", "http://127.0.0.1:6379"}, 2, "redis://"},
        RefusalCase{"store without host", {"--store", "redis://:hunter2@"}, 2, "host"},
        RefusalCase{"store time-out of zero", {"--store-timeout", "0"}, 2, "bad value for --store-timeout"},
        RefusalCase{"proxy that is no address",
                    {"--trusted-proxy", "proxy.example"},
                    2,
                    "bad value for --trusted-proxy"},
        RefusalCase{"proxy prefix too long", {"--trusted-proxy", "10.0.0.0/33"}, 2, "bad value"},
        RefusalCase{"no proxy hops", {"--proxy-hops", "0"}, 2, "bad value for --proxy-hops"},
        RefusalCase{"detections per address beyond the engines' bound",
                    {"--detections-per-address", "65"},
                    2,
                    "bad value for --detections-per-address"},
        RefusalCase{
            "negative face quota", {"--faces-per-address", "-1"}, 2, "bad value for --faces-per-address"},
        RefusalCase{
            "missing credentials file", {"--credentials", "/nonexistent/credentials"}, 1, "cannot open"},
        RefusalCase{"missing model folder",
                    {"--listen", "127.0.0.1:0", "--model-dir", "/nonexistent"},
                    1,
                    "/nonexistent/model"}),
    [](const testing::TestParamInfo<RefusalCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "bad value
        // after =" becomes "bad_value_after__".
        std::string name = info.param.what;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for a negative char.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// Usage errors go to standard error alone, after the program's name; --version to standard output.
TEST(FacedMain, UsageErrorsNameTheProgramOnStandardError) {
    // RunChild is called directly here because RunProgram joins the two streams, and this test has
    // to tell them apart.
    const ChildOutcome wrong = RunChild(FACED_PROGRAM, {"--engines"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "ovrano-faced: --engines needs a value (see --help)\n");
    const ChildOutcome version = RunChild(FACED_PROGRAM, {"--version"});
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the version itself open.
    EXPECT_EQ(version.out.rfind("ovrano-faced ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

TEST(FacedMain, HelpNamesEveryOption) {
    const ProgramRun run = RunProgram({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // The last entry is an environment variable, not an option: the help has to mention it as
    // well. A missing name does not stop the loop, so one run reports all of them.
    for (const char* option :
         {"--listen", "--credentials", "--model-dir", "--landmarks", "--engines", "--max-faces", "--face-ttl",
          "--store", "--store-prefix", "--store-timeout", "--trusted-proxy", "--small-face-budget",
          "--blazeface-dir", "--log-level", "--descriptor", "--faceplugin-dir", "OVRANO_FACED_STORE"}) {
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
    }
}

// The store is checked before the models load, so these need no models.
TEST(FacedMain, AStoreThatCannotBeUsedEndsTheStartWithoutShowingThePassword) {
    RefusingPort closed;
    const std::string unreachable = "redis://:hunter2@127.0.0.1:" + std::to_string(closed.Port());
    // The strings are owned here, unlike in RefusalCase, because some arguments contain port
    // numbers known only while the test runs.
    struct Case {
        std::string what;
        std::vector<std::string> arguments;
        std::vector<std::string> env;
        int exitCode;
        std::string messagePart;
    };
    // An unreachable store is a failure of the start, with status 1, wherever the URL came from. A
    // URL with port 99999, above the highest port 65535, is a usage error with status 2.
    std::vector<Case> cases = {
        {"unreachable, from the arguments",
         {"--store", unreachable},
         {},
         1,
         "cannot reach the store at redis://:***@127.0.0.1:"},
        {"unreachable, from the environment",
         {"--listen", "127.0.0.1:0"},
         {"OVRANO_FACED_STORE=" + unreachable},
         1,
         "cannot reach the store"},
        {"bad URL", {"--store", "redis://:hunter2@h:99999"}, {}, 2, "bad port"},
    };
    // Declared outside the block so that the server still runs when the loop below starts the
    // program. Without a redis-server the two password cases are left out and the others still
    // run.
    std::unique_ptr<RedisTestServer> redis;
    if (!RedisTestServer::Program().empty()) {
        redis = std::make_unique<RedisTestServer>("right-one");
        const std::string port = std::to_string(redis->Port());
        // The server expects "right-one" while the URL carries "hunter2", so the connection
        // succeeds and the login fails.
        cases.push_back({"wrong password",
                         {"--store", "redis://:hunter2@127.0.0.1:" + port},
                         {},
                         1,
                         "refused the password"});
        cases.push_back({"no password", {"--store", "redis://127.0.0.1:" + port}, {}, 1, "needs a password"});
    }
    // Besides status and message, each case checks that the password appears nowhere in the output
    // and that the program did not get as far as serving.
    for (const Case& c : cases) {
        const ProgramRun run = RunProgram(c.arguments, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.messagePart), std::string::npos) << c.what << ": " << run.output;
        EXPECT_EQ(run.output.find("hunter2"), std::string::npos) << c.what << ": " << run.output;
        EXPECT_EQ(run.output.find("serving"), std::string::npos) << c.what << ": " << run.output;
    }
}

TEST(FacedMain, RefusesWeightsThatDifferFromThePinnedOnes) {
    const std::filesystem::path source = std::filesystem::path(OVRANO_MODEL_DIR) / "model";
    const std::filesystem::path faceplugin = OVRANO_FACEPLUGIN_DIR;
    if (!std::filesystem::exists(source / "face_recognition_model.bin") ||
        !std::filesystem::exists(faceplugin / "fr_feature.onnx")) {
        GTEST_SKIP() << "no face-api files in " << OVRANO_MODEL_DIR << " or no faceplugin model";
    }
    // The damage is done to copies in a temporary folder, so the installed models stay intact for
    // the other tests.
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "model");
    // The manifest is copied along with the weights so that the start fails on the changed content
    // and not on a missing file.
    for (const char* name : {"face_recognition_model.bin", "face_recognition_model-weights_manifest.json"}) {
        std::filesystem::copy_file(source / name, dir.Path() / "model" / name);
    }
    std::filesystem::copy_file(faceplugin / "fr_feature.onnx", dir.Path() / "fr_feature.onnx");
    for (const char* name : {"model/face_recognition_model.bin", "fr_feature.onnx"}) {
        // Opening for both reading and writing keeps the file's content; opening for writing alone
        // would empty it.
        std::fstream weights(dir.Path() / name, std::ios::in | std::ios::out | std::ios::binary);
        weights.seekg(1000);
        const char byte = static_cast<char>(weights.get());
        // Reading moved the position on to 1001, so it has to go back to hit the same byte. A file
        // stream also needs a seek between a read and a write.
        weights.seekp(1000);
        // Flipping the lowest bit, as from 0x40 to 0x41, always changes the byte and leaves the
        // file's length as it was, so only a check of the content can notice it.
        weights.put(static_cast<char>(byte ^ 1));
    }
    struct Case {
        const char* descriptor;
        const char* file;
    };
    // Both runs use the same folder with both files damaged, so the message shows that the file
    // checked is the one the chosen descriptor needs.
    for (const Case& c :
         {Case{"dlib", "face_recognition_model.bin"}, Case{"faceplugin", "fr_feature.onnx"}}) {
        const ProgramRun run =
            RunProgram({"--listen", "127.0.0.1:0", "--model-dir", dir.Path().string(), "--faceplugin-dir",
                        dir.Path().string(), "--descriptor", c.descriptor});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(std::string(c.file) + " does not match its pinned SHA-256"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("serving"), std::string::npos) << run.output;
    }
}

// Serves, answers /health and stops on `signal` (SIGTERM unless given) with status 0, saying so; the
// lines before the one that names the port go to `before`, that one and the ones after it to `after`.
void ServeAndStop(const std::vector<std::string>& arguments, std::vector<std::string>& before,
                  std::vector<std::string>& after, int signal = SIGTERM) {
    // The function returns void because the ASSERT macros require it, and hands its lines back
    // through references. A fatal failure ends only this helper; the calling test goes on.
    RunningChild child(FACED_PROGRAM, arguments);
    ASSERT_TRUE(child.Started());

    // "ovrano-faced: serving on 127.0.0.1:PORT ...", after the lines about models it does without.
    std::string line = child.ReadErrorLine();
    // An empty line counts as the end of the output, so a program that quits early leaves this
    // loop and fails the assertion below with no endless reading.
    while (!line.empty() && line.find("serving on") == std::string::npos) {
        before.push_back(line);
        line = child.ReadErrorLine();
    }
    const std::size_t at = line.find("serving on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << line;
    // stoi stops at the first character that is no digit, so the text after the port does no harm.
    // The real port must be read here because callers ask for port 0, which lets the system choose
    // one.
    const int port = std::stoi(line.substr(at + std::strlen("serving on 127.0.0.1:")));
    EXPECT_GT(port, 0);
    after.push_back(line);

    httplib::Client client("127.0.0.1", port);
    const auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    EXPECT_EQ(child.StopWith(signal), 0);
    // The rest is read after the program has ended, so the last line collected is the last one it
    // wrote.
    for (line = child.ReadErrorLine(); !line.empty(); line = child.ReadErrorLine()) {
        after.push_back(line);
    }
    ASSERT_FALSE(after.empty());
    // sigabbrev_np, a GNU extension, gives the name without its prefix: "TERM" for SIGTERM, hence
    // "stopped on SIGTERM".
    EXPECT_EQ(after.back(), "ovrano-faced: stopped on SIG" + std::string(sigabbrev_np(signal)));
}

// One weights file stands for the whole set of models; tests skip themselves when it is absent.
bool HasModels() {
    return std::filesystem::exists(std::filesystem::path(OVRANO_MODEL_DIR) / "model" /
                                   "face_recognition_model.bin");
}

bool HasLineWith(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const std::string& line) { return line.find(part) != std::string::npos; });
}

// At the default level the health check is not logged; at debug it is, marked as such. The terminal's
// hang-up stops it as SIGTERM does, with its line.
TEST(FacedMain, ServesOnAFreePortAndStopsOnSigterm) {
    if (!HasModels()) {
        GTEST_SKIP() << "no face-api files in " << OVRANO_MODEL_DIR;
    }
    std::vector<std::string> before;
    std::vector<std::string> after;
    ServeAndStop({"--listen", "127.0.0.1:0"}, before, after);
    EXPECT_FALSE(HasLineWith(after, "/health")) << after.front();
    // ServeAndStop appends to the vectors, so without this the second check would also search the
    // lines of the first run.
    after.clear();
    // This run also covers the --name=value form of the options, which the first one does not use.
    ServeAndStop({"--listen=127.0.0.1:0", "--log-level=debug"}, before, after, SIGHUP);
    EXPECT_TRUE(HasLineWith(after, "ovrano-faced: debug: 127.0.0.1 GET /health 200")) << after.front();
}

TEST(FacedMain, ServesFromARedisOfAnAclUserAndNeverShowsItsPassword) {
    if (!HasModels() || RedisTestServer::Program().empty()) {
        GTEST_SKIP() << "no face-api files in " << OVRANO_MODEL_DIR << ", or no redis-server";
    }
    // The rules give the user "faces" the password after ">", limit it to keys that start with
    // ovrano:face: and allow it every command. Switching the default user off means that a
    // connection without this login gets nowhere.
    RedisTestServer redis("", {"faces on >s3cr:t ~ovrano:face:* +@all", "default off"});
    const std::string where = "127.0.0.1:" + std::to_string(redis.Port()) + "/0";
    // The password contains a colon, which also separates user from password in a URL, so it is
    // written as %3A and the program has to decode it before logging in.
    RunningChild child(FACED_PROGRAM, {"--listen", "127.0.0.1:0"},
                       {"OVRANO_FACED_STORE=redis://faces:s3cr%3At@" + where});
    std::string line = child.ReadErrorLine();
    while (!line.empty() && line.find("serving on") == std::string::npos) {
        line = child.ReadErrorLine();
    }
    EXPECT_NE(line.find("serving on 127.0.0.1:"), std::string::npos) << line;
    // The user's name may be shown; the password is replaced by three asterisks.
    EXPECT_NE(line.find("faces in redis://faces:***@" + where), std::string::npos) << line;
    EXPECT_EQ(child.StopWith(SIGTERM), 0);
    // Starts with the serving line already read and goes on to the end of the output. It looks for
    // "s3cr", the part before the colon, because that is the same in the plain and the escaped
    // form.
    for (std::string rest = line; !rest.empty(); rest = child.ReadErrorLine()) {
        EXPECT_EQ(rest.find("s3cr"), std::string::npos) << rest;
    }
}

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
public:
    // Binding creates the socket file, so nothing may exist at the path yet. A failure does not
    // throw; it is kept for Bound(), which the test has to ask before going on.
    explicit NotifySocket(const std::filesystem::path& path)
        : m_path(path), m_fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts as zeros and at most one byte less than the array is copied, so the
        // path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { close(m_fd); }
    // A copy would close the same descriptor a second time.
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return m_bound; }
    std::string Path() const { return m_path.string(); }
    // The next message, or "" when none comes within 20 s.
    std::string Receive() {
        pollfd ready{m_fd, POLLIN, 0};
        // poll gives 0 when the time runs out and -1 on an error; both end as an empty message,
        // which the caller's comparison then reports.
        if (poll(&ready, 1, 20000) != 1) {
            return "";
        }
        char buffer[4096];
        // One call takes one datagram, so two messages waiting in the socket are not run together.
        const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
    }

private:
    std::filesystem::path m_path;
    int m_fd;
    bool m_bound = false;
};

// READY=1 comes when the port answers (the test asks it at once, with the port that the status
// names); STOPPING=1 when SIGTERM arrives.
TEST(FacedMain, TellsSystemdWhenItServesAndWhenItStops) {
    if (!HasModels()) {
        GTEST_SKIP() << "no face-api files in " << OVRANO_MODEL_DIR;
    }
    TempDir dir;
    // The socket must be bound before the program starts, or its first message would have nowhere
    // to go.
    NotifySocket notify(dir.Path() / "notify");
    ASSERT_TRUE(notify.Bound());
    RunningChild child(FACED_PROGRAM, {"--listen", "127.0.0.1:0"}, {"NOTIFY_SOCKET=" + notify.Path()});
    ASSERT_TRUE(child.Started());
    const std::string ready = notify.Receive();
    // The readiness line has to come first, with the status following in the same message.
    ASSERT_EQ(ready.rfind("READY=1\n", 0), 0u) << ready;
    const std::string marker = "STATUS=serving on 127.0.0.1:";
    const std::size_t at = ready.find(marker);
    ASSERT_NE(at, std::string::npos) << ready;
    const int port = std::stoi(ready.substr(at + marker.size()));
    httplib::Client client("127.0.0.1", port);
    const auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(child.StopWith(SIGTERM), 0);
    // The program has already ended here, but its message waits in the socket until it is read.
    // The comparison is exact: this message carries no status line.
    EXPECT_EQ(notify.Receive(), "STOPPING=1");
}

TEST(FacedMain, ServesWithoutTheBlazeFaceModelAndSaysWhyOnce) {
    if (!HasModels()) {
        GTEST_SKIP() << "no face-api files in " << OVRANO_MODEL_DIR;
    }
    // The folder stays empty, so the program finds no blazeface.json in it while its other models
    // are in their usual place.
    TempDir dir;
    std::vector<std::string> before;
    std::vector<std::string> after;
    ServeAndStop({"--listen", "127.0.0.1:0", "--blazeface-dir", dir.Path().string()}, before, after);
    const auto isAboutBlazeFace = [](const std::string& line) {
        return line.find("without the BlazeFace detector") != std::string::npos;
    };
    // This has to be fatal: with no matching line the find_if below would return end(), which must
    // not be dereferenced.
    ASSERT_EQ(std::count_if(before.begin(), before.end(), isAboutBlazeFace), 1);
    const std::string line = *std::find_if(before.begin(), before.end(), isAboutBlazeFace);
    EXPECT_NE(line.find(dir.Path().string() + "/blazeface.json"), std::string::npos) << line;
}

} // namespace

} // namespace ovrano::faced
