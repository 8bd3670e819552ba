// Any text as config.ini: the INI reader, its updater, and the credentials read from and saved into it.
// A file read and written back unchanged stays byte for byte; a value set reads back; credentials
// saved into any file read back as they were saved.
#include "FuzzCheck.h"
#include "IniFile.h"
#include "Settings.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <stdlib.h>
#include <string>

namespace {

// Files in memory, so that a save costs no disk round trip.
class MemoryFileSystem : public FileSystem {
public:
    FileContents ReadFile(const std::string& path) override {
        const auto file = m_files.find(path);
        if (file == m_files.end()) {
            return {FsStatus::kNotFound, {}};
        }
        return {FsStatus::kOk, file->second};
    }
    FileFacts Stat(const std::string& path) override {
        return m_files.contains(path) ? FileFacts{FsStatus::kOk, 0644, true} : FileFacts{FsStatus::kNotFound};
    }
    NewTempFile CreateTempFile(const std::string& folder, const std::string& prefix, unsigned) override {
        std::string path = folder + "/" + prefix + std::to_string(++m_temps);
        m_files[path].clear();
        return {FsStatus::kOk, std::make_unique<File>(m_files[path]), path};
    }
    FsStatus OpenExisting(const std::string& path, std::unique_ptr<WritableFile>& file) override {
        const auto found = m_files.find(path);
        if (found == m_files.end()) {
            return FsStatus::kNotFound;
        }
        file = std::make_unique<File>(found->second);
        return FsStatus::kOk;
    }
    FsStatus Rename(const std::string& from, const std::string& to) override {
        const auto found = m_files.find(from);
        if (found == m_files.end()) {
            return FsStatus::kNotFound;
        }
        std::string bytes = std::move(found->second);
        m_files.erase(found);
        m_files[to] = std::move(bytes);
        return FsStatus::kOk;
    }
    FsStatus Remove(const std::string& path) override {
        return m_files.erase(path) ? FsStatus::kOk : FsStatus::kNotFound;
    }
    FsStatus SyncFolder(const std::string&) override { return FsStatus::kOk; }

    void Put(const std::string& path, std::string bytes) { m_files[path] = std::move(bytes); }
    std::size_t FileCount() const { return m_files.size(); }

private:
    class File : public WritableFile {
    public:
        explicit File(std::string& bytes) : m_bytes(bytes) {}
        FsStatus Reserve(std::size_t) override { return FsStatus::kOk; }
        FsStatus Write(std::string_view data) override {
            m_bytes.replace(m_position, std::min(data.size(), m_bytes.size() - m_position), data);
            m_position += data.size();
            return FsStatus::kOk;
        }
        FsStatus Truncate(std::size_t size) override {
            m_bytes.resize(size);
            return FsStatus::kOk;
        }
        FsStatus Sync() override { return FsStatus::kOk; }
        FsStatus Close() override { return FsStatus::kOk; }

    private:
        std::string& m_bytes;
        std::size_t m_position = 0;
    };

    std::map<std::string, std::string> m_files;
    int m_temps = 0;
};

std::string_view Trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Text that a user could type as credentials: printable ASCII without blanks at either end, within
// the 259 characters that are kept.
std::wstring TypedText(FuzzedDataProvider& input) {
    std::string text = input.ConsumeRandomLengthString(259);
    std::wstring typed;
    for (const char c : text) {
        if (c > 0x20 && c < 0x7F) {
            typed += static_cast<wchar_t>(c);
        }
    }
    return typed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    // The user key that protects app_key lives in a folder of this process's own.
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

    const std::string path = "/config/config.ini";
    MemoryFileSystem files;
    files.Put(path, text);
    static_cast<void>(ReadCredentials(path, files));
    FUZZ_CHECK(WriteCredentials(path, credentials, files));
    FUZZ_CHECK(files.FileCount() == 1);
    const Credentials back = ReadCredentials(path, files);
    FUZZ_CHECK(back.appId == credentials.appId);
    FUZZ_CHECK(back.appKey == credentials.appKey);
    return 0;
}
