// Any first bytes of a connection to the face service, as the server's gate judges them before the HTTP
// library parses them, seen whole and while still arriving.
#include "FuzzSupport.h"
#include "faced/http/RequestHead.h"

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano::faced;
    using Kind = RequestHeadVerdict::Kind;
    FuzzedDataProvider input(data, size);
    // Small limits, so that short inputs reach them.
    RequestHeadLimits limits;
    limits.maxHeadBytes = input.ConsumeIntegralInRange<std::size_t>(16, 512);
    limits.maxTargetBytes = input.ConsumeIntegralInRange<std::size_t>(1, limits.maxHeadBytes);
    limits.maxHeaderLines = input.ConsumeIntegralInRange<std::size_t>(0, 16);
    limits.maxBodyBytes = input.ConsumeIntegralInRange<std::size_t>(0, 1u << 20);
    const std::size_t cut = input.ConsumeIntegral<std::size_t>();
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    const RequestHeadVerdict whole = CheckRequestHead(bytes, limits);
    if (whole.kind == Kind::Refused) {
        FUZZ_CHECK(!whole.message.empty());
        FUZZ_CHECK(whole.status == 400 || whole.status == 413 || whole.status == 414 || whole.status == 431 ||
                   whole.status == 505);
    } else {
        FUZZ_CHECK(whole.status == 0 && whole.message.empty());
    }
    // The gate looks again as more bytes come: what it has judged on a part stands once the rest is in.
    const RequestHeadVerdict part =
        CheckRequestHead(std::string_view(bytes).substr(0, cut % (bytes.size() + 1)), limits);
    if (part.kind != Kind::Incomplete) {
        FUZZ_CHECK(part.kind == whole.kind);
    }
    return 0;
}
