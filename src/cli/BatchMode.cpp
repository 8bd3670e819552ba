/*
 * Runs a batch comparison from a pair list or from two folders and gives back the exit code.
 * RunBatch reads all input before anything is written, so an input error leaves no records behind.
 * RunPairs and RunFolders then build the pairs and hand them to Run::Compare, whose callback
 * counts each verdict in the tally and writes the records. Run carries what they share, above all
 * the stop source that both an interrupt and a failed write use. Finish comes last, for the
 * summary on stderr and the exit code.
 */
#include "cli/BatchMode.h"

#include "cli/BatchInput.h"
#include "cli/BestMatch.h"
#include "cli/InterruptWatch.h"
#include "cli/ProgressLine.h"
#include "cli/RecordWriter.h"
#include "cli/Tally.h"
#include "core/BatchCompare.h"
#include "core/ServiceAddress.h"
#include "net/TextConv.h"
#include "platform/ReasonTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovrano {

namespace {

namespace fs = std::filesystem;

// "ovrano-compare: OPTION: WHY" in the locale's language and character set.
int InputError(const std::string& option, const Reason& why) {
    // The reason is worded in UTF-8 and converted for the terminal by way of wide text.
    const std::string words =
        Word(Because(reasons::kPartAndWhy, {Plain(option), why}), LanguageOfEnvironment());
    std::fprintf(stderr, "ovrano-compare: %s\n", WideToAnsi(CharsetToWide(words, "UTF-8")).c_str());
    return kExitBatchFailed;
}

// What both forms share: the options, the output, the progress line and the stop of the run.
struct Run {
    Run(const CompareOptions& options, const Credentials& credentials, FileSystem& fileSystem,
        OutputSink& out)
        : options(options), credentials(credentials), fileSystem(fileSystem), out(out) {}

    // The references are not owned; what they refer to must outlive the run.
    const CompareOptions& options;
    const Credentials& credentials;
    FileSystem& fileSystem;
    OutputSink& out;
    ProgressLine progress{stderr, ProgressLine::OfTerminal()};
    // Given to InterruptWatch and, as a token, to CompareMany; Write also requests a stop through
    // it.
    std::stop_source stop;
    Tally tally;

    // Writes a record; a record that cannot be written stops the run.
    void Write(RecordWriter& writer, const std::vector<Field>& fields) {
        // Progress goes to stderr and may share a terminal with the records, so it gives way
        // before each one.
        progress.MakeRoom();
        if (!writer.Record(fields)) {
            stop.request_stop();
        }
    }

    // Runs the pairs through CompareMany; `record` gets each result in list order.
    BatchCounts Compare(const std::vector<PicturePair>& pairs, std::size_t total, std::size_t doneBefore,
                        const std::function<void(std::size_t, PairResult)>& record) {
        unsigned jobs = options.jobs;
        if (jobs == 0) {
            // hardware_concurrency may return 0 when the number is unknown; clamp makes that 1 and
            // caps large machines at kMaxJobs. A number given in the options is used as it is.
            jobs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
        }
        // A named object, so that it lives until CompareMany has returned; a temporary would be
        // gone before the first comparison.
        const InterruptWatch watch(stop);
        const ServiceTarget service{
            GetServiceBaseUrl(fileSystem, ConfigFileToRead(fileSystem, LocateConfig(fileSystem)))};
        // `doneBefore` counts lines that need no comparison: with 10 lines of which 2 are
        // malformed, progress runs from 2 to 10 and not from 0 to 8.
        return CompareMany(credentials, pairs, service, fileSystem, jobs, stop.get_token(), record,
                           [&](const BatchProgress& at) { progress.Draw(doneBefore + at.done, total); });
    }

