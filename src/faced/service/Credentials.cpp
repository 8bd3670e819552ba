/*
 * Reads the accepted pairs of application id and key from a file, and checks presented pairs
 * against them. ReadCredentialsFile loads the text and ParseCredentials picks one of two line
 * formats by the first meaningful line. Parse errors travel up as a Failure, gaining the path on
 * the way. CredentialCheck then keeps digests of the pairs, and Application answers with the id
 * that matched.
 */
#include "faced/service/Credentials.h"

#include "faced/store/FaceStore.h"

#include <cstdlib>
#include <set>
#include <sodium.h>

namespace ovrano::faced {

namespace {

constexpr std::size_t kMaxCredentialFileBytes = 64 * 1024;

// The result is 32 bytes whatever the input length, so two digests can be compared over a fixed
// size.
std::array<unsigned char, 32> Sha256Of(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return digest;
}

// The lines that hold something: without a final CR, blank lines and comments, each with its number.
std::vector<std::pair<std::size_t, std::string_view>> MeaningfulLines(std::string_view text) {
    std::vector<std::pair<std::size_t, std::string_view>> lines;
    for (std::size_t number = 1; !text.empty(); ++number) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves nothing behind, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Tested after the CR is gone, so a line holding just a CR counts as empty. A # opens a
        // comment only as the very first character.
        if (!line.empty() && line.front() != '#') {
            lines.emplace_back(number, line);
        }
    }
    return lines;
}

bool IsOnePairForm(std::string_view line) {
    return line.starts_with("app_id=") || line.starts_with("app_key=");
}

Expected<std::vector<RequiredCredentials>>
ParseOnePair(const std::vector<std::pair<std::size_t, std::string_view>>& lines) {
    RequiredCredentials credentials;
    bool haveId = false;
    bool haveKey = false;
    for (const auto& [number, line] : lines) {
        // Splits at the first equals sign, so a value may hold more of them: app_key=a=b gives the
        // key a=b. Spaces in the value are kept as they are.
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
            return Failure{"line " + std::to_string(number) +
                           ": unexpected line; only app_id=... and app_key=... are allowed"};
        }
    }
    // The two lines may come in either order, but both are needed.
    if (!haveId || !haveKey || credentials.appId.empty() || credentials.appKey.empty()) {
        return Failure{"app_id and app_key must both be given and not empty"};
    }
    if (credentials.appId.size() > kMaxApplicationBytes) {
        return Failure{"app_id over " + std::to_string(kMaxApplicationBytes) + " bytes"};
    }
    return std::vector<RequiredCredentials>{std::move(credentials)};
}

Expected<std::vector<RequiredCredentials>>
ParsePairs(const std::vector<std::pair<std::size_t, std::string_view>>& lines) {
    constexpr std::string_view kBlanks = " \t";
    std::vector<RequiredCredentials> pairs;
    std::set<std::string, std::less<>> ids;
    for (const auto& [number, line] : lines) {
        std::vector<std::string_view> words;
        for (std::size_t at = line.find_first_not_of(kBlanks); at != std::string_view::npos;
             at = line.find_first_not_of(kBlanks, at)) {
            // For the last word, end is npos: substr then stops at the end of the line, and the
            // next search from npos finds nothing, which ends the loop.
            const std::size_t end = line.find_first_of(kBlanks, at);
            words.push_back(line.substr(at, end - at));
            at = end;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        // Since blanks separate the words, a key with a space in it makes three words and is
        // refused here; the app_key= form can carry such a key.
        if (words.size() != 2) {
            return Failure{where + "expected APP_ID APP_KEY, separated by spaces, and nothing more"};
        }
        if (words[0].size() > kMaxApplicationBytes) {
            return Failure{where + "app_id over " + std::to_string(kMaxApplicationBytes) + " bytes"};
        }
        // insert reports false when the id is already present, so one id cannot have two keys.
        if (!ids.insert(std::string(words[0])).second) {
            return Failure{where + "app_id " + std::string(words[0]) + " is given twice"};
        }
        pairs.push_back({std::string(words[0]), std::string(words[1])});
    }
    // A text with no meaningful lines ends up here too, as ParseCredentials sends it to this form.
    if (pairs.empty()) {
        return Failure{"no app_id and app_key pair in the file"};
    }
    return pairs;
}

} // namespace

// The first meaningful line decides for the whole text. Mixing the forms fails, because each
// parser refuses the lines of the other.
Expected<std::vector<RequiredCredentials>> ParseCredentials(std::string_view text) {
    const auto lines = MeaningfulLines(text);
    if (!lines.empty() && IsOnePairForm(lines.front().second)) {
        return ParseOnePair(lines);
    }
    return ParsePairs(lines);
}

Expected<std::vector<RequiredCredentials>> ReadCredentialsFile(FileSystem& fileSystem,
                                                               const std::string& path) {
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
    // This view, and the lines cut from it, point into contents, which therefore has to live until
    // parsing is done.
    const std::string_view text(reinterpret_cast<const char*>(contents.bytes.data()), contents.bytes.size());
    auto credentials = ParseCredentials(text);
    if (!credentials) {
        return Failure{path + ": " + credentials.Error()};
    }
    return credentials;
}

// No value becomes an empty list, which Application treats as having no fixed pairs.
CredentialCheck::CredentialCheck(const std::optional<RequiredCredentials>& required)
    : CredentialCheck(required ? std::vector<RequiredCredentials>{*required}
                               : std::vector<RequiredCredentials>{}) {}

CredentialCheck::CredentialCheck(const std::vector<RequiredCredentials>& required) {
    // Must come before libsodium is used. It returns 1 when already initialised, so only a
    // negative result is a failure, and a second CredentialCheck is fine.
    if (sodium_init() < 0) {
        std::abort();
    }
    for (const RequiredCredentials& pair : required) {
        // The id is also kept as text because Application returns it; of the key, only the digest
        // stays in this object.
        m_pairs.push_back({pair.appId, Sha256Of(pair.appId), Sha256Of(pair.appKey)});
    }
}

std::optional<std::string> CredentialCheck::Application(std::string_view appId,
                                                        std::string_view appKey) const {
    // Without configured pairs, whatever id is presented is accepted and returned, as long as both
    // it and the key are not empty.
    if (m_pairs.empty()) {
        return !appId.empty() && !appKey.empty() ? std::optional(std::string(appId)) : std::nullopt;
    }
    // Digests first, and every pair compared, so that the time taken says nothing of the lengths,
    // contents or which pair came close.
    const auto id = Sha256Of(appId);
    const auto key = Sha256Of(appKey);
    const Pair* found = nullptr;
    for (const Pair& pair : m_pairs) {
        const bool idMatches = sodium_memcmp(id.data(), pair.idDigest.data(), id.size()) == 0;
        const bool keyMatches = sodium_memcmp(key.data(), pair.keyDigest.data(), key.size()) == 0;
        // Both parts must match within the same pair: the id of one with the key of another finds
        // nothing. The loop goes on after a match, and & joins the two results without
        // short-circuiting.
        found = (idMatches & keyMatches) ? &pair : found;
    }
    return found != nullptr ? std::optional(found->appId) : std::nullopt;
}

} // namespace ovrano::faced
