#include <gtest/gtest.h>
#include <json/reader.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_globals.h"
#include "download_db.h"
#include "gate.h"
#include "run_program.h"
#include "scrambled_ini_file.h"
#include "standin_fixture.h"
#include "statistics_client.h"
#include "text_convert.h"
#include "win32/standin.h"

namespace {

namespace fs = std::filesystem;

const char kPassphrase[] = "k3y'with\"quotes!";

// The program's file format in the statements of the sqlcipher tool:
// SQLCipher 2's defaults (4000 PBKDF2-HMAC-SHA1 rounds, 1024-byte pages,
// HMAC-SHA1). SQLCipher 3 knows the first three and ignores the others.
const char kSqlCipher2Settings[] =
    "PRAGMA kdf_iter = 4000;\n"
    "PRAGMA cipher_page_size = 1024;\n"
    "PRAGMA cipher_use_hmac = ON;\n"
    "PRAGMA cipher_hmac_algorithm = HMAC_SHA1;\n"
    "PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;\n";
// The table the tool creates in files the store must then read. IF NOT EXISTS lets the statement
// run on a file that already has the table.
const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS [file_download_record] ([index] INTEGER PRIMARY KEY "
    "AUTOINCREMENT, [o_file_title] VARCHAR(255), [o_file_size] VARCHAR(255), [o_file_status] "
    "VARCHAR(4), [o_file_id] VARCHAR(10), [o_file_path] VARCHAR(255), [o_down_time] VARCHAR(30), "
    "[o_user] VARCHAR(30), [o_uuid] VARCHAR(30));\n";

// An SQL string literal.
std::string SqlText(const std::string& text) {
    // Wraps the text in single quotes and doubles each apostrophe inside, so it's becomes 'it''s'.
    // Double quotes and backslashes pass through unchanged.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// Size, status, id, path and time are fixed, and only the title and user vary. o_uuid stays NULL,
// and AUTOINCREMENT assigns the index.
std::string ToolInsert(const std::string& title, const std::string& user) {
    return "INSERT INTO file_download_record (o_file_title, o_file_size, o_file_status, "
           "o_file_id, o_file_path, o_down_time, o_user) VALUES (" +
           SqlText(title) + ", '1MB', '1', '7', 'D:\\x.docx', '1700000000', " + SqlText(user) +
           ");\n";
}
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";  // 中文 in code page 936

// Size, status, id and time are fixed, and the index is not set here.
DownloadRecord Record(const std::wstring& title, const std::wstring& user,
                      const std::wstring& path = L"") {
    DownloadRecord record;
    record.title = title;
    record.size = L"1.25MB";
    record.status = L"1";
    record.fileId = L"4711";
    record.path = path;
    record.downloadTime = L"1700000000";
    record.user = user;
    return record;
}

// Converts the wide text to UTF-8 before parsing. A parse failure fails the test and reports the
// errors and the text, and the partly filled root is still returned.
Json::Value ParseList(const std::wstring& text) {
    Json::Value root;
    std::string errors;
    const std::string utf8 = win32::ToUtf8(text);
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors))
        << errors << "\n"
        << utf8;
    return root;
}

class DownloadDbTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // Stored texts follow this simulated code page; TextsAreStoredInTheSystemCodePage checks
        // this byte by byte.
        win32::SetSimulatedCodePages(936, 936);
        SetApplicationCodePageFlag(true);
        // The same file in both path forms: the POSIX form for the tool and for raw file reads,
        // the Windows form for the store.
        dbPosix_ = Scratch() + "/db.dat";
        dbPath_ = win32::ToWindowsPath(Scratch()) + L"\\db.dat";
    }
    void TearDown() override {
        // Undoes the simulated code pages before the base fixture tears down.
        win32::ResetSimulatedSystem();
        StandinTest::TearDown();
    }

    std::unique_ptr<CSqliteDownLoadDB> MakeStore(const std::string& passphrase = kPassphrase) {
        // The lambda reads user_ on each call, so assigning user_ later in a test changes which
        // rows the store lists and deletes.
        return std::make_unique<CSqliteDownLoadDB>(dbPath_, passphrase, [this] { return user_; });
    }
    // Uses a throwaway record map, for checks that need only the text.
    std::wstring List(CSqliteDownLoadDB& store) {
        std::map<int, DownloadRecord> records;
        return store.BuildDownloadListJson(records);
    }

    // The sqlcipher command-line tool on the database file: the key, then
    // `settings`, then `sql`.
    testsupport::ProgramResult Tool(const std::string& settings, const std::string& sql) {
        testsupport::ProgramRun run;
        // The key comes first, then the cipher settings, then the statements. With empty settings
        // the tool uses its own defaults, which is how the tests make and detect the older format.
        run.input = "PRAGMA key = " + SqlText(kPassphrase) + ";\n" + settings + sql;
        // With -batch the tool reads statements from standard input without prompting, and a
        // nonzero exit code marks a failed statement.
        return testsupport::RunProgram({"/usr/bin/sqlcipher", "-batch", dbPosix_}, run);
    }

    std::string dbPosix_;
    std::wstring dbPath_;
    // Returned by the store's user callback, so by default only alice's rows are listed.
    std::string user_ = "alice";
};

