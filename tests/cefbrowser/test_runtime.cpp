// The runtime's fixed start-up: process types, the browser command line and
// the settings.
#include <gtest/gtest.h>

#include <iterator>

#include "browser_runtime.h"
#include "client_app_browser.h"

namespace {

// Builds a command line from a single string with the program name first, in the form the cases
// below use.
CefRefPtr<CefCommandLine> Line(const char* text) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(text);
    return line;
}

// Only the exact, case-sensitive value "renderer" of --type gives RendererProcess. Having no
// --type switch means the browser process, and any other value, "Renderer" included, gives
// OtherProcess.
TEST(ClientAppProcessType, ReadFromTheTypeSwitch) {
    struct Case {
        const char* line;
        DuiLib::ClientApp::ProcessType type;
    } cases[] = {
        {"QvrsWork.exe", DuiLib::ClientApp::BrowserProcess},
        {"QvrsWork.exe --lang=zh-CN", DuiLib::ClientApp::BrowserProcess},
        {"KDQvrsWorkCef.exe --type=renderer", DuiLib::ClientApp::RendererProcess},
        {"KDQvrsWorkCef.exe --type=Renderer", DuiLib::ClientApp::OtherProcess},
        {"KDQvrsWorkCef.exe --type=gpu-process", DuiLib::ClientApp::OtherProcess},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DuiLib::ClientApp::GetProcessType(Line(c.line)), c.type) << c.line;
}

// The argv form of the fifteen switches, in order.
std::vector<std::string> ExpectedArgv() {
    const char* expected[] = {
        "--lang=zh-CN",
        "--register-netscape-plugins=NPRDCARD.dll/nprdcard-plugin",
        "--off-screen-rendering-enabled",
        "--disable-extensions",
        "--disable-pdf-extension",
        "--disable-surfaces",
        "--enable-gpu",
        "--disable-gpu",
        "--disable-gpu-compositing",
        "--no-proxy-server",
        "--ignore-urlfetcher-cert-requests=1",
        "--ignore-certificate-errors=1",
        "--proxy-auto-detect=0",
        "--renderer-process-limit=1",
        "--force-device-scale-factor=1",
    };
    return std::vector<std::string>(std::begin(expected), std::end(expected));
}

// The app serves as its own browser-process handler. For an empty process type the switches are
// appended after the program name, so argv holds 16 entries and entry 0 is skipped in the
// comparison. For the "renderer" type the command line comes back unchanged.
TEST(ClientAppBrowserSwitches, AppendedInOrderOnlyInTheBrowserProcess) {
    CefRefPtr<DuiLib::ClientAppBrowser> app = new DuiLib::ClientAppBrowser;
    EXPECT_EQ(app->GetBrowserProcessHandler().get(),
              static_cast<CefBrowserProcessHandler*>(app.get()));

    CefRefPtr<CefCommandLine> browser = Line("QvrsWork.exe");
    app->OnBeforeCommandLineProcessing(CefString(), browser);
    std::vector<CefString> argv;
    browser->GetArgv(argv);
    ASSERT_EQ(argv.size(), 16u);
    std::vector<std::string> got;
    for (size_t i = 1; i < argv.size(); ++i) got.push_back(argv[i].ToString());
    EXPECT_EQ(got, ExpectedArgv());

    CefRefPtr<CefCommandLine> renderer = Line("KDQvrsWorkCef.exe --type=renderer");
    app->OnBeforeCommandLineProcessing("renderer", renderer);
    EXPECT_EQ(renderer->GetCommandLineString().ToString(), "KDQvrsWorkCef.exe --type=renderer");
}

// The two arguments are the caller's paths: the first becomes cache_path, and an empty second one
// leaves log_file empty. The other fields checked here have fixed expected values.
TEST(BrowserRuntimeSettings, FixedFieldsAndTheCallersPaths) {
    const CefSettings settings = DuiLib::BrowserRuntimeSettings(u"C:\\cache", u"");
    EXPECT_EQ(settings.no_sandbox, 1);
    EXPECT_EQ(settings.multi_threaded_message_loop, 1);
    EXPECT_EQ(settings.browser_subprocess_path.ToString(), "KDQvrsWorkCef.exe");
    EXPECT_EQ(settings.cache_path.ToString(), "C:\\cache");
    EXPECT_TRUE(settings.log_file.empty());
    EXPECT_EQ(settings.locale.ToString(), "zh-CN");
    EXPECT_EQ(settings.accept_language_list.ToString(), "zh-CN");
    EXPECT_EQ(settings.ignore_certificate_errors, 0);
    EXPECT_EQ(settings.single_process, 0);
}

}  // namespace
