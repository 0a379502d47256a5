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

void StandinTest::SetUp() {
    root_ = MakeTempFolder("standin-");
    scratch_ = root_ + "/scratch";
    std::filesystem::create_directories(scratch_);
    win32::ResetSimulatedSystem();
    win32::UseStandinRoot(root_);
}

void StandinTest::TearDown() { RemoveTree(root_); }

}  // namespace testsupport
