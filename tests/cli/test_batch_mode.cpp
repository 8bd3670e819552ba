// The batch forms of ovrano-compare as a user runs them: a child process against face services on
// 127.0.0.1, one that answers each picture with a face id of its own and one whose replies are scripted.
#include "support/ChildProcess.h"
#include "support/HttpTestServer.h"
#include "support/ScriptedFaceService.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// AddressSanitizer reserves more address space than a cap on it leaves (GCC and clang say so apart).
#if defined(__SANITIZE_ADDRESS__)
#define OVRANO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test sits in an #if of its own because a
// preprocessor without __has_feature could not parse the call, even behind a defined() on the same
// line.
#define OVRANO_UNDER_ASAN 1
#endif
#endif
#ifndef OVRANO_UNDER_ASAN
// The macro has a value in each build, so later code can test it with a plain #if instead of
// #ifdef.
#define OVRANO_UNDER_ASAN 0
#endif

namespace ovrano {
namespace {

namespace fs = std::filesystem;

// A face service that knows pictures apart: a detection's face id is made from its body (so equal
// pictures get equal ids), and a comparison says 100 for equal ids and 50 for others. It logs what it
// was asked, "detect <id>" and "compare <id1> <id2>", counts the requests it serves at once, can take
// its time over each, and can hold every request after the first n until released.
class PictureAwareService {
public:
    // Both routes are registered before Start(), so no request can reach a server that does not
    // know them yet. The handlers capture this, so the object has to stay where it is while the
    // server runs; the mutex member already rules out copying and moving.
    PictureAwareService() {
        m_server.Server().Post(
            "/face/Check/checking", [this](const httplib::Request& req, httplib::Response& res) {
                // The id depends only on the img parameter. A picture and its copy under another
                // name get the same id, which is how tests produce a similarity of 100 without a
                // real face.
                const std::string id =
                    "f" + std::to_string(std::hash<std::string>{}(req.get_param_value("img")) % 1000000);
                // The id is logged before the reply is filled in, and the reply goes out only when
                // the handler returns. A request held inside Arrive is therefore visible in the
                // log while its client still waits.
                Arrive("detect " + id);
                res.set_content(R"({"face_id":")" + id + R"("})", "application/json");
            });
        m_server.Server().Get(
            "/face/Match/match_compare", [this](const httplib::Request& req, httplib::Response& res) {
                const std::string id1 = req.get_param_value("face_id1");
                const std::string id2 = req.get_param_value("face_id2");
                // Made before Arrive and destroyed when the handler returns, so the request counts
                // as in flight during any hold or delay that Arrive adds.
                const InFlight serving(*this);
                // The key is the last word of the entry, so a test can see which app_key the child
                // really sent, while code that reads only the first three words is not disturbed.
                Arrive("compare " + id1 + " " + id2 + " key=" + req.get_param_value("app_key"));
                res.set_content(id1 == id2 ? R"({"similarity":100})" : R"({"similarity":50})",
                                "application/json");
            });
        m_server.Start();
    }
    // Lets go of handlers still held before the members are destroyed. Otherwise a test that ends
    // while a request is held could leave the server stopping behind a handler that sits out its
    // 30 s wait.
    ~PictureAwareService() { Release(); }

    // Gives a whole environment entry, name included, ready to be put in the child's environment;
    // it is not a bare address.
    std::string Url() const { return "OVRANO_SERVICE_URL=" + m_server.Url("/"); }

    // Returns a copy made under the lock, so a test can walk through it while handlers go on
    // adding entries.
    std::vector<std::string> Log() const {
        const std::lock_guard lock(m_mutex);
        return m_log;
    }
    // Counts the entries that begin with the prefix: rfind with position 0 can only match at the
    // start. It works on the copy from Log() and must not take m_mutex itself, since Log() locks
    // it and std::mutex is not recursive.
    std::size_t Count(const std::string& prefix) const {
        std::size_t count = 0;
        for (const std::string& entry : Log()) {
            count += entry.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }
    void TakeTime(std::chrono::milliseconds delay) {
        const std::lock_guard lock(m_mutex);
        m_delay = delay;
    }
    std::size_t MostAtOnce() const {
        const std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }
    // Counts from the first request the service ever got, not from this call: after HoldAfter(3)
    // requests 1 to 3 pass and the fourth waits. Set it before the child starts, because a request
    // that has already passed the wait is not called back.
    void HoldAfter(std::size_t requests) {
        const std::lock_guard lock(m_mutex);
        m_holdAfter = requests;
    }
    // SIZE_MAX is at or above any request number, so the condition in Arrive becomes true for the
    // waiting handlers and for those still to come.
    void Release() {
        const std::lock_guard lock(m_mutex);
        m_holdAfter = SIZE_MAX;
        m_changed.notify_all();
    }
    // Waits up to 30 s until `requests` requests arrived.
    bool WaitFor(std::size_t requests) {
        std::unique_lock lock(m_mutex);
        // Looks at the size of the log, so a request counts as soon as it arrives, answered or
        // not. Gives false when the 30 s run out first.
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_log.size() >= requests; });
    }

private:
    // Scope guard around one request: the constructor raises the number in flight and records the
    // peak under the same lock, so no higher value slips by between the two, and the destructor
    // lowers it on whichever way the handler ends.
    struct InFlight {
        explicit InFlight(PictureAwareService& service) : m_service(service) {
            const std::lock_guard lock(service.m_mutex);
            service.m_mostAtOnce = std::max(service.m_mostAtOnce, ++service.m_atOnce);
        }
        ~InFlight() {
            const std::lock_guard lock(m_service.m_mutex);
            --m_service.m_atOnce;
        }
        PictureAwareService& m_service;
    };