TEST_F(DownloadDbTest, FileIsEncryptedAndOpensOnlyWithItsPassphrase) {
    {
        // The inner scope destroys the store, which closes the file before its bytes are read.
        auto store = MakeStore();
        ASSERT_TRUE(store->OpenDownloadDatabase());
        ASSERT_TRUE(store->InsertRecord(Record(L"first", L"alice")));
    }
    // An unencrypted SQLite file begins with the 16-byte header "SQLite format 3" plus a zero
    // byte, and an encrypted one must not.
    const std::string head = testsupport::ReadFileBytes(dbPosix_).substr(0, 16);
    ASSERT_EQ(head.size(), 16u);
    EXPECT_NE(head, std::string("SQLite format 3\0", 16));

    auto wrong = MakeStore("another passphrase");
    EXPECT_FALSE(wrong->OpenDownloadDatabase());
    EXPECT_FALSE(wrong->InsertRecord(Record(L"lost", L"alice")));
    // After a failed open the list is the empty text rather than "[]".
    EXPECT_EQ(List(*wrong), L"");
    EXPECT_FALSE(wrong->DeleteRecord(1));

    // Reopening keeps the rows and the table; the failed attempts changed
    // nothing.
    auto store = MakeStore();
    ASSERT_TRUE(store->OpenDownloadDatabase());
    // The one row written by the first store survives the failed attempts.
    EXPECT_EQ(store->RecordCount(), 1);
    Json::Value list = ParseList(List(*store));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"].asString(), "first");
}

TEST_F(DownloadDbTest, AnEmptyPassphraseOpensNothing) {
    auto store = MakeStore("");
    // An empty passphrase is refused before anything is created, so no file appears at the
    // database path.
    EXPECT_FALSE(store->OpenDownloadDatabase());
    EXPECT_FALSE(store->InsertRecord(Record(L"plain", L"alice")));
    EXPECT_EQ(List(*store), L"");
    EXPECT_FALSE(fs::exists(dbPosix_)) << testsupport::ReadFileBytes(dbPosix_).substr(0, 16);
}

// The file is in SQLCipher 2's format both ways: the tool reads what the
// program wrote with those settings (and not with its own defaults), and the
// program reads what the tool wrote with them.
TEST_F(DownloadDbTest, ProgramAndToolShareTheSqlCipher2Format) {
    {
        auto store = MakeStore();
        // The insert succeeds without a prior OpenDownloadDatabase call.
        ASSERT_TRUE(store->InsertRecord(Record(L"made by the program", L"alice")));
    }
    testsupport::ProgramResult read =
        Tool(kSqlCipher2Settings, "SELECT o_file_title FROM file_download_record;\n");
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find("made by the program"), std::string::npos) << read.output;
    // With the tool's own defaults the program's file must not open, which shows it was not
    // written with those defaults.
    testsupport::ProgramResult defaults = Tool("", "SELECT count(*) FROM sqlite_master;\n");
    EXPECT_NE(defaults.exitCode, 0) << defaults.output;

    // Starts over with a file the tool writes in the SQLCipher 2 format, holding one row for alice
    // and one for bob.
    fs::remove(dbPosix_);
    testsupport::ProgramResult made =
        Tool(kSqlCipher2Settings,
             kCreateTable + ToolInsert("made by the tool", "alice") + ToolInsert("x", "bob"));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto store = MakeStore();
    ASSERT_TRUE(store->OpenDownloadDatabase());
    Json::Value list = ParseList(List(*store));
    // The list holds only alice's row, while RecordCount counts both users' rows.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"].asString(), "made by the tool");
    EXPECT_EQ(store->RecordCount(), 2);
}

