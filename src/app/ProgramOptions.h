// OvranoDemo's command line beside Qt's own options (-platform, -style, --platform=... and the like,
// which QApplication takes): --help and --version print to standard output and end the program before
// a window opens or the settings are read, in the user's language; a long option that neither Qt nor
// the program knows is a usage error ("PROGRAM: TEXT" on standard error, status 2). Operands are
// ignored, as Qt's values given after a single-dash option are.
#pragma once

#include <cstdio>
#include <optional>

namespace ovrano {

// The exit status when the program ends here; nullopt when it goes on to open its window.
std::optional<int> AnswerCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace ovrano
