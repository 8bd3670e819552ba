// The one option parser of the programs (ovrano-compare, ovrano-faced, OvranoDemo), over getopt_long:
// long options as `--name value` or `--name=value` (a unique prefix of a name is taken for it), short
// ones as `-x value` or `-xvalue` where a program gives them, operands anywhere (`--` ends the
// options). `--help` (`-h`) and `--version` are known to every program without being listed.
//
// A usage error comes back as the failure of the Expected, a text without the program's name or a line
// end; the front end prints it as "PROGRAM: TEXT" on standard error and exits with kExitUsage. The text
// never holds an option's value (a mistyped key option's value is the key). Nothing here prints.
#pragma once

#include "platform/Expected.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano {

// The exit status of every program for a usage error.
inline constexpr int kExitUsage = 2;

struct OptionDef {
    std::string_view name;   // the long name without its dashes, such as "app-id"
    char shortName = '\0';   // '\0': no short form
    bool takesValue = false; // a value is then required
};

struct GivenOption {
    std::string name; // the long name of the option, whichever form was given
    std::optional<std::string> value;
};

struct CommandLine {
    // True when --help (or --version) was met; parsing stopped there, and what followed was not read.
    bool help = false;
    bool version = false;
    std::vector<GivenOption> options; // in the order given
    std::vector<std::string> operands;

    bool Has(std::string_view name) const;
    // The value given last for the option, nullopt when it was not given.
    std::optional<std::string> Value(std::string_view name) const;
};

// Parses argv[1..argc) against the options; argv itself is left as it was. The options must not name
// "help", "version" or 'h'. Calls are serialised (getopt_long's state is the process's).
Expected<CommandLine> ParseCommandLine(int argc, char* const* argv, std::span<const OptionDef> options);

} // namespace ovrano
