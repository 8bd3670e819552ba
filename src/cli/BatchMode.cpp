#include "cli/BatchMode.h"

#include "cli/BatchInput.h"
#include "core/BatchCompare.h"
#include "core/ServiceAddress.h"
#include "core/Settings.h"
#include "net/TextConv.h"
#include "platform/JsonPtr.h"
#include "platform/SignalPipe.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovrano {

const char* const kBatchUsage =
    "Usage: ovrano-compare --pairs FILE [OPTIONS]\n"
    "       ovrano-compare --known DIR --unknown DIR [OPTIONS]\n"
    "\n"
    "Compares many pictures in one run; each picture is detected once, however many pairs it is in.\n"
    "\n"
    "  --pairs FILE      pairs of pictures, one a line: picture1,picture2 (CSV; a field may be\n"
    "                    quoted) or picture1<TAB>picture2; - for standard input (after the key's\n"
    "                    line with --app-key-stdin)\n"
    "  --known DIR       pictures (.jpg, .jpeg, .png, .bmp, sub-folders included) of known\n"
    "                    people: the person is the sub-folder of DIR that a picture is in,\n"
    "                    else its file name without extension\n"
    "  --unknown DIR     pictures each compared with every known picture, for the best match\n"
    "  --json            one JSON object per line\n"
    "  --csv             CSV with a header line (the default)\n"
    "  --jobs N          requests at a time, 1 to 64 (default: the number of cores)\n"
    "  --threshold T     the similarity from which two faces match (default 80)\n"
    "  --app-id ID, --app-key-stdin   as for two pictures\n"
    "\n"
    "Records, per pair: line, picture1, picture2, similarity, match, error, reason; per unknown\n"
    "picture: unknown, known, name, similarity, match (of the best match), failed, error, reason.\n"
    "A summary goes to standard error at the end, and a progress line while standard error is a\n"
    "terminal. Ctrl-C stops the run: the records made are printed, then the summary.\n"
    "Exit status: 0 every pair has a similarity, 1 any pair failed, 2 usage error or a list or\n"
    "folder that cannot be read, 130 interrupted.\n";

namespace {

namespace fs = std::filesystem;

constexpr int kExitAllCompared = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;
constexpr unsigned kMaxJobs = 64;
constexpr double kDefaultThreshold = 80;

struct BatchOptions {
    std::optional<std::string> pairsFile;
    std::optional<std::string> knownDir;
    std::optional<std::string> unknownDir;
    bool json = false;
    bool csv = false;
    unsigned jobs = 0; // 0: the number of cores
    double threshold = kDefaultThreshold;
    std::optional<std::string> appId;
    bool keyFromStdin = false;
    bool help = false;
};

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "ovrano-compare: %s\n\n%s", problem.c_str(), kBatchUsage);
    return kExitUsage;
}

int InputError(const std::string& problem) {
    std::fprintf(stderr, "ovrano-compare: %s\n", problem.c_str());
    return kExitUsage;
}

bool ParseJobs(const std::string& text, unsigned& jobs) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    return ec == std::errc() && end == text.data() + text.size() && jobs >= 1 && jobs <= kMaxJobs;
}

bool ParseThreshold(const std::string& text, double& threshold) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), threshold);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(threshold);
}

