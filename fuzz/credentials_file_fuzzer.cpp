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
        FUZZ_CHECK(!credentials->empty());
        // Every pair read is served, for its own application.
        const CredentialCheck check(*credentials);
        for (const RequiredCredentials& pair : *credentials) {
            FUZZ_CHECK(!pair.appId.empty() && !pair.appKey.empty());
            FUZZ_CHECK(check.Application(pair.appId, pair.appKey) == pair.appId);
        }
    }
    return 0;
}
