/*
 * Accumulates counts and timings in memory and prints them as one Prometheus text page. Histogram
 * has no lock of its own: ServiceMetrics takes m_mutex in each counting method and holds it
 * through Render, so the figures of one page belong together. The engine and store gauges are not
 * kept here; the caller passes them in for each page.
 */
#include "faced/service/Metrics.h"

#include "faced/service/Routes.h"

#include <algorithm>
#include <cstdio>

namespace ovrano::faced {

namespace {

// Nine significant digits hide binary rounding, so the bound 0.025 is printed as "0.025" in its le
// label; the longest result still fits the 32 bytes.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A label's value as the text format needs it: backslash, quote and line break escaped.
std::string LabelValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The text format wants HELP and TYPE once per metric name, ahead of its samples, so Render calls
// this before each group and not per line.
void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

} // namespace

// The bounds must be in ascending order, since Observe searches them by halves. m_bounds is
// declared before m_counts, so it is already filled when its size is read here; the extra count
// takes values above the last bound.
Histogram::Histogram(std::vector<double> bounds)
    : m_bounds(std::move(bounds)), m_counts(m_bounds.size() + 1) {}

void Histogram::Observe(double value) {
    // Finds the first bound not below the value, so a value equal to a bound counts in that
    // bound's bucket. With the bounds of m_facesFound, 3 faces go to index 3 (bound 3), 4 faces to
    // index 4 (bound 5) and 51 to index 8, the +Inf bucket.
    const auto bucket = std::lower_bound(m_bounds.begin(), m_bounds.end(), value) - m_bounds.begin();
    ++m_counts[static_cast<std::size_t>(bucket)];
    m_sum += value;
    ++m_count;
}

std::string Histogram::Render(const std::string& name) const {
    std::string out;
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < m_bounds.size(); ++i) {
        // The format wants running totals while m_counts holds separate ones: counts of 0, 2 and 1
        // are printed as 0, 2 and 3. The +Inf line takes m_count, which Observe raises with every
        // value.
        cumulative += m_counts[i];
        out += name + "_bucket{le=\"" + Number(m_bounds[i]) + "\"} " + std::to_string(cumulative) + "\n";
    }
    out += name + "_bucket{le=\"+Inf\"} " + std::to_string(m_count) + "\n";
    out += name + "_sum " + Number(m_sum) + "\n";
    out += name + "_count " + std::to_string(m_count) + "\n";
    return out;
}

ServiceMetrics::ServiceMetrics()
    : m_detection({0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30}),
      m_comparison({0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 1}),
      m_facesFound({0, 1, 2, 3, 5, 10, 20, 50}) {}

void ServiceMetrics::CountRequest(std::string_view path, int status,
                                  std::chrono::steady_clock::duration took) {
    const bool known = path == kCheckPath || path == kComparePath || path == kHealthPath ||
                       path == kMetricsPath || path == kOpenApiPath || path == kIndexPath;
    const double seconds = std::chrono::duration<double>(took).count();
    std::lock_guard lock(m_mutex);
    // The clamp bounds the status label as "other" bounds the endpoint: 1200 would count as 999, a
    // negative status as 0.
    ++m_requests[{known ? std::string(path) : "other", std::clamp(status, 0, 999)}];
    if (path == kCheckPath) {
        m_detection.Observe(seconds);
    } else if (path == kComparePath) {
        m_comparison.Observe(seconds);
    }
}

void ServiceMetrics::CountFacesFound(std::size_t faces) {
    std::lock_guard lock(m_mutex);
    m_facesFound.Observe(static_cast<double>(faces));
}

void ServiceMetrics::CountApplication(std::string_view application, std::string_view path) {
    std::lock_guard lock(m_mutex);
    std::string name(application);
    // The first kMaxApplications names keep a series of their own for the life of this object, as
    // no name is ever removed; a later newcomer counts as "other".
    if (!m_applicationNames.contains(name)) {
        if (m_applicationNames.size() < kMaxApplications) {
            m_applicationNames.insert(name);
        } else {
            name = "other";
        }
    }
    // Escaped here, so that Render can write the key as it stands; the set above holds the raw
    // names.
    ++m_applications[{LabelValue(name), std::string(path)}];
}

void ServiceMetrics::CountStoreError() {
    std::lock_guard lock(m_mutex);
    ++m_storeErrors;
}

std::string ServiceMetrics::Render(std::size_t enginesBusy, std::size_t engines, bool storeUp) const {
    std::lock_guard lock(m_mutex);
    std::string out;
    Header(out, "ovrano_faced_requests_total", "counter", "Requests answered, by endpoint and HTTP status.");
    // A group without samples still gets its header lines, so a fresh service shows the metric
    // before its first request.
    for (const auto& [key, count] : m_requests) {
        out += "ovrano_faced_requests_total{endpoint=\"" + key.first + "\",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    }
    Header(out, "ovrano_faced_application_requests_total", "counter",
           "Requests admitted, by application (its app_id) and endpoint.");
    for (const auto& [key, count] : m_applications) {
        out += "ovrano_faced_application_requests_total{application=\"" + key.first + "\",endpoint=\"" +
               key.second + "\"} " + std::to_string(count) + "\n";
    }
    Header(out, "ovrano_faced_detection_seconds", "histogram",
           "Time of detection requests, from arrival to answer.");
    out += m_detection.Render("ovrano_faced_detection_seconds");
    Header(out, "ovrano_faced_comparison_seconds", "histogram",
           "Time of comparison requests, from arrival to answer.");
    out += m_comparison.Render("ovrano_faced_comparison_seconds");
    Header(out, "ovrano_faced_faces_per_picture", "histogram", "Faces found in each picture detected.");
    out += m_facesFound.Render("ovrano_faced_faces_per_picture");
    Header(out, "ovrano_faced_engines_busy", "gauge", "Detection engines at work now.");
    out += "ovrano_faced_engines_busy " + std::to_string(enginesBusy) + "\n";
    Header(out, "ovrano_faced_engines", "gauge", "Detection engines of the process.");
    out += "ovrano_faced_engines " + std::to_string(engines) + "\n";
    Header(out, "ovrano_faced_store_errors_total", "counter", "Calls to the face store that failed.");
    out += "ovrano_faced_store_errors_total " + std::to_string(m_storeErrors) + "\n";
    Header(out, "ovrano_faced_store_up", "gauge", "1 when the last call to the face store succeeded.");
    out += std::string("ovrano_faced_store_up ") + (storeUp ? "1" : "0") + "\n";
    Header(out, "ovrano_faced_build_info", "gauge", "Always 1; the labels say which build serves.");
    // The version is joined to its neighbours at compile time, so OVRANO_VERSION must be defined
    // as a string literal.
    out += "ovrano_faced_build_info{version=\"" OVRANO_VERSION "\"} 1\n";
    return out;
}

} // namespace ovrano::faced
