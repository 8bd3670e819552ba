// The signal self-pipe: what a routed signal and a wake leave for the reader, a reader that waits for
// either, and a handler that neither blocks on a full pipe nor disturbs errno. The pipe is one per
// process: the first test needs a process where nothing routed signals yet, and each leaves it empty.
#include "platform/SignalPipe.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace ovrano {
namespace {

TEST(SignalPipe, BeforeRoutingThereIsNoPipeAndNothingWaits) {
    EXPECT_EQ(SignalPipeReadFd(), -1);
    WakeSignalPipe();
    EXPECT_EQ(WaitForSignalPipe(), 0);
    EXPECT_EQ(DrainSignalPipe(), 0);
}

TEST(SignalPipe, ARoutedSignalComesThroughByItsNumber) {
    ASSERT_TRUE(RouteSignalsToPipe({SIGUSR1, SIGUSR2}));
    EXPECT_GE(SignalPipeReadFd(), 0);

    struct Case {
        const char* what;
        bool wakeFirst;
        int signal; // 0: none
        int taken;
    };
    const Case cases[] = {
        {"a signal", false, SIGUSR1, SIGUSR1},
        {"a wake, then a signal", true, SIGUSR2, SIGUSR2},
        {"only a wake", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.wakeFirst) {
            WakeSignalPipe();
        }
        if (c.signal != 0) {
            ASSERT_EQ(std::raise(c.signal), 0);
        }
        EXPECT_EQ(WaitForSignalPipe(), c.taken);
        EXPECT_EQ(DrainSignalPipe(), 0) << "bytes were left in the pipe";
    }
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
