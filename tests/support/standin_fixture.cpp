/*
 * Makes and removes temporary folders and whole files, and decides where each test's root lives.
 * When UseOneRootPerProcess ran, the root is shared by the whole process; otherwise each test gets
 * a fresh root. Either way, each test gets a scratch folder of its own.
 */
#include "standin_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "win32/standin.h"
#include "win32/text.h"

namespace testsupport {

std::string MakeTempFolder(const std::string& prefix) {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the created folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void RemoveTree(const std::string& posixPath) {
    std::error_code ignored;
    std::filesystem::remove_all(posixPath, ignored);
}

void WriteFileBytes(const std::string& posixPath, const std::string& bytes) {
    std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFileBytes(const std::string& posixPath) {
    std::ifstream in(posixPath, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string SourcePath(const std::string& relative) {
    return std::string(FOLIOKA_SOURCE_DIR) + "/" + relative;
}

namespace {

// Empty until UseOneRootPerProcess sets it; an empty value means each test makes its own root.
std::string& SharedRoot() {
    static std::string root;
    return root;
}

}  // namespace

void UseOneRootPerProcess() {
    if (!SharedRoot().empty()) return;
    SharedRoot() = MakeTempFolder("standin-");
    win32::UseStandinRoot(SharedRoot());
    const std::string record = SharedRoot() + "/shell-record.txt";
    setenv("WIN32_SHELL_RECORD", record.c_str(), 1);
}

void EndOneRootPerProcess() {
    if (!SharedRoot().empty()) RemoveTree(SharedRoot());
}

void StandinTest::SetUp() {
    win32::ResetSimulatedSystem();
    if (!SharedRoot().empty()) {
        root_ = SharedRoot();
        scratch_ = MakeTempFolder(root_ + "/scratch-");
        return;
    }
    root_ = MakeTempFolder("standin-");
    scratch_ = root_ + "/scratch";
    std::filesystem::create_directories(scratch_);
    win32::UseStandinRoot(root_);
}

void StandinTest::ShareRoot(const std::string& root) {
    // A root this test made itself is removed before it is given up; the process root, or one
    // already shared, is left alone.
    if (SharedRoot().empty() && !rootShared_) RemoveTree(root_);
    rootShared_ = true;
    root_ = root;
    scratch_ = MakeTempFolder(root_ + "/scratch-");
    win32::UseStandinRoot(root_);
}

void StandinTest::TearDown() {
    // Only a root of the test's own is removed whole; with a shared root only this case's scratch
    // folder goes.
    RemoveTree(SharedRoot().empty() && !rootShared_ ? root_ : scratch_);
}

}  // namespace testsupport
