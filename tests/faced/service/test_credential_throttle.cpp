/*
 * Drives a CredentialThrottle with times passed in by hand: each test records failures at chosen
 * instants and asks how long an address must still wait, so nothing sleeps and the pauses compare
 * exactly. A parameterized suite follows the growth of the pause under two policies. Single tests
 * then cover the cap, the passing of time, a pass, forgetting, the bound on remembered addresses
 * and the grouping of IPv6 addresses. Policy() builds the rules; a field it does not take is set
 * on its result before the throttle is constructed from it.
 */
#include "faced/service/CredentialThrottle.h"

#include <cctype>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

// The clock's epoch. Failed and Pause are told the time, so a fixed instant serves as well as the
// real one.
const CredentialThrottle::Clock::time_point kStart{};

// One failure after another at the same instant: the pause each leaves behind.
struct PauseCase {
    // Shown on failure and turned into the test's name, so two cases must still differ once their
    // punctuation has become underscores.
    const char* what;
    ThrottlePolicy policy;
    // In whole seconds. The length of the list also sets how many failures are recorded.
    std::vector<long> pausesAfterEachFailure;
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.what;
}

// Leaves the other fields, such as forgetAfter and addresses, at their defaults.
ThrottlePolicy Policy(unsigned before, std::chrono::seconds first, std::chrono::seconds longest) {
    ThrottlePolicy policy;
    policy.failuresBeforePause = before;
    policy.firstPause = first;
    policy.longestPause = longest;
    return policy;
}

class ThrottlePauses : public testing::TestWithParam<PauseCase> {};

TEST_P(ThrottlePauses, GrowWithFailuresInARow) {
    CredentialThrottle throttle(GetParam().policy);
    std::vector<long> pauses;
    for (std::size_t i = 0; i < GetParam().pausesAfterEachFailure.size(); ++i) {
        throttle.Failed("192.0.2.1", kStart);
        pauses.push_back(static_cast<long>(throttle.Pause("192.0.2.1", kStart).count()));
    }
    EXPECT_EQ(pauses, GetParam().pausesAfterEachFailure);
}

