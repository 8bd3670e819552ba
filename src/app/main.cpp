#include "app/OvranoDemoApp.h"

int main(int argc, char** argv) {
    ovrano::OvranoDemoApp app(argc, argv);
    return app.Run();
}