// Empty when the options hold together; else the usage error's problem.
std::string ParseOptions(int argc, char** argv, BatchOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, equals) : arg;
        static const char* const kWithValue[] = {"--pairs", "--known",     "--unknown",
                                                 "--jobs",  "--threshold", "--app-id"};
        const bool takesValue = std::any_of(std::begin(kWithValue), std::end(kWithValue),
                                            [&](const char* option) { return name == option; });
        if (takesValue) {
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (++i < argc) {
                value = argv[i];
            } else {
                return name + " needs a value";
            }
            if (name == "--pairs") {
                options.pairsFile = value;
            } else if (name == "--known") {
                options.knownDir = value;
            } else if (name == "--unknown") {
                options.unknownDir = value;
            } else if (name == "--jobs") {
                if (!ParseJobs(value, options.jobs)) {
                    return "--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs);
                }
            } else if (name == "--threshold") {
                if (!ParseThreshold(value, options.threshold)) {
                    return "--threshold takes a number, such as 80 or 72.5";
                }
            } else {
                options.appId = value;
            }
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--csv") {
            options.csv = true;
        } else if (arg == "--app-key-stdin") {
            options.keyFromStdin = true;
        } else if (name == "--app-key") {
            return "the key is never taken from the arguments, where other users can read it; "
                   "use --app-key-stdin or OVRANO_APP_KEY";
        } else if (arg.rfind("-", 0) == 0 && arg != "-") {
            // Only the name: the value of a mistyped key option is the key.
            return "unknown option " + name;
        } else {
            return "the batch forms take no pictures as arguments (" + arg + "); list them with --pairs";
        }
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

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// As the two-picture form: --app-id, else OVRANO_APP_ID; the key from standard input's first line with
// --app-key-stdin, else OVRANO_APP_KEY; what is missing from config.ini. False when --app-key-stdin
// found no line.
bool ReadCredentialsAsGiven(const BatchOptions& options, Credentials& credentials) {
    const std::optional<std::string> appId = options.appId ? options.appId : Environment("OVRANO_APP_ID");
    std::optional<std::string> appKey;
    if (options.keyFromStdin) {
        std::string line;
        if (!std::getline(std::cin, line) && line.empty()) {
            return false;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        appKey = line;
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
    return true;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \n\r\t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \n\r\t") - first + 1);
}

// A pair's result as the records show it.
struct Verdict {
    std::optional<double> similarity; // finite
    std::string error;                // the compare command's message, or what the record says instead
    std::string reason;
    std::string failure; // the kind, for the summary; empty with a similarity
};

Verdict VerdictOf(const PairResult& result) {
    Verdict verdict;
    const CommandOutcome& outcome = result.outcome;
    if (outcome.similarity && std::isfinite(*outcome.similarity)) {
        verdict.similarity = outcome.similarity;
        return verdict;
    }
    verdict.reason = WideToAnsi(outcome.detail);
    verdict.failure = result.failure;
    if (outcome.similarity) {
        verdict.error = "the similarity is not a finite number";
        verdict.failure = "similarity not finite";
    } else if (outcome.message) {
        verdict.error = Trim(WideToAnsi(outcome.message->text));
    } else {
        verdict.error = "the comparison reply is not JSON";
    }
    return verdict;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos && Trim(text) == text) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string Number(double value) {
    char digits[64];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    return ec == std::errc() ? std::string(digits, end) : std::string();
}

// One record: fields in order, each a name and a value that is text, a number or a truth value; a
// field without value is left out of JSON and empty in CSV.
struct Field {
    const char* name;
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<bool> truth;
};

class RecordWriter {
public:
    RecordWriter(bool json, std::vector<const char*> columns) : m_json(json), m_columns(std::move(columns)) {}

    void Header() {
        if (m_json) {
            return;
        }
        std::string line;
        for (const char* column : m_columns) {
            if (!line.empty()) {
                line += ',';
            }
            line += column;
        }
        Write(line + "\n");
    }

    void Record(const std::vector<Field>& fields) {
        if (m_json) {
            const JsonPtr object(cJSON_CreateObject());
            for (const Field& field : fields) {
                if (field.text) {
                    cJSON_AddStringToObject(object.get(), field.name, field.text->c_str());
                } else if (field.number) {
                    cJSON_AddNumberToObject(object.get(), field.name, *field.number);
                } else if (field.truth) {
                    cJSON_AddBoolToObject(object.get(), field.name, *field.truth);
                }
            }
            std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()),
                                                              &cJSON_free);
            Write(std::string(text ? text.get() : "{}") + "\n");
            return;
        }
        std::string line;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            std::string value;
            for (const Field& field : fields) {
                if (std::strcmp(field.name, m_columns[i]) != 0) {
                    continue;
                }
                value = field.text     ? CsvField(*field.text)
                        : field.number ? Number(*field.number)
                        : field.truth  ? (*field.truth ? "true" : "false")
                                       : "";
            }
            if (i > 0) {
                line += ',';
            }
            line += value;
        }
        Write(line + "\n");
    }

private:
    // Whole lines only, each flushed, so that an interrupted run leaves no half record.
    static void Write(const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    bool m_json;
    std::vector<const char*> m_columns;
};

std::string Duration(double seconds) {
    char text[64];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        const long whole = std::lround(seconds);
        if (whole < 3600) {
            std::snprintf(text, sizeof text, "%ldm %02lds", whole / 60, whole % 60);
        } else {
            std::snprintf(text, sizeof text, "%ldh %02ldm", whole / 3600, whole / 60 % 60);
        }
    }
    return text;
}

