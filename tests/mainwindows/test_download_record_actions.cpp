// What a download-list page can do to downloaded files: it names a record by
// id, and only the signed-in user's record is acted on, on the path that
// record holds wherever it lies.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "app_globals.h"
#include "download_db.h"
#include "download_record_actions.h"
#include "scrambled_ini_file.h"
#include "standin_fixture.h"
#include "statistics_client.h"
#include "win32/processes.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a program folder with a downloads subfolder and a config file naming it. It also
// gets a statistics client on an empty folder, globals holding a download database, and "u-42"
// signed in.
class DownloadRecordActionsTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // Shell opens are recorded, never carried out.
        setenv("WIN32_SHELL_RECORD", (Scratch() + "/shell-record.txt").c_str(), 1);
        fs::create_directories(Scratch() + "/program/downloads");
        fs::create_directories(Scratch() + "/nolib");
        programDir_ = win32::ToWindowsPath(Scratch() + "/program");
        downloads_ = programDir_ + L"\\downloads\\";
        // The config file is written before the globals are made from programFolder.
        ASSERT_TRUE(ScrambledIniFile::WriteConfigString(L"Config", L"DownLoadPath", downloads_,
                                                        programDir_ + L"\\config.dpt"));
        // The "nolib" folder is empty, and the callback ignores its DWORD argument.
        statistics_ = std::make_unique<StatisticsClient>(win32::ToWindowsPath(Scratch() + "/nolib"),
                                                         [](DWORD) {});
        CAppGlobals::Setup setup;
        setup.programFolder = programDir_;
        setup.statistics = statistics_.get();
        globals_ = std::make_unique<CAppGlobals>(setup);
        // The database is built from the globals and then handed back to them; the tests and the
        // actions reach it through globals_.
        globals_->SetDownloadDatabase(MakeDownloadDatabase(*globals_));
        SignIn("u-42");
    }
    // SignIn replaces the globals' copy of the user. The record actions compare a record's user
    // against this userId.
    void SignIn(const char* userId) {
        SignedInUserCopy user;
        user.userId = userId;
        globals_->SetUserCopy(user);
    }
    void TearDown() override {
        globals_.reset();
        unsetenv("WIN32_SHELL_RECORD");
        StandinTest::TearDown();
    }

    // A file with a record of `user`; `name` relative to the program folder.
    // `doubled`: the path stored with every backslash doubled.
    int AddDownload(const std::string& name, const std::wstring& user, bool makeFile = true,
                    bool doubled = false) {
        // With makeFile false the record points at a file that does not exist.
        if (makeFile) {
            fs::create_directories(fs::path(Scratch() + "/program/" + name).parent_path());
            testsupport::WriteFileBytes(Scratch() + "/program/" + name, "data");
        }
        DownloadRecord record;
        record.title = L"文档";
        record.size = L"1";
        record.status = L"1";
        record.fileId = L"101";
        record.path = programDir_ + L"\\" + win32::FromUtf8(name);
        std::wstring path;
        // Forward slashes become backslashes, and with doubled each backslash is written twice.
        // For example, "downloads/mine.docx" under folder P is stored as P\downloads\mine.docx, or
        // P\\downloads\\mine.docx when doubled.
        for (wchar_t c : record.path) {
            if (c == L'/') c = L'\\';
            path += c;
            if (doubled && c == L'\\') path += c;
        }
        record.path = path;
        record.user = user;
        EXPECT_TRUE(globals_->GetDownloadDatabase()->InsertRecord(record));
        std::map<int, DownloadRecord> records;
        globals_->GetDownloadDatabase()->BuildDownloadListJson(records);
        // The new record's id is taken as the largest key in the listed records, which relies on a
        // new record getting the largest index.
        int newest = -1;
        for (const auto& [index, r] : records) newest = std::max(newest, index);
        return newest;
    }
    bool Listed(int id) {
        std::map<int, DownloadRecord> records;
        globals_->GetDownloadDatabase()->BuildDownloadListJson(records);
        // True when the listed records have a key equal to id.
        return records.count(id) == 1;
    }
    // What the shell was asked to open, one line each.
    std::string ShellRecord() {
        std::string lines;
        for (const std::wstring& line : win32::RecordedShellOpens())
            lines += win32::ToUtf8(line) + "\n";
        return lines;
    }
    bool Exists(const std::string& name) { return fs::exists(Scratch() + "/program/" + name); }

    std::wstring programDir_;
    std::wstring downloads_;
    std::unique_ptr<StatisticsClient> statistics_;
    std::unique_ptr<CAppGlobals> globals_;
};

