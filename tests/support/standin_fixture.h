// Test fixture: every test runs against a fresh stand-in root of its own, so
// the registry, the drive table and named objects never leak between tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// Creates a unique empty folder under the system temporary folder.
std::string MakeTempFolder(const std::string& prefix);
// Removes a folder tree (never follows symbolic links).
void RemoveTree(const std::string& posixPath);
// Writes and reads whole files by POSIX path.
void WriteFileBytes(const std::string& posixPath, const std::string& bytes);
std::string ReadFileBytes(const std::string& posixPath);
// A path inside the source tree, from its root ("tests/fixtures/x"); the
// same from any working folder and any build folder.
std::string SourcePath(const std::string& relative);
// Path of a helper program built beside the tests (TEST_HELPER_DIR is set
// for each test program by the build).
#ifdef TEST_HELPER_DIR
inline std::string HelperPath(const std::string& name) {
    return std::string(TEST_HELPER_DIR) + "/" + name;
}
#endif

// For test programs whose background threads (the browser engine's) read the
// environment at any time: one stand-in root for the whole process, set up
// before any thread starts, so no test changes the environment while such
// threads run (setenv is not safe beside a concurrent getenv). Shell opens
// are recorded to a file in that root (WIN32_SHELL_RECORD) for the same
// reason. Each test still gets a fresh scratch folder.
void UseOneRootPerProcess();
// Removes that root (at the end of such a program).
void EndOneRootPerProcess();

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // POSIX folder of this test's stand-in root.
    const std::string& Root() const { return root_; }
    // A scratch folder inside the root, for files a test makes.
    const std::string& Scratch() const { return scratch_; }
    // For cases that share what runs in one root (a program started by an
    // earlier case): this case's root becomes `root`, which outlives the
    // case, with a fresh scratch folder of the case's own inside it.
    void ShareRoot(const std::string& root);

private:
    std::string root_;
    std::string scratch_;
    bool rootShared_ = false;
};

}  // namespace testsupport