// The progress line on a terminal: drawn over itself, wiped before a record or the summary.
class ProgressLine {
public:
    ProgressLine()
        : m_shown(::isatty(STDERR_FILENO) == 1), m_sharesTerminal(m_shown && ::isatty(STDOUT_FILENO) == 1),
          m_start(std::chrono::steady_clock::now()) {}

    void Draw(std::size_t done, std::size_t total) {
        if (!m_shown) {
            return;
        }
        const double elapsed = Seconds();
        const double rate = elapsed > 0 ? done / elapsed : 0;
        std::string line = "\r\x1b[K" + std::to_string(done) + "/" + std::to_string(total) + " pairs";
        if (rate > 0) {
            char figures[96];
            std::snprintf(figures, sizeof figures, ", %.1f/s, about %s left", rate,
                          Duration((total - done) / rate).c_str());
            line += figures;
        }
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        m_drawn = true;
    }

    // Before a record: the line goes only where the records would be written over it.
    void MakeRoom() {
        if (m_sharesTerminal) {
            Wipe();
        }
    }

    void Wipe() {
        if (m_drawn) {
            std::fputs("\r\x1b[K", stderr);
            std::fflush(stderr);
            m_drawn = false;
        }
    }

    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    bool m_shown;
    bool m_sharesTerminal;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_start;
};

// What the summary counts.
struct Tally {
    std::size_t pairs = 0;
    std::size_t compared = 0;
    std::size_t matches = 0;
    std::map<std::string, std::size_t> failures;
    std::size_t failed = 0;

    void Count(const Verdict& verdict, double threshold) {
        if (verdict.similarity) {
            ++compared;
            matches += *verdict.similarity >= threshold ? 1 : 0;
        } else {
            ++failed;
            ++failures[verdict.failure.empty() ? "other" : verdict.failure];
        }
    }
};