    void Arrive(const std::string& entry) {
        std::unique_lock lock(m_mutex);
        m_log.push_back(entry);
        // Wakes WaitFor before this request starts its own wait; a test can so learn that a
        // request has arrived although it is being held.
        m_changed.notify_all();
        // The request's own place in arrival order, counted from 1. It is read while the lock is
        // still held from push_back, so two requests cannot get the same number.
        const std::size_t number = m_log.size();
        // Returns at once unless a hold covers this number. The wait gives up the lock, so others
        // can log and be answered meanwhile, and it is capped at 30 s so that a test that never
        // releases still ends.
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return number <= m_holdAfter; });
        const std::chrono::milliseconds delay = m_delay;
        // The delay is copied and the lock given up before sleeping. Sleeping with the lock held
        // would make the requests take turns, and no overlap could ever be seen.
        lock.unlock();
        std::this_thread::sleep_for(delay);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
    // The highest request number that is answered without waiting; the initial value holds nothing
    // back.
    std::size_t m_holdAfter = SIZE_MAX;
    std::chrono::milliseconds m_delay{0};
    std::size_t m_atOnce = 0;
    std::size_t m_mostAtOnce = 0;
    HttpTestServer m_server; // last: stopped first
};

// The two entries that let a run reach the service. Env() copies them and adds the address; tests
// about credentials write their own entries instead.
const std::vector<std::string> kCredentials = {"OVRANO_APP_ID=id", "OVRANO_APP_KEY=key"};
// The words these tests look for are the English ones; the summary in Chinese, the language of
// C.UTF-8, is checked on its own below.
const std::string kEnglish = "LC_ALL=en_US.UTF-8";

// A line break at the end adds no empty last line, and empty text gives no lines, so the size of
// the result is the number of records. A last line without a break is still counted.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Base of the batch tests. Each test gets a temporary folder of its own for its pictures, its list
// and the child's data directory, so tests do not see each other's files or saved data.
class BatchTest : public testing::Test {
protected:
    void SetUp() override { dir = m_temp.Path(); }

    // A small BMP of one colour: pictures of different colours have different payloads.
    std::string Picture(const std::string& name, std::uint8_t shade) const {
        // 4 x 4 pixels with 3 bytes each, 48 bytes of the same value. Equal shades give equal
        // files and so equal face ids; a test picks similarity 100 or 50 by repeating or changing
        // the shade.
        const std::vector<std::uint8_t> rgb(4 * 4 * 3, shade);
        const fs::path path = dir / name;
        // Lets a name carry folders, such as "known/alice/1.bmp".
        fs::create_directories(path.parent_path());
        const Bytes bytes = BmpBytes(4, 4, rgb.data());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before any child opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }

    // The file name is fixed, so a second call in the same test replaces the first list. A test
    // that needs the same list twice keeps the returned path.
    std::string List(const std::string& text) const {
        const fs::path path = dir / "pairs.csv";
        std::ofstream(path) << text;
        return path.string();
    }

    // Sets the English locale every time. A test that wants another one goes through
    // RunRedirected, which leaves an LC_ALL already in the environment alone, with empty
    // redirections if it needs none.
    ChildOutcome Run(const std::vector<std::string>& args, std::vector<std::string> env,
                     const std::string& input = "") const {
        env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        env.push_back(kEnglish);
        return RunChild(OVRANO_COMPARE_PATH, args, env, input);
    }

    // The command run by the shell, which adds `redirections` (such as ">/dev/full") first.
    ChildOutcome RunRedirected(const std::string& redirections, const std::vector<std::string>& args,
                               std::vector<std::string> env) const {
        env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        // English is only the default here: two LC_ALL entries in one environment would leave it
        // open which of them the child obeys.
        if (std::none_of(env.begin(), env.end(),
                         [](const std::string& e) { return e.rfind("LC_ALL=", 0) == 0; })) {
            env.push_back(kEnglish);
        }
        return RunChildRedirected(OVRANO_COMPARE_PATH, redirections, args, env);
    }

    // Expects the full OVRANO_SERVICE_URL=... entry, as PictureAwareService::Url() gives it, and
    // not the address alone.
    std::vector<std::string> Env(const std::string& url) const {
        std::vector<std::string> env = kCredentials;
        env.push_back(url);
        return env;
    }

    TempDir m_temp;
    fs::path dir;
};

