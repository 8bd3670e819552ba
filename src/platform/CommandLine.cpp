#include "platform/CommandLine.h"

#include "platform/ReasonTexts.h"

#include <algorithm>
#include <getopt.h>
#include <mutex>

namespace ovrano {

namespace {

constexpr int kFirstLongOnly = 256; // getopt_long's code for an option without a short form: above any char
constexpr std::string_view kHelp = "help";
constexpr std::string_view kVersion = "version";

std::mutex g_getoptMutex;

struct Table {
    std::vector<std::string> names; // owned here: getopt_long wants NUL-ended names
    std::vector<option> longOptions;
    std::string shortOptions;
    std::vector<int> codes; // per option, then help, then version
};

Table BuildTable(std::span<const OptionDef> options) {
    Table table;
    // A leading ':' makes getopt_long report a missing value apart from an unknown option, silently.
    table.shortOptions = ":h";
    for (const OptionDef& def : options) {
        table.names.emplace_back(def.name);
    }
    table.names.emplace_back(kHelp);
    table.names.emplace_back(kVersion);
    for (std::size_t i = 0; i < table.names.size(); ++i) {
        const bool isListed = i < options.size();
        const char shortName = isListed ? options[i].shortName : (table.names[i] == kHelp ? 'h' : '\0');
        const bool takesValue = isListed && options[i].takesValue;
        const int code =
            shortName != '\0' ? static_cast<unsigned char>(shortName) : kFirstLongOnly + static_cast<int>(i);
        if (isListed && shortName != '\0') {
            table.shortOptions += shortName;
            if (takesValue) {
                table.shortOptions += ':';
            }
        }
        table.codes.push_back(code);
        table.longOptions.push_back(
            {table.names[i].c_str(), takesValue ? required_argument : no_argument, nullptr, code});
    }
    table.longOptions.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// "-x" of a short option's character.
std::string ShortName(int code) {
    return std::string{'-', static_cast<char>(code)};
}

// The name as the user wrote it, without a value: "--name" of "--name=value".
std::string WrittenName(const char* element) {
    const std::string_view text(element);
    return std::string(text.substr(0, text.find('=')));
}

Reason UnknownLongOption(const std::string& written, const Table& table) {
    const std::string_view prefix = std::string_view(written).substr(2);
    std::vector<std::string> candidates;
    for (const std::string& name : table.names) {
        if (!prefix.empty() && name.starts_with(prefix)) {
            candidates.push_back("--" + name);
        }
    }
    if (candidates.size() < 2) {
        return Because(reasons::kUnknownOption, {Plain(written)});
    }
    std::string names;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        names += (i > 0 ? ", " : "") + candidates[i];
    }
    return Because(reasons::kAmbiguousOption, {Plain(written), Plain(names)});
}

} // namespace

bool CommandLine::Has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const GivenOption& given) { return given.name == name; });
}

std::optional<std::string> CommandLine::Value(std::string_view name) const {
    for (auto given = options.rbegin(); given != options.rend(); ++given) {
        if (given->name == name) {
            return given->value;
        }
    }
    return std::nullopt;
}

Expected<CommandLine> ParseCommandLine(int argc, char* const* argv, std::span<const OptionDef> options) {
    const Table table = BuildTable(options);
    // getopt_long moves the operands behind the options; it does so in a copy.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);

    CommandLine line;
    const std::lock_guard lock(g_getoptMutex);
    opterr = 0;
    optind = 0; // glibc: start afresh, whatever an earlier parse left
    for (;;) {
        const int code = getopt_long(argc, arguments.data(), table.shortOptions.c_str(),
                                     table.longOptions.data(), nullptr);
        if (code == -1) {
            break;
        }
        const auto known = std::find(table.codes.begin(), table.codes.end(), optopt);
        if (code == ':') {
            // The element is the option itself here, long or a cluster of short ones ending in it.
            const char* element = arguments[optind - 1];
            const std::string written =
                std::string_view(element).starts_with("--") ? WrittenName(element) : ShortName(optopt);
            return FailureOf(Because(reasons::kOptionNeedsValue, {Plain(written)}));
        }
        if (code == '?') {
            // A known code here is a long option given a value it does not take; 0, a long name that is
            // not one (or not one alone); anything else, a short option that is not one.
            if (optopt != 0 && known != table.codes.end()) {
                return FailureOf(Because(reasons::kOptionTakesNoValue,
                                         {Plain("--" + table.names[known - table.codes.begin()])}));
            }
            if (optopt == 0) {
                return FailureOf(UnknownLongOption(WrittenName(arguments[optind - 1]), table));
            }
            return FailureOf(Because(reasons::kUnknownOption, {Plain(ShortName(optopt))}));
        }
        const std::size_t index =
            std::find(table.codes.begin(), table.codes.end(), code) - table.codes.begin();
        const std::string& name = table.names[index];
        if (index == options.size()) {
            line.help = true;
            return line;
        }
        if (index == options.size() + 1) {
            line.version = true;
            return line;
        }
        line.options.push_back({name, optarg ? std::optional<std::string>(optarg) : std::nullopt});
    }
    for (int i = optind; i < argc; ++i) {
        line.operands.emplace_back(arguments[i]);
    }
    return line;
}

} // namespace ovrano