// Turns SIGINT and SIGTERM into a stop request for as long as it lives.
class InterruptWatch {
public:
    explicit InterruptWatch(std::stop_source& source) {
        if (!RouteSignalsToPipe({SIGINT, SIGTERM})) {
            return; // the signals keep their usual effect
        }
        m_thread = std::jthread([this, &source] {
            WaitForSignalPipe();
            if (!m_over) {
                source.request_stop();
            }
        });
    }
    ~InterruptWatch() {
        m_over = true;
        if (m_thread.joinable()) {
            WakeSignalPipe();
        }
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    std::atomic<bool> m_over = false;
    std::jthread m_thread; // last: joined before the flag goes
};

// Runs the pairs through CompareMany; `record` gets each result in list order.
BatchCounts Run(const BatchOptions& options, const Credentials& credentials,
                const std::vector<PicturePair>& pairs, std::size_t total, std::size_t doneBefore,
                ProgressLine& progress, std::stop_source& stop,
                const std::function<void(std::size_t, PairResult)>& record) {
    unsigned jobs = options.jobs;
    if (jobs == 0) {
        jobs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
    }
    const InterruptWatch watch(stop);
    return CompareMany(
        credentials, pairs, ServiceTarget{GetServiceBaseUrl(DefaultFileSystem())}, jobs, stop.get_token(),
        [&](std::size_t index, PairResult result) {
            progress.MakeRoom();
            record(index, std::move(result));
        },
        [&](const BatchProgress& at) { progress.Draw(doneBefore + at.done, total); });
}

void PrintSummary(const Tally& tally, const BatchCounts& counts, double threshold, double seconds,
                  const std::string& extra) {
    std::string line = "ovrano-compare: ";
    if (counts.stopped) {
        line += "interrupted; ";
    }
    line += std::to_string(tally.pairs) + " pairs in " + Duration(seconds) + ": " +
            std::to_string(tally.compared) + " compared, " + std::to_string(tally.matches) +
            " matches (similarity >= " + Number(threshold) + "), " + std::to_string(tally.failed) + " failed";
    if (counts.stopped) {
        line += ", " + std::to_string(tally.pairs - tally.compared - tally.failed) + " not done";
    }
    line += "; " + std::to_string(counts.detections) + " detections, " + std::to_string(counts.comparisons) +
            " comparisons" + extra + "\n";
    if (!tally.failures.empty()) {
        line += "ovrano-compare: failed:";
        const char* separator = " ";
        for (const auto& [failure, count] : tally.failures) {
            line += separator + std::to_string(count) + " " + failure;
            separator = ", ";
        }
        line += "\n";
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

int Finish(const Tally& tally, const BatchCounts& counts) {
    if (counts.stopped) {
        // Workers may still wait for their exchanges; nothing of ours is half-written, so end now.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(kExitInterrupted);
    }
    return tally.failed == 0 ? kExitAllCompared : kExitFailure;
}

int RunPairs(const BatchOptions& options, const Credentials& credentials, std::vector<PairLine> lines) {
    ProgressLine progress;
    std::stop_source stop;
    RecordWriter writer(options.json,
                        {"line", "picture1", "picture2", "similarity", "match", "error", "reason"});
    writer.Header();
    Tally tally;
    tally.pairs = lines.size();

    std::vector<PicturePair> pairs;
    std::vector<std::size_t> lineOfPair; // index into lines
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].error.empty()) {
            pairs.push_back({AnsiToWide(lines[i].path1), AnsiToWide(lines[i].path2)});
            lineOfPair.push_back(i);
        }
    }
    // Lines that are not pairs have their record in their turn, between the pairs' records.
    std::size_t nextLine = 0;
    const auto recordBadLinesBefore = [&](std::size_t end) {
        for (; nextLine < end; ++nextLine) {
            const PairLine& line = lines[nextLine];
            if (line.error.empty()) {
                continue;
            }
            writer.Record({{"line", {}, static_cast<double>(line.line), {}},
                           {"error", "not a pair", {}, {}},
                           {"reason", "line " + std::to_string(line.line) + ": " + line.error, {}, {}}});
            tally.Count(Verdict{{}, {}, {}, "not a pair"}, options.threshold);
        }
    };
    const std::size_t badLines = lines.size() - pairs.size();
    const BatchCounts counts =
        Run(options, credentials, pairs, lines.size(), badLines, progress, stop,
            [&](std::size_t index, PairResult result) {
                const PairLine& line = lines[lineOfPair[index]];
                recordBadLinesBefore(lineOfPair[index]);
                nextLine = lineOfPair[index] + 1;
                const Verdict verdict = VerdictOf(result);
                tally.Count(verdict, options.threshold);
                std::vector<Field> fields = {{"line", {}, static_cast<double>(line.line), {}},
                                             {"picture1", line.path1, {}, {}},
                                             {"picture2", line.path2, {}, {}}};
                if (verdict.similarity) {
                    fields.push_back({"similarity", {}, verdict.similarity, {}});
                    fields.push_back({"match", {}, {}, *verdict.similarity >= options.threshold});
                } else {
                    fields.push_back({"error", verdict.error, {}, {}});
                    fields.push_back({"reason", verdict.reason, {}, {}});
                }
                writer.Record(fields);
            });
    recordBadLinesBefore(lines.size());
    progress.Wipe();
    PrintSummary(tally, counts, options.threshold, progress.Seconds(), "");
    return Finish(tally, counts);
}

// "picture 1: no face" said of a known (1) or unknown (2) picture by its path.
std::string ReasonWithPath(const std::string& reason, const std::string& path1, const std::string& path2) {
    for (int i = 1; i <= 2; ++i) {
        const std::string prefix = "picture " + std::to_string(i) + ": ";
        if (reason.rfind(prefix, 0) == 0) {
            return (i == 1 ? path1 : path2) + ": " + reason.substr(prefix.size());
        }
    }
    return reason;
}

