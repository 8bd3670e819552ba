// Any text as the face service's credentials file.
#include "FuzzSupport.h"
#include "faced/service/Credentials.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano::faced;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto credentials = ParseCredentials(text);
    if (credentials) {
        FUZZ_CHECK(!credentials->appId.empty() && !credentials->appKey.empty());
        // The pair read is the pair served.
        const CredentialCheck check(*credentials);
        FUZZ_CHECK(check.Accepts(credentials->appId, credentials->appKey));
    }
    return 0;
}
