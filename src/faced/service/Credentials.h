// The applications whose id and key the service accepts.
#pragma once

#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano::faced {

// One application's pair.
struct RequiredCredentials {
    std::string appId;
    std::string appKey;
};

// Reads the pairs of a credentials file, in its order. Its form: one pair a line, "APP_ID APP_KEY"
// (separated by spaces or tabs, so that neither holds a blank), each app_id once. The form of a file of
// one pair, lines "app_id=..." and "app_key=..." (the value everything after the first "="), is read
// too. In both, blank lines and lines starting with "#" are skipped and a final CR is dropped. Fails on
// any other line, on an empty or missing value, on a file without a pair, or when the file cannot be
// read; the message never holds a key.
Expected<std::vector<RequiredCredentials>> ParseCredentials(std::string_view text);
Expected<std::vector<RequiredCredentials>> ReadCredentialsFile(FileSystem& fileSystem,
                                                               const std::string& path);

// Decides whether a request's pair is served and for which application: with required pairs only
// those, compared in constant time; without, any pair of two non-empty texts, its app_id being the
// application.
class CredentialCheck {
public:
    explicit CredentialCheck(const std::optional<RequiredCredentials>& required);
    // No pairs: any pair is served.
    explicit CredentialCheck(const std::vector<RequiredCredentials>& required);

    // The application (its app_id) whose pair this is; nullopt when the pair is not served.
    std::optional<std::string> Application(std::string_view appId, std::string_view appKey) const;
    bool Accepts(std::string_view appId, std::string_view appKey) const {
        return Application(appId, appKey).has_value();
    }
    bool IsPinned() const { return !m_pairs.empty(); }
    std::size_t Applications() const { return m_pairs.size(); }
    // The first application of the required pairs; empty when any pair is served.
    std::string FirstApplication() const { return m_pairs.empty() ? std::string() : m_pairs.front().appId; }

private:
    using Digest = std::array<unsigned char, 32>;
    struct Pair {
        std::string appId;
        Digest idDigest{};
        Digest keyDigest{};
    };
    std::vector<Pair> m_pairs;
};

} // namespace ovrano::faced
