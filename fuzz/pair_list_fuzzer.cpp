// Any text as a pair list of ovrano-compare --pairs: every line comes back once, in order, as a pair of
// two non-empty paths or with the reason it is not one; and two paths written as a quoted CSV line read
// back as they were.
#include "FuzzSupport.h"
#include "cli/BatchInput.h"

#include <cstdint>
#include <cstdio>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <string>

namespace ovrano {
namespace {

std::string Quoted(const std::string& field) {
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The list read from a stream of exactly these bytes; it fails only for a line over the bound.
std::vector<PairLine> Read(std::string text) {
    if (text.empty()) {
        return {};
    }
    const std::unique_ptr<std::FILE, FileCloser> in(fmemopen(text.data(), text.size(), "r"));
    FUZZ_CHECK(in != nullptr);
    Expected<std::vector<PairLine>> list = ReadPairList(in.get());
    FUZZ_CHECK(list || text.size() > kMaxPairLineBytes);
    return list ? std::move(*list) : std::vector<PairLine>();
}

bool Storable(const std::string& path) {
    return !path.empty() && path.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

} // namespace
} // namespace ovrano

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano;
    FuzzedDataProvider input(data, size);
    const std::string path1 = input.ConsumeRandomLengthString(300);
    const std::string path2 = input.ConsumeRandomLengthString(300);
    const std::string text = input.ConsumeRemainingBytesAsString();

    std::size_t previous = 0;
    for (const PairLine& pair : Read(text)) {
        FUZZ_CHECK(pair.line > previous);
        previous = pair.line;
        FUZZ_CHECK(pair.error.empty() == (!pair.path1.empty() && !pair.path2.empty()));
    }

    if (Storable(path1) && Storable(path2) && path1.find('\t') == std::string::npos &&
        path2.find('\t') == std::string::npos) {
        const std::vector<PairLine> pairs = Read(Quoted(path1) + "," + Quoted(path2) + "\n");
        FUZZ_CHECK(pairs.size() == 1);
        FUZZ_CHECK(pairs[0].error.empty());
        FUZZ_CHECK(pairs[0].path1 == path1 && pairs[0].path2 == path2);
    }
    return 0;
}
