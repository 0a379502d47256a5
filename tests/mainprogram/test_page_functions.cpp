// The main window's page functions as a real page sees them through the
// page bridge: the page calls each one and reports the answer to the
// service, in order.
#include <gtest/gtest.h>
#include <json/json.h>

#include "main_program_fixture.h"

namespace mainprogram {
namespace {

// Each row: the bridge function, the function or request name, the
// parameter text, and the answer the page must see ("undefined" for none).
struct PageCall {
    const char* bridge;
    const char* name;
    const char* params;
    const char* answer;
};

const PageCall kCalls[] = {
    {"CallFunction", "getLogin", "{}", "true"},
    {"CallRequest", "getLogin", "{}", "true"},
    {"CallFunction", "getDownloadList", "{}", "SUSS"},
    {"CallRequest", "getDownloadList", "{}", "SUSS"},
    {"CallFunction", "openFile", "{}", "undefined"},
    {"CallFunction", "changeDownloadDir", "{}", "undefined"},
    {"CallFunction", "GETLOGIN", "{}", "undefined"},
    {"CallFunction", "openDownloadDir", "{}", "undefined"},
    {"CallFunction", "openUrl", "{\"url\":\"https://example.com/doc?a=1\"}", "undefined"},
    {"CallFunction", "openUrl", "{\"url\":\"file:///etc/passwd\"}", "undefined"},
    {"CallFunction", "openUrl", "{\"url\":\"javascript:alert(1)\"}", "undefined"},
    {"CallFunction", "openUrl", "{}", "undefined"},
    {"RegisterRequest", "abouts", "", "undefined"},
    {"RegisterRequest", "notifyDownloadFinish", "", "{\"data\":{\"id\":199100000}}"},
    {"RegisterRequest", "", "", "1.0.0.0"},
    {"RegisterRequest", "anything", "", "1.0.0.0"},
};

// A start page that makes the calls of the table one after the other,
// reports each answer, then reads the download folder and closes the
// program through the bridge.
std::string CheckPage() {
    Json::Value calls(Json::arrayValue);
    for (const PageCall& call : kCalls) {
        Json::Value row(Json::arrayValue);
        row.append(call.bridge);
        row.append(call.name);
        row.append(call.params);
        calls.append(row);
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>check<script>\n"
           "async function report(fn, reply) {\n"
           "  await fetch('/bridge/report?fn=' + encodeURIComponent(fn) + '&reply=' +\n"
           "              encodeURIComponent(String(reply)));\n"
           "}\n"
           "window.addEventListener('load', async function () {\n"
           "  var calls = " +
           Json::writeString(writer, calls) +
           ";\n"
           "  for (var c of calls) {\n"
           "    var reply = c[0] == 'RegisterRequest' ? external.RegisterRequest(c[1])\n"
           "                                          : external[c[0]]('', c[1], c[2]);\n"
           "    await report(c[0] + ':' + c[1], reply);\n"
           "  }\n"
           "  await report('getDownloadDir', external.CallFunction('', 'getDownloadDir', '{}'));\n"
           "  await report('openDownloadDir', external.CallFunction('', 'openDownloadDir', "
           "'{}'));\n"
           "  await report('closeWindow', external.CallFunction('', 'closeWindow', '{}'));\n"
           "});\n"
           "</script></body></html>";
}

class PageFunctionTest : public MainProgramTest {};

TEST_F(PageFunctionTest, AnswersTheTableAndClosesOnRequest) {
    ASSERT_TRUE(ServeStartPage(CheckPage()));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    // closeWindow ends the program without the exit question.
    EXPECT_EQ(WaitForExit(pid), 0);

    // The report of closeWindow's own answer races the program's end (the
    // page goes with it): when it arrived, it is checked.
    const auto reports = BridgeReports();
    ASSERT_GE(reports.size(), std::size(kCalls) + 2);
    ASSERT_LE(reports.size(), std::size(kCalls) + 3);
    for (size_t i = 0; i < std::size(kCalls); ++i) {
        SCOPED_TRACE(reports[i].first);
        EXPECT_EQ(reports[i].first, std::string(kCalls[i].bridge) + ":" + kCalls[i].name);
        EXPECT_EQ(reports[i].second, kCalls[i].answer);
    }
    // The folder is written as JSON: backslashes escaped, one member.
    Json::Value folder;
    ASSERT_TRUE(Json::Reader().parse(reports[std::size(kCalls)].second, folder));
    ASSERT_TRUE(folder.isObject());
    EXPECT_EQ(folder.size(), 1u);
    const std::string path = folder["path"].asString();
    EXPECT_EQ(path.substr(path.size() - 8), "\\program");
    EXPECT_EQ(reports[std::size(kCalls) + 1].first, "openDownloadDir");
    if (reports.size() == std::size(kCalls) + 3) {
        EXPECT_EQ(reports.back(),
                  std::make_pair(std::string("closeWindow"), std::string("undefined")));
    }

    // The shell was asked for the web address and, once a folder was known,
    // the folder; never for the file or script address, nor for an empty
    // folder before getDownloadDir.
    const std::string record = testsupport::ReadFileBytes(ShellRecordFile());
    std::vector<std::string> targets;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        targets.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"https://example.com/doc?a=1", path}));
}

}  // namespace
}  // namespace mainprogram
