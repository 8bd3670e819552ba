// Any text as config.ini: the INI reader, its updater, and the credentials read from and saved into it.
// A file read and written back unchanged stays byte for byte; a value set reads back; credentials
// saved into any file read back as they were saved.
#include "FuzzSupport.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "platform/FileSystem.h"

#include <clocale>
#include <cstdint>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace ovrano {
namespace {

std::string_view Trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Text that a user could type as credentials: printable ASCII without blanks at either end, within
// the 259 characters that are kept.
std::wstring TypedText(FuzzedDataProvider& input) {
    const std::string text = input.ConsumeRandomLengthString(259);
    std::wstring typed;
    for (const char c : text) {
        if (c > 0x20 && c < 0x7F) {
            typed += static_cast<wchar_t>(c);
        }
    }
    return typed;
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(16);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(32);
    Credentials credentials;
    credentials.appId = TypedText(input);
    credentials.appKey = TypedText(input);
    const std::string text = input.ConsumeRemainingBytesAsString();

    IniFile ini(text);
    FUZZ_CHECK(ini.Text() == text);
    static_cast<void>(ini.GetValue(section, key));
    if (ini.SetValue(section, key, value)) {
        FUZZ_CHECK(IniFile(ini.Text()).GetValue(section, key) == std::string(Trim(value)));
    }

    static const std::string path = fuzz::ScratchFolder() + "/config.ini";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        FUZZ_CHECK(file.good());
    }
    FileSystem& files = DefaultFileSystem();
    static_cast<void>(ReadCredentials(path, files));
    FUZZ_CHECK(WriteCredentials(path, credentials, files));
    const Credentials back = ReadCredentials(path, files);
    FUZZ_CHECK(back.appId == credentials.appId);
    FUZZ_CHECK(back.appKey == credentials.appKey);
}

} // namespace
} // namespace ovrano

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // The user key that protects app_key lives in a folder of this process's own.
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
