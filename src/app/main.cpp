/*
 * Lets the command line answer first; the application starts only when that yields no exit status.
 */
#include "app/OvranoDemoApp.h"
#include "app/ProgramOptions.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (const std::optional<int> status = ovrano::AnswerCommandLine(argc, argv, stdout, stderr)) {
        return *status;
    }
    ovrano::OvranoDemoApp app(argc, argv);
    return app.Run();
}
