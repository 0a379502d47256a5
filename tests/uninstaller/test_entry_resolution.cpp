// Uninstall entries are judged by what they resolve to, not by how they are
// spelled: the program folder lies in "C:\Program Files (x86)" of a drive
// table that also shows the whole sandbox under Y: and the file system's
// root under Z:, beside a decoy vendor folder, the Windows folder and a
// user's profile with its standard folders. A list that names any of these
// (or a folder that holds the program) through another drive, another
// case, trailing dots or a link removes nothing of them; what lies below
// them stays removable. Overlong names and paths are refused at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "removal_sandbox.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace {

const std::wstring kProgramList = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

win32::DriveEntry Drive(wchar_t letter, const std::string& root) {
    win32::DriveEntry drive;
    drive.letter = letter;
    drive.posixRoot = root;
    return drive;
}

class EntryResolutionTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        box_ = Scratch() + "/box";
        const std::string home = box_ + "/home/kedo";
        std::filesystem::create_directories(box_ + "/c");
        std::filesystem::create_directories(home);
        win32::SetDrives(
            {Drive(L'C', box_ + "/c"), Drive(L'D', home), Drive(L'Y', box_), Drive(L'Z', "/")});
        wchar_t profile[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile);
        profile_ = profile;  // C:\Users\<user>
        profilePosix_ = win32::ToPosixPath(profile_).substr(box_.size() + 1);
        for (const char* file :
             {"c/Program Files (x86)/Folioka/a.txt", "c/Program Files (x86)/Vendor/keep.txt",
              "c/Program Files/Other/keep.txt", "c/Windows/System32/keep.dll",
              "c/Users/Public/Desktop/keep.lnk", "home/kedo/keep.txt",
              "home/kedo/.folioka/cache.bin"}) {
            Make(file);
        }
        for (const char* below :
             {"/keep.txt", "/AppData/Local/keep", "/AppData/Roaming/Folioka/config.dpt",
              "/Desktop/Folioka.lnk", "/Documents/keep.doc", "/Downloads/keep.zip"}) {
            Make(profilePosix_ + below);
        }
        ::symlink((box_ + "/c/Program Files (x86)").c_str(), (box_ + "/pflink").c_str());
        ::symlink((box_ + "/c/Users").c_str(),
                  (box_ + "/c/Program Files (x86)/Folioka/users").c_str());
    }

    void Make(const std::string& relative) {
        const std::filesystem::path path = box_ + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        testsupport::WriteFileBytes(path.string(), "x");
    }

    std::set<std::string> Listing() const {
        std::set<std::string> listing;
        for (auto it = std::filesystem::recursive_directory_iterator(box_);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            listing.insert(it->path().string().substr(box_.size() + 1));
        }
        return listing;
    }

    // Runs the list from the program folder; the number of failed entries.
    int Run(const std::wstring& list) {
        const std::string program = box_ + "/c/Program Files (x86)/Folioka";
        testsupport::WriteFileBytes(program + "/Unins.dat", win32::Narrow(list, 936));
        RecordingObserver observer;
        EXPECT_TRUE(RunUninstall(L"C:\\Program Files (x86)\\Folioka\\Unins.dat", observer));
        return observer.failed;
    }

    std::wstring BoxOnZ() const {
        return win32::ToWindowsPath("/") + win32::FromUtf8(box_.substr(1));
    }

    std::string box_;
    std::wstring profile_;
    std::string profilePosix_;
};

TEST_F(EntryResolutionTest, SystemAndUserFoldersAndProgramAncestorsAreRefusedInAnySpelling) {
    const std::wstring p = profile_;
    const std::wstring z = BoxOnZ();
    const std::wstring refused[] = {
        // The folder that holds the program, through other drives, case,
        // trailing dots and blanks, and a link.
        L"Y:\\c\\Program Files (x86)",
        z + L"\\c\\Program Files (x86)",
        L"y:\\C\\PROGRAM FILES (X86)",
        L"C:\\Program Files (x86). .",
        L"Y:\\pflink",
        L"Y:\\c\\Program Files (x86)\\Folioka\\users\\Public",
        // Drive roots, the Windows and Program Files folders.
        L"Y:\\c",
        L"Y:\\home\\kedo",
        L"C:\\Windows.",
        L"Y:\\c\\windows",
        L"c:\\program files",
        // The Users folder, profiles and their standard folders.
        L"C:\\Users",
        L"Y:\\c\\Users\\Public",
        p,
        p + L"\\AppData",
        p + L"\\APPDATA\\Local",
        p + L"\\AppData\\Roaming.",
        p + L"\\Desktop",
        p + L"\\Documents",
        p + L"\\Downloads",
        L"C:\\Users\\Public\\Desktop",
        L"Y:\\c\\Users\\Public\\Documents",
    };
    std::wstring list = L"[Uninstall]\r\n";
    for (const auto& entry : refused) list += entry + L"=4\r\n";
    // Below them the installer's own files and folders go.
    list += p + L"\\Desktop\\Folioka.lnk=3\r\n";
    list += p + L"\\AppData\\Roaming\\Folioka=4\r\n";
    list += L"D:\\.folioka=4\r\n";
    list += L"a.txt=3\r\n";
    // A link inside the program folder may lead only to what is inside.
    list += L"users\\Public\\Desktop\\keep.lnk=3\r\n";
    Make("c/Program Files (x86)/Folioka/Unins.dat");
    auto expected = Listing();
    for (const char* gone : {"c/Program Files (x86)/Folioka/a.txt", "home/kedo/.folioka",
                             "home/kedo/.folioka/cache.bin"}) {
        expected.erase(gone);
    }
    for (const char* gone : {"/Desktop/Folioka.lnk", "/AppData/Roaming/Folioka",
                             "/AppData/Roaming/Folioka/config.dpt"})
        expected.erase(profilePosix_ + gone);
    const int failed = Run(list);
    EXPECT_EQ(static_cast<int>(std::size(refused)) + 1, failed);
    EXPECT_EQ(expected, Listing());
}

TEST_F(EntryResolutionTest, OverlongNamesAndPathsAreRefusedAtOnce) {
    const std::wstring longestKey = kProgramList + std::wstring(255, L'k');
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, longestKey.c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    RegCloseKey(key);
    std::wstring huge;  // one key of 600,000 names
    huge.reserve(1200010);
    for (int i = 0; i < 600000; ++i) huge += L"a\\";
    std::wstring longest;  // within the limit with the program folder
    while (longest.size() < 32000) longest += L"b\\";
    std::wstring list = L"[Uninstall]\r\n" + std::wstring(255, L'k') + L"=1\r\n" +
                        std::wstring(256, L'k') + L"=1\r\n" + huge + L"x=3\r\n" + huge + L"=4\r\n" +
                        L"Y:\\" + huge + L"=4\r\n" + longest + L"x=4\r\n";
    Make("c/Program Files (x86)/Folioka/Unins.dat");
    const auto before = Listing();
    // The run ends (a check that walked every prefix of every path would
    // not within the test's time): the 255-character key is gone, the
    // longer one and the overlong paths are refused, and the longest path
    // is checked and names no folder that exists.
    EXPECT_EQ(5, Run(list));
    EXPECT_EQ(before, Listing());
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, longestKey.c_str(), 0, KEY_READ, &key));
}

}  // namespace
