// Where a download is saved: the name a page or the service sent reduced to
// one plain file name, the extension of the address, and a free name in the
// download folder.
#include <gtest/gtest.h>

#include <set>

#include "download_file_name.h"

namespace {

using namespace download_file_name;

// The cases show the name reduced to what follows the last slash, backslash or drive colon.
// Characters Windows forbids and control characters are dropped, and outer spaces and trailing
// dots are trimmed, so "  report. . " becomes "report". A name left empty becomes kFallbackName.
// Device names such as CON, COM1 or LPT9, with or without an extension, get a leading underscore,
// while CONSOLE and COM10 do not.
TEST(DownloadFileNameTest, HostileNamesBecomeOnePlainName) {
    const struct {
        std::wstring text;
        std::wstring expected;
    } cases[] = {
        {L"年度工作总结报告模板", L"年度工作总结报告模板"},
        {L"..\\..\\x.exe", L"x.exe"},
        {L"a/b", L"b"},
        {L"C:\\Windows\\win.ini", L"win.ini"},
        {L"C:evil", L"evil"},
        {L"..", kFallbackName},
        {L"", kFallbackName},
        {L"  ...  ", kFallbackName},
        {L"a*b?c\"d<e>f|g:h", L"abcdefgh"},
        {std::wstring(L"x\x01y\x1f\x7fz"), L"xyz"},
        {L"  report. . ", L"report"},
        {L"CON", L"_CON"},
        {L"con.txt", L"_con.txt"},
        {L"COM1", L"_COM1"},
        {L"lpt9.doc", L"_lpt9.doc"},
        {L"CONSOLE", L"CONSOLE"},
        {L"COM10", L"COM10"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeBaseName(c.text), c.expected) << c.text.size();

    // 300 characters are cut to kMaxBaseNameChars.
    const std::wstring longName = SafeBaseName(std::wstring(300, L'长'));
    EXPECT_EQ(longName, std::wstring(kMaxBaseNameChars, L'长'));
}

// Only the last path segment counts, with query and fragment ignored: "a.tar.gz?sig=1" gives ".gz"
// and a dot in "v1.2" gives nothing. A percent-escaped, over-long or empty extension gives "".
// Letter case is kept.
TEST(DownloadFileNameTest, ExtensionComesFromTheLastPathSegmentOnly) {
    const struct {
        const wchar_t* url;
        const wchar_t* extension;
    } cases[] = {
        {L"https://h.example/files/doc-101.docx", L".docx"},
        {L"https://h.example/files/a.tar.gz?sig=1", L".gz"},
        {L"https://h.example/files/doc?name=x.exe", L""},
        {L"https://h.example/files/doc#x.exe", L""},
        {L"https://h.example/v1.2/doc", L""},
        {L"https://h.example", L""},
        {L"https://h.example/files/x.do%63x", L""},
        {L"https://h.example/files/x.verylongextension1", L""},
        {L"https://h.example/files/x.", L""},
        {L"https://h.example/files/x.PDF", L".PDF"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtensionFromAddress(c.url), c.extension) << c.url;
}

TEST(DownloadFileNameTest, ExistingFilesAndTemporaryFilesGetACounter) {
    std::set<std::wstring> existing;
    auto taken = [&](const std::wstring& path) { return existing.count(path) > 0; };
    // A path counts as taken if it exists, and also if that path plus ".dat" exists. So
    // "a(1).docx.dat" pushes the counter to (2). With an empty extension no dot is added.
    EXPECT_EQ(MakeDownloadPath(L"D:\\dl\\a", L".docx", taken), L"D:\\dl\\a.docx");
    existing.insert(L"D:\\dl\\a.docx");
    EXPECT_EQ(MakeDownloadPath(L"D:\\dl\\a", L".docx", taken), L"D:\\dl\\a(1).docx");
    existing.insert(L"D:\\dl\\a(1).docx.dat");
    EXPECT_EQ(MakeDownloadPath(L"D:\\dl\\a", L".docx", taken), L"D:\\dl\\a(2).docx");
    EXPECT_EQ(MakeDownloadPath(L"D:\\dl\\b", L"", taken), L"D:\\dl\\b");
}

TEST(DownloadFileNameTest, TargetStaysDirectlyInsideTheFolder) {
    auto none = [](const std::wstring&) { return false; };
    const std::wstring folder = L"D:\\下载\\";
    const struct {
        const wchar_t* title;
        const wchar_t* expected;
    } cases[] = {
        {L"报告", L"D:\\下载\\报告.docx"},   {L"..\\..\\x.exe", L"D:\\下载\\x.exe.docx"},
        {L"a/b", L"D:\\下载\\b.docx"},       {L"CON", L"D:\\下载\\_CON.docx"},
        {L"", L"D:\\下载\\未命名文件.docx"},
    };
    // The extension comes from the address path (".docx"), never from the query's "a.exe". It is
    // appended to the reduced title, so "..\\..\\x.exe" ends as "x.exe.docx".
    for (const auto& c : cases)
        EXPECT_EQ(ChooseTargetPath(folder, c.title, L"https://h/files/d.docx?t=a.exe", none),
                  c.expected)
            << c.title;

    // Drive letter case is ignored. Subfolders, a sibling whose name starts the same, and ".." are
    // all rejected. The last case shows the folder must end with a backslash.
    EXPECT_TRUE(IsDirectlyInside(L"d:\\下载\\a.docx", folder));
    EXPECT_FALSE(IsDirectlyInside(L"D:\\下载\\sub\\a.docx", folder));
    EXPECT_FALSE(IsDirectlyInside(L"D:\\下载2\\a.docx", folder));
    EXPECT_FALSE(IsDirectlyInside(L"D:\\下载\\..", folder));
    EXPECT_FALSE(IsDirectlyInside(L"D:\\下载\\a.docx", L"D:\\下载"));
}

}  // namespace