// A file that earlier builds wrote with the library's own defaults is read
// and rewritten in the program's format, keeping every row and the
// AUTOINCREMENT counter; with a wrong passphrase it is left alone.
TEST_F(DownloadDbTest, FileOfAnEarlierBuildIsConvertedWithoutLosingARecord) {
    // Rows get indexes 1 to 4 (a1, b1, the apostrophe and GBK title, a3). Deleting a3 leaves index
    // 4 used, so AUTOINCREMENT will hand out 5 next.
    testsupport::ProgramResult made =
        Tool("", kCreateTable + ToolInsert("a1", "alice") + ToolInsert("b1", "bob") +
                     ToolInsert("it's " + kGbkChinese, "alice") + ToolInsert("a3", "alice") +
                     "DELETE FROM file_download_record WHERE o_file_title = 'a3';\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Kept to show that a failed open leaves the old file byte for byte.
    const std::string before = testsupport::ReadFileBytes(dbPosix_);

    auto wrong = MakeStore("another passphrase");
    EXPECT_FALSE(wrong->OpenDownloadDatabase());
    EXPECT_EQ(testsupport::ReadFileBytes(dbPosix_), before);

    auto store = MakeStore();
    ASSERT_TRUE(store->OpenDownloadDatabase());
    std::map<int, DownloadRecord> records;
    // Alice's rows are indexes 1 and 3, because b1 at index 2 is bob's.
    Json::Value list = ParseList(store->BuildDownloadListJson(records));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(records[1].title, L"a1");
    // The stored GBK bytes come back as wide Chinese text, so the conversion kept the code-page
    // text unchanged.
    EXPECT_EQ(records[3].title, L"it's 中文");
    // Three rows remain: a1, b1 and the GBK title, bob's row included.
    EXPECT_EQ(store->RecordCount(), 3);
    ASSERT_TRUE(store->InsertRecord(Record(L"after", L"alice")));
    list = ParseList(List(*store));
    ASSERT_EQ(list.size(), 3u);
    // Alice's list is now a1 (1), the GBK title (3) and after (5).
    EXPECT_EQ(list[2]["id"].asInt(), 5) << "the counter went on after the deleted row";
    // Closes the store before the tool opens the same file.
    store.reset();

    testsupport::ProgramResult converted = Tool(
        kSqlCipher2Settings, "SELECT group_concat(o_file_title, ',') FROM file_download_record;\n");
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    EXPECT_NE(converted.output.find("a1,b1,it's " + kGbkChinese + ",after"), std::string::npos)
        << converted.output;
    // After conversion the tool's defaults no longer read the file.
    EXPECT_NE(Tool("", "SELECT count(*) FROM sqlite_master;\n").exitCode, 0);
    // No temporary ".convert" file is left next to the database.
    EXPECT_FALSE(fs::exists(dbPosix_ + ".convert"));
}

TEST_F(DownloadDbTest, ListAndDeleteSeeOnlyTheSignedInUsersRecords) {
    auto store = MakeStore();
    // Delete before any open fails.
    EXPECT_FALSE(store->DeleteRecord(1)) << "not open yet";
    EXPECT_EQ(List(*store), L"") << "an empty table lists as the empty text";
    ASSERT_TRUE(store->InsertRecord(Record(L"a1", L"alice")));  // index 1
    ASSERT_TRUE(store->InsertRecord(Record(L"b1", L"bob")));    // index 2
    ASSERT_TRUE(store->InsertRecord(Record(L"a2", L"alice")));  // index 3

    std::map<int, DownloadRecord> records;
    // Keeps the map to check that it holds full records, not only the listed members.
    const std::wstring text = store->BuildDownloadListJson(records);
    EXPECT_EQ(text.front(), L'[');
    EXPECT_EQ(text.substr(text.size() - 2), L"}]");
    Json::Value list = ParseList(text);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["title"].asString(), "a1");
    EXPECT_EQ(list[0]["id"].asInt(), 1);
    EXPECT_EQ(list[1]["title"].asString(), "a2");
    EXPECT_EQ(list[1]["id"].asInt(), 3);
    // The map holds only alice's two rows, keyed by index.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[3].title, L"a2");
    EXPECT_EQ(records[3].fileId, L"4711");
    EXPECT_EQ(records[3].size, L"1.25MB");

    // Bob's row cannot be deleted by Alice; a missing index deletes nothing.
    EXPECT_TRUE(store->DeleteRecord(2));
    // Deleting a missing index, like deleting bob's row, still returns true; only the unchanged
    // count shows that nothing was removed.
    EXPECT_TRUE(store->DeleteRecord(99));
    EXPECT_EQ(store->RecordCount(), 3);
    // Deleting alice's index 1 leaves only index 3 in her list.
    EXPECT_TRUE(store->DeleteRecord(1));
    list = ParseList(List(*store));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"].asInt(), 3);

    // Same store, new user: the callback is read again for each listing.
    user_ = "bob";
    list = ParseList(List(*store));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"].asString(), "b1");
    // A user name carrying quotes and an OR clause matches no row and lists the empty text.
    user_ = "mallory' or '1'='1";
    EXPECT_EQ(List(*store), L"");
}

