// The check of a request head on its raw bytes: what it refuses, with which status, and that a head
// still arriving is never judged on its part.
#include "faced/http/RequestHead.h"

#include <gtest/gtest.h>
#include <string>

namespace ovrano::faced {

namespace {

using Kind = RequestHeadVerdict::Kind;

// One row of the table below: the raw bytes of a request head and the verdict they must get.
// Nothing is sent over a connection; the bytes go straight to CheckRequestHead, so a head cut off
// at any byte can be tried.
struct HeadCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // A std::string and not a C string, so that a case can carry a zero byte inside a header
    // value.
    std::string bytes;
    Kind kind;
    // The HTTP status of a refusal; 0 where the head is sound or still incomplete, as there is
    // nothing to answer yet.
    int status;
};

class Heads : public testing::TestWithParam<HeadCase> {};

// Runs once for each row. The limits are small so that short inputs reach them, and are set apart
// so that a row can break one without touching the others.
TEST_P(Heads, AreJudgedAsTheLibraryWouldTakeThem) {
    RequestHeadLimits limits;
    // Counts the whole head: the 19 bytes of kGet, "A: " and 200 letters make 222, which is
    // refused with 431 even before the line ends.
    limits.maxHeadBytes = 200;
    // "/" and 50 letters are 51 bytes, one too many. The unfinished line with 150 letters has 155
    // bytes, still under the head limit, so its 414 can only come from the target.
    limits.maxTargetBytes = 50;
    // Four lines such as "A: 1" make a head of just 45 bytes, so that row is refused for the count
    // of lines and not for its size.
    limits.maxHeaderLines = 3;
    // Compared with the declared Content-Length, not with bytes received: 0001000 passes as 1000
    // though no body follows, and 1001 gives 413.
    limits.maxBodyBytes = 1000;
    const RequestHeadVerdict verdict = CheckRequestHead(GetParam().bytes, limits);
    EXPECT_EQ(verdict.kind, GetParam().kind) << verdict.message;
    EXPECT_EQ(verdict.status, GetParam().status) << verdict.message;
    // Holds in both directions: a refusal must carry a message, and a sound or incomplete head
    // must not.
    EXPECT_EQ(verdict.message.empty(), GetParam().kind != Kind::Refused);
}

// A sound request line with its line end, put before the header lines under test so that a refusal
// can only come from them.
const std::string kGet = "GET /a?b HTTP/1.1\r\n";

// Malformed input expects 400, a version outside 1.x 505, and an exceeded limit 413, 414 or 431.
// Several faults appear both in a whole and in an unfinished head, since the verdict must not wait
// for the end once the fault is certain. An overlong method stays 400 even when the line is long:
// 150 letters and " /" must not be blamed on the target.
INSTANTIATE_TEST_SUITE_P(
    RequestHead, Heads,
    testing::Values(
        HeadCase{"Whole", kGet + "Host: x\r\n\r\nbody", Kind::Sound, 0},
        HeadCase{"NoHeaders", "GET / HTTP/1.0\r\n\r\n", Kind::Sound, 0},
        HeadCase{"LeadingEmptyLinesAndBareLineFeeds", "\r\n\nGET / HTTP/1.1\nHost: x\n\n", Kind::Sound, 0},
        HeadCase{"FoldedLine", kGet + "A: b\r\n c\r\n\r\n", Kind::Sound, 0},
        HeadCase{"MinorVersionsOfOne", "GET / HTTP/1.9\r\n\r\n", Kind::Sound, 0},
        HeadCase{"LengthAtTheLimit", kGet + "Content-Length: 0001000\r\n\r\n", Kind::Sound, 0},
        HeadCase{"Nothing", "", Kind::Incomplete, 0},
        HeadCase{"PartOfTheRequestLine", "GET /a HT", Kind::Incomplete, 0},
        HeadCase{"PartOfAHeaderLine", kGet + "Content-Len", Kind::Incomplete, 0},
        HeadCase{"NoEmptyLineYet", kGet + "Host: x\r\n", Kind::Incomplete, 0},
        HeadCase{"NotHttp", "HELLO\r\n\r\n", Kind::Refused, 400},
        HeadCase{"NoVersion", "GET /\r\n\r\n", Kind::Refused, 400},
        HeadCase{"LowerCaseVersion", "GET / http/1.1\r\n\r\n", Kind::Refused, 400},
        HeadCase{"TwoSpaces", "GET  / HTTP/1.1\r\n\r\n", Kind::Refused, 400},
        HeadCase{"ControlByteInTheTarget", std::string("GET /a\rb HTTP/1.1\r\n\r\n"), Kind::Refused, 400},
        HeadCase{"ControlByteInTheMethod", std::string("G\x01T / HTTP/1.1\r\n\r\n"), Kind::Refused, 400},
        HeadCase{"VersionTwo", "GET / HTTP/2.0\r\n\r\n", Kind::Refused, 505},
        HeadCase{"VersionZeroNine", "GET / HTTP/0.9\r\n\r\n", Kind::Refused, 505},
        HeadCase{"NoColon", kGet + "Host x\r\n\r\n", Kind::Refused, 400},
        HeadCase{"SpaceBeforeColon", kGet + "Content-Length : 5\r\n\r\n", Kind::Refused, 400},
        HeadCase{"EmptyName", kGet + ": x\r\n\r\n", Kind::Refused, 400},
        HeadCase{"FoldedFirstLine", kGet + " Host: x\r\n\r\n", Kind::Refused, 400},
        HeadCase{"LengthNotANumber", kGet + "Content-Length: 5x\r\n\r\n", Kind::Refused, 400},
        HeadCase{"NegativeLength", kGet + "Content-Length: -1\r\n\r\n", Kind::Refused, 400},
        HeadCase{"EmptyLength", kGet + "Content-Length: \r\n\r\n", Kind::Refused, 400},
        HeadCase{"LengthOverTheLimit", kGet + "Content-Length: 1001\r\n\r\n", Kind::Refused, 413},
        HeadCase{"LengthBeyondAnyNumber", kGet + "Content-Length: 99999999999999999999999\r\n\r\n",
                 Kind::Refused, 413},
        // Refused as soon as it is known, however much of the head is still to come.
        HeadCase{"BadLineBeforeTheEnd", kGet + "Host x\r\nMore", Kind::Refused, 400},
        HeadCase{"BareCrInAValue", kGet + "A: b\rX-Forwarded-For: 1.2.3.4\r\n\r\n", Kind::Refused, 400},
        HeadCase{"NulInAValue", kGet + std::string("A: b\0c\r\n\r\n", 11), Kind::Refused, 400},
        HeadCase{"CrInAFoldedLine", kGet + "A: b\r\n c\rd\r\n\r\n", Kind::Refused, 400},
        HeadCase{"TargetOverTheLimit", "GET /" + std::string(50, 'a') + " HTTP/1.1\r\n\r\n", Kind::Refused,
                 414},
        HeadCase{"RequestLineThatCannotEndInTime", "GET /" + std::string(150, 'a'), Kind::Refused, 414},
        HeadCase{"LongMethod", std::string(33, 'G') + " / HTTP/1.1\r\n\r\n", Kind::Refused, 400},
        HeadCase{"LongMethodUnfinished", std::string(33, 'G'), Kind::Refused, 400},
        HeadCase{"LongMethodWithAShortTargetUnfinished", std::string(150, 'G') + " /", Kind::Refused, 400},
        HeadCase{"HeadOverTheLimit", kGet + "A: " + std::string(200, 'a') + "\r\n\r\n", Kind::Refused, 431},
        HeadCase{"UnfinishedHeadOverTheLimit", kGet + "A: " + std::string(200, 'a'), Kind::Refused, 431},
        HeadCase{"TooManyLines", kGet + "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", Kind::Refused, 431}),
    [](const testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace ovrano::faced
