// Any text as the stored app_key: the reader of the protected form. Also keys of any characters, which
// must come back from their protected form as they went in.
#include "FuzzSupport.h"
#include "core/KeyProtection.h"

#include <clocale>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace ovrano {
namespace {

// A Unicode scalar value other than NUL.
bool IsKeyCharacter(char32_t c) {
    return c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
    FileSystem& files = DefaultFileSystem();
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        const std::string stored = input.ConsumeRemainingBytesAsString();
        if (UnprotectKey(files, stored)) {
            FUZZ_CHECK(IsProtectedKey(stored));
        }
        return;
    }
    std::wstring key;
    while (input.remaining_bytes() >= sizeof(char32_t)) {
        const char32_t c = input.ConsumeIntegral<char32_t>();
        if (IsKeyCharacter(c)) {
            key += static_cast<wchar_t>(c);
        }
    }
    const auto stored = ProtectKey(files, key);
    FUZZ_CHECK(stored.has_value());
    FUZZ_CHECK(stored->find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(UnprotectKey(files, *stored) == key);
}

} // namespace
} // namespace ovrano

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("XDG_DATA_HOME", ovrano::fuzz::ScratchFolder().c_str(), 1);
    // No session bus: the user key stays in that folder, out of the keyring of whoever runs this.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovrano::FuzzOne(data, size);
    return 0;
}
