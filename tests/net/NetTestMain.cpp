// The net tests expect UTF-8 as the process's character set, and every peer is on 127.0.0.1: a proxy
// from the environment must not stand in between.
#include "net/ProcessInfo.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace ovrano {

int Main(int argc, char** argv) {
    // A renamed copy of a test program reports the name it finds for itself (test_process_info.cpp).
    if (std::getenv("NET_TEST_REPORT_APPLICATION_NAME") != nullptr) {
        std::fputs(GetApplicationName(DefaultFileSystem()).c_str(), stdout);
        return 0;
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("no_proxy", "*", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}
