// The download list text, written straight into wide text, is the text the
// JSON writer makes of the same records (each text's UTF-8 form escaped by
// the writer), for texts that need every kind of escape.
#include <gtest/gtest.h>
#include <json/writer.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "download_list_text.h"
#include "file_presence.h"
#include "standin_fixture.h"
#include "win32/standin.h"

namespace {

// Only names the fixture; the base supplies Scratch and the simulated system.
class DownloadListTextTest : public testsupport::StandinTest {};

// The writer's quoting of the text's UTF-8 form, which is the form each text must take in the
// list.
std::string WriterQuoted(const std::wstring& text) {
    return Json::valueToQuotedString(win32::ToUtf8(text).c_str());
}

TEST_F(DownloadListTextTest, IsTheJsonWritersTextOfTheRecords) {
    testsupport::WriteFileBytes(Scratch() + "/there.docx", "x");
    const std::wstring folder = win32::ToWindowsPath(Scratch());
    // The cases ascend by index, the map's order, so the expected text can be built in array
    // order. "12abc" lists 12 and " -3" lists -3, while values past the int range clamp to INT_MAX
    // or INT_MIN. The upper-case path of the existing file counts as present.
    const struct {
        int index;
        std::wstring title;
        std::wstring size;
        std::wstring status;
        int listedStatus;
        std::wstring path;
        bool present;
    } cases[] = {
        {-7, L"plain title.docx", L"1.25MB", L"1", 1, folder + L"\\there.docx", true},
        {1, L"say \"hi\" \\ back/slash", L"", L"12abc", 12, folder + L"\\gone.docx", false},
        {2, L"\b\f\n\r\t\x01\x1f\x7f end", L"2MB", L" -3", -3, L"", false},
        {3, L"中文《报告》é", L"3MB", L"99999999999", INT_MAX, L"D:\\下载\\中文.docx", false},
        {4, L"astral \U0001F600 x", L"0MB", L"-99999999999", INT_MIN, L"C:\\a\\b.pdf", false},
        {5,
         std::wstring(L"lone ") + wchar_t(0xD800) + L" " + wchar_t(0xDFFF) + L" " +
             wchar_t(0x110000) + L" " + wchar_t(-1),
         L"1KB", L"x", 0, L"C:\\x", false},
        {6, std::wstring(L"before\0after", 12), std::wstring(L"9\0MB", 4), L"2", 2,
         folder + L"\\THERE.DOCX", true},
        {2147483647, L"", L"", L"", 0, L"</script>", false},
    };
    std::map<int, DownloadRecord> records;
    std::string expected = "[";
    for (const auto& c : cases) {
        DownloadRecord& record = records[c.index];
        record.index = c.index;
        record.title = c.title;
        record.size = c.size;
        record.status = c.status;
        record.path = c.path;
        // A comma goes before every element but the first.
        if (expected.size() > 1) expected += ',';
        // An empty size lists "0", and the id is the map key's index.
        expected += "{\"title\":" + WriterQuoted(c.title) +
                    ",\"size\":" + WriterQuoted(c.size.empty() ? L"0" : c.size) +
                    ",\"status\":" + std::to_string(c.listedStatus) +
                    ",\"file_status\":" + (c.present ? "1" : "0") +
                    ",\"path\":" + WriterQuoted(c.path) + ",\"id\":" + std::to_string(c.index) +
                    "}";
    }
    expected += ']';

    CFilePresence presence;
    const std::wstring list = DownloadListText(records, presence);
    EXPECT_EQ(win32::ToUtf8(list), expected);
    // The wide text must also equal the decoded UTF-8 text, not only encode to it.
    EXPECT_EQ(list, win32::FromUtf8(expected));

    std::map<int, DownloadRecord> none;
    // No records give the empty text, not "[]".
    EXPECT_EQ(DownloadListText(none, presence), L"");
}

}  // namespace
