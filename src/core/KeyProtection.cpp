#include "core/KeyProtection.h"

#include "net/TextConv.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ovrano {

namespace {

constexpr const char* kFolderName = "OvranoDemo";
constexpr const char* kKeyFileName = "user.key";

// Wipes its bytes when it goes.
template <std::size_t N> struct SecretBytes {
    std::array<unsigned char, N> bytes{};
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};
using UserKey = SecretBytes<crypto_secretbox_KEYBYTES>;

void Wipe(std::string& text) {
    sodium_memzero(text.data(), text.size());
}

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string GetHomeFolder() {
    if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

std::string GetDataFolder() {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); IsAbsolute(data)) {
        return data;
    }
    const std::string home = GetHomeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string GetKeyFolder() {
    const std::string data = GetDataFolder();
    return data.empty() ? std::string() : data + "/" + kFolderName;
}

// Creates folder and its missing parents with mode 0700.
bool MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat facts {};
    return ::stat(folder.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

enum class KeyFileState { kOk, kMissing, kUnusable };

KeyFileState ReadUserKey(const std::string& path, UserKey& key) {
    const FdCloser fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (fd.Get() < 0) {
        return errno == ENOENT ? KeyFileState::kMissing : KeyFileState::kUnusable;
    }
    struct stat facts {};
    if (::fstat(fd.Get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        facts.st_size != static_cast<off_t>(key.bytes.size())) {
        return KeyFileState::kUnusable;
    }
    std::size_t got = 0;
    while (got < key.bytes.size()) {
        const ssize_t n = ::read(fd.Get(), key.bytes.data() + got, key.bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return KeyFileState::kUnusable;
        }
        got += static_cast<std::size_t>(n);
    }
    return KeyFileState::kOk;
}

bool WriteWholeKey(int fd, const UserKey& key) {
    std::size_t done = 0;
    while (done < key.bytes.size()) {
        const ssize_t n = ::write(fd, key.bytes.data() + done, key.bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// The key is written whole into a private temporary file and then linked under its name, so that
// the key file appears complete or not at all, and an instance that loses the race to create it
// takes the winner's key instead of replacing it.
KeyFileState CreateUserKey(const std::string& folder, const std::string& path, UserKey& key) {
    std::string tempPath = folder + "/." + kKeyFileName + ".XXXXXX";
    bool written = false;
    {
        const FdCloser fd(::mkostemp(tempPath.data(), O_CLOEXEC));
        if (fd.Get() < 0) {
            return KeyFileState::kUnusable;
        }
        randombytes_buf(key.bytes.data(), key.bytes.size());
        written = ::fchmod(fd.Get(), 0600) == 0 && WriteWholeKey(fd.Get(), key);
    }
    const bool linked = written && ::link(tempPath.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(tempPath.c_str());
    if (linked) {
        const FdCloser folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderFd.Get() >= 0) {
            ::fsync(folderFd.Get());
        }
        return KeyFileState::kOk;
    }
    if (written && linkError == EEXIST) {
        return ReadUserKey(path, key);
    }
    return KeyFileState::kUnusable;
}

bool GetUserKey(bool create, UserKey& key) {
    const std::string folder = GetKeyFolder();
    if (folder.empty()) {
        return false;
    }
    const std::string path = folder + "/" + kKeyFileName;
    const KeyFileState state = ReadUserKey(path, key);
    if (state != KeyFileState::kMissing || !create) {
        return state == KeyFileState::kOk;
    }
    return MakeFolders(folder) && CreateUserKey(folder, path, key) == KeyFileState::kOk;
}

} // namespace

std::string GetUserKeyPath() {
    const std::string folder = GetKeyFolder();
    return folder.empty() ? std::string() : folder + "/" + kKeyFileName;
}

bool IsProtectedKey(std::string_view storedText) {
    return storedText.starts_with(kProtectedKeyPrefix);
}

std::optional<std::string> ProtectKey(const std::wstring& key) {
    UserKey userKey;
    if (!SodiumReady() || !GetUserKey(true, userKey)) {
        return std::nullopt;
    }
    std::string plain = WideToCharset(key, "UTF-8");
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), sealed.data(),
                          userKey.bytes.data());
    Wipe(plain);

    std::string text(kProtectedKeyPrefix);
    const std::size_t prefixSize = text.size();
    text.resize(prefixSize + sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(text.data() + prefixSize, text.size() - prefixSize, sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminator that sodium_bin2base64 writes
    return text;
}

std::optional<std::wstring> UnprotectKey(std::string_view storedText) {
    if (!IsProtectedKey(storedText) || !SodiumReady()) {
        return std::nullopt;
    }
    const std::string_view base64 = storedText.substr(kProtectedKeyPrefix.size());
    std::vector<unsigned char> sealed(base64.size() / 4 * 3 + 3);
    std::size_t sealedSize = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), base64.data(), base64.size(), nullptr, &sealedSize,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    UserKey userKey;
    if (!GetUserKey(false, userKey)) {
        return std::nullopt;
    }
    std::string plain(sealedSize - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), sealed.data() + crypto_secretbox_NONCEBYTES,
            sealedSize - crypto_secretbox_NONCEBYTES, sealed.data(), userKey.bytes.data()) != 0) {
        return std::nullopt;
    }
    std::wstring key = CharsetToWide(plain, "UTF-8");
    Wipe(plain);
    return key;
}

} // namespace ovrano
