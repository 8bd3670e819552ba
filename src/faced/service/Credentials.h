// The application id and key that the service accepts.
#pragma once

#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ovrano::faced {

struct RequiredCredentials {
    std::string appId;
    std::string appKey;
};

// Reads lines "app_id=..." and "app_key=..." (blank lines and lines starting with "#" are skipped; a
// final CR is dropped; the value is everything after the first "="). Fails when either is missing or
// empty, on any other line, or when the file cannot be read.
Expected<RequiredCredentials> ParseCredentials(std::string_view text);
Expected<RequiredCredentials> ReadCredentialsFile(FileSystem& fileSystem, const std::string& path);

// Decides whether a request's pair is served: with required credentials only that pair, compared in
// constant time; without, any pair of two non-empty texts.
class CredentialCheck {
public:
    explicit CredentialCheck(const std::optional<RequiredCredentials>& required);

    bool Accepts(std::string_view appId, std::string_view appKey) const;
    bool IsPinned() const { return m_pinned; }

private:
    using Digest = std::array<unsigned char, 32>;
    bool m_pinned = false;
    Digest m_idDigest{};
    Digest m_keyDigest{};
};

} // namespace ovrano::faced