// With a first pause of 3 s and a cap of 10 s, the second failure doubles to 6 and the third,
// which would give 12, is cut to 10. By default the fifth failure is the first to pause, and 64 is
// cut to 60.
INSTANTIATE_TEST_SUITE_P(CredentialThrottle, ThrottlePauses,
                         testing::Values(PauseCase{"default: four free, then doubling to a minute",
                                                   ThrottlePolicy{},
                                                   {0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60}},
                                         PauseCase{
                                             "the first failure pauses", Policy(1, 3s, 10s), {3, 6, 10, 10}}),
                         [](const testing::TestParamInfo<PauseCase>& info) {
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 // GoogleTest takes letters, digits and underscores in a name. The
                                 // cast matters because isalnum is undefined for a negative char.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(CredentialThrottle, PauseStaysAtItsCapFarBeyondTheDoublingsThatFitANumber) {
    CredentialThrottle throttle(Policy(1, 1s, 3600s));
    // Plain doubling from 1 s would reach 2 to the power of 199 here, far over a 64-bit count.
    for (int i = 0; i < 200; ++i) {
        throttle.Failed("a", kStart);
    }
    EXPECT_EQ(throttle.Pause("a", kStart), 3600s);
}

TEST(CredentialThrottle, PauseEndsWithTimeAndIsRoundedUp) {
    CredentialThrottle throttle(Policy(1, 2s, 60s));
    throttle.Failed("a", kStart);
    EXPECT_EQ(throttle.Pause("a", kStart + 500ms), 2s) << "1.5 s left: a client must not retry too early";
    // One millisecond is left, and it still counts as a whole second.
    EXPECT_EQ(throttle.Pause("a", kStart + 1999ms), 1s);
    EXPECT_EQ(throttle.Pause("a", kStart + 2s), 0s);
}

TEST(CredentialThrottle, AddressesAreApartAndAPassForgets) {
    CredentialThrottle throttle(Policy(2, 1s, 60s));
    throttle.Failed("a", kStart);
    throttle.Failed("b", kStart);
    throttle.Failed("a", kStart);
    EXPECT_EQ(throttle.Pause("a", kStart), 1s);
    EXPECT_EQ(throttle.Pause("b", kStart), 0s) << "one failure of b";
    throttle.Passed("a");
    EXPECT_EQ(throttle.Pause("a", kStart), 0s);
    // Had the pass kept the count, this would be the third failure and would pause.
    throttle.Failed("a", kStart);
    EXPECT_EQ(throttle.Pause("a", kStart), 0s) << "the count began afresh";
}

TEST(CredentialThrottle, QuietTimeForgetsTheCount) {
    ThrottlePolicy policy = Policy(2, 1s, 60s);
    policy.forgetAfter = 100s;
    CredentialThrottle throttle(policy);
    throttle.Failed("a", kStart);
    throttle.Failed("a", kStart + 99s);
    EXPECT_EQ(throttle.Pause("a", kStart + 99s), 1s) << "within the quiet time, failures add up";
    // 201 s after the last failure, over the 100 s of quiet, so this failure counts as the first
    // again.
    throttle.Failed("a", kStart + 300s);
    EXPECT_EQ(throttle.Pause("a", kStart + 300s), 0s);
}

TEST(CredentialThrottle, RemembersABoundedNumberOfAddressesDroppingTheOldest) {
    ThrottlePolicy policy = Policy(1, 10s, 60s);
    policy.addresses = 3;
    CredentialThrottle throttle(policy);
    throttle.Failed("old", kStart);
    throttle.Failed("a", kStart + 1s);
    throttle.Failed("b", kStart + 2s);
    throttle.Failed("old", kStart + 3s); // now the latest
    // A fourth address for three places. The one dropped is a, whose last failure at 1 s is now
    // the oldest; had it been kept, 7 s of its pause would remain.
    throttle.Failed("c", kStart + 4s);
    EXPECT_EQ(throttle.Pause("a", kStart + 4s), 0s) << "a went first";
    EXPECT_GT(throttle.Pause("old", kStart + 4s), 0s);
    EXPECT_GT(throttle.Pause("b", kStart + 4s), 0s);
    EXPECT_GT(throttle.Pause("c", kStart + 4s), 0s);
}

// After many other addresses failed once each, a paused address is still paused.
TEST(CredentialThrottle, AFloodOfNewAddressesDoesNotFreeAPausedOne) {
    ThrottlePolicy policy = Policy(5, 60s, 60s);
    policy.addresses = 100;
    CredentialThrottle throttle(policy);
    for (int i = 0; i < 5; ++i) {
        throttle.Failed("192.0.2.1", kStart);
    }
    for (int i = 0; i < 1000; ++i) {
        // A thousand different addresses, ten times the room, all with a later failure than the
        // paused one. Dropping purely by age would lose the pause.
        throttle.Failed("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), kStart + 1s);
    }
    EXPECT_EQ(throttle.Pause("192.0.2.1", kStart + 2s), 58s);
    EXPECT_EQ(throttle.Pause("10.0.0.0", kStart + 2s), 0s);
}

TEST(CredentialThrottle, Ipv6AddressesCountByTheirSlash64) {
    CredentialThrottle throttle(Policy(5, 10s, 60s));
    for (int i = 1; i <= 5; ++i) {
        // Five addresses fail once each, but they share their first 64 bits and so reach the
        // threshold of five together.
        throttle.Failed("2001:db8:1:2::" + std::to_string(i), kStart);
    }
    EXPECT_EQ(throttle.Pause("2001:db8:1:2:ffff::9", kStart), 10s);
    EXPECT_EQ(throttle.Pause("2001:db8:1:3::1", kStart), 0s);
}

} // namespace

} // namespace ovrano::faced
