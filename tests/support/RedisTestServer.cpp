/*
 * Runs a real redis-server as a child process and talks to it over plain sockets. The constructor
 * picks a port, writes redis.conf into the temporary folder and calls Start(), which spawns the
 * program and polls it until it replies. Stop() kills and reaps the child but leaves port,
 * password and file alone, so a later Start() brings up a server with the same settings. m_pid
 * ties these together: above zero while there is a child to signal, -1 otherwise. Command() opens
 * a connection of its own for each call.
 */
#include "support/RedisTestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ovrano {

namespace {

// Binding with the port left at 0 lets the system choose an unused one, which getsockname reads
// back. The socket is closed before returning because redis-server has to bind the port itself, so
// the number is free at that moment but not reserved.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("no free port for redis-server");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// True once the server answers a PING with +PONG (or -NOAUTH when it has a password).
bool Answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, "PING\r\n", 6, MSG_NOSIGNAL) == 6) {
        char reply[64];
        const ssize_t got = recv(fd, reply, sizeof reply, 0);
        // Only the first byte counts, so any error reply also proves that the server is up.
        answered = got > 0 && (reply[0] == '+' || reply[0] == '-');
    }
    close(fd);
    return answered;
}

} // namespace

std::string RedisTestServer::Program() {
    for (const char* path : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return "";
}

RedisTestServer::RedisTestServer(std::string password, const std::vector<std::string>& aclUsers)
    : m_password(std::move(password)) {
    if (Program().empty()) {
        throw std::runtime_error("redis-server is not installed");
    }
    m_port = FreePort();
    std::ofstream config(m_dir.Path() / "redis.conf");
    // "daemonize no" keeps the server the direct child whose pid posix_spawn returns; kill and
    // waitpid depend on that. With both kinds of persistence off, a server started again after
    // Stop() holds no data.
    config << "bind 127.0.0.1\nport " << m_port << "\ndir " << m_dir.Path().string()
           << "\nsave \"\"\nappendonly no\ndaemonize no\nlogfile \"\"\nloglevel warning\n";
    if (!m_password.empty()) {
        config << "requirepass " << m_password << "\n";
    }
    for (const std::string& user : aclUsers) {
        config << "user " << user << "\n";
    }
    // Closed, and so flushed, before Start(), because the server reads the file as soon as it
    // runs.
    config.close();
    Start();
}

RedisTestServer::~RedisTestServer() {
    // The guard matters: kill() with a pid of -1 would signal every process this user may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGCONT);
    }
    Stop();
}

std::string RedisTestServer::Url() const {
    return "redis://" + (m_password.empty() ? std::string() : ":" + m_password + "@") +
           "127.0.0.1:" + std::to_string(m_port);
}

void RedisTestServer::Start() {
    const std::string program = Program();
    std::string config = (m_dir.Path() / "redis.conf").string();
    char* argv[] = {const_cast<char*>(program.c_str()), config.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty logfile setting makes redis-server log to standard output, which is discarded here;
    // standard error still reaches the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start redis-server");
    }
    // A port freed a moment ago may still be taken by a closing socket; the server then ends at once.
    for (int i = 0; i < 200; ++i) {
        if (Answers(m_port)) {
            return;
        }
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended and
        // been reaped. m_pid is then reset, or Stop() would signal a number the system may have
        // given to another process.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("redis-server ended at start on port " + std::to_string(m_port));
        }
        // 200 rounds of 25 ms give the server about five seconds when connections are refused at
        // once; a round in which Answers() waits out its one-second receive limit takes longer.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("redis-server does not answer on port " + std::to_string(m_port));
}

void RedisTestServer::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Waiting reaps the child and makes sure it is gone before Start() binds the same port
        // again. The -1 below turns a second Stop() into a no-op.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

void RedisTestServer::Freeze() {
    kill(m_pid, SIGSTOP);
}

void RedisTestServer::Thaw() {
    kill(m_pid, SIGCONT);
}

// Sends AUTH (if there is a password), the command and QUIT in one go, then reads until the server
// closes the connection, which QUIT makes it do. So no reply has to be parsed to find its end.
std::string RedisTestServer::Command(const std::vector<std::string>& arguments) const {
    std::string request;
    const auto add = [&request](const std::vector<std::string>& args) {
        // The arguments GET and key become *2, $3, GET, $3, key, each ended by CRLF. The lengths
        // count bytes, so an argument may itself contain CRLF or zero bytes.
        request.append(1, '*').append(std::to_string(args.size())).append("\r\n");
        for (const std::string& arg : args) {
            request.append(1, '$')
                .append(std::to_string(arg.size()))
                .append("\r\n")
                .append(arg)
                .append("\r\n");
        }
    };
    if (!m_password.empty()) {
        add({"AUTH", m_password});
    }
    add(arguments);
    add({"QUIT"});
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    // Without the replies to AUTH and QUIT.
    if (!m_password.empty() && reply.starts_with("+OK\r\n")) {
        reply.erase(0, 5);
    }
    // One reply at most goes from each end: with a password, a SET yields +OK three times, and the
    // middle one, its own, is left.
    if (reply.ends_with("+OK\r\n")) {
        reply.erase(reply.size() - 5);
    }
    return reply;
}

} // namespace ovrano
