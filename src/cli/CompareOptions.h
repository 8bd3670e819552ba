// The options of ovrano-compare, both forms: two pictures, or a batch form (a list of pairs, or folders
// of known and unknown people). Read with the programs' option parser; a usage error comes back as the
// failure's reason, which main words in the locale's language and prints as "ovrano-compare: TEXT" with
// exit status 2. Nothing here prints.
#pragma once

#include "platform/Expected.h"
#include "platform/Reason.h"

#include <optional>
#include <string>
#include <vector>

namespace ovrano {

inline constexpr unsigned kMaxJobs = 64;
inline constexpr double kDefaultThreshold = 80;

struct CompareOptions {
    bool help = false;
    bool version = false;
    bool json = false;
    bool keyFromStdin = false;
    std::optional<std::string> appId;
    // The two-picture form: its pictures.
    std::vector<std::string> pictures;
    // The batch forms: a list of pairs, or both folders.
    bool batch = false;
    bool csv = false;
    std::optional<std::string> pairsFile;
    std::optional<std::string> knownDir;
    std::optional<std::string> unknownDir;
    unsigned jobs = 0; // 0: the number of cores
    double threshold = kDefaultThreshold;
};

// The options, checked to hold together. A form is a batch form when it names --pairs, --known or
// --unknown, or an option only those take (--csv, --jobs, --threshold).
Expected<CompareOptions> ReadCompareOptions(int argc, char* const* argv);

// The text of --help, every form, in `language` (UTF-8).
const char* CompareUsage(Language language);

} // namespace ovrano
