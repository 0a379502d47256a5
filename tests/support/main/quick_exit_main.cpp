// Test entry for programs that run the embedded browser: once the tests have
// run and their results are written, the process ends without running static
// destructors, because the browser engine's own threads may still be
// running while the process's static objects are torn down.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _exit(result);
}
