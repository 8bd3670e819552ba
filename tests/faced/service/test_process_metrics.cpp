// The process's own figures: read from /proc as the process changes, left out where they cannot be
// read, and on the service's metrics page.
#include "faced/service/FaceService.h"
#include "faced/service/ProcessMetrics.h"
#include "faced/service/ServiceFixture.h"
#include "faced/store/MemoryFaceStore.h"
#include "support/FaultyFileSystem.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

// The fields after the name, from the state (field 3) to the resident size (field 24) and beyond.
std::string StatLine(const std::string& name) {
    // Counting the process id as field 1 and the name as field 2, the start time 123456 is field
    // 22, the size 987654321 is field 23 and the 2500 resident pages are field 24.
    return "4242 (" + name +
           ") S 1 4242 4242 0 -1 4194560 900 0 0 0 50 7 0 0 20 0 9 0 123456 987654321 2500 "
           "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

TEST(ProcessStat, FieldsAfterANameThatHoldsAnything) {
    // A name may itself hold spaces and parentheses, so it ends at the last ")" of the line.
    // Stopping at the first one in "x) S 1 2 3 (y" would find a believable state there and shift
    // every later field.
    for (const std::string name : {"ovrano-faced", "a b", "x) S 1 2 3 (y", ")", ""}) {
        const auto fields = ParseProcessStat(StatLine(name));
        ASSERT_TRUE(fields) << name;
        EXPECT_EQ(fields->startTicks, 123456u) << name;
        EXPECT_EQ(fields->virtualBytes, 987654321u) << name;
        EXPECT_EQ(fields->residentPages, 2500u) << name;
    }
    // In order: nothing at all, no parentheses round the name, a line cut before the start time,
    // and a start time with a letter in it, which must be refused rather than read as 12.
    for (const std::string& broken :
         {std::string(), std::string("4242 ovrano-faced S 1"), std::string("4242 (cut) S 1 4242 4242 0 -1"),
          StatLine("x").replace(StatLine("x").find("123456"), 6, "12x456")}) {
        EXPECT_FALSE(ParseProcessStat(broken)) << broken;
    }
}

TEST(ProcessFacts, FollowTheProcess) {
    const auto before = ReadProcessFacts(DefaultFileSystem());
    ASSERT_TRUE(before.openFds && before.residentBytes && before.startTime && before.cpuSeconds);
    std::vector<int> opened;
    // The descriptors stay open across the second reading, which must then show exactly ten more.
    // Any descriptor that the reading itself opens has to weigh the same in both.
    for (int i = 0; i < 10; ++i) {
        opened.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    // Some processor time, so that it is more than before.
    const auto until = std::chrono::steady_clock::now() + 30ms;
    // Volatile keeps the compiler from dropping the additions, whose result nobody uses.
    volatile double sink = 0;
    while (std::chrono::steady_clock::now() < until) {
        sink = sink + 1;
    }
    const auto after = ReadProcessFacts(DefaultFileSystem());
    // Closed before the next ASSERT, which returns from the test on failure and would leave them
    // open.
    for (const int fd : opened) {
        close(fd);
    }
    ASSERT_TRUE(after.openFds && after.cpuSeconds);
    EXPECT_EQ(*after.openFds, *before.openFds + 10);
    EXPECT_GT(*after.cpuSeconds, *before.cpuSeconds);
    // More than 1 MiB, which also tells bytes from pages: a figure left in pages, such as 2500,
    // would fall far short.
    EXPECT_GT(*before.residentBytes, 1u << 20);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The start must be a time since the epoch, not since boot. One second of slack above allows
    // for rounding.
    EXPECT_LE(*before.startTime, now + 1);
    EXPECT_GT(*before.startTime, now - 600) << "this test's process started within ten minutes";
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // The soft limit is the one that applies to the process. An empty maxFds fails here too, as it
    // equals no number.
    EXPECT_EQ(before.maxFds, files.rlim_cur);
}

TEST(ProcessFacts, WhatCannotBeReadIsLeftOut) {
    FaultyFileSystem denied({Fault::kReadDenied});
    const ProcessFacts facts = ReadProcessFacts(denied);
    EXPECT_FALSE(facts.residentBytes);
    EXPECT_FALSE(facts.startTime);
    // Searching for the bare name also covers HELP and TYPE lines: a figure without a value leaves
    // no trace of its family. Processor time must still appear, so it cannot depend on the reads
    // that are denied here.
    const std::string page = RenderProcessMetrics(facts);
    EXPECT_EQ(page.find("process_resident_memory_bytes"), std::string::npos) << page;
    EXPECT_EQ(page.find("process_start_time_seconds"), std::string::npos) << page;
    EXPECT_NE(page.find("\nprocess_cpu_seconds_total "), std::string::npos) << page;
}

TEST(ProcessFacts, AreOnTheMetricsPageOfAServiceGivenAFileSystem) {
    MemoryFaceStore store(10, 1h);
    std::vector<std::unique_ptr<FaceEngine>> engines;
    engines.push_back(std::make_unique<ColourEngine>());
    EnginePool pool(std::move(engines));
    const CredentialCheck check(std::nullopt);
    HttpRequest request;
    request.method = "GET";
    request.path = request.target = kMetricsPath;
    // The last argument switches the process figures on; the service built without it below must
    // show none. Handle is called directly, so no server or socket is needed.
    const FaceService with(pool, store, check, {}, nullptr, &DefaultFileSystem());
    const std::string page = with.Handle(request).body;
    for (const char* name :
         {"process_cpu_seconds_total", "process_resident_memory_bytes", "process_open_fds", "process_max_fds",
          "process_start_time_seconds", "process_virtual_memory_bytes"}) {
        EXPECT_NE(page.find("\n# TYPE " + std::string(name) + " "), std::string::npos) << name << "\n"
                                                                                       << page;
    }
    const FaceService without(pool, store, check);
    EXPECT_EQ(without.Handle(request).body.find("process_"), std::string::npos);

    // The whole page keeps the text format: each family's HELP and TYPE once, before its samples.
    const std::regex sample(
        R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_]+="[^"\\]*"(,[a-zA-Z_]+="[^"\\]*")*\})? )"
        R"(([-+]?[0-9.]+([eE][-+]?[0-9]+)?|\+Inf))");
    // The first group is the family's name, which the loop below remembers to judge the samples
    // that follow.
    const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram))");
    std::set<std::string> typed;
    std::string current;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, type)) {
            EXPECT_TRUE(typed.insert(match[1]).second) << "two TYPE lines: " << line;
            current = match[1];
        } else if (line.rfind("# HELP ", 0) != 0) {
            // Whatever is neither a TYPE nor a HELP line must be a sample in full, so even a blank
            // line fails.
            ASSERT_TRUE(std::regex_match(line, match, sample)) << line;
            const std::string name = match[1];
            // A prefix is compared rather than the whole name because a histogram's samples add an
            // ending: ovrano_faced_detection_seconds_bucket belongs to
            // ovrano_faced_detection_seconds.
            EXPECT_EQ(name.rfind(current, 0), 0u) << line << " is not of the family typed last, " << current;
        }
    }
}

} // namespace

} // namespace ovrano::faced
