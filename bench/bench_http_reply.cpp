// The HTTP client facing oversized and largest accepted replies: the outcome, the time taken and the
// peak memory above the program's base for each. The peer is a child process on 127.0.0.1 that streams
// its replies in pieces, so its memory is not the client's.
//
//   bench_http_reply [MEGABYTES]    size of the oversized replies (default 100)
#include "BenchSupport.h"
#include "net/HttpClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovrano {

namespace {

using bench::StatusKb;

// Sends everything, however many calls that takes, since send may accept only part of the bytes.
// MSG_NOSIGNAL turns a client that has hung up into a false result; otherwise SIGPIPE would end
// the peer and the later cases would have nobody to answer them.
bool SendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// The peer: for each connection, reads the request head and streams the reply that its path names.
[[noreturn]] void Serve(int listener, size_t oversized) {
    // Connections are served one after another, and the loop ends only when the parent kills the
    // process.
    for (;;) {
        const int socket = accept(listener, nullptr, nullptr);
        if (socket < 0) {
            continue;
        }
        std::string head;
        char buffer[4096];
        // The head may arrive in several pieces, so it is collected until the blank line that ends
        // it. A closed connection or an error ends only this inner loop.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = recv(socket, buffer, sizeof(buffer), 0);
            if (count <= 0) {
                break;
            }
            head.append(buffer, static_cast<size_t>(count));
        }
        const auto requested = [&head](const char* path) {
            // The 5 counts "GET " and the space after the path. For "/cjk" the first 9 characters
            // must equal "GET /cjk ", and the closing space rules out longer paths that merely
            // begin the same way.
            return head.compare(0, 5 + std::strlen(path), std::string("GET ") + path + " ") == 0;
        };
        // A piece of UTF-8 text: 3-byte characters for "/cjk", ASCII otherwise.
        const bool cjk = requested("/cjk");
        std::string piece;
        // Whole characters are added until 64 KiB is reached, so no character is split between two
        // pieces: ASCII stops at 65536 bytes, the 3-byte text at 65538.
        while (piece.size() < 64 * 1024) {
            piece += cjk ? "\xe7\x9b\xb8" : "a";
        }
        const bool unannounced = requested("/unannounced");
        // Paths other than the two oversized ones get the client's limit rounded down to a
        // multiple of 3, so that the Chinese text does not end inside a character. A limit of
        // 1048576 would give 1048575.
        const size_t size =
            unannounced || requested("/announced") ? oversized : HttpClient::kMaxReplyBytes / 3 * 3;
        // Without this header, only the closing of the connection tells the client where the reply
        // ends, so it cannot know the size beforehand.
        const std::string length = unannounced ? "" : "Content-Length: " + std::to_string(size) + "\r\n";
        bool open = SendAll(socket, "HTTP/1.0 200 OK\r\n" + length + "\r\n");
        // The last piece is cut to what remains: 100000 bytes of ASCII go out as 65536 and 34464.
        // A failed send, as when the client gives up early, stops the stream.
        for (size_t sent = 0; open && sent < size; sent += piece.size()) {
            open = SendAll(socket, std::string_view(piece).substr(0, size - sent));
        }
        shutdown(socket, SHUT_RDWR);
        close(socket);
    }
}

} // namespace

// Starts the peer, runs the four cases one after another through a single client and prints a line
// for each. Returns 1 if the socket or the peer cannot be set up.
int Main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // Asks client libraries that honour this variable to bypass any proxy set in the environment,
    // which would otherwise stand between client and peer.
    setenv("no_proxy", "*", 1);
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    // Decimal megabytes: the default of 100 means 100000000 bytes.
    const size_t oversized = megabytes * 1000 * 1000;

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addressLength = sizeof(address);
    // The port is still 0 at bind, so the system picks a free one, and getsockname writes it back
    // into address for the URL below. Listening before the fork lets the first request queue even
    // if the peer has not reached accept yet.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
        listen(listener, 8) != 0) {
        std::fputs("cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    const pid_t peer = fork();
    if (peer < 0) {
        std::fputs("cannot start the peer\n", stderr);
        return 1;
    }
    if (peer == 0) {
        // Serve does not return, so the child never runs the client code below.
        Serve(listener, oversized);
    }
    // The peer has its own copy of the listening socket, so closing this one does not stop it.
    close(listener);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    struct Case {
        const char* what;
        const char* path;
    };
    // These strings must outlive the cases array, which keeps only pointers into them.
    const std::string announced = std::to_string(megabytes) + " MB reply with Content-Length";
    const std::string unannounced = std::to_string(megabytes) + " MB reply without Content-Length";
    const Case cases[] = {
        {announced.c_str(), "/announced"},
        {unannounced.c_str(), "/unannounced"},
        {"1 MiB reply, ASCII (largest taken)", "/ascii"},
        {"1 MiB reply, Chinese UTF-8 (largest taken)", "/cjk"},
    };
    std::printf("%-45s %-8s %9s %10s %22s\n", "reply", "outcome", "time ms", "reply chr",
                "peak above base MB");
    HttpClient client;
    for (const Case& c : cases) {
        std::wstring reply;
        // The peak is reset for each case, then the current size is read as its base. The order
        // matters: without the reset, a later case could report the peak of an earlier one.
        const bool reset = bench::ResetPeakMemory();
        const long before = StatusKb("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const std::string url = base + c.path;
        // The URL is plain ASCII, so widening it character by character is enough.
        const HttpResult result = client.HttpGet(std::wstring(url.begin(), url.end()), L"", reply);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const long peak = StatusKb("VmHWM");
        const char* outcome = result.outcome == HttpOutcome::Ok         ? "Ok"
                              : result.outcome == HttpOutcome::Failed   ? "Failed"
                              : result.outcome == HttpOutcome::TimedOut ? "TimedOut"
                                                                        : "Status";
        // The memory figure is printed only if the reset and both readings worked; outcome, time
        // and length are shown either way. The readings are in KiB, hence the division by 1024.
        if (reset && before >= 0 && peak >= 0) {
            std::printf("%-45s %-8s %9.1f %10zu %22.1f\n", c.what, outcome, ms, reply.size(),
                        static_cast<double>(peak - before) / 1024.0);
        } else {
            std::printf("%-45s %-8s %9.1f %10zu %22s\n", c.what, outcome, ms, reply.size(), "(unavailable)");
        }
    }
    // The peer would otherwise wait for connections forever; waitpid then collects it so that no
    // zombie is left.
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    return 0;
}

} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}
