/*
 * Turns the command line into checked CompareOptions, or into the reason for the first problem
 * found. ReadCompareOptions parses against the option table, lets help and version through at
 * once, refuses a key given as an argument, then copies the plain options and decides between the
 * two forms. The two-picture form needs only a count of its pictures, while ReadBatch parses the
 * numbers of a batch form and checks which inputs go together. CompareUsage picks the help text by
 * language.
 */
#include "cli/CompareOptions.h"

#include "platform/CommandLine.h"
#include "platform/ReasonTexts.h"

#include <charconv>
#include <cmath>

namespace ovrano {

namespace {

// The limit 64 and the default 80 are typed out in both usage texts, so a change to kMaxJobs or
// kDefaultThreshold, or to the option table, has to be carried into both by hand.
constexpr const char* kEnglishUsage =
    "Usage: ovrano-compare [--json] [--app-id ID] [--app-key-stdin] PICTURE1 PICTURE2\n"
    "       ovrano-compare --pairs FILE [OPTIONS]\n"
    "       ovrano-compare --known DIR --unknown DIR [OPTIONS]\n"
    "\n"
    "Compares the faces of two pictures (JPEG, PNG, BMP, WebP, HEIC, GIF or TIFF) through the face\n"
    "service, or many pictures in one run, where each picture is detected once, however many pairs\n"
    "it is in.\n"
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
    "  --known DIR       pictures (the extensions the program reads, such as .jpg, .png, .webp,\n"
    "                    .heic, sub-folders included) of known people: the person is the\n"
    "                    sub-folder of DIR that a picture is in, else its file name without\n"
    "                    extension\n"
    "  --unknown DIR     pictures each compared with every known picture, for the best match\n"
    "  --csv             CSV with a header line (the default)\n"
    "  --jobs N          requests at a time, 1 to 64 (default: the number of cores)\n"
    "  --threshold T     the similarity from which two faces match (default 80)\n"
    "\n"
    "Records, per pair: line, picture1, picture2, similarity, match, error, reason; per unknown\n"
    "picture: unknown, known, name, similarity, match (of the best match), failed, error, reason.\n"
    "Records are UTF-8 whatever the locale, their reasons in English for the programs that read\n"
    "them. A summary goes to standard error at the end, and a progress line while standard error\n"
    "is a terminal. Ctrl-C stops the run: the records made are printed, then the summary.\n"
    "\n"
    "The service address is OVRANO_SERVICE_URL, else [Service] base_url in config.ini,\n"
    "else http://127.0.0.1:8470/.\n"
    "Exit status, two pictures: 0 similarity shown, 1 failure (the output cannot be written\n"
    "included), 2 usage error. Batch forms: 0 every pair has a similarity, 1 any pair failed,\n"
    "2 usage error, a list or folder that cannot be read, or records that cannot be written,\n"
    "130 interrupted.\n";

// The same in Chinese, the program's own language.
constexpr const char* kChineseUsage =
    "用法：ovrano-compare [--json] [--app-id ID] [--app-key-stdin] PICTURE1 PICTURE2\n"
    "      ovrano-compare --pairs FILE [选项]\n"
    "      ovrano-compare --known DIR --unknown DIR [选项]\n"
    "\n"
    "通过人脸比对服务比对两张图片（JPEG、PNG、BMP、WebP、HEIC、GIF 或 TIFF）中的人脸；也可在一次运行中\n"
    "比对许多图片，每张图片只检测一次，无论它出现在多少对中。\n"
    "\n"
    "  --app-id ID       应用 id（否则取 OVRANO_APP_ID，再否则取 config.ini）\n"
    "  --app-key-stdin   从标准输入的第一行读取应用密钥\n"
    "                    （否则取 OVRANO_APP_KEY，再否则取 config.ini）\n"
    "  --json            两张图片：输出一个 JSON 对象，{\"similarity\": N} 或\n"
    "                    {\"error\": \"...\", \"detail\": \"...\"}；批处理形式：每行一个 JSON 对象\n"
    "  --help            显示本帮助\n"
    "  --version         显示版本\n"
    "\n"
    "批处理形式：\n"
    "  --pairs FILE      成对的图片，每行一对：picture1,picture2（CSV；字段可加引号）\n"
    "                    或 picture1<TAB>picture2；- 表示标准输入（与 --app-key-stdin 同用时\n"
    "                    在密钥那一行之后）\n"
    "  --known DIR       已知人员的图片（本程序能读取的扩展名，如 .jpg、.png、.webp、.heic，\n"
    "                    含子文件夹）：人员是图片所在的 DIR 的子文件夹，否则是不带扩展名的文件名\n"
    "  --unknown DIR     每张图片与每张已知图片比对，找出最佳匹配\n"
    "  --csv             带标题行的 CSV（默认）\n"
    "  --jobs N          同时发出的请求数，1 到 64（默认：处理器核数）\n"
    "  --threshold T     两张人脸算作匹配的相似度下限（默认 80）\n"
    "\n"
    "记录，每对：line、picture1、picture2、similarity、match、error、reason；每张未知图片：\n"
    "unknown、known、name、similarity、match（最佳匹配的）、failed、error、reason。\n"
    "无论区域设置如何，记录都是 UTF-8，reason 为英文，供程序读取。结束时在标准错误上输出摘要；\n"
    "标准错误是终端时显示进度行。Ctrl-C 停止运行：先输出已有的记录，再输出摘要。\n"
    "\n"
    "服务地址取自 OVRANO_SERVICE_URL，其次取自 config.ini 的 [Service] base_url，\n"
    "再次为 http://127.0.0.1:8470/。\n"
    "退出状态，两张图片：0 显示了相似度，1 失败（包括输出无法写入），2 用法错误。\n"
    "批处理形式：0 每对都有相似度，1 有一对失败，2 用法错误、列表或文件夹无法读取、\n"
    "或记录无法写入，130 被中断。\n";

// The last field is true for options that take a value, such as --jobs N. The key option is listed
// although it is refused, so that it parses as a known option and ReadCompareOptions can answer
// with a reason of its own.
constexpr OptionDef kOptionDefs[] = {
    {"json", '\0', false},          {"csv", '\0', false},    {"app-id", '\0', true},
    {"app-key-stdin", '\0', false}, {"app-key", '\0', true}, {"pairs", '\0', true},
    {"known", '\0', true},          {"unknown", '\0', true}, {"jobs", '\0', true},
    {"threshold", '\0', true},
};

// The whole text must be the number: "8" passes, while "8x" stops before its end and "+8" or "-1"
// is no unsigned number to from_chars. 0 is refused too, though it is the field's default, so the
// number of cores is asked for by leaving the option out. On failure jobs may already be changed,
// to 8 for "8x", so the options must then be dropped.
bool ParseJobs(const std::string& text, unsigned& jobs) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    return ec == std::errc() && end == text.data() + text.size() && jobs >= 1 && jobs <= kMaxJobs;
}

// from_chars takes a decimal point whatever the locale, and it also reads "inf" and "nan", which
// isfinite turns away. No range is imposed: "79.5", "-1" and "150" all pass.
bool ParseThreshold(const std::string& text, double& threshold) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), threshold);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(threshold);
}

