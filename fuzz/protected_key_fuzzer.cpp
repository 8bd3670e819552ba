// Any text as the stored app_key: the reader of the protected form. Also keys of any characters, which
// must come back from their protected form as they went in.
#include "FuzzCheck.h"
#include "KeyProtection.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <string>

namespace {

// A Unicode scalar value other than NUL.
bool IsKeyCharacter(char32_t c) {
    return c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    static std::string folder = [] {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/ovrano-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::atexit([] { std::system(("rm -rf '" + folder + "'").c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        const std::string stored = input.ConsumeRemainingBytesAsString();
        if (const auto key = UnprotectKey(stored)) {
            FUZZ_CHECK(IsProtectedKey(stored));
        }
        return 0;
    }
    std::wstring key;
    while (input.remaining_bytes() >= sizeof(char32_t)) {
        const char32_t c = input.ConsumeIntegral<char32_t>();
        if (IsKeyCharacter(c)) {
            key += static_cast<wchar_t>(c);
        }
    }
    const auto stored = ProtectKey(key);
    FUZZ_CHECK(stored.has_value());
    FUZZ_CHECK(stored->find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(UnprotectKey(*stored) == key);
    return 0;
}
