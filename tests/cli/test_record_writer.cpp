// The records of the batch forms: CSV quoting, the fields JSON leaves out, and output that fails.
#include "cli/RecordWriter.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace ovrano {
namespace {

// The records written into memory.
class Written {
public:
    // The sink is built from m_stream, so m_stream has to stay declared ahead of it.
    Written() : m_stream(open_memstream(&m_buffer, &m_size)), m_sink(m_stream) {}
    ~Written() {
        // Closing the sink closes the stream, which must be done with the buffer before it is
        // freed.
        m_sink.Close();
        std::free(m_buffer);
    }
    OutputSink& Sink() { return m_sink; }
    // No flush is needed here, because the sink passes on each text as it is written.
    std::string Text() const { return std::string(m_buffer, m_size); }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;
    OutputSink m_sink;
};

// After the name come a text, a number and a truth value, with at most one of them set. The last
// field has none.
const std::vector<Field> kFields = {{"name", "a, \"b\"", {}, {}},
                                    {"blank", " padded", {}, {}},
                                    {"number", {}, 72.5, {}},
                                    {"truth", {}, {}, true},
                                    {"none", {}, {}, {}}};

TEST(RecordWriter, CsvQuotesWhatWouldSplitOrLoseTheField) {
    Written written;
    // The columns are named in another order than kFields, which shows that the header's order
    // decides.
    RecordWriter writer(written.Sink(), false, {"number", "name", "blank", "none", "truth"});
    ASSERT_TRUE(writer.Header());
    ASSERT_TRUE(writer.Record(kFields));
    // The text a, "b" is quoted for its comma and its inner quotes are doubled. The field without
    // a value leaves nothing between its commas.
    EXPECT_EQ(written.Text(), "number,name,blank,none,truth\n72.5,\"a, \"\"b\"\"\",\" padded\",,true\n");
}

TEST(RecordWriter, JsonHasNoHeaderAndLeavesOutFieldsWithoutValue) {
    Written written;
    // The column list names one field, yet the JSON record carries all four that have a value, in
    // the order of kFields.
    RecordWriter writer(written.Sink(), true, {"name"});
    ASSERT_TRUE(writer.Header());
    ASSERT_TRUE(writer.Record(kFields));
    EXPECT_EQ(written.Text(),
              "{\"name\":\"a, \\\"b\\\"\",\"blank\":\" padded\",\"number\":72.5,\"truth\":true}\n");
}

TEST(RecordWriter, AFullDiskFailsTheRecordAndEveryOneAfter) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    OutputSink sink(full);
    RecordWriter writer(sink, false, {"name"});
    EXPECT_FALSE(writer.Header());
    // The header already met the full disk, and the sink's remembered failure refuses the record.
    EXPECT_FALSE(writer.Record(kFields));
    EXPECT_TRUE(sink.Failed());
    EXPECT_EQ(sink.Close(), "write error: No space left on device");
}

} // namespace
} // namespace ovrano
