#include "cli/CompareOptions.h"

#include "platform/CommandLine.h"

#include <charconv>
#include <cmath>

namespace ovrano {

const char* const kCompareUsage =
    "Usage: ovrano-compare [--json] [--app-id ID] [--app-key-stdin] PICTURE1 PICTURE2\n"
    "       ovrano-compare --pairs FILE [OPTIONS]\n"
    "       ovrano-compare --known DIR --unknown DIR [OPTIONS]\n"
    "\n"
    "Compares the faces of two pictures (JPEG, PNG or BMP) through the face service, or many pictures\n"
    "in one run, where each picture is detected once, however many pairs it is in.\n"
    "\n"
    "  --app-id ID       application id (else OVRANO_APP_ID, else config.ini)\n"
    "  --app-key-stdin   read the application key from the first line of standard input\n"
    "                    (else OVRANO_APP_KEY, else config.ini)\n"
    "  --json            two pictures: print one JSON object, {\"similarity\": N} or\n"
    "                    {\"error\": \"...\", \"detail\": \"...\"}; batch forms: one JSON object per line\n"
    "  --help            print this text\n"
    "  --version         print the version\n"
    "\n"
    "Batch forms:\n"
    "  --pairs FILE      pairs of pictures, one a line: picture1,picture2 (CSV; a field may be\n"
    "                    quoted) or picture1<TAB>picture2; - for standard input (after the key's\n"
    "                    line with --app-key-stdin)\n"
    "  --known DIR       pictures (.jpg, .jpeg, .png, .bmp, sub-folders included) of known\n"
    "                    people: the person is the sub-folder of DIR that a picture is in,\n"
    "                    else its file name without extension\n"
    "  --unknown DIR     pictures each compared with every known picture, for the best match\n"
    "  --csv             CSV with a header line (the default)\n"
    "  --jobs N          requests at a time, 1 to 64 (default: the number of cores)\n"
    "  --threshold T     the similarity from which two faces match (default 80)\n"
    "\n"
    "Records, per pair: line, picture1, picture2, similarity, match, error, reason; per unknown\n"
    "picture: unknown, known, name, similarity, match (of the best match), failed, error, reason.\n"
    "Records are UTF-8 whatever the locale. A summary goes to standard error at the end, and a\n"
    "progress line while standard error is a terminal. Ctrl-C stops the run: the records made are\n"
    "printed, then the summary.\n"
    "\n"
    "The service address is OVRANO_SERVICE_URL, else [Service] base_url in config.ini,\n"
    "else http://127.0.0.1:8470/.\n"
    "Exit status, two pictures: 0 similarity shown, 1 failure (the output cannot be written\n"
    "included), 2 usage error. Batch forms: 0 every pair has a similarity, 1 any pair failed,\n"
    "2 usage error, a list or folder that cannot be read, or records that cannot be written,\n"
    "130 interrupted.\n";

namespace {

constexpr OptionSpec kSpecs[] = {
    {"json", '\0', false},          {"csv", '\0', false},    {"app-id", '\0', true},
    {"app-key-stdin", '\0', false}, {"app-key", '\0', true}, {"pairs", '\0', true},
    {"known", '\0', true},          {"unknown", '\0', true}, {"jobs", '\0', true},
    {"threshold", '\0', true},
};

bool ParseJobs(const std::string& text, unsigned& jobs) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    return ec == std::errc() && end == text.data() + text.size() && jobs >= 1 && jobs <= kMaxJobs;
}

bool ParseThreshold(const std::string& text, double& threshold) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), threshold);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(threshold);
}

// The batch forms' numbers; empty when the batch options hold together, else why not.
std::string ReadBatch(const CommandLine& line, CompareOptions& options) {
    if (!options.pictures.empty()) {
        return "the batch forms take no pictures as arguments (" + options.pictures.front() +
               "); list them with --pairs";
    }
    if (const std::optional<std::string> jobs = line.Value("jobs"); jobs && !ParseJobs(*jobs, options.jobs)) {
        return "--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs);
    }
    if (const std::optional<std::string> threshold = line.Value("threshold");
        threshold && !ParseThreshold(*threshold, options.threshold)) {
        return "--threshold takes a number, such as 80 or 72.5";
    }
    if (options.json && options.csv) {
        return "--json and --csv exclude each other";
    }
    if (options.pairsFile && (options.knownDir || options.unknownDir)) {
        return "--pairs and --known/--unknown exclude each other";
    }
    if (!options.pairsFile && (!options.knownDir || !options.unknownDir)) {
        return options.knownDir || options.unknownDir ? "--known and --unknown go together"
                                                      : "--pairs FILE or --known DIR --unknown DIR is needed";
    }
    return {};
}

} // namespace

Expected<CompareOptions> ReadCompareOptions(int argc, char* const* argv) {
    const Expected<CommandLine> line = ParseCommandLine(argc, argv, kSpecs);
    if (!line) {
        return Failure{line.Error()};
    }
    CompareOptions options;
    options.help = line->help;
    options.version = line->version;
    if (options.help || options.version) {
        return options;
    }
    if (line->Has("app-key")) {
        // Refused whatever else is wrong: the value is the key, and it is never echoed.
        return Failure{"the key is never taken from the arguments, where other users can read it; "
                       "use --app-key-stdin or OVRANO_APP_KEY"};
    }
    options.json = line->Has("json");
    options.csv = line->Has("csv");
    options.keyFromStdin = line->Has("app-key-stdin");
    options.appId = line->Value("app-id");
    options.pictures = line->operands;
    options.pairsFile = line->Value("pairs");
    options.knownDir = line->Value("known");
    options.unknownDir = line->Value("unknown");
    options.batch = options.pairsFile || options.knownDir || options.unknownDir || options.csv ||
                    line->Has("jobs") || line->Has("threshold");
    if (!options.batch) {
        if (options.pictures.size() != 2) {
            return Failure{"two pictures are needed"};
        }
        return options;
    }
    if (const std::string problem = ReadBatch(*line, options); !problem.empty()) {
        return Failure{problem};
    }
    return options;
}

} // namespace ovrano
