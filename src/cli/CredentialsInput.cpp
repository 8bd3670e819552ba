/*
 * Collects the application id and key source by source, asking config.ini last. GatherCredentials
 * first settles both as optionals, so that a missing value can be told from an empty one, then
 * converts them to wide strings and fills the gaps.
 */
#include "cli/CredentialsInput.h"

#include "cli/LineInput.h"
#include "net/TextConv.h"
#include "platform/ReasonTexts.h"

#include <cstdlib>

namespace ovrano {

namespace {

// A variable that is set but empty counts as given, so config.ini is not asked for it.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

Expected<std::string> ReadKeyLine(std::FILE* in) {
    Expected<std::optional<std::string>> line = ReadBoundedLine(in, kMaxKeyLineBytes);
    if (!line) {
        return FailureOf(Because(reasons::kKeyLineUnread, {line.Why()}));
    }
    if (!*line) {
        return FailureOf(Because(reasons::kNoKeyLine));
    }
    std::string key = std::move(**line);
    // Drops the carriage return of a line ended by CR LF, as the reader removes only the line
    // feed.
    if (!key.empty() && key.back() == '\r') {
        key.pop_back();
    }
    return key;
}

} // namespace

Expected<Credentials> GatherCredentials(const std::optional<std::string>& appIdOption, bool keyFromStdin,
                                        std::FILE* in, FileSystem& fileSystem) {
    const std::optional<std::string> appId = appIdOption ? appIdOption : Environment("OVRANO_APP_ID");
    std::optional<std::string> appKey;
    if (keyFromStdin) {
        Expected<std::string> line = ReadKeyLine(in);
        // There is no fallback: once the key is to come from standard input, a failure there ends
        // the call without trying OVRANO_APP_KEY.
        if (!line) {
            return FailureOf(line.Why());
        }
        appKey = std::move(*line);
    } else {
        appKey = Environment("OVRANO_APP_KEY");
    }
    Credentials credentials;
    credentials.appId = appId ? AnsiToWide(*appId) : std::wstring();
    credentials.appKey = appKey ? AnsiToWide(*appKey) : std::wstring();
    if (!appId || !appKey) {
        const Credentials stored =
            ReadCredentials(ConfigFileToRead(fileSystem, LocateConfig(fileSystem)), fileSystem);
        if (!appId) {
            credentials.appId = stored.appId;
        }
        if (!appKey) {
            credentials.appKey = stored.appKey;
        }
    }
    return credentials;
}

} // namespace ovrano