int RunFolders(const BatchOptions& options, const Credentials& credentials, const FolderListing& known,
               const FolderListing& unknown) {
    ProgressLine progress;
    std::stop_source stop;
    RecordWriter writer(options.json,
                        {"unknown", "known", "name", "similarity", "match", "failed", "error", "reason"});
    writer.Header();
    const std::size_t knownCount = known.pictures.size();
    std::vector<PicturePair> pairs;
    for (const FolderPicture& picture : unknown.pictures) {
        for (const FolderPicture& person : known.pictures) {
            pairs.push_back({AnsiToWide(person.path), AnsiToWide(picture.path)});
        }
    }
    Tally tally;
    tally.pairs = pairs.size();
    // The unknown picture whose comparisons come in now, and what they came to so far.
    struct Best {
        std::size_t seen = 0;
        std::optional<std::size_t> known;
        double similarity = 0;
        std::size_t failed = 0;
        Verdict firstFailure;
    } best;
    std::size_t withMatch = 0;
    std::size_t current = 0;
    const BatchCounts counts =
        Run(options, credentials, pairs, pairs.size(), 0, progress, stop,
            [&](std::size_t index, PairResult result) {
                const std::size_t unknownIndex = index / knownCount;
                if (unknownIndex != current) {
                    best = Best{}; // a stopped run skips the rest of an unknown picture's comparisons
                    current = unknownIndex;
                }
                const Verdict verdict = VerdictOf(result);
                tally.Count(verdict, options.threshold);
                ++best.seen;
                if (verdict.similarity && (!best.known || *verdict.similarity > best.similarity)) {
                    best.known = index % knownCount;
                    best.similarity = *verdict.similarity;
                } else if (!verdict.similarity && best.failed++ == 0) {
                    best.firstFailure = verdict;
                    best.firstFailure.reason =
                        ReasonWithPath(verdict.reason, known.pictures[index % knownCount].path,
                                       unknown.pictures[unknownIndex].path);
                }
                if (best.seen < knownCount) {
                    return;
                }
                std::vector<Field> fields = {{"unknown", unknown.pictures[unknownIndex].path, {}, {}}};
                const bool match = best.known && best.similarity >= options.threshold;
                if (best.known) {
                    const FolderPicture& person = known.pictures[*best.known];
                    fields.push_back({"known", person.path, {}, {}});
                    fields.push_back({"name", person.name, {}, {}});
                    fields.push_back({"similarity", {}, best.similarity, {}});
                }
                fields.push_back({"match", {}, {}, match});
                fields.push_back({"failed", {}, static_cast<double>(best.failed), {}});
                if (best.failed > 0) {
                    fields.push_back({"error", best.firstFailure.error, {}, {}});
                    fields.push_back({"reason", best.firstFailure.reason, {}, {}});
                }
                writer.Record(fields);
                withMatch += match ? 1 : 0;
                best = Best{};
                current = unknownIndex + 1;
            });
    progress.Wipe();
    PrintSummary(tally, counts, options.threshold, progress.Seconds(),
                 "; " + std::to_string(unknown.pictures.size()) + " unknown pictures, " +
                     std::to_string(withMatch) + " with a match");
    return Finish(tally, counts);
}

} // namespace

bool IsBatchCommand(int argc, char** argv) {
    bool batch = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            return false;
        }
        if (arg == "--app-id") {
            ++i; // its value is no option
            continue;
        }
        const std::string name = arg.substr(0, arg.find('='));
        if (name == "--pairs" || name == "--known" || name == "--unknown" || name == "--csv" ||
            name == "--jobs" || name == "--threshold") {
            batch = true;
        }
    }
    return batch;
}

int RunBatch(int argc, char** argv) {
    BatchOptions options;
    const std::string problem = ParseOptions(argc, argv, options);
    if (options.help) {
        std::fputs(kBatchUsage, stdout);
        return kExitAllCompared;
    }
    if (!problem.empty()) {
        return UsageError(problem);
    }
    Credentials credentials;
    if (!ReadCredentialsAsGiven(options, credentials)) {
        return UsageError("--app-key-stdin found no line on standard input");
    }
    if (options.pairsFile) {
        const std::string& file = *options.pairsFile;
        if (file == "-") {
            return RunPairs(options, credentials, ReadPairList(std::cin));
        }
        std::error_code error;
        if (fs::is_directory(file, error)) {
            return InputError("--pairs " + file + ": a folder, not a list of pairs");
        }
        std::ifstream list(file);
        if (!list) {
            return InputError("--pairs " + file + ": cannot be read (" + std::strerror(errno) + ")");
        }
        return RunPairs(options, credentials, ReadPairList(list));
    }
    const FolderListing known = ListPictures(*options.knownDir);
    if (!known.error.empty()) {
        return InputError("--known " + known.error);
    }
    const FolderListing unknown = ListPictures(*options.unknownDir);
    if (!unknown.error.empty()) {
        return InputError("--unknown " + unknown.error);
    }
    return RunFolders(options, credentials, known, unknown);
}

} // namespace ovrano