// Each pair is compared with the face ids of its own two pictures, each picture detected once, each
// comparison asked only after both of its detections; records come in list order.
TEST_F(BatchTest, PairsAreComparedWithTheirOwnFacesAndEachPictureIsDetectedOnce) {
    PictureAwareService service;
    const std::string a = Picture("a.bmp", 10), b = Picture("b.bmp", 20), c = Picture("c.bmp", 30);
    // The same bytes as a.bmp under another path: the service gives both the same face id, but for
    // the command they are two pictures. Hence four detections below, one for each path, although
    // there are only three colours.
    const std::string sameAsA = Picture("a-copy.bmp", 10);
    std::string list;
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {a, b}, {a, sameAsA}, {b, c}, {c, a}, {b, a}, {a, a}, {c, sameAsA}, {sameAsA, b}};
    for (const auto& [first, second] : pairs) {
        list += first + "," + second + "\n";
    }

    const ChildOutcome run = Run({"--json", "--jobs", "3", "--pairs", List(list)}, Env(service.Url()));

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> records = Lines(run.out);
    ASSERT_EQ(records.size(), pairs.size()) << run.out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const bool same =
            (pairs[i].first == pairs[i].second) || (pairs[i].first == a && pairs[i].second == sameAsA);
        // The whole record is compared, so a change in the order of its fields or in its spacing
        // fails here too. List lines count from 1, hence i + 1.
        const std::string expected =
            "{\"line\":" + std::to_string(i + 1) + ",\"picture1\":\"" + pairs[i].first +
            "\",\"picture2\":\"" + pairs[i].second +
            "\",\"similarity\":" + (same ? "100,\"match\":true}" : "50,\"match\":false}");
        EXPECT_EQ(records[i], expected);
    }
    EXPECT_EQ(service.Count("detect"), 4u);
    EXPECT_EQ(service.Count("compare"), pairs.size());
    std::map<std::string, std::size_t> detected; // face id -> its position in the log
    const std::vector<std::string> log = service.Log();
    for (std::size_t i = 0; i < log.size(); ++i) {
        std::istringstream entry(log[i]);
        std::string kind, id1, id2;
        // A "detect" entry has one id and leaves id2 empty; the key at the end of a "compare"
        // entry is not read. As the log is in arrival order, a comparison whose id is not in the
        // map yet was sent too early.
        entry >> kind >> id1 >> id2;
        if (kind == "detect") {
            detected.emplace(id1, i);
        } else {
            EXPECT_TRUE(detected.contains(id1) && detected.contains(id2))
                << "asked before detection: " << log[i];
        }
    }
    EXPECT_NE(run.err.find("8 pairs"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("4 detections, 8 comparisons"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress line when standard error is no terminal";
}

// However many pairs wait, the service never has more requests of the run at once than --jobs.
TEST_F(BatchTest, RequestsInFlightStayWithinJobs) {
    std::string list;
    for (int i = 0; i < 12; ++i) {
        // The shades run from 0 to 115 in steps of 5, so all 24 pictures differ and still fit in a
        // byte. No picture is in two pairs, which gives 24 detections.
        list += Picture("p" + std::to_string(i) + ".bmp", static_cast<std::uint8_t>(i * 10)) + "," +
                Picture("q" + std::to_string(i) + ".bmp", static_cast<std::uint8_t>(i * 10 + 5)) + "\n";
    }
    const std::string file = List(list);

    for (const int jobs : {1, 3}) {
        // A new service for each value of --jobs, since its counters are never set back and the
        // peak of the run with three jobs must not mix with that of the run with one.
        PictureAwareService service;
        // Keeps requests open long enough to overlap; with immediate answers even a run that
        // ignored --jobs could look as if it kept to it.
        service.TakeTime(std::chrono::milliseconds(30));
        const ChildOutcome run = Run({"--jobs", std::to_string(jobs), "--pairs", file}, Env(service.Url()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(service.Count("detect"), 24u);
        EXPECT_LE(service.MostAtOnce(), static_cast<std::size_t>(jobs));
    }
}

TEST_F(BatchTest, CsvQuotesWhatNeedsItAndTabsSeparateToo) {
    PictureAwareService service;
    const std::string a = Picture("with, comma.bmp", 10), b = Picture("b.bmp", 10);

    // Both lines hold a tab. In the first the quotes around the name become part of it; in the
    // second the comma in the unquoted name does not split it. No format option is given, so the
    // records come as CSV.
    const ChildOutcome run =
        Run({"--pairs", List("\"" + a + "\"\t" + b + "\n" + a + "\t" + b + "\n")}, Env(service.Url()));

    // One failed pair is enough for status 1, although the other pair was compared.
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> records = Lines(run.out);
    ASSERT_EQ(records.size(), 3u) << run.out;
    EXPECT_EQ(records[0], "line,picture1,picture2,similarity,match,error,reason");
    // A tab-separated line is taken as it is: the quotes are part of the name, which names no file.
    EXPECT_EQ(
        records[1],
        "1,\"\"\"" + a + "\"\"\"," + b +
            ",,,\"图片太大, 请选择小于3M的图片!\",picture 1: file not found (No such file or directory)");
    // Here the quotes come from the output side: the name holds a comma, so the CSV writer has to
    // quote it. Both pictures have shade 10, hence 100 and a match, with error and reason left
    // empty.
    EXPECT_EQ(records[2], "2,\"" + a + "\"," + b + ",100,true,,");
}

TEST_F(BatchTest, KnownAndUnknownFoldersGiveEachUnknownPicturesBestMatch) {
    PictureAwareService service;
    // A picture in a subfolder takes the subfolder's name, so the record says "alice" and not "1".
    // In the next test alice.bmp lies directly in the folder, and the name is the file's without
    // its extension.
    const std::string alice = Picture("known/alice/1.bmp", 10);
    Picture("known/bob.bmp", 20);
    const std::string likeAlice = Picture("unknown/u1.bmp", 10);
    const std::string stranger = Picture("unknown/u2.bmp", 30);
    const std::vector<std::string> args = {"--json", "--known", (dir / "known").string(), "--unknown",
                                           (dir / "unknown").string()};

    const ChildOutcome run = Run(args, Env(service.Url()));

    EXPECT_EQ(run.status, 0) << run.err;
    // u1 equals alice's picture and gets 100. u2 equals nobody and scores 50 against both alice
    // and bob; the tie goes to alice. A best match below the threshold is still named, with match
    // false.
    EXPECT_EQ(run.out, "{\"unknown\":\"" + likeAlice + "\",\"known\":\"" + alice +
                           "\",\"name\":\"alice\",\"similarity\":100,\"match\":true,\"failed\":0}\n"
                           "{\"unknown\":\"" +
                           stranger + "\",\"known\":\"" + alice +
                           "\",\"name\":\"alice\",\"similarity\":50,\"match\":false,\"failed\":0}\n");
    EXPECT_EQ(service.Count("detect"), 4u);
    // Two unknown pictures times two known ones; each picture is detected once and its id used for
    // both of its comparisons.
    EXPECT_EQ(service.Count("compare"), 4u);
    EXPECT_NE(run.err.find("2 unknown pictures, 1 with a match"), std::string::npos) << run.err;

    std::vector<std::string> lower = args;
    // With the threshold at 50 the stranger's 50 becomes a match, so a similarity equal to the
    // threshold is enough.
    lower.insert(lower.end(), {"--threshold", "50"});
    const ChildOutcome lenient = Run(lower, Env(service.Url()));
    EXPECT_NE(lenient.out.find("\"similarity\":50,\"match\":true"), std::string::npos) << lenient.out;
}

TEST_F(BatchTest, AKnownPictureThatFailsIsCountedAndNamedInEveryRecord) {
    PictureAwareService service;
    Picture("known/alice.bmp", 10);
    const std::string broken = (dir / "known" / "bob.bmp").string();
    // Has a picture's extension but text inside, so it is taken from the folder and fails only
    // when it is read.
    std::ofstream(broken) << "not a picture";
    Picture("unknown/u1.bmp", 10);

    const ChildOutcome run =
        Run({"--csv", "--known", (dir / "known").string(), "--unknown", (dir / "unknown").string()},
            Env(service.Url()));

    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> records = Lines(run.out);
    ASSERT_EQ(records.size(), 2u) << run.out;
    EXPECT_EQ(records[0], "unknown,known,name,similarity,match,failed,error,reason");
    // The record still has its best match, alice with 100, next to failed=1 and the path of the
    // broken picture. find() must return 0: the record begins with this text, and what follows the
    // reason is left open.
    EXPECT_EQ(records[1].find((dir / "unknown" / "u1.bmp").string() + "," +
                              (dir / "known" / "alice.bmp").string() +
                              ",alice,100,true,1,\"图片太大, 请选择小于3M的图片!\"," + broken +
                              ": not a picture this program reads: text"),
              0u)
        << records[1];
    EXPECT_NE(run.err.find("1 not a picture"), std::string::npos) << run.err;
}

// Every failure gives the message that the two-picture form prints for the same replies, a reason, and
// its kind in the summary.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits, as GoogleTest requires.
    const char* name;
    ServiceReply detection;
    ServiceReply comparison;
    const char* second; // "picture", "text" (not a picture) or "missing"
    const char* reason; // a part of the reason
    const char* kind;   // in the summary
};

// Combines the fixture's helpers with a FailureCase parameter, so each case runs as a test of its
// own with a fresh folder and service.
class BatchFailureTest : public BatchTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(BatchFailureTest, MessageMatchesTheTwoPictureForm) {
    const FailureCase& c = GetParam();
    // Gives the same scripted reply to each detection, so a detection that fails does so already
    // for picture 1.
    ScriptedFaceService service(c.detection, c.comparison);
    const std::vector<std::string> env = Env("OVRANO_SERVICE_URL=" + service.BaseUrl());
    const std::string first = Picture("a.bmp", 10);
    std::string second = Picture("b.bmp", 20);
    if (std::string(c.second) == "text") {
        second = (dir / "notes.txt").string();
        std::ofstream(second) << "text";
    } else if (std::string(c.second) == "missing") {
        second = (dir / "missing.bmp").string();
    }

    // The two-picture form runs first, and the last line of its output becomes the message
    // expected in the batch record. Taking it from the run rather than writing it here keeps the
    // two forms tied together.
    const ChildOutcome single = Run({first, second}, env);
    std::vector<std::string> singleLines = Lines(single.out);
    const ChildOutcome batch = Run({"--json", "--pairs", List(first + "," + second + "\n")}, env);

    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(single.status, 1);
    // When the two-picture form prints nothing on standard output there is no line to take, and
    // the batch record must carry this fixed text instead.
    const std::string message = singleLines.empty() ? "the comparison reply is not JSON" : singleLines.back();
    EXPECT_NE(batch.out.find("\"error\":\"" + message + "\",\"reason\":\""), std::string::npos)
        << batch.out << " against " << single.out;
    EXPECT_NE(batch.out.find(c.reason), std::string::npos) << batch.out;
    EXPECT_NE(batch.err.find(std::string("failed: 1 ") + c.kind), std::string::npos) << batch.err;
}

// Each case breaks one step and lets the steps before it succeed: a detection that must work
// returns face id F. Where a detection or a file fails, the "{}" given for the comparison is only
// a filler, since without both ids nothing is compared.
INSTANTIATE_TEST_SUITE_P(
    Failures, BatchFailureTest,
    testing::Values(
        FailureCase{"noFace",
                    {200, R"({"error":"no face found"})"},
                    {200, "{}"},
                    "picture",
                    "picture 1: the service's reply carries no face id (no face found)",
                    "no face"},
        FailureCase{
            "detectionStatus", {503, ""}, {200, "{}"}, "picture", "answered HTTP 503", "detection failed"},
        FailureCase{"comparisonStatus",
                    {200, R"({"face_id":"F"})"},
                    {500, ""},
                    "picture",
                    "comparison: the service at",
                    "comparison failed"},
        FailureCase{"comparisonNotJson",
                    {200, R"({"face_id":"F"})"},
                    {200, "oops"},
                    "picture",
                    "comparison: the service's reply is not JSON",
                    "no similarity"},
        FailureCase{"secondNotPicture",
                    {200, R"({"face_id":"F"})"},
                    {200, "{}"},
                    "text",
                    "picture 2: not a picture this program reads: text",
                    "not a picture"},
        FailureCase{"secondMissing",
                    {200, R"({"face_id":"F"})"},
                    {200, "{}"},
                    "missing",
                    "picture 2: file not found",
                    "file not found"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(BatchTest, MissingCredentialsFailEveryPairAndSendNothing) {
    PictureAwareService service;
    const std::string a = Picture("a.bmp", 10);

    const ChildOutcome run = Run({"--json", "--pairs", List(a + "," + a + "\n" + a + "," + a + "\n")},
                                 {service.Url(), "OVRANO_APP_ID=id", "OVRANO_APP_KEY="});

    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> records = Lines(run.out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[1].find("\"error\":\"app_id 和 app_key 不能为空!\""), std::string::npos) << records[1];
    // Both pictures exist and can be read, so the empty log shows that the run gave up before its
    // first exchange and not because of a file.
    EXPECT_TRUE(service.Log().empty());
}

TEST_F(BatchTest, PairsFromStandardInputFollowTheKeyLine) {
    PictureAwareService service;
    const std::string a = Picture("a.bmp", 10);

    // One stream carries both inputs: --app-key-stdin takes the first line as the key and the list
    // starts right after it. Reading the key must not swallow the rest of the stream, or the pair
    // would be lost.
    const ChildOutcome run = Run({"--json", "--app-key-stdin", "--pairs", "-"}, Env(service.Url()),
                                 "stdinKey\n" + a + "," + a + "\n");

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 1u);
    const std::vector<std::string> log = service.Log();
    // A picture paired with itself needs one detection and one comparison, so log[1] is the
    // comparison, whose entry carries the key. The environment also holds OVRANO_APP_KEY=key;
    // finding stdinKey shows that standard input wins.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("key=stdinKey"), std::string::npos) << log[1];
}

TEST_F(BatchTest, LinesThatAreNotPairsHaveTheirRecordInTurn) {
    PictureAwareService service;
    const std::string a = Picture("a.bmp", 10);

    const ChildOutcome run =
        Run({"--json", "--pairs", List("only-one\n" + a + "," + a + "\n\nx,y,z\n\"open,b\n")},
            Env(service.Url()));

    EXPECT_EQ(run.status, 1);
    const std::string notAPair = R"x(,"error":"not a pair","reason":"line )x";
    // The delimiter x is needed because the text itself contains )" and a plain raw string would
    // end there.
    const std::string twoFields = R"x(, where a pair has 2 (picture1,picture2)"})x";
    const std::vector<std::string> expected = {
        R"({"line":1)" + notAPair + "1: 1 field" + twoFields,
        "{\"line\":2,\"picture1\":\"" + a + "\",\"picture2\":\"" + a +
            "\",\"similarity\":100,\"match\":true}",
        R"({"line":4)" + notAPair + "4: 3 fields" + twoFields,
        R"({"line":5)" + notAPair + R"(5: a quote is not closed"})",
    };
    EXPECT_EQ(Lines(run.out), expected);
    EXPECT_NE(run.err.find("failed: 3 not a pair"), std::string::npos) << run.err;
}

