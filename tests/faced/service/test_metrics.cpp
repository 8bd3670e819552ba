// The figures page: its text format, and what the service counts into it.
#include "faced/service/Metrics.h"
#include "faced/service/ServiceFixture.h"
#include "faced/store/MemoryFaceStore.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

// Feeds counts into the metrics, renders the page as text and looks for exact lines in it. The
// first tests call ServiceMetrics directly with chosen durations, paths and application names; the
// last drives a running service and reads the page over its own endpoint. Has puts a newline on
// both sides of the wanted line, so that it matches whole lines: a count of 1 is not found in a
// line that ends in 12. It therefore cannot find the very first line of a page.
bool Has(const std::string& page, const std::string& line) {
    return page.find("\n" + line + "\n") != std::string::npos;
}

TEST(Metrics, HistogramsAreCumulativeWithSumAndCount) {
    ServiceMetrics metrics;
    // The three checks give a sum of 0.03 + 0.3 + 20 = 20.33 seconds. The refused one, status 400,
    // is timed like the others, so the count is 3.
    metrics.CountRequest(kCheckPath, 200, 30ms);
    metrics.CountRequest(kCheckPath, 200, 300ms);
    metrics.CountRequest(kCheckPath, 400, 20s);
    metrics.CountRequest(kComparePath, 200, 2ms);
    // Buckets are cumulative: the values 0, 1, 1, 4, 60 give 1 up to 0, 3 up to 1, 4 up to 5 and
    // still 4 up to 50. The 60 lies above that bound and shows up in +Inf, which equals the count.
    for (const std::size_t faces : {0u, 1u, 1u, 4u, 60u}) {
        metrics.CountFacesFound(faces);
    }
    const std::string page = metrics.Render(1, 4, true);
    for (const char* line : {
             "ovrano_faced_detection_seconds_bucket{le=\"0.025\"} 0",
             "ovrano_faced_detection_seconds_bucket{le=\"0.05\"} 1",
             "ovrano_faced_detection_seconds_bucket{le=\"0.5\"} 2",
             "ovrano_faced_detection_seconds_bucket{le=\"10\"} 2",
             "ovrano_faced_detection_seconds_bucket{le=\"30\"} 3",
             "ovrano_faced_detection_seconds_bucket{le=\"+Inf\"} 3",
             "ovrano_faced_detection_seconds_sum 20.33",
             "ovrano_faced_detection_seconds_count 3",
             "ovrano_faced_comparison_seconds_bucket{le=\"0.001\"} 0",
             "ovrano_faced_comparison_seconds_bucket{le=\"0.0025\"} 1",
             "ovrano_faced_comparison_seconds_count 1",
             "ovrano_faced_faces_per_picture_bucket{le=\"0\"} 1",
             "ovrano_faced_faces_per_picture_bucket{le=\"1\"} 3",
             "ovrano_faced_faces_per_picture_bucket{le=\"5\"} 4",
             "ovrano_faced_faces_per_picture_bucket{le=\"50\"} 4",
             "ovrano_faced_faces_per_picture_bucket{le=\"+Inf\"} 5",
             "ovrano_faced_requests_total{endpoint=\"/face/Check/checking\",status=\"200\"} 2",
             "ovrano_faced_requests_total{endpoint=\"/face/Check/checking\",status=\"400\"} 1",
             "ovrano_faced_engines_busy 1",
             "ovrano_faced_engines 4",
             "ovrano_faced_store_up 1",
             "# TYPE ovrano_faced_detection_seconds histogram",
             "# TYPE ovrano_faced_requests_total counter",
             "# TYPE ovrano_faced_engines_busy gauge",
         }) {
        EXPECT_TRUE(Has(page, line)) << line << "\n" << page;
    }
}

TEST(Metrics, UnknownPathsShareOneSeriesWhateverTheyHold) {
    ServiceMetrics metrics;
    // Paths must match exactly to get a series of their own: a known path with a slash added falls
    // under "other", as does the empty one, which makes 4. The second path would start a forged
    // sample line if it were copied into the label.
    for (const char* path : {"/a", "/b\"}\nfake_metric 1", "/face/Check/checking/", ""}) {
        metrics.CountRequest(path, 404, 1ms);
    }
    const std::string page = metrics.Render(0, 1, true);
    EXPECT_TRUE(Has(page, "ovrano_faced_requests_total{endpoint=\"other\",status=\"404\"} 4")) << page;
    EXPECT_EQ(page.find("fake_metric"), std::string::npos) << page;
}

