// ovrano-compare: the desktop program's compare command for terminals and scripts.
#include "cli/BatchMode.h"
#include "core/CompareWorkflow.h"
#include "core/KeyProtection.h"
#include "core/ServiceAddress.h"
#include "core/Settings.h"
#include "net/TextConv.h"
#include "platform/JsonPtr.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <langinfo.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ovrano;

namespace {

constexpr const char* kPayloadError = "GetBase64Img error\n";
constexpr int kExitSimilarity = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: ovrano-compare [--json] [--app-id ID] [--app-key-stdin] PICTURE1 PICTURE2\n"
    "\n"
    "Compares the faces of two pictures (JPEG, PNG or BMP) through the face service.\n"
    "\n"
    "  --app-id ID       application id (else OVRANO_APP_ID, else config.ini)\n"
    "  --app-key-stdin   read the application key from the first line of standard input\n"
    "                    (else OVRANO_APP_KEY, else config.ini)\n"
    "  --json            print one JSON object: {\"similarity\": N} or {\"error\": \"...\", \"detail\": "
    "\"...\"}\n"
    "  --help            print this text\n"
    "\n"
    "The service address is OVRANO_SERVICE_URL, else [Service] base_url in config.ini,\n"
    "else http://127.0.0.1:8470/.\n"
    "Exit status: 0 similarity shown, 1 failure, 2 usage error.\n";

struct Options {
    bool json = false;
    bool keyFromStdin = false;
    std::optional<std::string> appId;
    std::vector<std::string> pictures;
};

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "ovrano-compare: %s\n\n%s\n%s", problem.c_str(), kUsage, kBatchUsage);
    return kExitUsage;
}

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The first line of standard input, without its line end; nullopt when there is none.
std::optional<std::string> ReadKeyLine() {
    std::string line;
    if (!std::getline(std::cin, line) && line.empty()) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The message as the desktop program shows it, ended by one line break.
void PrintLine(const std::wstring& text, std::FILE* to) {
    std::string line = WideToAnsi(text);
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::fputs(line.c_str(), to);
}

// One object on standard output, {"similarity": n} or {"error": "...", "detail": "..."}; the console
// line of a picture without payload goes to standard error, so that standard output holds the object
// alone. A similarity that is not a finite number has no JSON form and counts as a failure.
int PrintJson(const CommandOutcome& outcome) {
    if (outcome.payloadFailed) {
        std::fputs(kPayloadError, stderr);
    }
    const JsonPtr object(cJSON_CreateObject());
    int status = kExitFailure;
    if (outcome.similarity && std::isfinite(*outcome.similarity)) {
        cJSON_AddNumberToObject(object.get(), "similarity", *outcome.similarity);
        status = kExitSimilarity;
    } else {
        const std::string error = outcome.similarity ? "the similarity is not a finite number"
                                  : outcome.message  ? WideToAnsi(outcome.message->text)
                                                     : "stopped";
        cJSON_AddStringToObject(object.get(), "error", error.c_str());
        const std::string detail = WideToAnsi(outcome.detail);
        if (!detail.empty()) {
            cJSON_AddStringToObject(object.get(), "detail", detail.c_str());
        }
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()), &cJSON_free);
    std::printf("%s\n", text ? text.get() : "{}");
    std::fflush(stdout);
    return status;
}

// The message on standard output, the detail under it on standard error.
int PrintPlain(const CommandOutcome& outcome) {
    if (outcome.payloadFailed) {
        std::fputs(kPayloadError, stdout);
    }
    if (outcome.message) {
        PrintLine(outcome.message->text, stdout);
    }
    std::fflush(stdout);
    // Under the message, and apart from it, so that standard output keeps the program's own texts; in
    // the locale's language (JSON keeps the English).
    if (!outcome.reason.Empty()) {
        PrintLine(Words(Word(outcome.reason, LanguageOfEnvironment())), stderr);
    } else if (!outcome.detail.empty()) {
        PrintLine(outcome.detail, stderr);
    }
    return outcome.similarity ? kExitSimilarity : kExitFailure;
}

void UseTerminalLocale() {
    std::setlocale(LC_ALL, "");
    // As the desktop program (Qt) does: a plain C locale cannot hold the Chinese messages.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// Reads the arguments into options; the exit status when the program ends here (help, usage error).
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options.pictures.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("%s\n%s", kUsage, kBatchUsage);
            return kExitSimilarity;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--app-key-stdin") {
            options.keyFromStdin = true;
        } else if (arg == "--app-id") {
            if (++i == argc) {
                return UsageError("--app-id needs a value");
            }
            options.appId = argv[i];
        } else if (arg.rfind("--app-id=", 0) == 0) {
            options.appId = arg.substr(std::strlen("--app-id="));
        } else if (arg == "--app-key" || arg.rfind("--app-key=", 0) == 0) {
            return UsageError("the key is never taken from the arguments, where other users can read it; "
                              "use --app-key-stdin or OVRANO_APP_KEY");
        } else {
            // Only the name: the value of a mistyped key option is the key.
            return UsageError("unknown option " + arg.substr(0, arg.find('=')));
        }
    }
    if (options.pictures.size() != 2) {
        return UsageError("two pictures are needed");
    }
    return std::nullopt;
}

// The id and key from the options or the environment, each one missing from config.ini; the exit status
// when standard input was to hold the key and does not.
std::optional<int> GatherCredentials(const Options& options, Credentials& credentials) {
    std::optional<std::string> appId = options.appId ? options.appId : Environment("OVRANO_APP_ID");
    std::optional<std::string> appKey;
    if (options.keyFromStdin) {
        appKey = ReadKeyLine();
        if (!appKey) {
            return UsageError("--app-key-stdin found no line on standard input");
        }
    } else {
        appKey = Environment("OVRANO_APP_KEY");
    }
    credentials.appId = appId ? AnsiToWide(*appId) : std::wstring();
    credentials.appKey = appKey ? AnsiToWide(*appKey) : std::wstring();
    if (!appId || !appKey) {
        FileSystem& fileSystem = DefaultFileSystem();
        const Credentials stored =
            ReadCredentials(ConfigFileToRead(fileSystem, LocateConfig(fileSystem)), fileSystem);
        if (!appId) {
            credentials.appId = stored.appId;
        }
        if (!appKey) {
            credentials.appKey = stored.appKey;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    UseTerminalLocale();
    if (IsBatchCommand(argc, argv)) {
        return RunBatch(argc, argv);
    }

    Options options;
    if (const std::optional<int> status = ParseOptions(argc, argv, options)) {
        return *status;
    }
    for (const std::string& finding : CheckUserKey(DefaultFileSystem())) {
        std::fprintf(stderr, "ovrano-compare: %s\n", finding.c_str());
    }
    Credentials credentials;
    if (const std::optional<int> status = GatherCredentials(options, credentials)) {
        return *status;
    }

    FileSystem& fileSystem = DefaultFileSystem();
    const CommandOutcome outcome = Compare(
        std::move(credentials), AnsiToWide(options.pictures[0]), AnsiToWide(options.pictures[1]),
        ServiceTarget{GetServiceBaseUrl(fileSystem, ConfigFileToRead(fileSystem, LocateConfig(fileSystem)))},
        {}, fileSystem);
    return options.json ? PrintJson(outcome) : PrintPlain(outcome);
}
