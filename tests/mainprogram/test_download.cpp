// Downloads from a catalogue page in the running program: the page calls
// "downFile" through the page bridge and reports each answer to the service;
// the test watches the service's record, the download folder, the record
// database and the program's windows.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "download_db.h"
#include "hostile_page_calls.h"
#include "main_program_fixture.h"
#include "switchable_port.h"
#include "win32/standin.h"
#include "win32/text.h"

namespace mainprogram {
namespace {

constexpr char kGoPath[] = "/go";

std::string JsonText(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// One page step: ask for a document (a downFile parameter text), or wait
// until the test opens `kGoPath`.
struct Step {
    std::string params;  // empty: wait for the go signal at `go`
    bool pauseAfter = true;
    std::string go = kGoPath;
};

Step Ask(int id, const std::string& filename, const std::string& priceType) {
    Json::Value request;
    request["id"] = std::to_string(id);
    request["filename"] = filename;
    request["expensesType"] = priceType;
    return {JsonText(request)};
}

Step WaitForGo(const std::string& path = kGoPath) { return {"", true, path}; }

// The next step follows at once, within the same second.
Step AtOnce(Step step) {
    step.pauseAfter = false;
    return step;
}

// A start page that announces its load, then runs the steps, more than two
// seconds apart (one call per two seconds is accepted), reporting each
// answer; with `close` it asks the program to close at the end.
std::string DownloadPage(const std::vector<Step>& steps, bool close) {
    Json::Value list(Json::arrayValue);
    for (const Step& step : steps) {
        Json::Value row(Json::arrayValue);
        row.append(step.params);
        row.append(step.pauseAfter);
        row.append(step.go);
        list.append(row);
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>downloads<script>\n"
           "function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }\n"
           "async function report(fn, reply) {\n"
           "  await fetch('/bridge/report?fn=' + encodeURIComponent(fn) + '&reply=' +\n"
           "              encodeURIComponent(String(reply)));\n"
           "}\n"
           "window.addEventListener('load', async function () {\n"
           "  await report('loadCompleteNotice', external.CallFunction('', 'loadCompleteNotice', "
           "'{}'));\n"
           "  for (var [params, pauseAfter, go] of " +
           JsonText(list) +
           ") {\n"
           "    if (params == '') {\n"
           "      while ((await fetch(go)).status != 200) await pause(100);\n"
           "      await pause(2100);\n"
           "      continue;\n"
           "    }\n"
           "    await report('downFile', external.CallFunction('', 'downFile', params));\n"
           "    if (pauseAfter) await pause(2100);\n"
           "  }\n" +
           (close ? "  await report('closeWindow', external.CallFunction('', 'closeWindow', "
                    "'{}'));\n"
                  : "") +
           "});\n"
           "</script></body></html>";
}

class DownloadTest : public MainProgramTest {};

// Signed out, the page is told the request was taken and the login starts;
// nothing is asked of the service before the user has signed in.
TEST_F(DownloadTest, SignedOutAsksNothingOfTheService) {
    ASSERT_TRUE(ServeStartPage(DownloadPage({Ask(101, "a.docx", "免费")}, true)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_TRUE(HasBridgeReport("downFile", "SUSS"));
    EXPECT_EQ(PageRequests("/user/downinfo.html"), 0);
    EXPECT_EQ(PageRequests("/index/exe/authDownload"), 0);
    EXPECT_FALSE(std::filesystem::exists(DownloadFolder() + "/a.docx"));
}

// The signed-in flows: the test user signs in through the stand-in login
// library (scripted accept) when the first download is asked for signed out;
// that download then proceeds. Further steps wait for the test's go signal.
class SignedInDownloadTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        if (IsSkipped()) return;
        WriteLoginScript("Login=accept");
    }

    // Lets the page go on past its WaitForGo step.
    void Go(const std::string& path = kGoPath) {
        Json::Value script;
        script["path"] = path;
        script["count"] = -1;
        script["status"] = 200;
        script["body"] = "go";
        ASSERT_TRUE(Service().Script(script));
    }

    // Serves document `id` as a file of these bytes under `title`.
    void ServeDocument(int id, const std::string& title, const std::string& bytes,
                       const Json::Value& fileScript = Json::Value(),
                       const std::string& query = std::string()) {
        const std::string name = "served-" + std::to_string(id) + ".docx";
        Json::Value file;
        file["name"] = name;
        file["text"] = bytes;
        const Json::Value added = Service().Control("POST", "/files", file);
        ASSERT_TRUE(added.isObject());
        Json::Value config;
        config["documents"][std::to_string(id)]["title"] = title;
        config["documents"][std::to_string(id)]["url"] =
            added["url"]["catalogue"].asString() + query;
        ASSERT_TRUE(Service().Control("POST", "/config", config).isObject());
        if (!fileScript.isNull()) {
            Json::Value script = fileScript;
            script["path"] = "/files/" + name;
            ASSERT_TRUE(Service().Script(script));
        }
    }

    // The report of the finished download of that id, or null.
    Json::Value Report(int id) {
        for (const Json::Value& request : Service().Requests("/user/downsuc.html"))
            if (request["form"]["fileid"].asString() == std::to_string(id)) return request["form"];
        return Json::Value();
    }

    // The address request of that id was answered and its transfer ended,
    // well or not: the service saw the file requested.
    bool FileRequested(int id) {
        return !Service().Requests("/files/served-" + std::to_string(id) + ".docx").empty();
    }

    bool CardShown() { return VisibleWindow(L"MsgWnd2") != nullptr; }

    // Every file under the download folder, by its path relative to it.
    std::set<std::string> DownloadedFiles() {
        std::set<std::string> names;
        if (!std::filesystem::exists(DownloadFolder())) return names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(DownloadFolder()))
            names.insert(std::filesystem::relative(entry.path(), DownloadFolder()).string());
        return names;
    }

    std::string Downloaded(const std::string& name) {
        return testsupport::ReadFileBytes(DownloadFolder() + "/" + name);
    }

    // The download records of the service's user in the program's
    // database (read once the program has ended), by file id.
    std::map<std::string, DownloadRecord> Records() {
        const std::string user =
            Service()
                .Control("POST", "/config",
                         Json::Value(Json::objectValue))["config"]["user"]["uuid"]
                .asString();
        std::map<std::string, DownloadRecord> byId;
        for (const DownloadRecord& record : DownloadRecords(user))
            byId[win32::ToUtf8(record.fileId)] = record;
        return byId;
    }

    // The main window's progress windows (popups it owns), open or hidden.
    int ProgressWindows() { return CountWindows(L"CDownProgress"); }

    void CloseAndWait(pid_t pid) {
        ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForExit(pid), 0);
    }
};

// A free document asked for signed out arrives after the sign-in; a paid
// one follows. Each file has its bytes under its title, each is reported
// with its price type and shown on the finished card.
TEST_F(SignedInDownloadTest, FreeAndPaidDocumentsArriveAndAreReported) {
    // The program's logs are on; a signed address must not reach them.
    testsupport::WriteFileBytes(ProgramFolder() + "/writelogg.log", "");
    ServeDocument(101, "年度工作总结", std::string(70000, 'a'), Json::Value(),
                  "?sign=SIGNATURE101");
    ServeDocument(102, "项目进度", std::string(1000, 'b'));
    ASSERT_TRUE(ServeStartPage(
        DownloadPage({Ask(101, "总结.docx", "免费"), WaitForGo(),
                      AtOnce(Ask(102, "进度.xlsx", "收费")), Ask(103, "too-soon.docx", "免费")},
                     false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);

    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    EXPECT_TRUE(WaitUntil([&] { return CardShown(); }));
    Go();
    ASSERT_TRUE(WaitUntil([&] { return !Report(102).isNull(); }));

    EXPECT_EQ(Report(101)["type"].asString(), "2");
    EXPECT_EQ(Report(101)["status"].asString(), "1");
    EXPECT_EQ(Report(101)["filename"].asString(), "总结.docx");
    EXPECT_EQ(Report(102)["type"].asString(), "1");
    // The call in the same second as the one before is refused.
    std::vector<std::string> answers;
    ASSERT_TRUE(WaitUntil([&] {
        answers.clear();
        for (const auto& [fn, reply] : BridgeReports())
            if (fn == "downFile") answers.push_back(reply);
        return answers.size() == 3;
    }));
    EXPECT_EQ(answers, (std::vector<std::string>{"SUSS", "SUSS", "fail"}));
    const Json::Value asked = Service().Requests("/user/downinfo.html");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["form"]["type"].asString(), "2");
    EXPECT_EQ(asked[1]["form"]["type"].asString(), "1");
    EXPECT_EQ(DownloadedFiles(), (std::set<std::string>{"年度工作总结.docx", "项目进度.docx"}));
    EXPECT_EQ(Downloaded("年度工作总结.docx"), std::string(70000, 'a'));
    EXPECT_EQ(Downloaded("项目进度.docx"), std::string(1000, 'b'));
    CloseAndWait(pid);
    // Recorded under the signed-in user, with the path as the list shows it.
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.at("101").title, L"年度工作总结.docx");
    EXPECT_EQ(records.at("101").status, L"1");
    EXPECT_NE(records.at("101").path.find(L"\\\\年度工作总结.docx"), std::wstring::npos);
    EXPECT_EQ(records.at("102").title, L"项目进度.docx");

    // Neither the access token, the download tokens nor the signature.
    std::vector<std::string> secrets = {"SIGNATURE101"};
    for (const Json::Value& request : Service().Requests("/user/downinfo.html")) {
        secrets.push_back(request["reply"]["data"]["down_token"].asString());
        for (const Json::Value& header : request["headers"])
            if (header[0].asString() == "access-token") secrets.push_back(header[1].asString());
    }
    std::string logs;
    for (const char* name : {"/qvrswork.log", "/log.txt"})
        if (std::filesystem::exists(ProgramFolder() + name))
            logs += testsupport::ReadFileBytes(ProgramFolder() + name);
    EXPECT_NE(logs.find("GetInstance()->AddTask"), std::string::npos);
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 8u);
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    }
}

