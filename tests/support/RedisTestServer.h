// A real redis-server of the test's own on a free port of 127.0.0.1, with a throw-away folder, no
// persistence and optionally a password and ACL users. It can be stopped and started again on the same port,
// or frozen (SIGSTOP) to play a store that accepts connections but never answers. The process is killed when
// the object goes.
#pragma once

#include "support/TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace ovrano {

class RedisTestServer {
public:
    // The path of redis-server, or empty when none is installed (tests skip then).
    static std::string Program();

    // Starts the server and waits until it answers; throws std::runtime_error when it does not.
    // aclUsers are rules of redis.conf's "user" lines, such as "app on >secret ~* +@all".
    explicit RedisTestServer(std::string password = "", const std::vector<std::string>& aclUsers = {});
    ~RedisTestServer();
    RedisTestServer(const RedisTestServer&) = delete;
    RedisTestServer& operator=(const RedisTestServer&) = delete;

    int Port() const { return m_port; }
    // redis://[:PASSWORD@]127.0.0.1:PORT
    std::string Url() const;

    // Ends the server (SIGKILL: a crash, not a shutdown) and waits for it.
    void Stop();
    // Starts it again on the same port and waits until it answers; throws when it does not.
    void Start();
    // SIGSTOP and SIGCONT.
    void Freeze();
    void Thaw();

    // Sends one command (binary-safe arguments) and returns the raw reply, for setting up and checking
    // what the store holds; empty when the server did not answer.
    std::string Command(const std::vector<std::string>& arguments) const;

private:
    TempDir m_dir;
    std::string m_password;
    int m_port = 0;
    pid_t m_pid = -1;
};

} // namespace ovrano
