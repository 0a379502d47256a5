// Download-record database against the sqlcipher command-line tool running
// the same statements (the same texts in the same code page, the same key)
// on a file of its own in the same run, each part timed on its own:
//
// BM_InsertsVsSqlcipherTool: 10 000 records inserted one statement at a time
// into a fresh encrypted file (ours: open, then InsertRecord for each; the
// tool: the key, the table and the inserts).
// BM_ListVsSqlcipherTool: the signed-in user's list built from a file that
// holds those 10 000 records (ours: the list text; the tool: the key and the
// list query on its own filled file). The tool's time includes the start and
// end of its process, which ours does not; that start is timed on its own
// (tool_start_s) and a second ratio leaves it out (ratio_past_start).
//
// Each reports both times and their ratio (tool / ours: above 1 means faster
// than the tool).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "download_db.h"
#include "win32/standin.h"

namespace {

constexpr int kRecords = 10000;
const char kPassphrase[] = "bench-passphrase1";
const char kUser[] = "bench-user";

struct Folder {
    Folder() {
        std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        pattern += "/bench_download_db.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data())) path = buffer.data();
    }
    ~Folder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    void Clear(const std::string& name) const {
        for (const char* suffix : {"", "-journal"}) ::unlink((path + "/" + name + suffix).c_str());
    }
    std::string path;
};

DownloadRecord MakeRecord(int i) {
    DownloadRecord record;
    record.title = L"季度报告-" + std::to_wstring(i) + L".docx";
    record.size = L"1.25MB";
    record.status = L"1";
    record.fileId = std::to_wstring(100000 + i);
    record.path = L"C:\\QvrsWork\\DownLoad\\" + record.title;
    record.downloadTime = std::to_wstring(1700000000 + i);
    record.user = win32::FromUtf8(kUser);
    return record;
}

// An SQL string literal of a wide text in the system code page.
std::string Literal(const std::wstring& text) {
    std::string out = "'";
    for (char c : win32::Narrow(text, CP_ACP)) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::string CreateStatement() {
    return "CREATE TABLE IF NOT EXISTS [file_download_record] ([index] INTEGER PRIMARY KEY "
           "AUTOINCREMENT, [o_file_title] VARCHAR(255), [o_file_size] VARCHAR(255), "
           "[o_file_status] VARCHAR(4), [o_file_id] VARCHAR(10), [o_file_path] VARCHAR(255), "
           "[o_down_time] VARCHAR(30), [o_user] VARCHAR(30), [o_uuid] VARCHAR(30));\n";
}

// A script for the tool: the key and the store's file format (SQLCipher 2's
// settings), then the table and every insert, or the list query.
std::string WriteToolScript(const std::string& folder, bool inserts) {
    const std::string path = folder + (inserts ? "/inserts.sql" : "/list.sql");
    std::ofstream out(path, std::ios::binary);
    out << "PRAGMA key = '" << kPassphrase << "';\n"
        << "PRAGMA cipher_page_size = 1024;\nPRAGMA kdf_iter = 4000;\n"
           "PRAGMA cipher_use_hmac = ON;\nPRAGMA cipher_hmac_algorithm = HMAC_SHA1;\n"
           "PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;\n";
    if (inserts) {
        out << CreateStatement();
        for (int i = 0; i < kRecords; ++i) {
            const DownloadRecord r = MakeRecord(i);
            out << "insert into file_download_record (o_file_title, o_file_size, o_file_status, "
                   "o_file_id, o_file_path,o_down_time,o_user) values("
                << Literal(r.title) << ',' << Literal(r.size) << ',' << Literal(r.status) << ','
                << Literal(r.fileId) << ',' << Literal(r.path) << ',' << Literal(r.downloadTime)
                << ',' << Literal(r.user) << ");\n";
        }
    } else {
        out << "select * from file_download_record where o_user='" << kUser
            << "' order by [index] desc;\n";
    }
    return out ? path : std::string();
}

// Our store on `name` in the folder.
std::unique_ptr<CSqliteDownLoadDB> Store(const Folder& folder, const std::string& name) {
    return std::make_unique<CSqliteDownLoadDB>(win32::ToWindowsPath(folder.path + "/" + name),
                                               kPassphrase, [] { return std::string(kUser); });
}

// Seconds for our store: open and every insert, into a fresh file.
double OursInserts(const Folder& folder, const std::string& name) {
    folder.Clear(name);
    const auto start = std::chrono::steady_clock::now();
    auto store = Store(folder, name);
    if (!store->OpenDownloadDatabase()) return -1;
    for (int i = 0; i < kRecords; ++i) {
        if (!store->InsertRecord(MakeRecord(i))) return -1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// Seconds for our store's list text of a filled file.
double OursList(const Folder& folder, const std::string& name) {
    auto store = Store(folder, name);
    const auto start = std::chrono::steady_clock::now();
    std::map<int, DownloadRecord> records;
    const std::wstring list = store->BuildDownloadListJson(records);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (records.size() != size_t(kRecords) || list.empty()) return -1;
    return elapsed.count();
}

// Seconds for "sqlcipher <file>" reading a script, its output discarded.
double ToolRun(const Folder& folder, const std::string& name, const std::string& script) {
    std::string database = folder.path + "/" + name;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args{const_cast<char*>("sqlcipher"), database.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "sqlcipher", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    const bool ok =
        ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return ok ? elapsed.count() : -1;
}

// Runs `ours` and `tool` once per iteration and reports both and the ratio.
template <class Ours, class Tool>
void Compare(benchmark::State& state, Ours ours, Tool tool) {
    double oursTotal = 0;
    double toolTotal = 0;
    for (auto _ : state) {
        const double a = ours();
        const double b = tool();
        if (a < 0 || b < 0) {
            state.SkipWithError(a < 0 ? "the store failed" : "the sqlcipher tool failed");
            return;
        }
        oursTotal += a;
        toolTotal += b;
        state.SetIterationTime(a);
    }
    if (oursTotal > 0 && toolTotal > 0) {
        const double n = double(state.iterations());
        state.counters["ours_s"] = oursTotal / n;
        state.counters["tool_s"] = toolTotal / n;
        state.counters["ratio"] = toolTotal / oursTotal;  // above 1: faster than the tool
    }
    state.SetItemsProcessed(int64_t(kRecords) * int64_t(state.iterations()));
}

void BM_InsertsVsSqlcipherTool(benchmark::State& state) {
    Folder folder;
    const std::string script =
        folder.path.empty() ? std::string() : WriteToolScript(folder.path, true);
    if (script.empty()) {
        state.SkipWithError("cannot make a scratch folder");
        return;
    }
    Compare(
        state, [&] { return OursInserts(folder, "ours.dat"); },
        [&] {
            folder.Clear("tool.dat");
            return ToolRun(folder, "tool.dat", script);
        });
}

BENCHMARK(BM_InsertsVsSqlcipherTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ListVsSqlcipherTool(benchmark::State& state) {
    Folder folder;
    const std::string inserts =
        folder.path.empty() ? std::string() : WriteToolScript(folder.path, true);
    const std::string list = inserts.empty() ? std::string() : WriteToolScript(folder.path, false);
    // Both files filled first, untimed.
    if (list.empty() || OursInserts(folder, "ours.dat") < 0 ||
        ToolRun(folder, "tool.dat", inserts) < 0) {
        state.SkipWithError("cannot fill the two files");
        return;
    }
    Compare(
        state, [&] { return OursList(folder, "ours.dat"); },
        [&] { return ToolRun(folder, "tool.dat", list); });

    // The tool's time holds a start of its own (a new process, its
    // libraries loaded, the file opened, the process ended) that our list,
    // running inside the program, does not pay. That start alone: the tool
    // on the same file with an empty script (nothing keyed or read).
    const std::string empty = folder.path + "/empty.sql";
    if (state.error_occurred() || state.counters.count("ours_s") == 0 ||
        !std::ofstream(empty, std::ios::binary)) {
        return;
    }
    double startTotal = 0;
    const int starts = 3;
    for (int i = 0; i < starts; ++i) {
        const double start = ToolRun(folder, "tool.dat", empty);
        if (start < 0) return;
        startTotal += start;
    }
    const double toolStart = startTotal / starts;
    state.counters["tool_start_s"] = toolStart;
    // The ratio with the tool's start left out.
    state.counters["ratio_past_start"] =
        (state.counters["tool_s"] - toolStart) / state.counters["ours_s"];
}

BENCHMARK(BM_ListVsSqlcipherTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