    int Finish(const BatchCounts& counts, const std::optional<FolderCounts>& folders) {
        progress.Wipe();
        const std::string summary = SummaryText(tally, counts, options.threshold, progress.Seconds(), folders,
                                                LanguageOfEnvironment());
        std::fputs(WideToAnsi(CharsetToWide(summary, "UTF-8")).c_str(), stderr);
        std::fflush(stderr);
        // Checked before `stopped`, because a failed write stops the run too and would otherwise
        // be reported as an interrupt. Failed comparisons decide the code only when the run was
        // neither broken nor interrupted.
        if (out.Failed()) {
            return kExitBatchFailed;
        }
        if (counts.stopped) {
            return kExitInterrupted;
        }
        return tally.failed == 0 ? kExitAllCompared : kExitSomeFailed;
    }
};

int RunPairs(Run& run, const std::vector<PairLine>& lines) {
    RecordWriter writer(run.out, run.options.json,
                        {"line", "picture1", "picture2", "similarity", "match", "error", "reason"});
    writer.Header();
    // Malformed lines count here as well, since each gets a record and a verdict of its own.
    run.tally.pairs = lines.size();

    std::vector<PicturePair> pairs;
    std::vector<std::size_t> lineOfPair; // index into lines
    // With lines good, bad, good, `pairs` holds two entries and lineOfPair is {0, 2}, which leads
    // from a result's index back to its line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].error.empty()) {
            pairs.push_back({AnsiToWide(lines[i].path1), AnsiToWide(lines[i].path2)});
            lineOfPair.push_back(i);
        }
    }
    // Lines that are not pairs have their record in their turn, between the pairs' records.
    std::size_t nextLine = 0;
    // Relies on results coming in list order: nextLine is the first line not yet dealt with, so in
    // the example above the result of pair 1 first writes the record of the malformed line between
    // the two pairs.
    const auto recordBadLinesBefore = [&](std::size_t end) {
        for (; nextLine < end; ++nextLine) {
            const PairLine& line = lines[nextLine];
            if (line.error.empty()) {
                // A proper pair met here had no result handed over, as after a stop, and gets no
                // record.
                continue;
            }
            run.Write(writer, {{"line", {}, static_cast<double>(line.line), {}},
                               {"error", "not a pair", {}, {}},
                               {"reason", "line " + std::to_string(line.line) + ": " + line.error, {}, {}}});
            run.tally.Count(Verdict{{}, {}, {}, &reasons::kKindNotAPair}, run.options.threshold);
        }
    };
    const std::size_t badLines = lines.size() - pairs.size();
    const BatchCounts counts =
        run.Compare(pairs, lines.size(), badLines, [&](std::size_t index, PairResult result) {
            const PairLine& line = lines[lineOfPair[index]];
            recordBadLinesBefore(lineOfPair[index]);
            // The pair's own line is dealt with by the record below, so the next search starts
            // after it.
            nextLine = lineOfPair[index] + 1;
            const Verdict verdict = VerdictOf(result);
            run.tally.Count(verdict, run.options.threshold);
            std::vector<Field> fields = {{"line", {}, static_cast<double>(line.line), {}},
                                         {"picture1", Utf8FromLocale(line.path1), {}, {}},
                                         {"picture2", Utf8FromLocale(line.path2), {}, {}}};
            if (verdict.similarity) {
                fields.push_back({"similarity", {}, verdict.similarity, {}});
                // A similarity equal to the threshold is a match; RunFolders applies the same
                // rule.
                fields.push_back({"match", {}, {}, *verdict.similarity >= run.options.threshold});
            } else {
                fields.push_back({"error", verdict.error, {}, {}});
                fields.push_back({"reason", verdict.reason, {}, {}});
            }
            run.Write(writer, fields);
        });
    // Writes the malformed lines after the last result, or all of them when the list has no pair.
    recordBadLinesBefore(lines.size());
    return run.Finish(counts, std::nullopt);
}

// "picture 1: no face" said of a known (1) or unknown (2) picture by its path.
std::string ReasonWithPath(const std::string& reason, const std::string& path1, const std::string& path2) {
    // Path 1 is the known picture because RunFolders puts it first in each pair: "picture 2: no
    // face" becomes the unknown picture's path followed by ": no face". A reason without such a
    // prefix comes back unchanged.
    for (int i = 1; i <= 2; ++i) {
        const std::string prefix = "picture " + std::to_string(i) + ": ";
        if (reason.rfind(prefix, 0) == 0) {
            return (i == 1 ? path1 : path2) + ": " + reason.substr(prefix.size());
        }
    }
    return reason;
}