// Input that leaves nothing to compare, and arguments that do not hold together, end the run before
// any exchange, with one clear line and status 2.
TEST_F(BatchTest, RunsThatCannotStartExitTwo) {
    PictureAwareService service;
    Picture("pictures/a.bmp", 10);
    fs::create_directories(dir / "empty");
    // The folder does hold a file, only no picture; "no pictures" must therefore depend on what
    // the files are, not on the folder being empty.
    std::ofstream(dir / "empty" / "readme.txt") << "no pictures here";
    const std::string pictures = (dir / "pictures").string();
    const std::string empty = (dir / "empty").string();
    const std::string missing = (dir / "missing").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--pairs", missing}, "cannot be read (No such file or directory)"},
        {{"--pairs", pictures}, "a folder, not a list of pairs"},
        {{"--known", empty, "--unknown", pictures}, "no pictures"},
        {{"--known", pictures, "--unknown", missing}, "no such folder"},
        {{"--known", pictures}, "--known and --unknown go together"},
        {{"--pairs", "-", "--known", pictures, "--unknown", pictures}, "exclude each other"},
        {{"--pairs", "-", "a.jpg"}, "no pictures as arguments"},
        {{"--pairs"}, "--pairs needs a value"},
        {{"--jobs", "0", "--pairs", "-"}, "--jobs takes a whole number from 1 to 64"},
        {{"--jobs", "65", "--pairs", "-"}, "--jobs takes"},
        {{"--jobs=two", "--pairs", "-"}, "--jobs takes"},
        {{"--threshold", "high", "--pairs", "-"}, "--threshold takes a number"},
        {{"--json", "--csv", "--pairs", "-"}, "exclude each other"},
        {{"--csv", "a.jpg", "b.jpg"}, "no pictures as arguments"},
        {{"--pairs", "-", "--app-key=secret"}, "never taken from the arguments"},
        {{"--pairs", "-", "--bogus=secret"}, "unknown option --bogus"},
        {{"--pairs", "-", "--app-key-stdin"}, "--app-key-stdin found no line"},
    };
    for (const auto& [args, error] : cases) {
        // Run gives the child empty standard input, so the cases with "-" cannot block, and
        // --app-key-stdin finds no line to take.
        const ChildOutcome run = Run(args, Env(service.Url()));
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args) << run.err;
        EXPECT_EQ(run.out, "") << testing::PrintToString(args);
        EXPECT_NE(run.err.find(error), std::string::npos) << testing::PrintToString(args) << run.err;
        // Two cases carry "secret" as an option's value. An error may name the option, as "unknown
        // option --bogus" does, but must stop before the value.
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << "the key must not be echoed";
    }
    // One service is shared by all cases, so a single check covers them all: none of them may have
    // sent a request.
    EXPECT_TRUE(service.Log().empty());
}

