// The signal self-pipe: what a routed signal and a wake leave for the reader, a reader that waits for
// either, and a handler that neither blocks on a full pipe nor disturbs errno. The pipe is one per
// process: the first test needs a process where nothing routed signals yet, and each leaves it empty.
#include "platform/SignalPipe.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace ovrano {
namespace {

TEST(SignalPipe, BeforeRoutingThereIsNoPipeAndNothingWaits) {
    EXPECT_EQ(SignalPipeReadFd(), -1);
    WakeSignalPipe();
    EXPECT_EQ(WaitForSignalPipe(), 0);
    EXPECT_EQ(DrainSignalPipe(), 0);
}

bool PipeReadable() {
    pollfd watch{SignalPipeReadFd(), POLLIN, 0};
    return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLIN) != 0;
}

TEST(SignalPipe, ASignalWakesTheReaderAndDrainingEmptiesIt) {
    ASSERT_TRUE(RouteSignalsToPipe({SIGUSR1, SIGUSR2}));
    ASSERT_GE(SignalPipeReadFd(), 0);
    DrainSignalPipe();
    EXPECT_FALSE(PipeReadable());
    // raise() runs the handler before it returns.
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_TRUE(PipeReadable());
    EXPECT_EQ(WaitForSignalPipe(), SIGUSR1);
    EXPECT_FALSE(PipeReadable());
    WakeSignalPipe();
    WakeSignalPipe();
    EXPECT_TRUE(PipeReadable());
    EXPECT_EQ(DrainSignalPipe(), 0) << "a wake is no signal";
    EXPECT_FALSE(PipeReadable());
    // The first signal is the one reported, also after a wake.
    WakeSignalPipe();
    ASSERT_EQ(std::raise(SIGUSR2), 0);
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(WaitForSignalPipe(), SIGUSR2);
}

TEST(SignalPipe, RoutingAgainKeepsThePipe) {
    ASSERT_TRUE(RouteSignalsToPipe({SIGUSR1}));
    const int fd = SignalPipeReadFd();
    ASSERT_TRUE(RouteSignalsToPipe({SIGUSR2}));
    EXPECT_EQ(SignalPipeReadFd(), fd);
}

TEST(SignalPipe, WaitEndsWhenASignalArrivesFromElsewhere) {
    ASSERT_TRUE(RouteSignalsToPipe({SIGUSR1}));
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(::getpid(), SIGUSR1);
    });
    EXPECT_EQ(WaitForSignalPipe(), SIGUSR1);
    sender.join();
    EXPECT_EQ(DrainSignalPipe(), 0);
}

// A handler that blocked on a full pipe would hang the process; one that changed errno would break
// the code it interrupted.
TEST(SignalPipe, TheHandlerNeitherBlocksOnAFullPipeNorChangesErrno) {
    ASSERT_TRUE(RouteSignalsToPipe({SIGUSR1}));
    for (int i = 0; i < 200000; ++i) { // more than a pipe holds
        WakeSignalPipe();
    }
    errno = EDOM;
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(errno, EDOM);
    DrainSignalPipe();
    EXPECT_EQ(DrainSignalPipe(), 0) << "the pipe was not emptied";
}

} // namespace
} // namespace ovrano