// One record belongs to u-42 and one to u-7, and u-42 is signed in again before the actions run.
TEST_F(DownloadRecordActionsTest, OnlyTheSignedInUsersRecordIsActedOn) {
    const int mine = AddDownload("downloads/mine.docx", L"u-42");
    SignIn("u-7");
    const int theirs = AddDownload("downloads/theirs.docx", L"u-7");
    SignIn("u-42");

    // Refused: nothing on the disk or in the store changes.
    const struct {
        const char* what;
        bool hasId;
        int id;
    } refused[] = {
        {"no id (not record 0)", false, 0},
        {"another user's record", true, theirs},
        {"an id that names no record", true, 999},
    };
    // Every refused case is tried with all three actions. Delete must answer kRefused, and open
    // and reveal must return false.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        std::wstring error;
        EXPECT_EQ(DeleteRecordedDownload(*globals_, c.hasId, c.id, error), DeleteOutcome::kRefused);
        EXPECT_FALSE(OpenRecordedDownload(*globals_, c.hasId, c.id));
        EXPECT_FALSE(RevealRecordedDownload(*globals_, c.hasId, c.id));
    }
    EXPECT_TRUE(Exists("downloads/theirs.docx"));
    EXPECT_TRUE(Listed(mine));
    EXPECT_TRUE(ShellRecord().empty());

    std::wstring error;
    // Deleting the user's own record removes both the file and the record. Signing in as u-7 then
    // shows the other user's record is still there.
    EXPECT_EQ(DeleteRecordedDownload(*globals_, true, mine, error), DeleteOutcome::kDeleted);
    EXPECT_FALSE(Exists("downloads/mine.docx"));
    EXPECT_FALSE(Listed(mine));
    SignIn("u-7");
    EXPECT_TRUE(Listed(theirs));
}

// Records made before the user chose another download folder (their paths
// stored with doubled backslashes, as the download flow stores them) are
// opened, shown and deleted where they lie.
TEST_F(DownloadRecordActionsTest, RecordsOfAnEarlierDownloadFolderStayReachable) {
    // Both records are stored with doubled backslashes, in a folder that is not the download
    // folder.
    const int older = AddDownload("earlier/older.docx", L"u-42", true, true);
    const int gone = AddDownload("earlier/gone.docx", L"u-42", true, true);
    std::wstring other = programDir_ + L"\\elsewhere\\";
    // After the move, the records' paths lie outside the current download folder, so success below
    // shows the record's own path is used.
    ASSERT_EQ(globals_->SetDownloadPath(other), 1);
    ASSERT_NE(globals_->GetDownloadPath().find(L"elsewhere"), std::wstring::npos);

    EXPECT_TRUE(OpenRecordedDownload(*globals_, true, older));
    EXPECT_TRUE(RevealRecordedDownload(*globals_, true, older));
    // The shell record must name the file that open and reveal were given.
    const std::string shell = ShellRecord();
    EXPECT_NE(shell.find("older.docx"), std::string::npos) << shell;

    std::wstring error;
    EXPECT_EQ(DeleteRecordedDownload(*globals_, true, older, error), DeleteOutcome::kDeleted);
    EXPECT_FALSE(Exists("earlier/older.docx"));
    EXPECT_FALSE(Listed(older));

    // Removed by hand: deleting it drops its record.
    fs::remove(Scratch() + "/program/earlier/gone.docx");
    // When the file is already gone, delete reports kFileWasGone and still drops the record.
    EXPECT_EQ(DeleteRecordedDownload(*globals_, true, gone, error), DeleteOutcome::kFileWasGone);
    EXPECT_FALSE(Listed(gone));
}

TEST_F(DownloadRecordActionsTest, GoneFileDropsItsRecordAndUndeletableOneKeepsIt) {
    const int gone = AddDownload("downloads/gone.docx", L"u-42", false);
    // A directory named like a file sits where the second record points, so deleting a file at
    // that path fails.
    fs::create_directories(Scratch() + "/program/downloads/folder.docx");
    const int stuck = AddDownload("downloads/folder.docx", L"u-42", false);

    std::wstring error;
    EXPECT_EQ(DeleteRecordedDownload(*globals_, true, gone, error), DeleteOutcome::kFileWasGone);
    EXPECT_FALSE(Listed(gone));

    // The failure is reported as kFileInUse with an error text that contains no carriage return.
    // The record and the directory both stay.
    EXPECT_EQ(DeleteRecordedDownload(*globals_, true, stuck, error), DeleteOutcome::kFileInUse);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find(L'\r'), std::wstring::npos);
    EXPECT_TRUE(Listed(stuck));
    EXPECT_TRUE(Exists("downloads/folder.docx"));
}

TEST_F(DownloadRecordActionsTest, NobodySignedInActsOnNothing) {
    const int mine = AddDownload("downloads/mine.docx", L"u-42");
    const int ownerless = AddDownload("downloads/ownerless.docx", L"");
    // An empty user id refuses every record, including one whose owner is also empty.
    SignIn("");
    std::wstring error;
    for (int id : {mine, ownerless}) {
        EXPECT_EQ(DeleteRecordedDownload(*globals_, true, id, error), DeleteOutcome::kRefused);
        EXPECT_FALSE(OpenRecordedDownload(*globals_, true, id));
    }
    EXPECT_TRUE(Exists("downloads/mine.docx"));
    EXPECT_TRUE(Exists("downloads/ownerless.docx"));
}

}  // namespace