// Input that is no list (no line break for ever, or more lines than memory holds) ends the run at once
// with the reason and status 2, never as "0 pairs" and success.
TEST_F(BatchTest, InputThatIsNoListEndsTheRunWithItsReason) {
    PictureAwareService service;
    // /dev/zero never ends and has no line break, so a reader without a limit on line length would
    // grow until memory ran out. The three cases reach it by file name, by standard input, and by
    // standard input with the key line read first.
    const std::vector<std::pair<std::string, std::vector<std::string>>> endless = {
        {"", {"--pairs", "/dev/zero"}},
        {"</dev/zero", {"--pairs", "-"}},
        {"</dev/zero", {"--app-key-stdin", "--pairs", "-"}},
    };
    for (const auto& [redirection, args] : endless) {
        const ChildOutcome run = RunRedirected(redirection, args, Env(service.Url()));
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args) << run.err;
        EXPECT_NE(run.err.find("line 1: longer than "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
#if OVRANO_UNDER_ASAN
    // GTEST_SKIP returns from the test, so under the sanitizer only the /dev/zero cases above are
    // checked.
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit below leaves";
#else
    // Endless short lines under a cap of the address space: the allocation fails inside the read.
    const ChildOutcome run = RunChild(
        "/bin/sh", {"-c", "ulimit -v 400000 && yes a.bmp,b.bmp | \"$0\" --pairs -", OVRANO_COMPARE_PATH},
        {kCredentials[0], kCredentials[1], service.Url(), "XDG_DATA_HOME=" + (dir / "data").string(),
         kEnglish});
    // The shell reports the status of the last command in the pipe, which is ovrano-compare and
    // not yes. In sh -c the first argument after the script is $0, which is how the path gets
    // there without quoting trouble.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("not enough memory for the list"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
#endif
    EXPECT_TRUE(service.Log().empty());
}

// Records that cannot be written (a full disk, a closed pipe) end the run with the reason and status 2.
TEST_F(BatchTest, RecordsThatCannotBeWrittenFailTheRun) {
    PictureAwareService service;
    const std::string a = Picture("a.bmp", 10), b = Picture("b.bmp", 20);
    const std::string list = List(a + "," + b + "\n");
    const UnwritableOutputs outputs;
    // With an empty list the loop would check nothing and the test would pass, so that is ruled
    // out first.
    ASSERT_FALSE(outputs.List().empty());
    for (const auto& [redirection, error] : outputs.List()) {
        // Both formats are tried, so each writer has to notice the failed output.
        for (const char* format : {"--csv", "--json"}) {
            const ChildOutcome run =
                RunRedirected(redirection, {format, "--pairs", list}, Env(service.Url()));
            EXPECT_EQ(run.status, 2) << redirection << " " << format << ": " << run.err;
            EXPECT_NE(run.err.find("ovrano-compare: " + error), std::string::npos) << run.err;
        }
    }
}

// Records are UTF-8 under a GB18030 locale, the list's file names (in GB18030) and the messages alike;
// the summary on the terminal stays in the locale's set.
TEST_F(BatchTest, RecordsAreUtf8WhateverTheLocale) {
    // Only asks whether the system has the locale. The test process never switches to it, the
    // child does, so the handle is freed at once.
    const locale_t gb18030 = newlocale(LC_ALL_MASK, "zh_CN.gb18030", nullptr);
    if (gb18030 == nullptr) {
        GTEST_SKIP() << "no zh_CN.gb18030 locale here";
    }
    freelocale(gb18030);
    PictureAwareService service;
    const std::string gbName = "\xD5\xD5\xC6\xAC.bmp"; // 照片.bmp in GB18030
    const std::string utf8Name = "\xE7\x85\xA7\xE7\x89\x87.bmp";
    // The file is created under the GB18030 bytes, and the list holds the same bytes. The records
    // must show the name converted to UTF-8, while the command still has to open the file by its
    // original bytes.
    std::ofstream(dir / gbName) << "not a picture";
    const std::string list = List((dir / gbName).string() + "," + (dir / gbName).string() + "\n");
    std::vector<std::string> env = Env(service.Url());
    // RunRedirected finds this entry and does not add the English locale; Run would add it
    // regardless.
    env.push_back("LC_ALL=zh_CN.gb18030");

    const ChildOutcome json = RunRedirected("", {"--json", "--pairs", list}, env);
    const ChildOutcome csv = RunRedirected("", {"--csv", "--pairs", list}, env);

    const std::string path = (dir / utf8Name).string();
    EXPECT_EQ(json.out,
              "{\"line\":1,\"picture1\":\"" + path + "\",\"picture2\":\"" + path +
                  "\",\"error\":\"图片太大, 请选择小于3M的图片!\",\"reason\":\"picture 1: not a picture this "
                  "program reads: text\"}\n");
    // Index 1 because a CSV run starts with the header line. at() throws if the record is missing,
    // which fails the test instead of reading past the end.
    EXPECT_EQ(Lines(csv.out).at(1),
              "1," + path + "," + path +
                  ",,,\"图片太大, 请选择小于3M的图片!\",picture 1: not a picture this program reads: text");
    EXPECT_EQ(json.status, 1);
    // The summary, for a person, in the locale's language and character set: "失败：不是可读取的图片 1 对".
    EXPECT_NE(json.err.find("\xca\xa7\xb0\xdc\xa3\xba\xb2\xbb\xca\xc7\xbf\xc9\xb6\xc1\xc8\xa1\xb5\xc4\xcd\xbc"
                            "\xc6\xac 1 \xb6\xd4"),
              std::string::npos)
        << json.err;
}

// What a terminal shows when the command runs with its standard error there (standard output to
// /dev/null), with the environment given and no other.
std::string OnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int terminal = -1, childSide = -1;
    if (::openpty(&terminal, &childSide, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no terminal could be made";
        return {};
    }
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(childSide, F_SETFD, FD_CLOEXEC);
    // The child gets the terminal as standard input and standard error. Both descriptors of this
    // process were marked close-on-exec before, so the child keeps no extra copy that would hold
    // the terminal open.
    const pid_t pid =
        SpawnChild(OVRANO_COMPARE_PATH, args, env, {{childSide, {}}, {-1, "/dev/null"}, {childSide, {}}},
                   ChildEnvironment::kOnly);
    ::close(childSide); // the terminal ends when the child's side has no other holder
    if (pid < 0) {
        ::close(terminal);
        ADD_FAILURE() << "the command could not be started";
        return {};
    }
    std::string shown;
    char buffer[4096];
    // Everything is read before the child is waited for: a terminal buffers only a limited amount,
    // and a child blocked on writing would never exit. A read broken off by a signal (EINTR) is
    // simply tried again.
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            shown.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break; // EIO once the child has closed its side
        }
    }
    // The wait only collects the ended child so that no zombie is left; its status is not looked
    // at, since callers judge by what was shown.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    return shown;
}

