// ovrano-compare: the desktop program's compare command for terminals and scripts.
#include "cli/ConsoleView.h"
#include "core/Settings.h"
#include "net/TextConv.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <langinfo.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace ovrano {

namespace {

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
    "  --json            print one JSON object: {\"similarity\": N} or {\"error\": \"...\"}\n"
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
    std::fprintf(stderr, "ovrano-compare: %s\n\n%s", problem.c_str(), kUsage);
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

} // namespace

int Main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // As the desktop program (Qt) does: a plain C locale cannot hold the Chinese messages.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }

    Options options;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options.pictures.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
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
    std::wstring wideId = appId ? AnsiToWide(*appId) : std::wstring();
    std::wstring wideKey = appKey ? AnsiToWide(*appKey) : std::wstring();
    if (!appId || !appKey) {
        const Credentials stored = ReadCredentials(GetConfigPath());
        if (!appId) {
            wideId = stored.appId;
        }
        if (!appKey) {
            wideKey = stored.appKey;
        }
    }

    ConsoleView view(std::move(wideId), std::move(wideKey), AnsiToWide(options.pictures[0]),
                     AnsiToWide(options.pictures[1]), options.json);
    CompareWorkflow workflow(view);
    if (options.json) {
        // The workflow's own console line ("GetBase64Img error") goes to standard error, so that standard
        // output holds the JSON object alone.
        std::fflush(stdout);
        const int savedOut = dup(STDOUT_FILENO);
        if (savedOut >= 0) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
        }
        workflow.OnBnClickedCompare();
        std::fflush(stdout);
        if (savedOut >= 0) {
            dup2(savedOut, STDOUT_FILENO);
            close(savedOut);
        }
        view.PrintJson();
    } else {
        workflow.OnBnClickedCompare();
    }
    return view.Succeeded() ? kExitSimilarity : kExitFailure;
}

} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}
