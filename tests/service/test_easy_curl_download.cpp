#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <string>
#include <vector>

#include "download_test_support.h"
#include "easy_curl_download.h"
#include "korvix/log_util.h"
#include "text_convert.h"
#include "path_utils.h"

namespace {

using downloadtest::AddServedFile;
using downloadtest::NarrowWindowsPath;
using downloadtest::PosixExists;
using downloadtest::ServedContent;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class RecordingCallback : public CEasyCurlDownload::IDownloadCallback {
public:
    void OnStart() override {}
    int OnProgress(int64_t total, int64_t received) override {
        if (total > 0) lastTotal = total;
        if (received < lastReceived) receivedWentBack = true;
        lastReceived = received;
        return 1;
    }
    void OnFinish(bool ok) override {
        ++finishes;
        lastOk = ok;
    }
    void OnPlaced(const std::wstring& finalName) override { placed = finalName; }
    int finishes = 0;
    std::wstring placed;
    bool lastOk = false;
    int64_t lastTotal = 0;
    int64_t lastReceived = 0;
    bool receivedWentBack = false;
};

class EasyCurlDownloadTest : public testsupport::LocalServiceTest {
protected:
    // Runs one transfer into Scratch()/<name>; the result of Start.
    bool Download(const std::string& url, const std::string& name, bool overwrite = false,
                  const std::string& altName = std::string()) {
        transfer_.Table().LoadCurlApi(GetModuleFolder() + L"libcurl.dll");
        transfer_.SetOptions(options_);
        return transfer_.Start(
            url, NarrowWindowsPath(Target(name)), overwrite, &callback_,
            altName.empty() ? std::string() : NarrowWindowsPath(Target(altName)));
    }
    std::string Target(const std::string& name) const { return Scratch() + "/" + name; }
    // Every file name the scratch folder holds.
    std::vector<std::string> ScratchNames() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((win32::ToWindowsPath(Scratch()) + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(win32::ToUtf8(name));
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return names;
    }

    CEasyCurlDownload transfer_;
    CEasyCurlDownload::Options options_ = CEasyCurlDownload::Defaults();
    RecordingCallback callback_;
};

TEST_F(EasyCurlDownloadTest, CompleteFileArrivesUnderItsFinalNameOnly) {
    // Larger than the 1 MiB write buffer, so the file is written in blocks.
    const size_t size = 3 * 1048576 + 123;
    std::string url = AddServedFile(Service(), "big.bin", size);
    ASSERT_TRUE(Download(url, "big.bin")) << transfer_.LastError();
    EXPECT_TRUE(ReadFileBytes(Target("big.bin")) == ServedContent("big.bin", size));
    EXPECT_EQ(ScratchNames(), std::vector<std::string>{"big.bin"});  // no temporary left
    EXPECT_EQ(callback_.finishes, 1);
    EXPECT_TRUE(callback_.lastOk);
    EXPECT_EQ(callback_.lastTotal, int64_t(size));
    EXPECT_EQ(callback_.lastReceived, int64_t(size));
    EXPECT_FALSE(callback_.receivedWentBack);
}

struct FaultCase {
    const char* name;
    Json::Value script;  // applied to the file's path
    int noProgressMs;    // 0: the program's limit
    long lowSpeedSeconds;
    const char* errorPart;  // expected in LastError(); empty: any failure
    // Printed by its name where a test's parameter is shown.
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

Json::Value Parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

class EasyCurlDownloadFault : public EasyCurlDownloadTest,
                              public ::testing::WithParamInterface<FaultCase> {};

// Every fault ends in failure with one OnFinish(false), nothing under the
// final name and no temporary file left behind.
TEST_P(EasyCurlDownloadFault, FailsWithoutLeavingAFile) {
    const FaultCase& fault = GetParam();
    std::string url = AddServedFile(Service(), "doc.pdf", 200000);
    Json::Value script = fault.script;
    script["path"] = "/files/doc.pdf";
    ASSERT_TRUE(Service().Script(script));
    if (fault.noProgressMs) options_.noProgressLimitMs = DWORD(fault.noProgressMs);
    if (fault.lowSpeedSeconds) {
        options_.lowSpeedBytes = 1000;
        options_.lowSpeedSeconds = fault.lowSpeedSeconds;
    }
    EXPECT_FALSE(Download(url, "doc.pdf"));
    EXPECT_FALSE(PosixExists(Target("doc.pdf")));
    EXPECT_TRUE(ScratchNames().empty());
    EXPECT_EQ(callback_.finishes, 1);
    EXPECT_FALSE(callback_.lastOk);
    EXPECT_NE(transfer_.LastError().find(fault.errorPart), std::string::npos)
        << transfer_.LastError();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EasyCurlDownloadFault,
    ::testing::Values(
        FaultCase{"NotFound", Parse(R"({"status": 404, "body": "<html>missing</html>"})"), 0, 0,
                  "HTTP status 404"},
        FaultCase{"ServerError", Parse(R"({"status": 500, "body": "<html>oops</html>"})"), 0, 0,
                  "HTTP status 500"},
        FaultCase{"EmptyErrorPage", Parse(R"({"status": 503, "body": ""})"), 0, 0,
                  "HTTP status 503"},
        FaultCase{"DroppedMidBody", Parse(R"({"drop_after": 70000})"), 0, 0, ""},
        FaultCase{"ShortOfContentLength", Parse(R"({"content_length": 250000})"), 0, 0, ""},
        FaultCase{"RedirectToFtp", Parse(R"({"location": "ftp://127.0.0.1/doc.pdf"})"), 0, 0, ""},
        FaultCase{"RedirectToFile", Parse(R"({"location": "file:///etc/passwd"})"), 0, 0, ""},
        // Headers, 1000 bytes, then silence: the no-progress rule ends it.
        FaultCase{"Stall", Parse(R"({"stall_after": 1000, "stall": 600})"), 1500, 0,
                  "No Speed timeout["},
        // 200 bytes per second keeps progress moving; the low-speed limit
        // (1000 bytes per second) ends it.
        FaultCase{"Trickle", Parse(R"({"trickle_bytes": 20, "trickle_interval": 0.1})"), 0, 2,
                  "Timeout"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(EasyCurlDownloadTest, FollowsARedirectToHttp) {
    std::string url = AddServedFile(Service(), "moved.bin", 5000);
    Json::Value script;
    script["path"] = "/files/old.bin";
    script["location"] = url;
    ASSERT_TRUE(Service().Script(script));
    ASSERT_TRUE(Download(Service().Base("catalogue") + "/files/old.bin", "a.bin"))
        << transfer_.LastError();
    EXPECT_TRUE(ReadFileBytes(Target("a.bin")) == ServedContent("moved.bin", 5000));
}

TEST_F(EasyCurlDownloadTest, HttpsNeedsTheTrustedCa) {
    std::string url = AddServedFile(Service(), "secure.bin", 40000, "https");
    options_.extraCaFile.clear();
    EXPECT_FALSE(Download(url, "untrusted.bin"));
    EXPECT_FALSE(PosixExists(Target("untrusted.bin")));

    options_.extraCaFile = win32::ToWindowsPath(Service().CaFile());
    ASSERT_TRUE(Download(url, "trusted.bin")) << transfer_.LastError();
    EXPECT_TRUE(ReadFileBytes(Target("trusted.bin")) == ServedContent("secure.bin", 40000));
}

// A complete transfer replaces an existing final file whatever the
// overwrite flag (the user's picture comes to the same name at every
// login); the flag only decides whether an existing "<path>.dat" is reused.
// A failed transfer leaves the existing file as it was.
TEST_F(EasyCurlDownloadTest, CompleteTransferReplacesTheFinalFileOverwriteReusesTheTemporary) {
    std::string url = AddServedFile(Service(), "new.bin", 3000);
    WriteFileBytes(Target("a.pdf"), "old");
    WriteFileBytes(Target("a.pdf.dat"), "someone else's partial");

    ASSERT_TRUE(Download(url, "a.pdf", false)) << transfer_.LastError();
    EXPECT_TRUE(ReadFileBytes(Target("a.pdf")) == ServedContent("new.bin", 3000));
    EXPECT_EQ(ReadFileBytes(Target("a.pdf.dat")), "someone else's partial");
    EXPECT_EQ(transfer_.TemporaryName(), NarrowWindowsPath(Target("a.pdf")) + "(1).dat");
    EXPECT_FALSE(PosixExists(Target("a.pdf(1).dat")));

    WriteFileBytes(Target("a.pdf"), "old");
    ASSERT_TRUE(Download(url, "a.pdf", true)) << transfer_.LastError();
    EXPECT_EQ(transfer_.TemporaryName(), NarrowWindowsPath(Target("a.pdf")) + ".dat");
    EXPECT_TRUE(ReadFileBytes(Target("a.pdf")) == ServedContent("new.bin", 3000));
    EXPECT_FALSE(PosixExists(Target("a.pdf.dat")));

    WriteFileBytes(Target("a.pdf"), "old");
    EXPECT_FALSE(Download(Service().Base("catalogue") + "/files/missing.bin", "a.pdf", false));
    EXPECT_EQ(ReadFileBytes(Target("a.pdf")), "old");
    EXPECT_EQ(callback_.finishes, 3);
}

// With the next-free-name rule a file that has the final name (it appeared
// while the transfer ran) is kept: the download goes under the first free
// numbered name, one whose temporary file is waiting is skipped, and the
// callback hears the name. With no free name left the download fails,
// says why and leaves every file as it was.
TEST_F(EasyCurlDownloadTest, NextFreeNameRuleNeverReplacesAFile) {
    std::string url = AddServedFile(Service(), "n.bin", 3000);
    transfer_.SetFinalNameRule(CEasyCurlDownload::FinalNameRule::kNextFreeName);
    WriteFileBytes(Target("a.pdf"), "theirs");
    WriteFileBytes(Target("a(1).pdf.dat"), "another transfer's");
    ASSERT_TRUE(Download(url, "a.pdf")) << transfer_.LastError();
    EXPECT_EQ(ReadFileBytes(Target("a.pdf")), "theirs");
    EXPECT_EQ(ReadFileBytes(Target("a(1).pdf.dat")), "another transfer's");
    EXPECT_TRUE(ReadFileBytes(Target("a(2).pdf")) == ServedContent("n.bin", 3000));
    EXPECT_EQ(callback_.placed, Korvix::NarrowToWide(NarrowWindowsPath(Target("a(2).pdf"))));
    EXPECT_EQ(transfer_.PlacedName(), callback_.placed);

    // The same name again, free this time: placed under it.
    ASSERT_TRUE(Download(url, "b.pdf")) << transfer_.LastError();
    EXPECT_EQ(callback_.placed, Korvix::NarrowToWide(NarrowWindowsPath(Target("b.pdf"))));

    for (int n = 1; n <= CEasyCurlDownload::kMaxTemporaryNumber; ++n)
        WriteFileBytes(Target("c(" + std::to_string(n) + ")"), "");
    WriteFileBytes(Target("c"), "theirs");
    callback_.placed.clear();
    EXPECT_FALSE(Download(url, "c"));
    EXPECT_NE(transfer_.LastError().find("No free name"), std::string::npos)
        << transfer_.LastError();
    EXPECT_FALSE(callback_.lastOk);
    EXPECT_TRUE(callback_.placed.empty());
    EXPECT_EQ(ReadFileBytes(Target("c")), "theirs");
    EXPECT_FALSE(PosixExists(Target("c.dat")));
}

// A failed transfer deletes the temporary file it created, and only that
// one: a file that took its temporary name while it ran stays.
TEST_F(EasyCurlDownloadTest, FailedTransferDeletesOnlyItsOwnTemporaryFile) {
    std::string url = AddServedFile(Service(), "s.bin", 200000);
    Json::Value script;
    script["path"] = "/files/s.bin";
    script["stall_after"] = 1000;
    script["stall"] = 600;
    ASSERT_TRUE(Service().Script(script));
    bool ok = true;
    std::thread running([&] { ok = Download(url, "s.pdf"); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(PosixExists(Target("s.pdf.dat")) && Service().Requests("/files/s.bin").size() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(PosixExists(Target("s.pdf.dat"))) << "the transfer never opened its file";
    // The user moves the partial file away and puts a file of theirs there.
    std::rename(Target("s.pdf.dat").c_str(), Target("moved.bin").c_str());
    WriteFileBytes(Target("s.pdf.dat"), "theirs");
    transfer_.Stop();
    running.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(callback_.finishes, 1);
    EXPECT_EQ(ReadFileBytes(Target("s.pdf.dat")), "theirs");
    EXPECT_FALSE(PosixExists(Target("s.pdf")));
    EXPECT_TRUE(transfer_.DeletePartialFile());
    EXPECT_EQ(ReadFileBytes(Target("s.pdf.dat")), "theirs");
}

TEST_F(EasyCurlDownloadTest, NumberedTemporaryNamesAndAlternativeFinalName) {
    std::string url = AddServedFile(Service(), "x.bin", 1000);
    // A percent sign in the path is taken literally.
    WriteFileBytes(Target("100%d.pdf.dat"), "1");
    WriteFileBytes(Target("100%d.pdf(1).dat"), "2");
    ASSERT_TRUE(Download(url, "100%d.pdf", false, "final.pdf")) << transfer_.LastError();
    EXPECT_EQ(transfer_.TemporaryName(), NarrowWindowsPath(Target("100%d.pdf")) + "(2).dat");
    EXPECT_TRUE(ReadFileBytes(Target("final.pdf")) == ServedContent("x.bin", 1000));
    EXPECT_FALSE(PosixExists(Target("100%d.pdf")));
    EXPECT_FALSE(PosixExists(Target("100%d.pdf(2).dat")));
}

TEST_F(EasyCurlDownloadTest, RefusedStartsStillReportTheirEnd) {
    EXPECT_FALSE(Download("http", "short.bin"));  // four characters
    EXPECT_EQ(callback_.finishes, 1);
    // A temporary file that cannot be created (missing folder).
    std::string url = AddServedFile(Service(), "y.bin", 10);
    EXPECT_FALSE(Download(url, "missing/y.bin"));
    EXPECT_EQ(callback_.finishes, 2);
    EXPECT_FALSE(callback_.lastOk);
    EXPECT_TRUE(ScratchNames().empty());
    // A table without libcurl.
    CEasyCurlDownload unloaded;
    EXPECT_FALSE(unloaded.Start(url, NarrowWindowsPath(Target("z.bin")), false, &callback_, ""));
    EXPECT_EQ(callback_.finishes, 3);
}

TEST_F(EasyCurlDownloadTest, LogsNoQueryValues) {
    auto log = Korvix::CLogUtil::GetInstance(L"main");
    ASSERT_TRUE(log->Open(win32::ToWindowsPath(Root() + "/main.log")));
    log->SetEnabled(1);
    std::string url = AddServedFile(Service(), "t.bin", 100);
    bool ok = Download(url + "?token=SECRET1&sign=SECRET2", "t.bin");
    log->SetEnabled(0);
    log->Close();
    EXPECT_TRUE(ok) << transfer_.LastError();
    std::string text = ReadFileBytes(Root() + "/main.log");
    EXPECT_NE(text.find("/files/t.bin?token=***&sign=***"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
}

// A transfer whose process is killed leaves at most its temporary file; the
// final name never appears.
TEST_F(EasyCurlDownloadTest, KilledProcessLeavesNoFinalFile) {
    std::string url = AddServedFile(Service(), "k.bin", 200000);
    Json::Value script;
    script["path"] = "/files/k.bin";
    script["stall_after"] = 100000;
    script["stall"] = 600;
    ASSERT_TRUE(Service().Script(script));
    std::string helper = testsupport::HelperPath("download_one_file");
    std::string target = NarrowWindowsPath(Target("k.bin"));
    std::vector<char*> args{helper.data(), url.data(), target.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, args.data(), environ), 0);
    // Wait (guarded) until the service has been asked and the temporary
    // file is open, then kill the process in the middle of the body.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(PosixExists(Target("k.bin.dat")) && Service().Requests("/files/k.bin").size() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(PosixExists(Target("k.bin.dat")));
    EXPECT_FALSE(PosixExists(Target("k.bin")));
}

TEST(MaskAddressForLog, HidesValuesAndCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/f.pdf", "http://h/f.pdf"},
        {"http://h/f?a=1&b=&c", "http://h/f?a=***&b=***&c"},
        {"https://u:pw@h:8/f?t=x=y#frag=z", "https://***@h:8/f?t=***#frag=***"},
        {"http://h/p@x?k=v", "http://h/p@x?k=***"},
    };
    for (const auto& [url, masked] : cases) EXPECT_EQ(MaskAddressForLog(url), masked) << url;
}

}  // namespace
