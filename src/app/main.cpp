#include "app/OvranoDemoApp.h"

namespace ovrano {

int Main(int argc, char** argv) {
    COvranoDemoApp app(argc, argv);
    app.InitInstance();
    return 0;
}

} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}