TEST_F(DownloadDbTest, HostileTextsAreStoredAndListedIntact) {
    // Windows path of an existing file whose name has a space and double quotes; only this case
    // lists file_status 1.
    const std::wstring existing = win32::ToWindowsPath(Scratch()) + L"\\a \"b\".docx";
    testsupport::WriteFileBytes(Scratch() + "/a \"b\".docx", "x");
    struct Case {
        std::wstring title;
        std::wstring path;
        std::wstring size;
        std::wstring status;
        int fileStatus;
        std::string listedSize;
        int listedStatus;
    };
    // Each case pairs what is stored with what the list shows. An empty size lists "0", and the
    // status lists its leading integer, or 0 when there is none (empty or "x"). The path with
    // doubled backslashes is stored as given.
    const std::vector<Case> cases = {
        {L"it's \"quoted\"", existing, L"2.00MB", L"1", 1, "2.00MB", 1},
        {L"'); drop table file_download_record; --", L"C:\\\\D\\\\gone.docx", L"", L"", 0, "0", 0},
        {L"back\\slash\\\"},{\"id\":7", L"C:\\missing\\x.pdf", L"1MB", L"1, \"x\":1", 0, "1MB", 1},
        {L"中文标题《报告》", L"D:\\下载\\中文.docx", L"3MB", L"2", 0, "3MB", 2},
        {L"</script><script>alert(1)</script>\n\t", L"", L"0MB", L"x", 0, "0MB", 0},
    };
    auto store = MakeStore();
    for (const Case& c : cases) {
        DownloadRecord record = Record(c.title, L"alice", c.path);
        record.size = c.size;
        record.status = c.status;
        ASSERT_TRUE(store->InsertRecord(record));
    }

    std::map<int, DownloadRecord> records;
    Json::Value list = ParseList(store->BuildDownloadListJson(records));
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(win32::ToUtf8(c.title));
        const Json::Value& element = list[Json::ArrayIndex(i)];
        // Exactly six members, so no stored text produced extra members.
        EXPECT_EQ(element.getMemberNames().size(), 6u);
        EXPECT_EQ(element["title"].asString(), win32::ToUtf8(c.title));
        EXPECT_EQ(element["path"].asString(), win32::ToUtf8(c.path));
        EXPECT_EQ(element["size"].asString(), c.listedSize);
        ASSERT_TRUE(element["status"].isInt());
        EXPECT_EQ(element["status"].asInt(), c.listedStatus);
        EXPECT_EQ(element["file_status"].asInt(), c.fileStatus);
        // Indexes run 1 to 5 in insert order.
        EXPECT_EQ(element["id"].asInt(), int(i) + 1);
        EXPECT_EQ(records[int(i) + 1].title, c.title);
        EXPECT_EQ(records[int(i) + 1].path, c.path);
    }
    EXPECT_EQ(store->RecordCount(), int(cases.size()));

    // The members keep the pages' order.
    const std::wstring text = List(*store);
    const std::vector<std::wstring> names = {L"\"title\":",       L"\"size\":", L"\"status\":",
                                             L"\"file_status\":", L"\"path\":", L"\"id\":"};
    // Each name is searched from where the previous one was found, so the names must occur in this
    // order.
    size_t at = 0;
    for (const std::wstring& name : names) {
        const size_t next = text.find(name, at);
        ASSERT_NE(next, std::wstring::npos) << win32::ToUtf8(name);
        at = next;
    }
}