// On a terminal the progress line is drawn; with the line-erasing escape only where the terminal takes
// it (not TERM=dumb, not with NO_COLOR set).
TEST_F(BatchTest, TheProgressLineUsesEscapesOnlyWhereTheTerminalTakesThem) {
    PictureAwareService service;
    const std::string list = List(Picture("a.bmp", 10) + "," + Picture("b.bmp", 20) + "\n");
    std::vector<std::string> env = Env(service.Url());
    // OnTerminal passes the environment on as it is, so the locale and the data directory, which
    // Run and RunRedirected would add, are given here.
    env.push_back("LC_ALL=C.UTF-8");
    env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    const std::pair<std::vector<std::string>, bool> terminals[] = {
        {{"TERM=xterm"}, true},
        {{"TERM=dumb"}, false},
        {{"TERM=xterm", "NO_COLOR=1"}, false},
    };
    for (const auto& [terminal, escapes] : terminals) {
        // A fresh copy for each case, so that TERM or NO_COLOR from one does not carry over into
        // the next.
        std::vector<std::string> withTerminal = env;
        withTerminal.insert(withTerminal.end(), terminal.begin(), terminal.end());
        const std::string shown = OnTerminal({"--pairs", list}, withTerminal);
        // C.UTF-8: in Chinese, as the summary is.
        EXPECT_NE(shown.find("1/1 对"), std::string::npos) << terminal.back() << ": " << shown;
        // \x1b is the escape character that starts such sequences. The check goes both ways: it
        // must be there for a plain xterm and must be absent in the other two cases.
        EXPECT_EQ(shown.find('\x1b') != std::string::npos, escapes) << terminal.back() << ": " << shown;
    }
}

