// The net tests expect UTF-8 as the process's character set, and every peer is on 127.0.0.1: a proxy
// from the environment must not stand in between.
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("no_proxy", "*", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