TEST_F(DownloadDbTest, TextsAreStoredInTheSystemCodePage) {
    auto store = MakeStore();
    ASSERT_TRUE(store->InsertRecord(Record(L"中文", L"alice", L"D:\\中文.docx")));
    std::unique_ptr<sqlite_recordset> rows;
    // Reads the raw columns through the store's database to see the stored bytes.
    ASSERT_TRUE(store->Database()->Query(
        L"select o_file_title, o_file_path, o_user, o_uuid from file_download_record", {}, rows));
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->GetText(0), kGbkChinese);
    EXPECT_EQ(rows->GetText(1), "D:\\" + kGbkChinese + ".docx");
    EXPECT_EQ(rows->GetText(2), "alice");
    // The store never writes o_uuid.
    EXPECT_TRUE(rows->IsNull(3));
    // Releases the recordset before the store lists again.
    rows.reset();

    Json::Value list = ParseList(List(*store));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"].asString(), "中文");
}

TEST_F(DownloadDbTest, ConcurrentInsertsAndListsLoseNothing) {
    auto store = MakeStore();
    // Six threads of 30 inserts each, so 180 rows are expected.
    constexpr int kThreads = 6;
    constexpr int kPerThread = 30;
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::wstring title = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                if (!store->InsertRecord(Record(title, L"alice"))) ++failures;
            }
        });
    }
    std::thread lister([&] {
        while (writing) {
            const std::wstring text = List(*store);
            // The empty text is allowed, because the table is empty until the first insert.
            if (!text.empty() && !ParseList(text).isArray()) ++failures;
        }
    });
    for (std::thread& thread : threads) thread.join();
    // Cleared only after every writer has joined, so the lister runs through the whole insert
    // phase.
    writing = false;
    lister.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store->RecordCount(), kThreads * kPerThread);
    EXPECT_EQ(ParseList(List(*store)).size(), Json::ArrayIndex(kThreads * kPerThread));
}

// A store that tells when it is closed and destroyed.
class SpyStore : public IDownloadRecordStore {
public:
    explicit SpyStore(std::vector<std::string>* events) : events_(events) {}
    // Records destruction, so the test can see that it follows the close.
    ~SpyStore() override { events_->push_back("destroyed"); }
    bool OpenDownloadDatabase() override { return true; }
    bool InsertRecord(const DownloadRecord&) override { return true; }
    bool DeleteRecord(int) override { return true; }
    std::wstring BuildDownloadListJson(std::map<int, DownloadRecord>&) override { return L""; }
    void Close() override { events_->push_back("closed"); }

private:
    std::vector<std::string>* events_;
};

// Fills the list in two steps and, when asked, waits between them, as a
// refill does while another thread reads the records.
class PausingStore : public IDownloadRecordStore {
public:
    bool OpenDownloadDatabase() override { return true; }
    bool InsertRecord(const DownloadRecord&) override { return true; }
    bool DeleteRecord(int) override { return true; }
    // Clears the map and fills it halfway. When pause is set, it opens halfway and blocks until
    // resume, so a reader could see the half-filled map unless the globals keep it apart.
    std::wstring BuildDownloadListJson(std::map<int, DownloadRecord>& records) override {
        records.clear();
        records[1] = Record(L"first", L"u");
        if (pause) {
            halfway.Open();
            resume.Wait();
        }
        records[2] = Record(L"second", L"u");
        return L"[]";
    }
    void Close() override {}

