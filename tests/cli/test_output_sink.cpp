// Standard output as ovrano-compare writes it: each text reaches the reader when written, and output
// that is lost (a full disk, a closed pipe) is remembered and said when the sink closes.
#include "cli/OutputSink.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace ovrano {
namespace {

// Both ends of a pipe, the write end as a stream.
class Pipe {
public:
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            m_readFd = ends[0];
            m_writer = ::fdopen(ends[1], "w");
        }
    }
    ~Pipe() { CloseReadEnd(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // The sink that takes it closes it.
    std::FILE* Writer() const { return m_writer; }
    std::string ReadSome() const {
        char bytes[256];
        const ssize_t got = ::read(m_readFd, bytes, sizeof bytes);
        return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : std::string();
    }
    void CloseReadEnd() {
        if (m_readFd >= 0) {
            ::close(m_readFd);
            m_readFd = -1;
        }
    }

private:
    int m_readFd = -1;
    std::FILE* m_writer = nullptr;
};

TEST(OutputSink, EachTextReachesTheReaderAtOnce) {
    Pipe pipe;
    ASSERT_NE(pipe.Writer(), nullptr);
    OutputSink sink(pipe.Writer());
    ASSERT_TRUE(sink.Write("first record\n"));
    EXPECT_EQ(pipe.ReadSome(), "first record\n");
    ASSERT_TRUE(sink.Write("second\n"));
    EXPECT_EQ(pipe.ReadSome(), "second\n");
    EXPECT_FALSE(sink.Failed());
    EXPECT_EQ(sink.Close(), "");
}

// A closed pipe is a write error, not the end of the program; after the first failure nothing more is
// written and the first reason is the one said.
TEST(OutputSink, AClosedPipeIsAFailureThatStays) {
    IgnoreBrokenPipe();
    Pipe pipe;
    ASSERT_NE(pipe.Writer(), nullptr);
    OutputSink sink(pipe.Writer());
    pipe.CloseReadEnd();
    EXPECT_FALSE(sink.Write("lost\n"));
    EXPECT_TRUE(sink.Failed());
    EXPECT_FALSE(sink.Write("and this\n"));
    EXPECT_EQ(sink.Close(), "write error: Broken pipe");
}

TEST(OutputSink, AFullDiskIsSaidWhenTheSinkCloses) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    OutputSink sink(full);
    EXPECT_FALSE(sink.Write("record\n"));
    EXPECT_EQ(sink.Close(), "write error: No space left on device");
}

} // namespace
} // namespace ovrano
