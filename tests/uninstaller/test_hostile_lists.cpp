// Uninstall lists that try to reach beyond what they name: every run happens
// in a sandbox, and the listing of the sandbox (and the registry keys a list
// may name) after the run must be the one before, less exactly what the list
// may remove.
#include <gtest/gtest.h>

#include <cwctype>
#include <functional>

#include "removal_sandbox.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

// One row of the table that RemovesExactlyWhatTheListMayName walks. The callback builds files,
// links, keys or drives in a fresh sandbox. The list holds placeholders that Check fills. The
// removed entries are spelled as Listing() spells them, e.g. "d:program/子目录" or "l:program/ext".
// The failed count is what the observer must report.
struct HostileCase {
    const char* name;
    // Called with the fixture as its base class, so each lambda casts back to HostileListTest to
    // reach the helpers that class re-exports as public.
    std::function<void(RemovalSandboxTest&)> prepare;
    // {P}: the program folder, {O}: the outside folder, {S}: the sandbox
    // (Windows paths, with a trailing backslash); {SU}: the sandbox in
    // upper case.
    std::wstring list;
    std::vector<std::string> removed;  // listing entries that must be gone
    // The expected observer.failed. E.g. the "parent components" row refuses all ten of its lines,
    // so it expects 10 even though nothing is removed.
    int failed;
};

// Replaces every occurrence of token, searching from the start after each replacement. "{S}" never
// matches inside "{SU}", because the character after "S" must be "}", so the order of the Fill
// calls does not matter for those two.
std::wstring Fill(std::wstring text, const std::wstring& token, const std::wstring& value) {
    for (size_t at; (at = text.find(token)) != std::wstring::npos;)
        text.replace(at, token.size(), value);
    return text;
}

// The using-declarations make the protected helpers public, which the case lambdas need because
// they only hold a RemovalSandboxTest&.
class HostileListTest : public RemovalSandboxTest {
public:
    using RemovalSandboxTest::AddRunValue;
    using RemovalSandboxTest::AddUninstallKey;
    using RemovalSandboxTest::MakeFile;
    using RemovalSandboxTest::MakeLink;
    using RemovalSandboxTest::Program;

protected:
    // Fills the placeholders, prepares, writes the list, snapshots the listing, runs, and
    // compares. The snapshot is taken after prepare, so the expected listing differs from it by
    // exactly c.removed.
    void Check(const HostileCase& c) {
        SCOPED_TRACE(c.name);
        std::wstring list = Fill(c.list, L"{P}", ProgramWindows());
        list = Fill(list, L"{O}", OutsideWindows());
        std::wstring sandbox = ProgramWindows();
        sandbox = sandbox.substr(0, sandbox.size() - 8);  // without "program\"
        list = Fill(list, L"{S}", sandbox);
        std::wstring upper = sandbox;
        // This loop's c shadows the case only inside the loop; the c.prepare below refers to the
        // HostileCase again.
        for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        list = Fill(list, L"{SU}", upper);
        // The paths as the list spells them are taken before the preparation,
        // which may add another drive that shows the same folders.
        c.prepare(*this);
        // Encoded in code page 936, so the CJK names of the first row must survive that encoding
        // to match the files MakeFile created.
        testsupport::WriteFileBytes(Program() + "/Unins.dat", win32::Narrow(list, 936));
        const auto before = Listing();
        RecordingObserver observer;
        // An ASSERT here returns from Check only; the loop in the test then goes on with the next
        // row.
        ASSERT_TRUE(RunUninstall(ProgramWindows() + L"Unins.dat", observer));
        EXPECT_EQ(c.failed, observer.failed);
        auto expected = before;
        for (const auto& entry : c.removed) {
            // erase returning 1 proves the entry existed before the run, so a table entry that was
            // never there cannot pass unnoticed.
            EXPECT_EQ(1u, expected.erase(entry)) << entry << " was not there before the run";
        }
        EXPECT_EQ(expected, Listing());
    }
};