int RunFolders(Run& run, const FolderListing& known, const FolderListing& unknown) {
    RecordWriter writer(run.out, run.options.json,
                        {"unknown", "known", "name", "similarity", "match", "failed", "error", "reason"});
    writer.Header();
    std::vector<PicturePair> pairs;
    // All known pictures for one unknown stand together, so an index is unknown * known.size() +
    // known: with 3 known pictures, index 4 is unknown 1 against known 1. BestMatchFinder gets
    // only the number of known pictures, so the loops must not be swapped.
    for (const FolderPicture& picture : unknown.pictures) {
        for (const FolderPicture& person : known.pictures) {
            pairs.push_back({AnsiToWide(person.path), AnsiToWide(picture.path)});
        }
    }
    run.tally.pairs = pairs.size();
    BestMatchFinder finder(known.pictures.size());
    std::size_t withMatch = 0;
    const BatchCounts counts = run.Compare(pairs, pairs.size(), 0, [&](std::size_t index, PairResult result) {
        const Verdict verdict = VerdictOf(result);
        // Every comparison is counted, also when the finder gives no best match yet and no record
        // is written.
        run.tally.Count(verdict, run.options.threshold);
        const std::optional<BestMatch> best = finder.Add(index, verdict);
        if (!best) {
            return;
        }
        const std::string unknownPath = Utf8FromLocale(unknown.pictures[best->unknown].path);
        std::vector<Field> fields = {{"unknown", unknownPath, {}, {}}};
        // `known` is tested for being set, not for being nonzero: index 0 is a valid person.
        // Unset, there is no similarity to report and `match` is false.
        const bool match = best->known && best->similarity >= run.options.threshold;
        if (best->known) {
            const FolderPicture& person = known.pictures[*best->known];
            fields.push_back({"known", Utf8FromLocale(person.path), {}, {}});
            fields.push_back({"name", Utf8FromLocale(person.name), {}, {}});
            fields.push_back({"similarity", {}, best->similarity, {}});
        }
        fields.push_back({"match", {}, {}, match});
        fields.push_back({"failed", {}, static_cast<double>(best->failed), {}});
        // Failures are told even beside a match, since a failed comparison might have hidden a
        // better one.
        if (best->failed > 0) {
            fields.push_back({"error", best->firstFailure.error, {}, {}});
            fields.push_back(
                {"reason",
                 ReasonWithPath(best->firstFailure.reason,
                                Utf8FromLocale(known.pictures[best->firstFailedKnown].path), unknownPath),
                 {},
                 {}});
        }
        run.Write(writer, fields);
        withMatch += match ? 1 : 0;
    });
    return run.Finish(counts, FolderCounts{unknown.pictures.size(), withMatch});
}

struct FileCloser {
    // unique_ptr calls this only for a pointer that is not null, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

Expected<std::vector<PairLine>> ReadList(const std::string& file) {
    if (file == "-") {
        // Standard input is read but not closed, as it was not opened here.
        return ReadPairList(stdin);
    }
    std::error_code error;
    // On Linux fopen can open a folder for reading and only the first read fails, so folders are
    // caught beforehand with a clearer reason.
    if (fs::is_directory(file, error)) {
        return FailureOf(Because(reasons::kListIsFolder));
    }
    // "e" asks glibc to close the file in any program started by exec.
    const std::unique_ptr<std::FILE, FileCloser> list(std::fopen(file.c_str(), "re"));
    if (!list) {
        // errno must be read before another library call can change it.
        return FailureOf(Because(reasons::kCannotBeRead, {Plain(std::strerror(errno))}));
    }
    return ReadPairList(list.get());
}

} // namespace

int RunBatch(const CompareOptions& options, const Credentials& credentials, FileSystem& fileSystem,
             OutputSink& out) {
    Run run(options, credentials, fileSystem, out);
    // A pair list takes precedence; without one, both folder options must be set, as they are
    // dereferenced unchecked.
    if (options.pairsFile) {
        const Expected<std::vector<PairLine>> lines = ReadList(*options.pairsFile);
        if (!lines) {
            return InputError("--pairs " + *options.pairsFile, lines.Why());
        }
        return RunPairs(run, *lines);
    }
    const FolderListing known = ListPictures(fileSystem, *options.knownDir);
    if (!known.error.Empty()) {
        return InputError("--known", known.error);
    }
    const FolderListing unknown = ListPictures(fileSystem, *options.unknownDir);
    if (!unknown.error.Empty()) {
        return InputError("--unknown", unknown.error);
    }
    return RunFolders(run, known, unknown);
}

} // namespace ovrano
