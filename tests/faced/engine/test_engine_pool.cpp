// The default number of engines follows the CPUs the process may run on, not the machine's.
#include "faced/engine/EnginePool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

namespace ovrano::faced {
namespace {

TEST(EnginePool, UsableCpusFollowTheAffinityMask) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(UsableCpuCount(), static_cast<std::size_t>(CPU_COUNT(&allowed)));
    // Narrowed on a thread of its own, so that the other threads keep their masks.
    std::size_t one = 0;
    std::size_t two = 0;
    std::thread([&] {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
                if (sched_setaffinity(0, sizeof narrowed, &narrowed) == 0) {
                    (taken == 1 ? one : two) = UsableCpuCount();
                }
            }
        }
    }).join();
    EXPECT_EQ(one, 1U);
    if (CPU_COUNT(&allowed) >= 2) {
        EXPECT_EQ(two, 2U);
    }
}

} // namespace
} // namespace ovrano::faced