// The batch forms' numbers; empty when the batch options hold together, else why not.
Reason ReadBatch(const CommandLine& line, CompareOptions& options) {
    using namespace reasons;
    // With --csv a.jpg b.jpg the form is already a batch form because of --csv, and the reason
    // then names a.jpg.
    if (!options.pictures.empty()) {
        return Because(kBatchTakesNoPictures, {Plain(options.pictures.front())});
    }
    if (const std::optional<std::string> jobs = line.Value("jobs"); jobs && !ParseJobs(*jobs, options.jobs)) {
        return Because(kJobsRange, {Plain(std::to_string(kMaxJobs))});
    }
    if (const std::optional<std::string> threshold = line.Value("threshold");
        threshold && !ParseThreshold(*threshold, options.threshold)) {
        return Because(kThresholdNumber);
    }
    if (options.json && options.csv) {
        return Because(kJsonOrCsv);
    }
    // One folder beside a list is enough for a clash. Past this check a list stands alone, so the
    // next one has only the folders to look at.
    if (options.pairsFile && (options.knownDir || options.unknownDir)) {
        return Because(kPairsOrFolders);
    }
    // Folders work only as a pair. One alone gets kKnownWithUnknown, while neither, as with --jobs
    // 4 by itself, gets kBatchNeedsInput.
    if (!options.pairsFile && (!options.knownDir || !options.unknownDir)) {
        return Because(options.knownDir || options.unknownDir ? kKnownWithUnknown : kBatchNeedsInput);
    }
    // An empty reason is what the caller takes for success.
    return {};
}

} // namespace

// Any language but English gets the Chinese text.
const char* CompareUsage(Language language) {
    return language == Language::kEnglish ? kEnglishUsage : kChineseUsage;
}

Expected<CompareOptions> ReadCompareOptions(int argc, char* const* argv) {
    const Expected<CommandLine> line = ParseCommandLine(argc, argv, kOptionDefs);
    if (!line) {
        return FailureOf(line.Why());
    }
    CompareOptions options;
    options.help = line->help;
    options.version = line->version;
    // Returned before the checks below, so --help works without pictures; the remaining fields
    // keep their defaults.
    if (options.help || options.version) {
        return options;
    }
    if (line->Has("app-key")) {
        // Refused whatever else is wrong: the value is the key, and it is never echoed.
        return FailureOf(Because(reasons::kKeyNotInArguments));
    }
    options.json = line->Has("json");
    options.csv = line->Has("csv");
    options.keyFromStdin = line->Has("app-key-stdin");
    options.appId = line->Value("app-id");
    options.pictures = line->operands;
    options.pairsFile = line->Value("pairs");
    options.knownDir = line->Value("known");
    options.unknownDir = line->Value("unknown");
    // --json is left out because both forms take it. --jobs and --threshold are only tested for
    // presence here, since their values are parsed later, in ReadBatch.
    options.batch = options.pairsFile || options.knownDir || options.unknownDir || options.csv ||
                    line->Has("jobs") || line->Has("threshold");
    if (!options.batch) {
        if (options.pictures.size() != 2) {
            return FailureOf(Because(reasons::kTwoPictures));
        }
        return options;
    }
    // ReadBatch also writes jobs and threshold into options, so it must run before the batch
    // options are returned.
    if (Reason problem = ReadBatch(*line, options); !problem.Empty()) {
        return FailureOf(std::move(problem));
    }
    return options;
}

} // namespace ovrano