// Each row gets its own sandbox. Together the rows cover encodings, line endings and value forms,
// empty names, path escapes, absolute paths, the program's ancestors, links and missing targets.
TEST_F(HostileListTest, RemovesExactlyWhatTheListMayName) {
    const HostileCase cases[] = {
        {"unicode names, CRLF",
         [](RemovalSandboxTest& t) {
             static_cast<HostileListTest&>(t).MakeFile("program/文档.txt");
             static_cast<HostileListTest&>(t).MakeFile("program/子目录/说明.txt");
             static_cast<HostileListTest&>(t).MakeFile("program/保留.txt");
         },
         L"[Uninstall]\r\n文档.txt=3\r\n子目录=4\r\n",
         {"program/文档.txt", "d:program/子目录", "program/子目录/说明.txt"},
         0},
        {"LF, quoted and padded values, values that are no type",
         [](RemovalSandboxTest& t) {
             // Only a.txt and b.txt must go. Quotes, blanks and a tab around the 3 are dropped.
             // The empty quoted value and 8 give no type, and these lines add no failure.
             auto& h = static_cast<HostileListTest&>(t);
             h.MakeFile("program/a.txt");
             h.MakeFile("program/b.txt");
             h.MakeFile("program/c.txt");
             h.MakeFile("program/d.txt");
         },
         L"[Uninstall]\na.txt=\"3\"\n  b.txt =\t3  \nc.txt=\"\"\nd.txt=8\n",
         {"program/a.txt", "program/b.txt"},
         0},
        {"an empty registry key name never names the whole program list",
         [](RemovalSandboxTest& t) {
             // The line "= 1" names no key and is the single failure. OtherProduct must survive
             // while Folioka goes.
             auto& h = static_cast<HostileListTest&>(t);
             h.AddUninstallKey(L"OtherProduct");
             h.AddUninstallKey(L"Folioka");
         },
         L"[Uninstall]\n= 1\nFolioka=1\n",
         {"key:Folioka"},
         1},
        {"an empty value name or folder entry removes nothing",
         [](RemovalSandboxTest& t) {
             // Neither line removes anything: a.txt and the run value stay. The two lines together
             // count one failure.
             auto& h = static_cast<HostileListTest&>(t);
             h.AddRunValue(L"OtherProgram");
             h.MakeFile("program/a.txt");
         },
         L"[Uninstall]\n= 4\nx=2\n",
         {},
         1},
        {"parent components and separators are refused",
         [](RemovalSandboxTest& t) {
             // All ten lines fail and nothing is removed. That includes Folioka\Child, which
             // exists but is named with a separator inside a key name.
             auto& h = static_cast<HostileListTest&>(t);
             h.MakeFile("outside/victim.txt");
             h.MakeFile("outside/v2.txt");
             h.MakeFile("program/sub/keep.txt");
             h.AddUninstallKey(L"OtherProduct");
             h.AddUninstallKey(L"Folioka\\Child");
             h.AddRunValue(L"OtherProgram");
         },
         L"[Uninstall]\n..\\outside\\victim.txt=3\n..\\outside=4\nsub\\..\\..\\outside\\v2.txt=3\n"
         L"..=4\n...=4\nsub/../..=4\n..\\OtherProduct=1\nFolioka\\Child=1\n..\\Run=2\n"
         L"x\\OtherProgram=2\n",
         {},
         10},
        {"absolute paths: files and folders the installer wrote, never a folder that holds "
         "the program",
         [](RemovalSandboxTest& t) {
             // Of nine lines only the shortcut and the menu folder with its file go. The seven
             // failures are the sandbox folder, Z:\, Z:\tmp, the wildcard, the drive-relative
             // Z:keep.txt, the UNC path and the root-relative \outside.
             auto& h = static_cast<HostileListTest&>(t);
             h.MakeFile("outside/shortcut.lnk");
             h.MakeFile("outside/menu/entry.lnk");
             h.MakeFile("outside/keep.txt");
             h.MakeFile("program/a.txt");
         },
         L"[Uninstall]\n{O}shortcut.lnk=3\n{O}menu=4\n{S}=4\nZ:\\=4\nZ:\\tmp=4\n"
         L"{O}*.txt=3\nZ:keep.txt=3\n\\\\server\\share\\x=3\n\\outside=4\n",
         {"outside/shortcut.lnk", "d:outside/menu", "outside/menu/entry.lnk"},
         7},
        {"a folder that holds the program is refused in every spelling",
         [](RemovalSandboxTest& t) {
             // Eight lines give seven failures. Only Y:\PROGRAM\a.txt succeeds: it differs in case
             // and drive but resolves to a file inside the program folder.
             auto& h = static_cast<HostileListTest&>(t);
             h.MakeFile("outside/keep.txt");
             h.MakeFile("program/a.txt");
             h.MakeLink("outside/up", "");
             // Y: shows the sandbox itself.
             auto drives = win32::Drives();
             const std::string program = h.Program();
             win32::DriveEntry sandbox;
             sandbox.letter = L'Y';
             sandbox.posixRoot = program.substr(0, program.size() - 8);
             drives.push_back(sandbox);
             win32::SetDrives(drives);
         },
         L"[Uninstall]\n{SU}=4\n{SU}. .=4\n{O}up=4\n{O}UP\\=4\nY:\\=4\nY:\\outside\\up=4\n"
         L"Y:\\outside. \\up=4\nY:\\PROGRAM\\a.txt=3\n",
         {"program/a.txt"},
         7},
        {"links are removed, never followed",
         [](RemovalSandboxTest& t) {
             // Removing ext and lnkfile deletes only the two links. The four lines that reach
             // through ext, by relative path, by the full {P} path or by wildcard, all fail, and
             // outside/data stays whole.
             auto& h = static_cast<HostileListTest&>(t);
             h.MakeFile("outside/data/victim.txt");
             h.MakeFile("outside/data/inner/deep.txt");
             h.MakeFile("outside/file.txt");
             h.MakeLink("program/ext", "outside/data");
             h.MakeLink("program/lnkfile", "outside/file.txt");
         },
         L"[Uninstall]\next\\victim.txt=3\next\\inner=4\n{P}ext\\inner\\deep.txt=3\next\\*=3\n"
         L"ext=4\nlnkfile=3\n",
         {"l:program/ext", "l:program/lnkfile"},
         4},
        {"missing files inside missing folders count as removed, missing folders do not",
         [](RemovalSandboxTest& t) { static_cast<HostileListTest&>(t).MakeFile("program/a.txt"); },
         L"[Uninstall]\ngone\\deeper\\file.txt=3\ngone=4\na.txt=3\n",
         {"program/a.txt"},
         1},
    };
    // TearDown then SetUp gives each row a clean sandbox, drive table and registry. The fixture's
    // own SetUp has run once before the loop, and its final TearDown follows the loop.
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        Check(c);
    }
}

TEST_F(HostileListTest, TheProgramFolderGoesLastOnceEmpty) {
    MakeFile("program/bin/tool");
    MakeFile("program/readme.txt");
    const std::wstring list =
        L"[Uninstall]\nFolioka=7\nbin=4\nbin\\tool=3\nreadme.txt=3\nUnins.dat=3\n";
    testsupport::WriteFileBytes(Program() + "/Unins.dat", win32::Narrow(list, 936));
    RecordingObserver observer;
    ASSERT_TRUE(RunUninstall(ProgramWindows() + L"Unins.dat", observer));
    EXPECT_EQ(0, observer.failed);
    // The run leaves only the outside folder, proving that the program folder and the list inside
    // it were removed.
    EXPECT_EQ((std::set<std::string>{"d:outside"}), Listing());
}

}  // namespace
