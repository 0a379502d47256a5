// A crash of the running program: its crash filter writes a dump into the
// program folder that tells what happened and where.
#include <gtest/gtest.h>
#include <signal.h>

#include "main_program_fixture.h"

namespace mainprogram {
namespace {

class CrashDumpTest : public MainProgramTest {};

TEST_F(CrashDumpTest, DumpHoldsTheSignalTheFaultingAddressAndTheRegisters) {
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    ASSERT_EQ(::kill(pid, SIGSEGV), 0);
    EXPECT_NE(WaitForExit(pid), -1);

    const std::vector<std::string> dumps = CrashReports();
    ASSERT_EQ(dumps.size(), 1u);
    const std::string text = testsupport::ReadFileBytes(dumps[0]);
    for (const char* line : {"signal: 11 SIGSEGV", "thread: ", "exception code: 0xc0000005",
                             "address: 0x", "registers:\n", "backtrace:\n", "modules:\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
#if defined(__x86_64__)
    EXPECT_NE(text.find("  rip = 0x"), std::string::npos) << text;
#endif
}

}  // namespace
}  // namespace mainprogram
