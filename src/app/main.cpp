#include "OvranoDemoApp.h"

int main(int argc, char** argv) {
    COvranoDemoApp app(argc, argv);
    app.InitInstance();
    return 0;
}