// Where any pair is served, any app_id is an application: past a bound they share one series, and
// what they hold cannot break out of the label.
TEST(Metrics, ApplicationsAreBoundedAndTheirNamesStayInTheirLabel) {
    ServiceMetrics metrics;
    metrics.CountApplication("photos", kCheckPath);
    metrics.CountApplication("photos", kCheckPath);
    metrics.CountApplication("photos", kComparePath);
    metrics.CountApplication("a\"}\nfake_metric 1", kCheckPath);
    // With "photos" and the quoted name already held, the first kMaxApplications - 2 of these
    // names fill the bound. The remaining 7 go to "other", the number expected below. The bound is
    // thus on names, not on pairs of name and endpoint, as "photos" has two series.
    for (std::size_t i = 0; i < ServiceMetrics::kMaxApplications + 5; ++i) {
        metrics.CountApplication("app" + std::to_string(i), kCheckPath);
    }
    // An application known before the bound was reached keeps its own series afterwards, so this
    // makes its third check.
    metrics.CountApplication("photos", kCheckPath);
    const std::string page = metrics.Render(0, 1, true);
    const std::string series = "ovrano_faced_application_requests_total";
    EXPECT_TRUE(Has(page, series + "{application=\"photos\",endpoint=\"/face/Check/checking\"} 3")) << page;
    EXPECT_TRUE(Has(page, series + "{application=\"photos\",endpoint=\"/face/Match/match_compare\"} 1"));
    EXPECT_TRUE(Has(page, series + "{application=\"other\",endpoint=\"/face/Check/checking\"} 7")) << page;
    // The text itself is on the page, inside the label, so the search is for it at the start of a
    // line. The next check wants the quote and the newline written as escapes.
    EXPECT_EQ(page.find("\nfake_metric"), std::string::npos) << page;
    EXPECT_NE(page.find("application=\"a\\\"}\\nfake_metric 1\""), std::string::npos) << page;
}

TEST(Metrics, TheServiceCountsItsRequestsFacesAndEngines) {
    MemoryFaceStore store(100, 1h);
    const RunningService service(store);
    ASSERT_EQ(service.Detect({40, 0, 0}).status, 200);
    ASSERT_EQ(service.Detect({0, 0, 0}).status, 200); // no face
    // Well-formed ids that the store does not hold: the 404 still counts as a comparison, both in
    // the requests and in the time histogram.
    ASSERT_EQ(service.Compare("0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef").status,
              404);
    ASSERT_EQ(service.Get("/nowhere").status, 404);
    // The figures are exact, so the reads of the health and metrics pages made by this test must
    // not be counted under "other", which stays at 1.
    const std::vector<std::string> expected = {
        "ovrano_faced_requests_total{endpoint=\"/face/Check/checking\",status=\"200\"} 2",
        "ovrano_faced_requests_total{endpoint=\"/face/Match/match_compare\",status=\"404\"} 1",
        "ovrano_faced_requests_total{endpoint=\"other\",status=\"404\"} 1",
        "ovrano_faced_detection_seconds_count 2",
        "ovrano_faced_comparison_seconds_count 1",
        "ovrano_faced_faces_per_picture_bucket{le=\"0\"} 1",
        "ovrano_faced_faces_per_picture_count 2",
        "ovrano_faced_engines_busy 0",
        "ovrano_faced_engines 2",
        "ovrano_faced_store_errors_total 0",
        "ovrano_faced_build_info{version=\"" +
            RunningService::Member(service.Get(kHealthPath).body, "version") + "\"} 1",
    };
    const auto hasAll = [&expected](const std::string& page) {
        return std::all_of(expected.begin(), expected.end(),
                           [&page](const std::string& line) { return Has(page, line); });
    };
    // A request is counted once its answer is out, which the client may see first: a few reads.
    std::string page;
    // At most 100 reads with 10 ms between them. If the figures never arrive, the loop ends
    // without failing and the checks after it name each missing line, which hasAll cannot do.
    for (int i = 0; i < 100 && !hasAll(page); ++i) {
        const auto reply = service.Get(kMetricsPath);
        ASSERT_EQ(reply.status, 200);
        page = reply.body;
        std::this_thread::sleep_for(10ms);
    }
    for (const std::string& line : expected) {
        EXPECT_TRUE(Has(page, line)) << line << "\n" << page;
    }
    const auto health = service.Get(kHealthPath);
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(RunningService::Member(health.body, "store"), "memory");
    // Two pictures were searched, but the one without a face left nothing in the store.
    EXPECT_NE(health.body.find("\"faces_held\":1"), std::string::npos) << health.body;
}

} // namespace

} // namespace ovrano::faced
