// The service's figures for a Prometheus scraper (GET /metrics): requests by endpoint and status, the
// time of detection and comparison requests, the faces found per picture, failures of the face store
// and the build's version. Safe for concurrent use; never fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrano::faced {

// Counts of observations at or below each bound, their sum and their number.
class Histogram {
public:
    explicit Histogram(std::vector<double> bounds);
    void Observe(double value);
    // Lines of the Prometheus text format for a histogram called name.
    std::string Render(const std::string& name) const;

private:
    std::vector<double> m_bounds;
    std::vector<std::uint64_t> m_counts; // per bound, not cumulative; the last one is +Inf
    double m_sum = 0;
    std::uint64_t m_count = 0;
};

class ServiceMetrics {
public:
    ServiceMetrics();

    // One answered request. Paths other than the service's endpoints count as "other", so that
    // clients cannot grow the set of series.
    void CountRequest(std::string_view path, int status, std::chrono::steady_clock::duration took);
    void CountFacesFound(std::size_t faces);
    // One request admitted under an application's credentials. Beyond kMaxApplications applications
    // (any app_id is served where no credentials are required), the others count as "other".
    void CountApplication(std::string_view application, std::string_view path);
    static constexpr std::size_t kMaxApplications = 100;
    void CountStoreError();

    // The whole page, with the engines' state as of now.
    std::string Render(std::size_t enginesBusy, std::size_t engines, bool storeUp) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, int>, std::uint64_t> m_requests;
    std::map<std::pair<std::string, std::string>, std::uint64_t> m_applications;
    std::set<std::string> m_applicationNames;
    Histogram m_detection;
    Histogram m_comparison;
    Histogram m_facesFound;
    std::uint64_t m_storeErrors = 0;
};

} // namespace ovrano::faced
