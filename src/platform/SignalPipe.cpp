#include "platform/SignalPipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace ovrano {

namespace {

// Both ends stay open for the life of the process: a handler may run at any time.
std::atomic<int> g_readFd{-1};
std::atomic<int> g_writeFd{-1};

// The byte is the signal's number (they all fit), 0 for a wake from ordinary code.
void WriteByte(int signal) {
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        // A full pipe already wakes the reader; the byte is not needed then.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

void OnSignal(int signal) {
    const int savedErrno = errno;
    WriteByte(signal);
    errno = savedErrno;
}

} // namespace

bool RouteSignalsToPipe(std::initializer_list<int> signalNumbers) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (g_readFd.load() < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        g_readFd = ends[0];
        g_writeFd = ends[1];
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signalNumbers) {
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}

int SignalPipeReadFd() {
    return g_readFd.load();
}

void WakeSignalPipe() {
    WriteByte(0);
}

int WaitForSignalPipe() {
    const int fd = g_readFd.load();
    if (fd < 0) {
        return 0;
    }
    pollfd watch{fd, POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
    }
    return DrainSignalPipe();
}

int DrainSignalPipe() {
    const int fd = g_readFd.load();
    int first = 0;
    char bytes[64];
    while (fd >= 0) {
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < got && first == 0; ++i) {
            first = static_cast<unsigned char>(bytes[i]);
        }
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        break;
    }
    return first;
}

} // namespace ovrano
