/*
 * Runs a private D-Bus daemon and, when asked, a gnome-keyring-daemon on it, with their files kept
 * in one folder. The constructor writes the bus configuration, starts the bus and polls until it
 * answers before it starts the keyring, which needs the bus address. Readiness is judged by asking
 * the bus who owns a name, not by the process merely existing. A failed start leaves its reason in
 * m_why. The process ids are -1 while nothing runs, and Stop relies on that.
 */
#include "support/PrivateSecretService.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovrano {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "test-login-password";
// Bounds the wait for a name to appear on the bus and also the wait for it to vanish in
// StopKeyring.
constexpr auto kStartWait = std::chrono::seconds(10);

// Starts program with exactly `env`; `input` (when given) is written to its standard input, which is
// then closed. Its output goes to `log`. -1 when it did not start.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string* input, const fs::path& log) {
    int in[2] = {-1, -1};
    // O_CLOEXEC matters for the write end: if the child kept a copy, it would never see the end of
    // its input. The duplicate made on standard input loses the flag and survives the exec.
    if (input != nullptr && ::pipe2(in, O_CLOEXEC) != 0) {
        return -1;
    }
    // Made before the fork: the child of a process with threads may not allocate.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // execve takes pointers to non-const characters but does not change them. They lead into
        // argv's strings, which outlive the call.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> vars;
    for (const std::string& var : env) {
        vars.push_back(const_cast<char*>(var.c_str()));
    }
    vars.push_back(nullptr);
    // The parent-death signal set in the child follows the thread that forks, not the whole
    // process, so that thread must live as long as the daemon is needed. A failed exec does not
    // show here: the child exits with 127, which the callers notice through Exited.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that crashes takes its daemons with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (input != nullptr) {
            ::dup2(in[0], STDIN_FILENO);
        } else {
            ::close(STDIN_FILENO);
            ::open("/dev/null", O_RDONLY);
        }
        // Appending lets both output streams share the file and keeps the log of an earlier run
        // when the keyring is restarted.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    if (input != nullptr) {
        ::close(in[0]);
        if (pid > 0) {
            // The one input used is a short password that fits in the pipe's buffer, so the write
            // does not wait for the child to read.
            [[maybe_unused]] const ssize_t written = ::write(in[1], input->data(), input->size());
        }
        ::close(in[1]);
    }
    return pid;
}

// Clearing the caller's id makes a second Stop harmless. The wait has no time limit and relies on
// the daemon obeying SIGTERM.
void Stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
}

// A true answer also reaps the child, so the caller must drop the id: it may be reused, and
// waiting for it again would fail.
bool Exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Whether `name` has an owner on the bus at address.
bool HasOwner(const std::string& address, const char* name) {
    GError* error = nullptr;
    // Each call opens a connection of its own, which is closed again below, so nothing is carried
    // over between polls or between buses.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The normal answer while the daemon is not listening yet; the polling loops simply try again.
    if (bus == nullptr) {
        g_error_free(error);
        return false;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    // Stays FALSE when the call fails or takes longer than its 2000 ms, so an unresponsive bus
    // counts as having no owner.
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    } else {
        g_error_free(error);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

// Looks in fixed folders, not in PATH; the first executable match wins, and "" means none.
std::string Found(const char* program) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const fs::path path = fs::path(folder) / program;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

} // namespace

PrivateSecretService::PrivateSecretService(const fs::path& folder, bool keyring) : m_folder(folder) {
    const std::string daemon = Found("dbus-daemon");
    if (daemon.empty()) {
        m_why = "dbus-daemon is not installed";
        return;
    }
    fs::create_directories(m_folder / "run");
    // The folder serves as the keyring's XDG_RUNTIME_DIR, which is required to be accessible by
    // its owner alone.
    fs::permissions(m_folder / "run", fs::perms::owner_all);
    const fs::path socket = m_folder / "bus";
    {
        // The enclosing block closes the stream, so the configuration is completely written before
        // the daemon reads it.
        std::ofstream config(m_folder / "bus.conf");
        config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:path="
               << socket.string()
               << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n";
    }
    m_address = "unix:path=" + socket.string();
    // With --nofork the daemon stays our direct child, so m_bus is the process to watch and to
    // stop.
    m_bus = Spawn({daemon, "--nofork", "--nopidfile", "--config-file=" + (m_folder / "bus.conf").string()},
                  {"PATH=/usr/bin:/bin"}, nullptr, m_folder / "bus.log");
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    // The bus owns this name itself, so a yes means that it accepts connections and answers calls.
    while (!HasOwner(m_address, "org.freedesktop.DBus")) {
        if (m_bus <= 0 || Exited(m_bus) || std::chrono::steady_clock::now() > until) {
            m_bus = -1;
            m_why = "the private dbus-daemon did not start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Without the keyring that was asked for, the bus is of no use and is stopped as well; m_why
    // still holds StartKeyring's reason.
    if (keyring && !StartKeyring(true)) {
        Stop(m_bus);
    }
}

PrivateSecretService::~PrivateSecretService() {
    // The keyring is a client of the bus, so it goes first.
    Stop(m_keyring);
    Stop(m_bus);
}

bool PrivateSecretService::StartKeyring(bool unlocked) {
    const std::string program = Found("gnome-keyring-daemon");
    if (program.empty()) {
        m_why = "gnome-keyring-daemon is not installed";
        return false;
    }
    // As with the bus, --foreground keeps the daemon under the process id that Spawn returned.
    std::vector<std::string> args = {program, "--foreground", "--components=secrets"};
    const std::string password = kPassword;
    // --unlock makes the daemon read the password from standard input up to its end. Without it,
    // Spawn gets no input and connects /dev/null.
    if (unlocked) {
        args.push_back("--unlock");
    }
    // The home and XDG folders all lie in m_folder, which keeps the user's own keyrings out of the
    // tests and lets stored data survive a restart. The environment is exact, so nothing of the
    // session's reaches the daemon.
    m_keyring =
        Spawn(args,
              {"PATH=/usr/bin:/bin", "HOME=" + m_folder.string(),
               "XDG_DATA_HOME=" + (m_folder / "keyring-data").string(),
               "XDG_CONFIG_HOME=" + (m_folder / "keyring-config").string(),
               "XDG_RUNTIME_DIR=" + (m_folder / "run").string(), "DBUS_SESSION_BUS_ADDRESS=" + m_address},
              unlocked ? &password : nullptr, m_folder / "keyring.log");
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (!HasOwner(m_address, "org.freedesktop.secrets")) {
        if (m_keyring <= 0 || Exited(m_keyring)) {
            // Exited has already reaped the process, so only the id is cleared. On a timeout
            // below, the daemon still runs and has to be stopped.
            m_keyring = -1;
            m_why = "gnome-keyring-daemon did not start on the private bus";
            return false;
        }
        if (std::chrono::steady_clock::now() > until) {
            Stop(m_keyring);
            m_why = "gnome-keyring-daemon did not start on the private bus";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void PrivateSecretService::StopKeyring() {
    Stop(m_keyring);
    // Waits for the bus to drop the name; otherwise a StartKeyring that follows could take the old
    // owner for the new daemon and report success too early.
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (HasOwner(m_address, "org.freedesktop.secrets") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Only the keyring is replaced: the bus, its address and the folder stay, so clients can keep
// using the same address. With `unlocked` false the new daemon is given no password.
bool PrivateSecretService::RestartKeyring(bool unlocked) {
    StopKeyring();
    return StartKeyring(unlocked);
}

} // namespace ovrano
