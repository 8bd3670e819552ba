/*
 * Serves two HTTP endpoints, one POST and one GET, with replies the test supplies. Both routes end
 * in Answer(), which records the request and then picks a reply from the Endpoint its route was
 * bound to. m_mutex guards the queues and the record, which the handlers share with the test that
 * fills, reads and clears them.
 */
#include "support/ScriptedFaceService.h"

#include <utility>

namespace ovrano {

ScriptedFaceService::ScriptedFaceService(ServiceReply detection, ServiceReply comparison)
    : m_detection{std::move(detection), {}}, m_comparison{std::move(comparison), {}} {
    m_server.Server().Post(
        "/face/Check/checking",
        [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res, m_detection); });
    m_server.Server().Get(
        "/face/Match/match_compare",
        [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res, m_comparison); });
    // Started last, so that both routes are registered before the first request can come in.
    m_server.Start();
}

void ScriptedFaceService::QueueDetection(ServiceReply reply) {
    std::lock_guard lock(m_mutex);
    m_detection.queued.push_back(std::move(reply));
}

void ScriptedFaceService::QueueComparison(ServiceReply reply) {
    std::lock_guard lock(m_mutex);
    m_comparison.queued.push_back(std::move(reply));
}

std::vector<ServiceRequest> ScriptedFaceService::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

void ScriptedFaceService::Clear() {
    std::lock_guard lock(m_mutex);
    m_received.clear();
    m_detection.queued.clear();
    m_comparison.queued.clear();
}

void ScriptedFaceService::Answer(const httplib::Request& req, httplib::Response& res, Endpoint& endpoint) {
    std::lock_guard lock(m_mutex);
    m_received.push_back({req.method, req.target, req.body, {req.params.begin(), req.params.end()}});
    // The standing reply is copied because it has to serve again; a queued one is moved out and
    // used once.
    ServiceReply reply = endpoint.standing;
    if (!endpoint.queued.empty()) {
        reply = std::move(endpoint.queued.front());
        endpoint.queued.pop_front();
    }
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
}

} // namespace ovrano
