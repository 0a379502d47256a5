// Reading the uninstall list: which lines become entries, and their order.
#include <gtest/gtest.h>

#include "uninstall_list.h"

namespace {

// Renders each entry as "path=type" so that the parsed order can be compared as one vector.
std::vector<std::wstring> Paths(const std::vector<UninstallEntry>& entries) {
    std::vector<std::wstring> paths;
    for (const auto& entry : entries)
        paths.push_back(entry.Path + L"=" + std::to_wstring(entry.Type));
    return paths;
}

// Each case gives the list text, the parse result, and the entries in the order the parser must
// return them.
TEST(UninstallListTest, ParsesAndOrdersEntries) {
    struct Case {
        const char* name;
        std::wstring text;
        ListParseResult result;
        std::vector<std::wstring> entries;
    };
    // The order is: registry keys, values, files, deeper folders before their parents, type 5, and
    // the program folder. E.g. "leading numbers" keeps a=3 from "3x" and b=4 from "+4". It drops
    // -3, 0, 8 and "abc", and g sorts first with its last value 1.
    const Case cases[] = {
        {"registry first, then files, folders inner before outer, program folder last",
         L"[Uninstall]\r\nroot=7\r\nbin=4\r\nbin\\sub=4\r\nbin\\tool.exe=3\r\nRun=2\r\nKey=1\r\n"
         L"log.txt=5\r\n",
         ListParseResult::kOk,
         {L"Key=1", L"Run=2", L"bin\\tool.exe=3", L"bin\\sub=4", L"bin=4", L"log.txt=5",
          L"root=7"}},
        {"leading numbers, signs and blanks; repeated keys keep the last value",
         L"[Uninstall]\na= 3x\nb=+4\nc=-3\nd=0\ne=8\nf=abc\ng=3\ng=1\n",
         ListParseResult::kOk,
         {L"g=1", L"a=3", L"b=4"}},
        {"quoted values lose their quotes, two quotes alone stay",
         L"[Uninstall]\na=\"2\"\nb=\"\"\"3\"\"\"\nc=\"\"\n",
         ListParseResult::kOk,
         {L"a=2", L"b=3"}},
        {"comments, short lines and keys before any section are ignored",
         L"x=3\n[Uninstall]\n;a=3\nb=\nc=3\n",
         ListParseResult::kOk,
         {L"c=3"}},
        {"a zero character ends the text",
         std::wstring(L"[Uninstall]\na=3\n\0b=3\n", 21),
         ListParseResult::kOk,
         {L"a=3"}},
        {"the section name is case-sensitive", L"[uninstall]\na=3\n", ListParseResult::kNoKeys, {}},
        {"a byte-order mark hides a header on the first line",
         L"\uFEFF[Uninstall]\na=3\n",
         ListParseResult::kNoKeys,
         {}},
        {"a repeated header continues its section",
         L"[Uninstall]\na=3\n[Other]\nb=3\n[Uninstall]\nc=4\n",
         ListParseResult::kOk,
         {L"a=3", L"c=4"}},
        {"keys without a type 1 to 7",
         L"[Uninstall]\na=0\nb=8\nc=x\n",
         ListParseResult::kNoEntries,
         {}},
    };
    // A result other than kOk comes with no entries, as the kNoKeys and kNoEntries cases expect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UninstallEntry> entries;
        EXPECT_EQ(c.result, ParseUninstallList(c.text, entries));
        EXPECT_EQ(c.entries, Paths(entries));
    }
}

}  // namespace