TEST_F(BatchTest, HelpShowsEveryForm) {
    const ChildOutcome help = Run({"--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("PICTURE1 PICTURE2"), std::string::npos);
    EXPECT_NE(help.out.find("--pairs FILE"), std::string::npos);
    EXPECT_NE(help.out.find("--known DIR --unknown DIR"), std::string::npos);

    // Help wins over the rest of the line: "x" is not a list that exists, yet the status is 0.
    // Neither call sets credentials or a service, so help must not depend on them.
    const ChildOutcome batchHelp = Run({"--pairs", "x", "--help"}, {});
    EXPECT_EQ(batchHelp.status, 0);
    EXPECT_NE(batchHelp.out.find("--known DIR --unknown DIR"), std::string::npos);
}

// SIGINT while an exchange hangs: the run ends at once with the records made, whole, and the summary.
TEST_F(BatchTest, InterruptionPrintsWhatIsDoneAndEnds) {
    PictureAwareService service;
    const std::string a = Picture("a.bmp", 10), b = Picture("b.bmp", 20);
    const std::string c = Picture("c.bmp", 30), d = Picture("d.bmp", 40);
    const std::string list = List(a + "," + b + "\n" + c + "," + d + "\n");
    // The first pair's two detections and comparison are answered; the third picture's detection hangs.
    service.HoldAfter(3);
    // Output goes to files, which can be read in full after the child has ended.
    const fs::path out = dir / "out", err = dir / "err";
    // exec replaces the shell with env, and env replaces itself with the command, so the process
    // id stays the same and SIGINT reaches ovrano-compare and not a shell in front of it. With
    // --jobs 1 the requests come strictly one after the other.
    RunningChild child("/bin/sh", {"-c", "exec env \"$@\" >'" + out.string() + "' 2>'" + err.string() + "'",
                                   "sh", service.Url(), "OVRANO_APP_ID=id", "OVRANO_APP_KEY=key", kEnglish,
                                   "XDG_DATA_HOME=" + (dir / "data").string(), OVRANO_COMPARE_PATH, "--json",
                                   "--jobs", "1", "--pairs", list});
    ASSERT_TRUE(child.Started());
    // The fourth request is the detection of c. Once it is in the log the first pair has been
    // answered and the run is surely waiting for a reply, so the signal does not depend on timing.
    ASSERT_TRUE(service.WaitFor(4));

    const auto start = std::chrono::steady_clock::now();
    const int status = child.StopWith(SIGINT);
    const auto took = std::chrono::steady_clock::now() - start;

    // 130 is 128 + 2, the usual status for a run ended by SIGINT, whose number is 2.
    EXPECT_EQ(status, 130);
    // The service would hold the reply for up to 30 s, so ending within 10 s shows that the run
    // did not wait for it.
    EXPECT_LT(took, std::chrono::seconds(10));
    std::stringstream printed, summary;
    printed << std::ifstream(out).rdbuf();
    summary << std::ifstream(err).rdbuf();
    // Exactly one complete record: the first pair is there with its line break, and nothing is
    // printed for the second, which is only counted as "1 not done" in the summary.
    EXPECT_EQ(printed.str(), "{\"line\":1,\"picture1\":\"" + a + "\",\"picture2\":\"" + b +
                                 "\",\"similarity\":50,\"match\":false}\n");
    EXPECT_NE(summary.str().find("interrupted; 2 pairs"), std::string::npos) << summary.str();
    EXPECT_NE(summary.str().find("1 not done"), std::string::npos) << summary.str();
}

// Under C.UTF-8 the summary is Chinese, and the records' reasons, which programs read, stay English.
TEST_F(BatchTest, TheSummaryFollowsTheLocaleAndTheRecordsStayEnglish) {
    PictureAwareService service;
    // The second picture does not exist, so one run yields both a reason in the record and a kind
    // of failure in the summary, whose languages can then be compared.
    const std::string list = List(Picture("a.bmp", 10) + "," + (dir / "missing.bmp").string() + "\n");
    std::vector<std::string> env = Env(service.Url());
    env.push_back("LC_ALL=C.UTF-8");
    const ChildOutcome run = RunRedirected("", {"--json", "--pairs", list}, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\"reason\":\"picture 2: file not found"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("1 对，用时 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("失败：找不到文件 1 对"), std::string::npos) << run.err;
}

} // namespace
} // namespace ovrano
