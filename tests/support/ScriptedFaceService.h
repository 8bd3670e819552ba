// A face service on 127.0.0.1 whose replies the test scripts: each endpoint answers from its own queue
// and, once that is empty, with its standing reply. Records every request it receives. The server stops
// before anything it touches goes.
#pragma once

#include "support/HttpTestServer.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ovrano {

struct ServiceReply {
    int status = 200;
    std::string body;
};

struct ServiceRequest {
    std::string method;
    std::string target; // path and query string, as sent
    std::string body;
    // The form fields of the query or the form body, as the HTTP library's own decoder reads them.
    std::multimap<std::string, std::string> fields;
};

class ScriptedFaceService {
public:
    // Start() of HttpTestServer throws std::runtime_error when it cannot listen.
    explicit ScriptedFaceService(ServiceReply detection = {404, ""}, ServiceReply comparison = {404, ""});

    // "http://127.0.0.1:<port>/"
    std::string BaseUrl() const { return m_server.Url("/"); }

    void QueueDetection(ServiceReply reply);
    void QueueComparison(ServiceReply reply);
    std::vector<ServiceRequest> Requests() const;
    // Forgets the requests received and the replies still queued.
    void Clear();

private:
    struct Endpoint {
        ServiceReply standing;
        std::deque<ServiceReply> queued;
    };
    void Answer(const httplib::Request& req, httplib::Response& res, Endpoint& endpoint);

    mutable std::mutex m_mutex;
    Endpoint m_detection;
    Endpoint m_comparison;
    std::vector<ServiceRequest> m_received;
    // Last, so that it is destroyed, and its handlers stopped, first.
    HttpTestServer m_server;
};

} // namespace ovrano
