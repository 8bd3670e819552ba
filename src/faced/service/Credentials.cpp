#include "faced/service/Credentials.h"

#include <cstdlib>
#include <sodium.h>

namespace ovrano::faced {

namespace {

constexpr std::size_t kMaxCredentialFileBytes = 64 * 1024;

std::array<unsigned char, 32> Sha256Of(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return digest;
}

} // namespace

Expected<RequiredCredentials> ParseCredentials(std::string_view text) {
    RequiredCredentials credentials;
    bool haveId = false;
    bool haveKey = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view name = line.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
        if (equals != std::string_view::npos && name == "app_id") {
            credentials.appId = value;
            haveId = true;
        } else if (equals != std::string_view::npos && name == "app_key") {
            credentials.appKey = value;
            haveKey = true;
        } else {
            return Failure{"unexpected line; only app_id=... and app_key=... are allowed"};
        }
    }
    if (!haveId || !haveKey || credentials.appId.empty() || credentials.appKey.empty()) {
        return Failure{"app_id and app_key must both be given and not empty"};
    }
    return credentials;
}

Expected<RequiredCredentials> ReadCredentialsFile(FileSystem& fileSystem, const std::string& path) {
    const FileContents contents = fileSystem.ReadFile(path, kMaxCredentialFileBytes, AtLink::kFollow);
    switch (contents.status) {
    case FsStatus::kOk:
        break;
    case FsStatus::kTooLarge:
        return Failure{path + " is too large for a credentials file"};
    case FsStatus::kNotFound:
    case FsStatus::kAccessDenied:
        return Failure{"cannot open " + path};
    default:
        return Failure{"cannot read " + path};
    }
    const std::string_view text(reinterpret_cast<const char*>(contents.bytes.data()), contents.bytes.size());
    auto credentials = ParseCredentials(text);
    if (!credentials) {
        return Failure{path + ": " + credentials.Error()};
    }
    return credentials;
}

CredentialCheck::CredentialCheck(const std::optional<RequiredCredentials>& required) {
    if (sodium_init() < 0) {
        std::abort();
    }
    if (required) {
        m_pinned = true;
        m_idDigest = Sha256Of(required->appId);
        m_keyDigest = Sha256Of(required->appKey);
    }
}

bool CredentialCheck::Accepts(std::string_view appId, std::string_view appKey) const {
    if (!m_pinned) {
        return !appId.empty() && !appKey.empty();
    }
    // Digests first, so that the comparison takes the same time whatever the lengths and contents.
    const auto id = Sha256Of(appId);
    const auto key = Sha256Of(appKey);
    const bool idMatches = sodium_memcmp(id.data(), m_idDigest.data(), id.size()) == 0;
    const bool keyMatches = sodium_memcmp(key.data(), m_keyDigest.data(), key.size()) == 0;
    return idMatches & keyMatches;
}

} // namespace ovrano::faced
