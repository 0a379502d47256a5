// Downloads from a catalogue page in the running program: the page calls
// "downFile" through the page bridge and reports each answer to the service.
#include <gtest/gtest.h>
#include <json/json.h>

#include "main_program_fixture.h"

namespace mainprogram {
namespace {

// A start page that announces its load, then asks for each document of
// `requests` (JSON objects as text) and reports the answers, then asks the
// program to close.
std::string DownloadPage(const std::vector<std::string>& requests, bool close) {
    std::string calls;
    for (const std::string& request : requests) {
        Json::Value text(request);
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        calls += "  await ask(" + Json::writeString(writer, text) + ");\n";
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>downloads<script>\n"
           "async function report(fn, reply) {\n"
           "  await fetch('/bridge/report?fn=' + encodeURIComponent(fn) + '&reply=' +\n"
           "              encodeURIComponent(String(reply)));\n"
           "}\n"
           "async function ask(params) {\n"
           "  await report('downFile', external.CallFunction('', 'downFile', params));\n"
           "}\n"
           "window.addEventListener('load', async function () {\n"
           "  await report('loadCompleteNotice', external.CallFunction('', 'loadCompleteNotice', "
           "'{}'));\n" +
           calls +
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
    if (!HasPageBridge()) GTEST_SKIP() << "this build has no page bridge in the web process";
    ASSERT_TRUE(ServeStartPage(
        DownloadPage({R"({"id":"101","filename":"a.docx","expensesType":"免费"})"}, true)));
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_TRUE(HasBridgeReport("downFile", "SUSS"));
    EXPECT_EQ(PageRequests("/user/downinfo.html"), 0);
    EXPECT_EQ(PageRequests("/index/exe/authDownload"), 0);
}

}  // namespace
}  // namespace mainprogram
