/*
 * Tests three parts of the service client. HttpStatusClass sorts a status into a class. CurlApi
 * loads libcurl by bare name or by full path and refuses a library without its entry points.
 * CCurlHttpClient's Post and Get are run against a local service that records each request and can
 * be scripted per path. The service fixture loads libcurl and sets an empty CA file before each
 * test. Each test then compares the returned status, Status() and the reply with what the service
 * recorded. Transport failures end with status 500, and the reply keeps only what arrived before
 * the failure.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "curl_http_client.h"
#include "korvix/log_util.h"
#include "local_service.h"
#include "standin_fixture.h"

namespace {

// 2xx maps to 200, 4xx to 400 and 5xx to 500. Every other value, including 0, negatives, 1xx, 3xx
// and anything from 600 up, maps to -1000; for example 302 gives -1000 and 503 gives 500.
TEST(HttpStatusClass, MapsStatusesToTheirClass) {
    const struct {
        int status;
        int expected;
    } cases[] = {{0, -1000}, {-1, -1000},  {100, -1000}, {199, -1000}, {200, 200},   {204, 200},
                 {299, 200}, {300, -1000}, {302, -1000}, {399, -1000}, {400, 400},   {404, 400},
                 {499, 400}, {500, 500},   {503, 500},   {599, 500},   {600, -1000}, {999, -1000}};
    for (const auto& c : cases) EXPECT_EQ(HttpStatusClass(c.status), c.expected) << c.status;
}

class CurlApiLoad : public testsupport::StandinTest {};

// dladdr on the loaded curl_easy_init gives the file of the system library. A symlink to that file
// under the scratch folder is then loaded by its full Windows path, and modulePath keeps that path
// exactly as given.
TEST_F(CurlApiLoad, LibraryInAFolderResolvesEveryEntryPoint) {
    // The system's libcurl, found by its bare name, placed in a folder of
    // our own as "libcurl.dll".
    CurlApi system;
    ASSERT_TRUE(system.LoadCurlApi(L"libcurl.dll"));
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(system.curl_easy_init), &where), 0);
    ASSERT_EQ(symlink(where.dli_fname, (Scratch() + "/libcurl.dll").c_str()), 0);

    CurlApi api;
    std::wstring path = win32::ToWindowsPath(Scratch()) + L"\\libcurl.dll";
    ASSERT_TRUE(api.LoadCurlApi(path));
    EXPECT_TRUE(api.IsUsable());
    EXPECT_EQ(api.modulePath, path);
}

// Logging is enabled only around the failed load, then switched off and closed before the file is
// read. The log must name the normaliz.dll attempt.
TEST_F(CurlApiLoad, MissingLibraryTriesNormalizAndFails) {
    auto log = Korvix::CLogUtil::GetInstance(L"main");
    std::string logFile = Scratch() + "/main.log";
    ASSERT_TRUE(log->Open(win32::ToWindowsPath(logFile)));
    log->SetEnabled(1);
    CurlApi api;
    EXPECT_FALSE(api.LoadCurlApi(win32::ToWindowsPath(Scratch()) + L"\\no_curl_here.dll"));
    EXPECT_FALSE(api.IsUsable());
    log->SetEnabled(0);
    log->Close();
    EXPECT_NE(testsupport::ReadFileBytes(logFile).find("Curl load normaliz.dll[0]"),
              std::string::npos);
}

TEST_F(CurlApiLoad, LibraryWithoutTheEntryPointsIsRefused) {
    CurlApi api;
    // libz loads as a library but lacks curl's entry points, so the load reports false and the
    // table stays unusable.
    EXPECT_FALSE(api.LoadCurlApi(L"libz.dll"));
    EXPECT_FALSE(api.IsUsable());
}

// LoadCurlApi is never called here. Post still returns 500, empties the "stale" reply and sets
// Status() to 500.
TEST(CurlHttpClient, UnloadedTableEndsWithStatus500) {
    CCurlHttpClient client;
    std::string reply = "stale";
    EXPECT_EQ(client.Post("http://127.0.0.1:1/", "a=1&", reply, 1000), 500);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(client.Status(), 500);
}

class CurlHttpClientService : public testsupport::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        if (HasFatalFailure()) return;
        // Failing here stops the test, so no request runs against an unloaded table.
        ASSERT_TRUE(client_.Table().LoadCurlApi(L"libcurl.dll"));
        client_.SetCaFile(L"");
    }
    std::string Api(const std::string& path, const std::string& scheme = "http") {
        return Service().Base("api", scheme) + path;
    }
    // Value of a received header, or "<absent>".
    static std::string HeaderOf(const Json::Value& record, const std::string& name) {
        for (const auto& pair : record["headers"]) {
            if (pair[0].asString() == name) return pair[1].asString();
        }
        return "<absent>";
    }

    CCurlHttpClient client_;
};

TEST_F(CurlHttpClientService, PostSendsTheBodyAndHeadersAsGiven) {
    client_.Headers()["access-token"] = "tok-1";
    client_.Headers()["vantortoken"] = "";
    std::string reply;
    // The body goes out byte for byte with its percent escapes. The service decodes channel to
    // UTF-8, which the form check then compares.
    const std::string body = "bit=32&channel=%E4%B8%AD&";
    ASSERT_EQ(client_.Post(Service().Base("pages") + "/api/v1/upgrade", body, reply, 10000), 200);
    Json::Value records = Service().Requests("/api/v1/upgrade");
    ASSERT_EQ(records.size(), 1u);
    const Json::Value& record = records[0];
    EXPECT_EQ(record["method"].asString(), "POST");
    EXPECT_EQ(record["body"].asString(), body);
    EXPECT_EQ(record["form"]["channel"].asString(), "\xE4\xB8\xAD");
    EXPECT_EQ(HeaderOf(record, "access-token"), "tok-1");
    EXPECT_EQ(HeaderOf(record, "vantortoken"), "");  // sent, with an empty value
    Json::Value parsed;
    ASSERT_TRUE(Json::Reader().parse(reply, parsed)) << reply;
    EXPECT_EQ(parsed, record["reply"]);
}

// With no entries in Headers, no access-token is sent. The query after "?" reaches the service
// unchanged.
TEST_F(CurlHttpClientService, GetSendsNoBodyAndNoExtraHeader) {
    std::string reply;
    ASSERT_EQ(client_.Get(Service().Base("catalogue") + "/index/exe/authToken?id=7&s=x", reply),
              200);
    Json::Value records = Service().Requests("/index/exe/authToken");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["method"].asString(), "GET");
    EXPECT_EQ(records[0]["query"].asString(), "id=7&s=x");
    EXPECT_EQ(records[0]["body"].asString(), "");
    EXPECT_EQ(HeaderOf(records[0], "access-token"), "<absent>");
    EXPECT_NE(reply.find("\"token\""), std::string::npos) << reply;
}

// One scripted reply for path /t and the status and reply Post must return for it.
struct ScriptedCase {
    const char* name;
    const char* script;  // JSON, "@" stands for the api role's plain base
    int status;
    const char* reply;  // nullptr: not checked
    int timeoutMs = 10000;
    // Printed by its name where a test's parameter is shown.
    friend void PrintTo(const ScriptedCase& c, std::ostream* os) { *os << c.name; }
};

class CurlHttpClientScripted : public CurlHttpClientService,
                               public ::testing::WithParamInterface<ScriptedCase> {};

TEST_P(CurlHttpClientScripted, ReturnsTheStatusAndWhatArrived) {
    std::string script = GetParam().script;
    // Each "@" is replaced, so "@/target" becomes the api base followed by "/target".
    for (size_t at; (at = script.find('@')) != std::string::npos;) {
        script.replace(at, 1, Service().Base("api"));
    }
    Json::Value value;
    ASSERT_TRUE(Json::Reader().parse(script, value)) << script;
    value["path"] = "/t";
    ASSERT_TRUE(Service().Script(value));

    std::string reply = "stale";
    EXPECT_EQ(client_.Post(Api("/t"), "a=1&", reply, GetParam().timeoutMs), GetParam().status);
    EXPECT_EQ(client_.Status(), GetParam().status);
    if (GetParam().reply) {
        EXPECT_EQ(reply, GetParam().reply);
    }
    // Redirections are never followed.
    EXPECT_EQ(Service().Requests("/target").size(), 0u);
    // Exactly one request reaches /t, so a failed or redirected exchange is not repeated.
    EXPECT_EQ(Service().Requests("/t").size(), 1u);
}

// A 302 comes back as 302 with its body. "Dropped" gives 500 and "". A body cut after 4 bytes
// gives 500 with "0123". A Content-Length of 50 with 3 bytes sent gives 500 with "abc". A 30 s
// delay against a 300 ms timeout gives 500 with "".
INSTANTIATE_TEST_SUITE_P(
    Cases, CurlHttpClientScripted,
    ::testing::Values(
        ScriptedCase{"Ok", R"({"status":200,"body":"plain text"})", 200, "plain text"},
        ScriptedCase{"NoContent", R"({"status":204})", 204, ""},
        ScriptedCase{"Garbage", R"({"status":200,"body":"{\"code\":1,"})", 200, "{\"code\":1,"},
        ScriptedCase{"RedirectHttp", R"({"location":"@/target","body":"moved"})", 302, "moved"},
        ScriptedCase{"RedirectFile", R"({"location":"file:///etc/hostname"})", 302, nullptr},
        ScriptedCase{"NotFound", R"({"status":404,"body":"nf"})", 404, "nf"},
        ScriptedCase{"Unavailable", R"({"status":503,"body":"busy"})", 503, "busy"},
        ScriptedCase{"Dropped", R"({"drop":true})", 500, ""},
        ScriptedCase{"Truncated", R"({"status":200,"body":"0123456789","drop_after":4})", 500,
                     "0123"},
        ScriptedCase{"ShortOfLength", R"({"status":200,"body":"abc","content_length":50})", 500,
                     "abc"},
        ScriptedCase{"TimedOut", R"({"delay":30,"body":"late"})", 500, "", 300}),
    [](const auto& info) { return std::string(info.param.name); });

// CR or LF anywhere in a header name or value makes Post return 500 with an empty reply, and
// nothing is sent. Headers are cleared on each round, so every round carries only one bad header.
TEST_F(CurlHttpClientService, LineBreakInAHeaderRefusesTheRequest) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"access-token", "t\r\nX-Injected: 1"},
                 {"access-token", "t\nX-Injected: 1"},
                 {"access-token", "t\r"},
                 {"x\r\ny", "1"}};
    for (const auto& c : cases) {
        client_.Headers().clear();
        client_.Headers()[c.name] = c.value;
        std::string reply = "stale";
        EXPECT_EQ(client_.Post(Api("/t"), "a=1&", reply, 10000), 500);
        EXPECT_EQ(reply, "");
    }
    EXPECT_EQ(Service().Requests().size(), 0u);
}

TEST_F(CurlHttpClientService, HttpsTrustsOnlyTheAddedCa) {
    const std::string url = Service().Base("pages", "https") + "/api/v1/upgrade";
    std::string reply;
    // Without an added CA, the HTTPS request fails with 500 and never reaches the service.
    EXPECT_EQ(client_.Post(url, "bit=32&", reply, 10000), 500);
    EXPECT_EQ(Service().Requests().size(), 0u);

    // The CA by its Windows path, and by the POSIX path a deployment file
    // written on this machine names.
    for (const std::wstring& ca :
         {win32::ToWindowsPath(Service().CaFile()), win32::FromUtf8(Service().CaFile())}) {
        client_.SetCaFile(ca);
        EXPECT_EQ(client_.Post(url, "bit=32&", reply, 10000), 200);
        EXPECT_NE(reply.find("\"code\""), std::string::npos) << reply;
    }
    Json::Value records = Service().Requests("/api/v1/upgrade");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["scheme"].asString(), "https");
}

// The same file path holds a valid CA, then text that is no certificate, then the CA again, giving
// 200, 500 and 200 in turn.
TEST_F(CurlHttpClientService, HttpsTrustsWhatTheCaFileHoldsNow) {
    const std::string url = Service().Base("pages", "https") + "/api/v1/upgrade";
    const std::string folder = testsupport::MakeTempFolder("folioka-ca-");
    const std::string caFile = folder + "/ca.pem";
    const std::string ca = testsupport::ReadFileBytes(Service().CaFile());
    ASSERT_FALSE(ca.empty());
    client_.SetCaFile(win32::FromUtf8(caFile));
    // The same file, its content changed between requests: a bundle kept
    // from an earlier content must not decide.
    struct Step {
        std::string content;
        int status;
    } steps[] = {{ca, 200}, {"not a certificate\n", 500}, {ca, 200}};
    for (const Step& step : steps) {
        testsupport::WriteFileBytes(caFile, step.content);
        std::string reply;
        EXPECT_EQ(client_.Post(url, "bit=32&", reply, 10000), step.status) << step.content;
    }
    testsupport::RemoveTree(folder);
}

TEST_F(CurlHttpClientService, RefusedConnectionEndsWithStatus500) {
    std::string base = Service().Base("api");
    // The base is taken before Stop, so both calls go to an address where nothing listens and end
    // with 500.
    Service().Stop();
    std::string reply = "stale";
    EXPECT_EQ(client_.Post(base + "/t", "a=1&", reply, 10000), 500);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(client_.Get(base + "/t", reply), 500);
}

// A file address is refused with 500 and the reply is emptied.
TEST_F(CurlHttpClientService, OnlyHttpAndHttpsAreSpoken) {
    std::string reply = "stale";
    EXPECT_EQ(client_.Get("file:///etc/hostname", reply), 500);
    EXPECT_EQ(reply, "");
}

}  // namespace
