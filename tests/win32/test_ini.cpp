/*
 * Drives GetPrivateProfileStringW/A, GetPrivateProfileIntW/A and WritePrivateProfileStringW over
 * INI files that MakeIni writes byte for byte into the fixture's scratch folder. The tests check
 * returned lengths, buffer contents, last-error codes and, for writes, the exact bytes left on
 * disk. The read tests share kSample as their input. A read with a null section or key returns a
 * list of names, separated by NULs and ended by an extra NUL, so those expected strings are built
 * with explicit lengths to keep the embedded terminators.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "standin_fixture.h"
#include "win32/errors.h"
#include "win32/ini.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

class IniTest : public testsupport::StandinTest {
protected:
    // Writes `bytes` to a scratch file and returns its Windows path.
    std::wstring MakeIni(const std::string& name, const std::string& bytes) {
        // Scratch() is a POSIX directory while the API takes Windows paths. The bytes go to the
        // POSIX path and the converted path is returned for the API calls.
        std::string posix = Scratch() + "/" + name;
        testsupport::WriteFileBytes(posix, bytes);
        return win32::ToWindowsPath(posix);
    }
};

// Each line tests one read rule: blanks around names and values, matched quotes stripped but
// mismatched ones kept, numbers that wrap in 32 bits, trailing junk after digits, an empty value,
// an ANSI-encoded value, and a section header with blanks inside its brackets.
const char kSample[] =
    "; leading comment\r\n"
    "[General]\r\n"
    "  Name  =  Folioka  \r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "mixed=\"abc'\r\n"
    "Count=42\r\n"
    "Neg=-7\r\n"
    "MinusOne=-1\r\n"
    "Wrap0=4294967296\r\n"
    "Wrap1=4294967297\r\n"
    "NegWrap=-4294967297\r\n"
    "Plus=+12\r\n"
    "Trail=102abc\r\n"
    "Junk=abc\r\n"
    "Empty=\r\n"
    "Chinese=\xD6\xD0\xCE\xC4\r\n"
    "[ Other ]\n"  // a bare LF line end reads too
    "Key=v\r\n";

TEST_F(IniTest, ReadsValuesWithoutCaseBlanksOrQuotes) {
    std::wstring file = MakeIni("sample.ini", kSample);
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* defaultValue;
        const wchar_t* expected;
        DWORD error;
    };
    // Lookups ignore case and surrounding blanks. The default's trailing blanks are dropped ("dflt
    // " gives "dflt", length 4). A null default with a missing section gives "" and 0. Only the
    // fallback cases report ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        {L"general", L"NAME", L"d", L"Folioka", ERROR_SUCCESS},
        {L"GENERAL", L"Quoted", L"d", L"  spaced  ", ERROR_SUCCESS},
        {L"General", L"single", L"d", L"x", ERROR_SUCCESS},
        {L"General", L"mixed", L"d", L"\"abc'", ERROR_SUCCESS},
        {L"General", L"Empty", L"d", L"", ERROR_SUCCESS},
        {L"General", L"Chinese", L"d", L"\u4e2d\u6587", ERROR_SUCCESS},
        {L"other", L"key", L"d", L"v", ERROR_SUCCESS},
        {L"General", L"Key", L"dflt  ", L"dflt", ERROR_FILE_NOT_FOUND},
        {L"Missing", L"Name", nullptr, L"", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.section) + L"/" + c.key);
        // The buffer starts as "#" followed by zeros, so every case must overwrite it.
        // SetLastError(12345) shows whether the call sets the error itself, including
        // ERROR_SUCCESS on a hit.
        wchar_t buffer[64] = {L'#'};
        SetLastError(12345);
        DWORD length =
            GetPrivateProfileStringW(c.section, c.key, c.defaultValue, buffer, 64, file.c_str());
        EXPECT_EQ(std::wstring(buffer), c.expected);
        EXPECT_EQ(length, std::wstring(c.expected).size());
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(IniTest, ReadsIntegersByTheDocumentedRules) {
    std::wstring file = MakeIni("sample.ini", kSample);
    struct Case {
        const wchar_t* key;
        INT defaultValue;
        UINT expected;
    };
    // Parsing takes an optional sign and leading digits, stops at the first non-digit (102abc
    // gives 102) and gives 0 when there are none. Values wrap modulo 2^32: 4294967296 gives 0,
    // 4294967297 gives 1, and -4294967297 gives -1, which is 4294967295. A missing key returns the
    // INT default reinterpreted as UINT.
    const Case cases[] = {
        {L"Count", 5, 42},
        {L"Neg", 5, UINT(-7)},
        {L"MinusOne", 5, 4294967295u},
        {L"Wrap0", 5, 0},  // values wrap around in 32 bits
        {L"Wrap1", 5, 1},
        {L"NegWrap", 5, 4294967295u},
        {L"Plus", 5, 12},
        {L"Trail", 5, 102},
        {L"Junk", 5, 0},
        {L"Empty", 5, 0},
        {L"Missing", 9, 9},
        {L"Missing", -3, UINT(-3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileIntW(L"general", c.key, c.defaultValue, file.c_str()),
                  c.expected);
    }
    // A file that does not exist also yields the default.
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"Count", 7, L"C:\\no\\such.ini"), 7u);
}

TEST_F(IniTest, NarrowIntegerReadsAndNullNames) {
    std::string file = win32::Narrow(MakeIni("sample.ini", kSample));
    struct Case {
        const char* section;
        const char* key;
        const char* file;
        UINT expected;
    };
    // A null section or key asks for a list of names, and a list never parses as a number. Those
    // rows therefore read 0 instead of the default 70, even the row that has no file name at all.
    const Case cases[] = {
        {"General", "Neg", file.c_str(), UINT(-7)},
        {"General", "Wrap1", file.c_str(), 1},
        {nullptr, nullptr, nullptr, 0},  // a list of names is no number
        {"General", nullptr, file.c_str(), 0},
        {nullptr, "Count", file.c_str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" +
                     (c.key ? c.key : "(null)"));
        EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, 70, c.file), c.expected);
    }
}

TEST_F(IniTest, ReadsFilesOfEveryShape) {
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* section;  // null: section names
        const wchar_t* key;      // null: key names
        std::wstring expected;   // the value, or the list with its terminators
    };
    // Bare CR splits lines just as CRLF does. Key lists skip lines without "=" and comment lines.
    // A NUL byte at the end of the file adds no key. Names being looked up are trimmed of blanks
    // and tabs before matching.
    const Case cases[] = {
        {"bare CR line ends", "[s]\ra=1\rb=2\r[t]\rc=3\r", L"s", L"b", L"2"},
        {"bare CR key list", "[s]\ra=1\rb=2\r[t]\rc=3\r", L"s", nullptr,
         std::wstring(L"a\0b\0\0", 5)},
        {"mixed line ends", "[s]\r\na=1\nb=2\rc=3", L"s", L"c", L"3"},
        {"key list skips lines without =", "[s]\r\nlonely\r\na=1\r\n; note\r\n", L"s", nullptr,
         std::wstring(L"a\0\0", 3)},
        {"NUL at the end is no key", std::string("[s]\r\na=1\r\n\0", 12), L"s", nullptr,
         std::wstring(L"a\0\0", 3)},
        {"blanks around looked-up names", "[sec]\r\nkey=v\r\n", L"  sec\t", L" key ", L"v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring file = MakeIni("shape.ini", c.bytes);
        wchar_t buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        DWORD length = GetPrivateProfileStringW(c.section, c.key, L"def", buffer, 32, file.c_str());
        bool list = c.section == nullptr || c.key == nullptr;
        // For lists the returned length leaves out the final terminator: "a\0b\0\0" is 5
        // characters but the call returns 4.
        EXPECT_EQ(length, c.expected.size() - (list ? 1 : 0));
        EXPECT_EQ(std::wstring(buffer, c.expected.size()), c.expected);
    }
}

TEST_F(IniTest, ZeroSizedBufferAsksForMoreData) {
    std::wstring file = MakeIni("sample.ini", kSample);
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
    };
    const Case cases[] = {{L"General", L"Count"}, {L"General", nullptr}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
        SetLastError(0);
        // With size 0 not even a terminator fits. The call returns 0, sets ERROR_MORE_DATA and
        // leaves the buffer untouched, for a value and for both kinds of list.
        EXPECT_EQ(GetPrivateProfileStringW(c.section, c.key, L"def", buffer, 0, file.c_str()), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
        EXPECT_EQ(buffer[0], L'#');
    }
}

TEST_F(IniTest, MissingFileReadsAsEmpty) {
    wchar_t buffer[16];
    SetLastError(0);
    // A missing file reads like a missing key: the 3-character default is copied and the error is
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"def", buffer, 16, L"C:\\none\\x.ini"), 3u);
    EXPECT_EQ(std::wstring(buffer), L"def");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(IniTest, CutsValuesAndListsAtTheBufferSize) {
    std::wstring file = MakeIni("lists.ini", "[One]\r\na=1\r\nbb=2\r\n[Two]\r\n");
    struct Case {
        const wchar_t* section;  // null: section names
        const wchar_t* key;      // null: key names
        DWORD size;
        DWORD expectedLength;
        std::wstring expected;  // buffer content up to the returned length + terminators
    };
    // A cut list still ends in two NULs. At size 8 the full 9-character "One\0Two\0\0" does not
    // fit, so it becomes "One\0Tw\0\0" and the call returns size - 2 = 6. Size 5 likewise gives
    // "One\0\0" and returns 3. A cut value keeps size - 1 characters plus a NUL, so size 3 gives
    // "de" and returns 2. An empty section gives only "\0\0" and returns 0.
    const Case cases[] = {
        {nullptr, nullptr, 32, 8, std::wstring(L"One\0Two\0\0", 9)},
        {nullptr, nullptr, 9, 8, std::wstring(L"One\0Two\0\0", 9)},
        {nullptr, nullptr, 8, 6, std::wstring(L"One\0Tw\0\0", 8)},
        {nullptr, nullptr, 5, 3, std::wstring(L"One\0\0", 5)},
        {L"one", nullptr, 32, 5, std::wstring(L"a\0bb\0\0", 6)},
        {L"two", nullptr, 32, 0, std::wstring(L"\0\0", 2)},
        {L"One", L"BB", 2, 1, std::wstring(L"2\0", 2)},
        {L"One", L"missing", 4, 3, std::wstring(L"def\0", 4)},
        {L"One", L"missing", 3, 2, std::wstring(L"de\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The "#" filler makes any slot the call did not write easy to see in the comparison.
        std::vector<wchar_t> buffer(c.size + 4, L'#');
        EXPECT_EQ(
            GetPrivateProfileStringW(c.section, c.key, L"def", buffer.data(), c.size, file.c_str()),
            c.expectedLength);
        EXPECT_EQ(std::wstring(buffer.data(), c.expected.size()), c.expected);
    }
}

TEST_F(IniTest, WritesKeepOtherLinesAndUseAnsiCrlf) {
    std::wstring file = MakeIni("edit.ini", "; head\r\n[A]\r\nx = 1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
    // The calls must run in this order for the final bytes to hold. Matches ignore case and keep
    // the existing spelling ("[A]", "x"). A rewritten line loses its blanks. A new key goes after
    // the last key of its section, before the blank line. A null value deletes a key, and a null
    // key deletes a whole section with its header, as happens to [B] and to the just-created [D].
    ASSERT_TRUE(WritePrivateProfileStringW(L"a", L"X", L"9", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"new", L"n", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"z", nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"C", L"k", L"\u4e2d\u6587", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"D", L"gone", L"soon", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"b", nullptr, nullptr, file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"D", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(testsupport::ReadFileBytes(Scratch() + "/edit.ini"),
              "; head\r\n[A]\r\nx=9\r\ny=2\r\nnew=n\r\n\r\n[C]\r\nk=\xD6\xD0\xCE\xC4\r\n");

    wchar_t buffer[16];
    // The wide read turns the stored ANSI bytes back into the two characters. The narrow read
    // returns the raw 4 bytes and a length of 4.
    GetPrivateProfileStringW(L"c", L"K", L"", buffer, 16, file.c_str());
    EXPECT_EQ(std::wstring(buffer), L"\u4e2d\u6587");
    char narrow[16];
    std::string ansiFile = win32::Narrow(file);
    EXPECT_EQ(GetPrivateProfileStringA("C", "k", "", narrow, 16, ansiFile.c_str()), 4u);
    EXPECT_EQ(std::string(narrow), "\xD6\xD0\xCE\xC4");
}

TEST_F(IniTest, WritesByTheWindowsRules) {
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
        BOOL result;
        DWORD error;        // checked when the write fails
        const char* after;  // null: no file
    };
    // A null section with a value fails with ERROR_FILE_NOT_FOUND and leaves the file as it was.
    // Deleting a key or a section from a file that does not exist succeeds and leaves an empty
    // file behind. Rewriting a bare-CR file turns every line end into CRLF.
    const Case cases[] = {
        {"blanks around new names", "", L" sec\t", L"  key ", L"v", TRUE, 0, "[sec]\r\nkey=v\r\n"},
        {"blanks around existing names", "[sec]\r\nkey=1\r\n", L"  SEC ", L" KEY", L"2", TRUE, 0,
         "[sec]\r\nkey=2\r\n"},
        {"null section", "[s]\r\n", nullptr, L"k", L"v", FALSE, ERROR_FILE_NOT_FOUND, "[s]\r\n"},
        {"key delete from a missing file", nullptr, L"s", L"k", nullptr, TRUE, 0, ""},
        {"section delete from a missing file", nullptr, L"s", nullptr, nullptr, TRUE, 0, ""},
        {"bare CR file rewritten", "[s]\ra=1\r", L"s", L"b", L"2", TRUE, 0,
         "[s]\r\na=1\r\nb=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string posix = Scratch() + "/write.ini";
        // This clears the previous case's file so that a null `before` really means there is no
        // file. The result is ignored because the file is often absent.
        std::remove(posix.c_str());
        if (c.before) testsupport::WriteFileBytes(posix, c.before);
        std::wstring file = win32::ToWindowsPath(posix);
        SetLastError(0);
        EXPECT_EQ(WritePrivateProfileStringW(c.section, c.key, c.value, file.c_str()), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // fopen checks whether the file exists without going through the API under test.
        std::FILE* written = std::fopen(posix.c_str(), "rb");
        EXPECT_EQ(written != nullptr, c.after != nullptr);
        if (written) std::fclose(written);
        if (c.after) {
            EXPECT_EQ(testsupport::ReadFileBytes(posix), c.after);
        }
    }
}

TEST_F(IniTest, KeyWrittenAfterATrailingNulIsFoundByWalkingTheList) {
    // The file ends in a NUL byte after "a=1". The added key must still show up in a key-list read
    // taken after the write.
    std::wstring file = MakeIni("nul.ini", std::string("[s]\r\na=1\r\n\0", 12));
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"b", L"2", file.c_str()));
    wchar_t buffer[32];
    GetPrivateProfileStringW(L"s", nullptr, L"", buffer, 32, file.c_str());
    std::vector<std::wstring> names;
    // The walk steps by each name's length plus its terminator and stops at the empty name that
    // ends the list.
    for (const wchar_t* name = buffer; *name; name += wcslen(name) + 1) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"b"}));
}

TEST_F(IniTest, WritingCreatesTheFileAndBareNamesLiveInTheWindowsFolder) {
    std::wstring file = win32::ToWindowsPath(Scratch() + "/new.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", file.c_str()));
    EXPECT_EQ(testsupport::ReadFileBytes(Scratch() + "/new.ini"), "[S]\r\nk=v\r\n");

    // A bare file name resolves to the Windows folder, read here through its POSIX path.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"w", L"folioka-test.ini"));
    EXPECT_EQ(testsupport::ReadFileBytes(win32::ToPosixPath(L"C:\\Windows\\folioka-test.ini")),
              "[S]\r\nk=w\r\n");
    // The result is 0 and not the default 3, so the read found the stored value "w", which has no
    // digits.
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"k", 3, L"folioka-test.ini"), 0u);

    // Missing folders are not created, so the write fails with ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", L"C:\\no\\such\\folder\\x.ini"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
