// Whether the list's files exist, looked up a folder at a time: the answers
// match a look-up of each path on its own, whatever the spelling of the path.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "file_presence.h"
#include "standin_fixture.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

class FilePresenceTest : public testsupport::StandinTest {};

TEST_F(FilePresenceTest, AnswersAsALookUpOfEachPath) {
    std::filesystem::create_directories(Scratch() + "/dl/sub");
    testsupport::WriteFileBytes(Scratch() + "/dl/Report.docx", "x");
    testsupport::WriteFileBytes(Scratch() + "/dl/中文.pdf", "x");
    testsupport::WriteFileBytes(Scratch() + "/top.txt", "x");
    const std::wstring dl = win32::ToWindowsPath(Scratch() + "/dl");
    std::wstring doubled;
    for (wchar_t c : dl) {
        doubled += c;
        if (c == L'\\') doubled += c;
    }
    const struct {
        std::wstring path;
        bool exists;
    } cases[] = {
        {dl + L"\\Report.docx", true},
        {dl + L"\\report.DOCX", true},
        {doubled + L"\\\\Report.docx", true},  // as the download records store it
        {dl + L"/中文.pdf", true},
        {dl + L"\\sub", true},  // a folder counts
        {dl + L"\\gone.docx", false},
        {dl + L"\\missing\\a.docx", false},
        {dl + L"\\Report.docx\\a", false},  // below a file
        {dl + L"\\sub\\..\\Report.docx", true},
        {dl + L"\\..\\top.txt", true},
        {L"Z:\\no\\such\\folder\\a.docx", false},
        {L"", false},
    };
    // One object for all, as the list uses it: later answers come from the
    // folders already looked at.
    CFilePresence presence;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(win32::ToUtf8(c.path));
            EXPECT_EQ(presence.Exists(c.path), c.exists);
            EXPECT_EQ(c.path.empty()
                          ? false
                          : ::GetFileAttributesW(c.path.c_str()) != INVALID_FILE_ATTRIBUTES,
                      c.exists);
        }
    }
}

}  // namespace