// A download that ends between two progress reports still takes its
// progress window to its end: the window shows the completion and closes
// itself (20 s later) instead of staying for the rest of the session.
TEST_F(SignedInDownloadTest, ProgressWindowOfAQuickDownloadClosesItself) {
    ServeDocument(101, "quick", "a few bytes");
    ASSERT_TRUE(ServeStartPage(DownloadPage({Ask(101, "quick.docx", "免费")}, false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    EXPECT_TRUE(WaitUntil([&] { return ProgressWindows() == 0; }));
    CloseAndWait(pid);
}

// The day's allowance used up: the paid document is refused before its
// address is asked for, and nothing is downloaded.
TEST_F(SignedInDownloadTest, RefusedAllowanceDownloadsNothing) {
    Json::Value config;
    config["allowance"]["user_count"] = 5;
    config["allowance"]["can_use_count"] = 5;
    ASSERT_TRUE(Service().Control("POST", "/config", config).isObject());
    ServeDocument(101, "free", "free bytes");
    ServeDocument(102, "paid", "paid bytes");
    ASSERT_TRUE(
        ServeStartPage(DownloadPage({Ask(101, "free.docx", "免费"), WaitForGo(),
                                     Ask(102, "paid.docx", "收费"), Ask(101, "free.docx", "免费")},
                                    false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Go();
    // The free document asked for again after the refusal is downloaded
    // again: the refusal ended only its own download.
    ASSERT_TRUE(WaitUntil([&] { return Service().Requests("/user/downsuc.html").size() == 2; }));
    EXPECT_EQ(Service().Requests("/user/downinfo.html").size(), 3u);
    EXPECT_EQ(Service().Requests("/index/exe/authDownload").size(), 2u);
    EXPECT_TRUE(Report(102).isNull());
    EXPECT_EQ(DownloadedFiles(), (std::set<std::string>{"free.docx", "free(1).docx"}));
    CloseAndWait(pid);
}

// An allowance request that fails ends only its own download: the one in
// flight before it is still recorded and reported, and the failed document
// can be asked for again.
TEST_F(SignedInDownloadTest, AFailedAllowanceRequestEndsOnlyItsOwnDownload) {
    ServeDocument(101, "first", "signed in");
    Json::Value slow;
    slow["trickle_bytes"] = 1024;
    slow["trickle_interval"] = 0.2;
    ServeDocument(201, "slow", std::string(30000, 's'), slow);
    ServeDocument(202, "again", "asked again");
    ASSERT_TRUE(ServeStartPage(
        DownloadPage({Ask(101, "first.docx", "免费"), WaitForGo(), Ask(201, "slow.docx", "免费"),
                      WaitForGo("/go2"), Ask(202, "again.docx", "免费"), WaitForGo("/go3"),
                      Ask(202, "again.docx", "免费")},
                     false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Go();
    ASSERT_TRUE(WaitUntil([&] { return FileRequested(201); }));
    Json::Value failure;
    failure["path"] = "/user/downinfo.html";
    failure["status"] = 500;
    ASSERT_TRUE(Service().Script(failure));
    Go("/go2");
    ASSERT_TRUE(WaitUntil([&] { return Service().Requests("/user/downinfo.html").size() == 3; }));
    Go("/go3");
    ASSERT_TRUE(WaitUntil([&] { return !Report(201).isNull() && !Report(202).isNull(); }));
    CloseAndWait(pid);
    EXPECT_EQ(DownloadedFiles(), (std::set<std::string>{"first.docx", "slow.docx", "again.docx"}));
    EXPECT_EQ(Records().size(), 3u);
}

// A progress popup closed while its file still arrives is never
// touched again: the later progress reports find no window for the file id,
// and the download ends, is recorded and reported as usual.
TEST_F(SignedInDownloadTest, ClosingTheProgressPopupMidwayLetsTheDownloadFinish) {
    Json::Value slow;
    slow["trickle_bytes"] = 2048;
    slow["trickle_interval"] = 0.05;
    ServeDocument(301, "slow", std::string(120000, 'p'), slow);
    ASSERT_TRUE(ServeStartPage(DownloadPage({Ask(301, "slow.docx", "免费")}, false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    HWND popup = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (popup = ::FindWindowW(L"CDownProgress", nullptr)); }));
    ::PostMessageW(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(popup); }));

    ASSERT_TRUE(WaitUntil([&] { return !Report(301).isNull(); }));
    EXPECT_EQ(Downloaded("slow.docx"), std::string(120000, 'p'));
    CloseAndWait(pid);
    EXPECT_EQ(Records().size(), 1u);
}

// A dropped connection and a missing file leave no file and no report, and
// end only their own downloads: a good one asked for between them arrives.
TEST_F(SignedInDownloadTest, FailedTransfersLeaveNothingBehind) {
    ServeDocument(101, "first", "signed in");
    Json::Value drop;
    drop["drop_after"] = 1000;
    ServeDocument(103, "dropped", std::string(50000, 'd'), drop);
    ServeDocument(105, "good", "good bytes");
    Json::Value missing;
    missing["status"] = 404;
    ServeDocument(106, "missing", "never", missing);
    ASSERT_TRUE(ServeStartPage(
        DownloadPage({Ask(101, "first.docx", "免费"), WaitForGo(), Ask(103, "dropped.docx", "免费"),
                      Ask(105, "good.docx", "免费"), Ask(106, "missing.docx", "免费")},
                     false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Go();
    ASSERT_TRUE(WaitUntil([&] { return !Report(105).isNull(); }));
    ASSERT_TRUE(WaitUntil([&] { return FileRequested(103) && FileRequested(106); }));
    // The failures are shown in the message box, whose window is the
    // message notice.
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindow(L"MsgWnd") != nullptr; }));
    // Both failures are handled once their partial files are gone.
    const std::set<std::string> expected = {"first.docx", "good.docx"};
    EXPECT_TRUE(WaitUntil([&] { return DownloadedFiles() == expected; }));
    CloseAndWait(pid);
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_TRUE(Report(103).isNull());
    EXPECT_TRUE(Report(106).isNull());
    EXPECT_EQ(DownloadedFiles(), expected);
}

// Five documents in flight at once (each file comes slowly) all arrive whole.
TEST_F(SignedInDownloadTest, FiveDownloadsAtOnceAllArrive) {
    ServeDocument(101, "first", "signed in");
    Json::Value slow;
    slow["trickle_bytes"] = 1024;
    slow["trickle_interval"] = 0.5;
    std::vector<Step> steps = {Ask(101, "first.docx", "免费"), WaitForGo()};
    std::set<std::string> expected = {"first.docx"};
    for (int id = 201; id <= 205; ++id) {
        ServeDocument(id, "doc" + std::to_string(id), std::string(40000, char('a' + id % 26)),
                      slow);
        steps.push_back(Ask(id, "doc.docx", "免费"));
        expected.insert("doc" + std::to_string(id) + ".docx");
        // Asked again while in flight: taken, and not asked of the service.
        if (id == 202) steps.push_back(Ask(201, "doc.docx", "免费"));
    }
    ASSERT_TRUE(ServeStartPage(DownloadPage(steps, false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Go();
    ASSERT_TRUE(WaitUntil([&] { return Service().Requests("/user/downsuc.html").size() == 6; }));
    CloseAndWait(pid);
    EXPECT_EQ(DownloadedFiles(), expected);
    for (int id = 201; id <= 205; ++id)
        EXPECT_EQ(Downloaded("doc" + std::to_string(id) + ".docx"),
                  std::string(40000, char('a' + id % 26)));
    EXPECT_EQ(Records().size(), 6u);
    EXPECT_EQ(Service().Requests("/user/downinfo.html").size(), 6u);
}

// Hostile titles and page file names all end up as plain names directly
// inside the download folder.
TEST_F(SignedInDownloadTest, HostileNamesStayInsideTheDownloadFolder) {
    ServeDocument(101, "..\\..\\x.exe", "1");
    ServeDocument(102, "a/b", "2");
    ServeDocument(103, "CON", "3");
    ServeDocument(104, std::string(300, 'n'), "4");
    ServeDocument(105, "", "5");
    ASSERT_TRUE(ServeStartPage(DownloadPage(
        {Ask(101, "..\\..\\x.exe", "免费"), WaitForGo(), Ask(102, "a/b", "免费"),
         Ask(103, "CON", "免费"), Ask(104, std::string(300, 'n'), "免费"), Ask(105, "", "免费")},
        false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Go();
    ASSERT_TRUE(WaitUntil([&] { return Service().Requests("/user/downsuc.html").size() == 5; }));
    CloseAndWait(pid);
    EXPECT_EQ(DownloadedFiles(),
              (std::set<std::string>{"x.exe.docx", "b.docx", "_CON.docx",
                                     std::string(120, 'n') + ".docx", "未命名文件.docx"}));
    EXPECT_FALSE(std::filesystem::exists(Scratch() + "/drive_d/QvrsWork/x.exe.docx"));
}

// The catalogue refuses the first load; once it is back, "refresh" on the
// error page loads it and the start-up steps run then: a download made
// afterwards is recorded.
TEST_F(SignedInDownloadTest, DownloadAfterARefreshedFailedFirstLoadIsRecorded) {
    SwitchablePort catalogue(Service().Base("catalogue"));
    SetCatalogueHost(catalogue.Base());
    ServeDocument(105, "恢复后下载", std::string(2000, 'c'));
    ASSERT_TRUE(ServeStartPage(DownloadPage({Ask(105, "恢复.docx", "免费")}, false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    // The window shows once the first load has failed, on its error page.
    ASSERT_TRUE(WaitUntil([&] { return MainWindowShown(); }));
    EXPECT_FALSE(StartPageLoaded());

    ASSERT_TRUE(catalogue.Up());
    Click(MainWindow(), 522, 459);  // "refresh"
    ASSERT_TRUE(WaitUntil([&] { return !Report(105).isNull(); }));
    EXPECT_EQ(Downloaded("恢复后下载.docx"), std::string(2000, 'c'));
    CloseAndWait(pid);
    const auto records = Records();
    ASSERT_EQ(records.count("105"), 1u);
    EXPECT_EQ(records.at("105").title, L"恢复后下载.docx");
}

// Hostile parameter texts against every page function of the main window
// that a page may call while signed in: each call is answered, the program
// stays, and a download asked for afterwards arrives.
TEST_F(SignedInDownloadTest, HostileParameterTextsAreAnsweredAndTheProgramStays) {
    ServeDocument(101, "first", "signed in");
    ServeDocument(102, "after", "after the hostile calls");
    const std::string page =
        "<!DOCTYPE html><html><head><meta "
        "charset=\"utf-8\"></head><body>hostile<script>\n" +
        ReportScript("''") + HostileTextsScript() +
        "var functions = ['downFile', 'openUrl', 'getDownloadDir', 'getDownloadList',\n"
        "                 'openDownloadDir', 'loadCompleteNotice', 'openFile', 'noSuchName'];\n"
        "window.addEventListener('load', async function () {\n"
        "  external.CallFunction('', 'loadCompleteNotice', '{}');\n"
        "  await report('first', external.CallFunction('', 'downFile',\n"
        "      '{\"id\":\"101\",\"filename\":\"first.docx\",\"expensesType\":\"免费\"}'));\n"
        "  while ((await fetch('/go')).status != 200) await pause(100);\n"
        "  for (var i = 0; i < hostileTexts.length; ++i) {\n"
        "    for (var fn of functions) {\n"
        "      await report('hostile:CallFunction:' + fn + ':' + i,\n"
        "                   external.CallFunction('', fn, hostileTexts[i]));\n"
        "    }\n"
        "    // \"CallRequest\" runs the same handler as \"CallFunction\".\n"
        "    await report('hostile:CallRequest:downFile:' + i,\n"
        "                 external.CallRequest('', 'downFile', hostileTexts[i]));\n"
        "    await report('hostile:RegisterRequest:' + i, "
        "external.RegisterRequest(hostileTexts[i]));\n"
        "    await report('hostile:CallFunction:name:' + i,\n"
        "                 external.CallFunction('', hostileTexts[i], '{}'));\n"
        "  }\n"
        "  // One call per two seconds: asked until the gate lets it through.\n"
        "  var reply;\n"
        "  do {\n"
        "    await pause(500);\n"
        "    reply = external.CallFunction('', 'downFile',\n"
        "        '{\"id\":\"102\",\"filename\":\"after.docx\",\"expensesType\":\"免费\"}');\n"
        "  } while (reply != 'SUSS');\n"
        "  await report('normal', reply);\n"
        "});\n"
        "</script></body></html>";
    ASSERT_TRUE(ServeStartPage(page));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Go();
    // Each 10 MB call takes the bridge a few seconds.
    ASSERT_TRUE(WaitUntil([&] { return !Report(102).isNull(); }, std::chrono::minutes(8)))
        << BridgeReports().size() << " answers reported, the last "
        << (BridgeReports().empty() ? std::string() : BridgeReports().back().first)
        << "; program alive: " << (::kill(pid, 0) == 0);
    std::set<std::string> hostile;
    for (const auto& [fn, reply] : BridgeReports())
        if (fn.rfind("hostile:", 0) == 0) hostile.insert(fn);
    EXPECT_EQ(hostile.size(), size_t(kHostileTexts * (8 + 3)));
    EXPECT_TRUE(HasBridgeReport("normal", "SUSS"));
    EXPECT_EQ(Downloaded("after.docx"), "after the hostile calls");
    CloseAndWait(pid);
}

// Quitting while a download is under way ends the program with 0 after its
// whole clean-up, without waiting for the transfer: the unfinished transfer
// leaves no partial file, and the statistics library's handle is deleted.
TEST_F(SignedInDownloadTest, QuitDuringADownloadCleansUpAndEndsWithZero) {
    ServeDocument(101, "first", "signed in");
    Json::Value slow;
    slow["trickle_bytes"] = 1024;
    slow["trickle_interval"] = 0.5;
    // About five minutes to send, far beyond the bound of the quit below: a
    // quit that waited for the transfer would not end within it.
    ServeDocument(201, "slow", std::string(600000, 's'), slow);
    ASSERT_TRUE(ServeStartPage(DownloadPage(
        {Ask(101, "first.docx", "免费"), WaitForGo(), Ask(201, "slow.docx", "免费")}, false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Go();
    auto partialFiles = [&] {
        int count = 0;
        for (const std::string& name : DownloadedFiles())
            if (name.size() > 4 && name.substr(name.size() - 4) == ".dat") ++count;
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return partialFiles() == 1; })) << "no transfer under way";
    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(partialFiles(), 0);
    EXPECT_EQ(DownloadedFiles(), (std::set<std::string>{"first.docx"}));
    const std::string statistics =
        testsupport::ReadFileBytes(ProgramFolder() + "/tallyo-events.log");
    EXPECT_NE(statistics.find("\ndelete\thandle"), std::string::npos) << statistics;
    EXPECT_EQ(statistics.find("unknown"), std::string::npos) << statistics;
    EXPECT_EQ(Records().size(), 1u);
}

// A download that ends while the program quits is either recorded before
// the program ends or leaves nothing behind: never a file without its record,
// never a partial file.
TEST_F(SignedInDownloadTest, ADownloadEndingDuringTheQuitIsRecordedOrLeavesNothing) {
    ServeDocument(101, "first", "signed in");
    Json::Value slow;
    slow["trickle_bytes"] = 2048;
    slow["trickle_interval"] = 0.05;
    ServeDocument(201, "ending", std::string(16384, 'q'), slow);
    ASSERT_TRUE(ServeStartPage(DownloadPage(
        {Ask(101, "first.docx", "免费"), WaitForGo(), Ask(201, "e.docx", "免费")}, false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Go();
    // The quit comes as soon as the transfer has begun; it ends during the
    // quit.
    ASSERT_TRUE(WaitUntil([&] { return DownloadedFiles().size() > 1; }));
    ::PostMessageW(MainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    std::set<std::string> recorded;
    for (const auto& [id, record] : Records()) recorded.insert(win32::ToUtf8(record.title));
    EXPECT_EQ(recorded, DownloadedFiles());
    EXPECT_TRUE(recorded.count("first.docx"));
}

// A failed allowance request is shown in the network box also when it ended
// no download (the user signed out while it was under way).
TEST_F(SignedInDownloadTest, AFailedAllowanceRequestShowsTheNetworkBoxAlsoWithNoDownloadLost) {
    ServeDocument(101, "first", "signed in");
    ServeDocument(201, "second", "never");
    ASSERT_TRUE(ServeStartPage(DownloadPage(
        {Ask(101, "first.docx", "免费"), WaitForGo(), Ask(201, "s.docx", "免费")}, false)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Report(101).isNull(); }));
    Json::Value failure;
    failure["path"] = "/user/downinfo.html";
    failure["status"] = 500;
    failure["delay"] = 4;
    failure["count"] = -1;
    ASSERT_TRUE(Service().Script(failure));
    // The notices of the first download are gone before the second begins.
    ASSERT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") == nullptr; }));
    Go();
    ASSERT_TRUE(WaitUntil([&] {
        int answers = 0;
        for (const auto& [fn, reply] : BridgeReports()) answers += fn == "downFile";
        return answers == 2;
    }));
    // Signed out while the allowance is asked for: the download ends there.
    constexpr UINT kUserStateChanged = 1674;
    ::PostMessageW(MainWindow(), kUserStateChanged, 0, 1);
    EXPECT_TRUE(WaitUntil([] { return VisibleWindow(L"MsgWnd") != nullptr && CoverShown(); }));
    EXPECT_TRUE(Report(201).isNull());
    CloseAndWait(pid);
}

}  // namespace
}  // namespace mainprogram
