#include "app/CommandRunner.h"
#include "app/OvranoDemoApp.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    int status = 0;
    {
        ovrano::OvranoDemoApp app(argc, argv);
        status = app.Run();
    }
    // An exchange abandoned when the window closed may still be under way on its own thread: end without
    // the static destructors that it could still be using.
    if (ovrano::CommandRunner::ThreadsRunning() > 0) {
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    return status;
}
