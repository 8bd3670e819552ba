#include "cli/CredentialsInput.h"

#include "cli/LineInput.h"
#include "net/TextConv.h"

#include <cstdlib>
#include <cstring>

namespace ovrano {

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

Expected<std::string> ReadKeyLine(std::FILE* in) {
    std::string line;
    int error = 0;
    switch (ReadBoundedLine(in, kMaxKeyLineBytes, line, error)) {
    case LineRead::kLine:
        break;
    case LineRead::kEnd:
        return Failure{"--app-key-stdin found no line on standard input"};
    case LineRead::kTooLong:
        return Failure{"--app-key-stdin: the first line of standard input is longer than " +
                       std::to_string(kMaxKeyLineBytes) + " bytes"};
    case LineRead::kFailed:
        return Failure{std::string("--app-key-stdin: standard input cannot be read (") +
                       std::strerror(error) + ")"};
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace

Expected<Credentials> GatherCredentials(const std::optional<std::string>& appIdOption, bool keyFromStdin,
                                        std::FILE* in, FileSystem& fileSystem) {
    const std::optional<std::string> appId = appIdOption ? appIdOption : Environment("OVRANO_APP_ID");
    std::optional<std::string> appKey;
    if (keyFromStdin) {
        Expected<std::string> line = ReadKeyLine(in);
        if (!line) {
            return Failure{line.Error()};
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
