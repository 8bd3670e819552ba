// ovrano-compare: the desktop program's compare command for terminals and scripts.
#include "cli/BatchMode.h"
#include "cli/CompareOptions.h"
#include "cli/CredentialsInput.h"
#include "cli/OutputSink.h"
#include "cli/RecordWriter.h"
#include "core/CompareWorkflow.h"
#include "core/KeyProtection.h"
#include "core/ServiceAddress.h"
#include "core/Settings.h"
#include "net/TextConv.h"
#include "platform/CommandLine.h"
#include "platform/JsonPtr.h"
#include "platform/ReasonTexts.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <memory>
#include <new>
#include <string>

using namespace ovrano;

namespace {

constexpr const char* kPayloadError = "GetBase64Img error\n";
constexpr int kExitSimilarity = 0;
constexpr int kExitFailure = 1;

// UTF-8 text in the locale's character set.
std::string InLocale(const std::string& utf8) {
    return WideToAnsi(Words(utf8));
}

// A line "ovrano-compare: TEXT" on standard error, worded in the locale's language.
void Tell(const Reason& reason) {
    std::fprintf(stderr, "ovrano-compare: %s\n", InLocale(Word(reason, LanguageOfEnvironment())).c_str());
}

int UsageError(const Reason& problem) {
    Tell(problem);
    const std::string hint =
        Word(Because(reasons::kTryHelp, {Plain("ovrano-compare")}), LanguageOfEnvironment());
    std::fprintf(stderr, "%s\n", InLocale(hint).c_str());
    return kExitUsage;
}

// The message as the desktop program shows it, in the locale's character set, ended by one line break.
std::string Line(const std::wstring& text) {
    std::string line = WideToAnsi(text);
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    return line;
}

// One object on standard output, {"similarity": n} or {"error": "...", "detail": "..."}, in UTF-8; the
// console line of a picture without payload goes to standard error, so that standard output holds the
// object alone. A similarity that is not a finite number has no JSON form and counts as a failure.
int PrintJson(const CommandOutcome& outcome, OutputSink& out) {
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
                                  : outcome.message  ? Utf8FromWide(outcome.message->text)
                                                     : "stopped";
        cJSON_AddStringToObject(object.get(), "error", error.c_str());
        const std::string detail = Utf8FromWide(outcome.detail);
        if (!detail.empty()) {
            cJSON_AddStringToObject(object.get(), "detail", detail.c_str());
        }
    }
    const std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()),
                                                            &cJSON_free);
    out.Write(std::string(text ? text.get() : "{}") + "\n");
    return status;
}

// The message on standard output, the detail under it on standard error.
int PrintPlain(const CommandOutcome& outcome, OutputSink& out) {
    if (outcome.payloadFailed) {
        out.Write(kPayloadError);
    }
    if (outcome.message) {
        out.Write(Line(outcome.message->text));
    }
    // Under the message, and apart from it, so that standard output keeps the program's own texts; in
    // the locale's language (JSON keeps the English).
    if (!outcome.reason.Empty()) {
        std::fputs(Line(Words(Word(outcome.reason, LanguageOfEnvironment()))).c_str(), stderr);
    } else if (!outcome.detail.empty()) {
        std::fputs(Line(outcome.detail).c_str(), stderr);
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

int Run(const CompareOptions& options, OutputSink& out) {
    if (options.help) {
        out.Write(InLocale(CompareUsage(LanguageOfEnvironment())));
        return kExitSimilarity;
    }
    if (options.version) {
        out.Write("ovrano-compare " OVRANO_VERSION "\n");
        return kExitSimilarity;
    }
    FileSystem& fileSystem = DefaultFileSystem();
    for (const Reason& finding : CheckUserKey(fileSystem)) {
        Tell(finding);
    }
    if (const ConfigLocation config = LocateConfig(fileSystem); !config.notice.Empty()) {
        Tell(config.notice);
    }
    const Expected<Credentials> credentials =
        GatherCredentials(options.appId, options.keyFromStdin, stdin, fileSystem);
    if (!credentials) {
        return UsageError(credentials.Why());
    }
    if (options.batch) {
        return RunBatch(options, *credentials, fileSystem, out);
    }
    const CommandOutcome outcome = Compare(
        *credentials, AnsiToWide(options.pictures[0]), AnsiToWide(options.pictures[1]),
        ServiceTarget{GetServiceBaseUrl(fileSystem, ConfigFileToRead(fileSystem, LocateConfig(fileSystem)))},
        {}, fileSystem);
    return options.json ? PrintJson(outcome, out) : PrintPlain(outcome, out);
}

} // namespace

int main(int argc, char** argv) {
    UseTerminalLocale();
    IgnoreBrokenPipe();
    const Expected<CompareOptions> options = ReadCompareOptions(argc, argv);
    if (!options) {
        return UsageError(options.Why());
    }
    OutputSink out(stdout);
    int status = kExitFailure;
    try {
        status = Run(*options, out);
    } catch (const std::bad_alloc&) {
        Tell(Because(reasons::kRunNoMemory));
        status = options->batch ? kExitBatchFailed : kExitFailure;
    }
    if (const std::string lost = out.Close(); !lost.empty()) {
        Tell(out.Lost());
        if (status == kExitSimilarity || status == kExitSomeFailed) {
            status = options->batch ? kExitBatchFailed : kExitFailure;
        }
    }
    return status;
}
