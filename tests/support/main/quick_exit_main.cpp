// Test entry for programs that run the embedded browser: once the tests have
// run and their results are written, the process ends without running static
// destructors, because the browser engine's own threads may still be
// running while the process's static objects are torn down.
//
// The environment is settled before any thread starts: one stand-in root
// for the whole program (see testsupport::UseOneRootPerProcess).
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "standin_fixture.h"

int main(int argc, char** argv) {
    testsupport::UseOneRootPerProcess();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testsupport::EndOneRootPerProcess();
    std::fflush(nullptr);
    _exit(result);
}