    // Set before the refill thread starts.
    bool pause = false;
    testsupport::Gate halfway;
    testsupport::Gate resume;
};

class GlobalsStoreTest : public DownloadDbTest {
protected:
    std::unique_ptr<CAppGlobals> MakeGlobals() {
        // An existing configured download folder keeps the globals off the
        // drives.
        fs::create_directories(Scratch() + "/program/downloads");
        fs::create_directories(Scratch() + "/nolib");
        programDir_ = win32::ToWindowsPath(Scratch() + "/program");
        // Writes the configured download folder into the program folder's config file.
        EXPECT_TRUE(ScrambledIniFile::WriteConfigString(L"Config", L"DownLoadPath",
                                                        programDir_ + L"\\downloads\\",
                                                        programDir_ + L"\\config.dpt"));
        // A statistics client on an empty folder, with a callback that does nothing.
        statistics_ = std::make_unique<StatisticsClient>(win32::ToWindowsPath(Scratch() + "/nolib"),
                                                         [](DWORD) {});
        CAppGlobals::Setup setup;
        setup.programFolder = programDir_;
        setup.statistics = statistics_.get();
        return std::make_unique<CAppGlobals>(setup);
    }

    std::wstring programDir_;
    std::unique_ptr<StatisticsClient> statistics_;
};

TEST_F(GlobalsStoreTest, GlobalsOwnTheStoreAndCloseItWhenDestroyed) {
    std::vector<std::string> events;
    auto globals = MakeGlobals();
    EXPECT_EQ(BuildDownloadListJson(*globals), L"") << "no store installed";
    globals->SetDownloadDatabase(std::make_unique<SpyStore>(&events));
    ASSERT_NE(globals->GetDownloadDatabase(), nullptr);
    EXPECT_TRUE(events.empty());
    globals.reset();
    // Destroying the globals closes the store first and destroys it afterwards.
    EXPECT_EQ(events, (std::vector<std::string>{"closed", "destroyed"}));
}

TEST_F(GlobalsStoreTest, ProgramStoreListsTheSignedInUsersRecords) {
    auto globals = MakeGlobals();
    // The program's own store for these globals, which creates db.dat in the program folder.
    globals->SetDownloadDatabase(MakeDownloadDatabase(*globals));
    IDownloadRecordStore* store = globals->GetDownloadDatabase();
    ASSERT_TRUE(store->OpenDownloadDatabase());
    EXPECT_TRUE(fs::exists(Scratch() + "/program/db.dat"));
    ASSERT_TRUE(store->InsertRecord(Record(L"mine", L"u-42")));
    ASSERT_TRUE(store->InsertRecord(Record(L"theirs", L"u-7")));

    EXPECT_EQ(BuildDownloadListJson(*globals), L"") << "nobody signed in";
    SignedInUserCopy user;
    user.userId = "u-42";
    // Only u-42's row is listed from now on.
    globals->SetUserCopy(user);
    Json::Value list = ParseList(BuildDownloadListJson(*globals));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"].asString(), "mine");
    // The globals keep the records of the last listing.
    ASSERT_EQ(globals->GetDownloadRecords().size(), 1u);
    EXPECT_EQ(globals->GetDownloadRecords().begin()->second.title, L"mine");
}

// A reader on another thread sees the last complete list while a refill is
// under way, never a half-filled one.
TEST_F(GlobalsStoreTest, RecordsReadDuringARefillAreTheLastCompleteList) {
    auto globals = MakeGlobals();
    auto owned = std::make_unique<PausingStore>();
    PausingStore* store = owned.get();
    globals->SetDownloadDatabase(std::move(owned));
    // A first, complete refill gives the globals two records before pausing is turned on.
    BuildDownloadListJson(*globals);
    store->pause = true;
    std::thread refill([&] { BuildDownloadListJson(*globals); });
    // Waits until the refill has filled only the first record.
    ASSERT_TRUE(store->halfway.Wait());
    const std::map<int, DownloadRecord> seen = globals->GetDownloadRecords();
    store->resume.Open();
    refill.join();
    EXPECT_EQ(seen.size(), 2u) << "a half-filled list was visible";
    EXPECT_EQ(globals->GetDownloadRecords().size(), 2u);
}

}  // namespace
