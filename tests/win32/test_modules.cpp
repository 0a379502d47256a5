// Libraries, resources and version records.
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "standin_fixture.h"

namespace {

using testsupport::HelperPath;

// Resolves symlinks and relative parts with realpath into a PATH_MAX buffer. If realpath fails,
// for example on a path that does not exist, the input is returned unchanged, so callers still get
// a comparable string instead of an error.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The helper directory is resolved before it is converted, because the module file names checked
// later are compared against resolved paths.
std::wstring ProgramFolder() { return win32::ToWindowsPath(RealPath(TEST_HELPER_DIR)); }

// Adds nothing of its own; each test uses StandinTest's setup and its Scratch() directory.
class ModulesTest : public testsupport::StandinTest {};

TEST_F(ModulesTest, LoadsLibrariesByEveryNameForm) {
    // A readable file with a .dll name but text content, so the loader finds it and must then
    // reject its format rather than report it missing.
    std::string bogus = Scratch() + "/bogus.dll";
    testsupport::WriteFileBytes(bogus, "this is text, not a library");
    struct Case {
        std::wstring name;
        DWORD error;  // 0: loads
        const char* symbol;
    };
    // Each case gives a name form, the expected last error (0 means it must load) and an export
    // that must resolve in the loaded module. Missing names must give ERROR_MOD_NOT_FOUND, while
    // the text file must give ERROR_BAD_EXE_FORMAT.
    const std::vector<Case> cases = {
        {win32::ToWindowsPath(std::string(TEST_HELPER_DIR) + "/libmodule_probe.so"), 0,
         "ModuleProbeAnswer"},
        {ProgramFolder() + L"\\module_probe.dll", 0, "ModuleProbeAnswer"},  // X.dll -> libX.so
        {L"module_probe.dll", 0, "ModuleProbeAnswer"},            // bare: the program's folder
        {L"MODULE_PROBE", 0, "ModuleProbeAnswer"},                // no extension: .dll assumed
        {L"libcurl.dll", 0, "curl_version"},                      // the system's library
        {ProgramFolder() + L"\\libcurl.dll", 0, "curl_version"},  // also by full path
        {L"no_such_library.dll", ERROR_MOD_NOT_FOUND, nullptr},
        {ProgramFolder() + L"\\no_such_library.dll", ERROR_MOD_NOT_FOUND, nullptr},
        {win32::ToWindowsPath(bogus), ERROR_BAD_EXE_FORMAT, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::ToUtf8(c.name));
        // Cleared first, so a value left over from an earlier call cannot satisfy the error check.
        SetLastError(0);
        HMODULE module = LoadLibraryW(c.name.c_str());
        if (c.error) {
            EXPECT_EQ(module, nullptr);
            EXPECT_EQ(GetLastError(), DWORD(c.error));
            continue;
        }
        // ASSERT ends the test on a failed load, with the last error streamed for diagnosis;
        // otherwise GetProcAddress would run on a null handle.
        ASSERT_NE(module, nullptr) << GetLastError();
        EXPECT_NE(GetProcAddress(module, c.symbol), nullptr);
        // Reset again so ERROR_PROC_NOT_FOUND can only come from the lookup of the unknown export.
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
        // Each successful load is matched by exactly one FreeLibrary, so the next case starts from
        // the same reference count.
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST_F(ModulesTest, LoadedLibraryCallsAndNamesItself) {
    HMODULE module = LoadLibraryA("module_probe.dll");
    ASSERT_NE(module, nullptr);
    // The wide-name load returns the same handle and adds a second reference; GetModuleHandleW
    // adds none. That is why exactly two FreeLibrary calls succeed at the end.
    EXPECT_EQ(LoadLibraryW(L"module_probe.dll"), module);
    EXPECT_EQ(GetModuleHandleW(L"module_probe.dll"), module);

    // The cast goes through void* to turn the FARPROC into the probe's int() signature.
    auto answer = reinterpret_cast<int (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "ModuleProbeAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    WCHAR name[MAX_PATH];
    // The returned length excludes the terminating null, so it must equal expected.size().
    DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
    std::wstring expected =
        win32::ToWindowsPath(RealPath(std::string(TEST_HELPER_DIR) + "/libmodule_probe.so"));
    EXPECT_EQ(std::wstring(name), expected);
    EXPECT_EQ(length, expected.size());

    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    SetLastError(0);
    // Two references were taken (LoadLibraryA plus LoadLibraryW), so the third release finds no
    // loaded module and fails with ERROR_MOD_NOT_FOUND.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModulesTest, ProgramFileNameAndTruncation) {
    std::wstring program = win32::ToWindowsPath(RealPath("/proc/self/exe"));
    // The path must be longer than 5 characters, so the size-5 case below really truncates.
    ASSERT_GT(program.size(), 5u);
    WCHAR wide[MAX_PATH];
    ASSERT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), program.size());
    EXPECT_EQ(std::wstring(wide), program);

    // Too small: cut, terminated, the buffer size returned.
    struct Case {
        DWORD size;
        DWORD result;
    };
    // Worked cases: size 5 keeps 4 characters plus the null, returns 5 and sets
    // ERROR_INSUFFICIENT_BUFFER. Size equal to the length is still one short for the null, so it
    // returns the length and sets the error. Length+1 fits, returns the length and leaves the
    // error at 0.
    for (const Case& c : {Case{5, 5}, Case{DWORD(program.size()), DWORD(program.size())},
                          Case{DWORD(program.size() + 1), DWORD(program.size())}}) {
        SCOPED_TRACE(c.size);
        // The buffer is one element longer than the size passed and filled with '#', so
        // buffer[c.size] reveals any write past the stated size.
        std::vector<WCHAR> buffer(c.size + 1, L'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result);
        // kept = min(length, size-1); for size 5 that is 4 characters.
        size_t kept = std::min<size_t>(program.size(), c.size - 1);
        EXPECT_EQ(std::wstring(buffer.data()), program.substr(0, kept));
        EXPECT_EQ(buffer[c.size], L'#');
        // The error is expected exactly when the result equals the size passed, which is the
        // truncation signal.
        EXPECT_EQ(GetLastError(), c.result == c.size ? DWORD(ERROR_INSUFFICIENT_BUFFER) : 0u);
    }

    char narrow[4];
    // Narrow form with 4 chars: 3 characters plus the null, and 4 is returned.
    EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, 4), 4u);
    EXPECT_EQ(std::string(narrow), win32::Narrow(program).substr(0, 3));
    EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
}

// A global in the program's own data, giving an address that belongs to the program module and not
// to the library.
int g_programData = 7;

TEST_F(ModulesTest, FindsTheModuleThatHoldsAnAddress) {
    HMODULE library = LoadLibraryW(L"module_probe.dll");
    ASSERT_NE(library, nullptr);
    // With the FROM_ADDRESS flag, the name argument is read as an address; the LPCWSTR cast only
    // fits the parameter type.
    const auto fromAddress = [](const void* address, DWORD extra, HMODULE* module) {
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extra,
                                  static_cast<LPCWSTR>(address), module);
    };
    const void* inLibrary =
        reinterpret_cast<const void*>(GetProcAddress(library, "ModuleProbeAnswer"));
    struct Case {
        const char* what;
        const void* address;
        HMODULE expected;
    } cases[] = {
        {"library code", inLibrary, library},
        {"program code", reinterpret_cast<const void*>(&RealPath), GetModuleHandleW(nullptr)},
        {"program data", &g_programData, GetModuleHandleW(nullptr)},
    };
    for (const Case& c : cases) {
        HMODULE found = nullptr;
        // UNCHANGED_REFCOUNT keeps these lookups from adding references, so the library still
        // holds only the one from LoadLibraryW.
        EXPECT_TRUE(fromAddress(c.address, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &found))
            << c.what;
        EXPECT_EQ(found, c.expected) << c.what;
    }
    WCHAR name[MAX_PATH];
    HMODULE found = nullptr;
    ASSERT_TRUE(fromAddress(inLibrary, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &found));
    GetModuleFileNameW(found, name, MAX_PATH);
    EXPECT_EQ(std::wstring(name),
              win32::ToWindowsPath(RealPath(std::string(TEST_HELPER_DIR) + "/libmodule_probe.so")));

    // Without UNCHANGED_REFCOUNT the caller holds a reference of its own.
    ASSERT_TRUE(fromAddress(inLibrary, 0, &found));
    // References are now two: the LoadLibraryW and the lookup without UNCHANGED_REFCOUNT. So two
    // releases succeed and the third fails.
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_TRUE(FreeLibrary(library));
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(library));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

    int onTheStack = 0;
    // Primed with a non-null handle so the check below proves a failed lookup writes null into the
    // out parameter.
    found = library;
    SetLastError(0);
    EXPECT_FALSE(fromAddress(&onTheStack, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &found));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(found, nullptr);
    SetLastError(0);
    // PIN combined with UNCHANGED_REFCOUNT is rejected with ERROR_INVALID_PARAMETER, even for a
    // valid program address.
    EXPECT_FALSE(fromAddress(
        &g_programData,
        GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &found));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(ModulesTest, Kernel32IsBuiltIn) {
    // kernel32 is found without any load. KERNEL32 without an extension and Kernel32.DLL in mixed
    // case both map to the same handle.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    EXPECT_EQ(GetModuleHandleW(L"KERNEL32"), kernel32);
    EXPECT_EQ(LoadLibraryW(L"Kernel32.DLL"), kernel32);

    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process")));
    ASSERT_NE(isWow64, nullptr);
    // Turns on the simulated WOW64 state, so the exported IsWow64Process reports TRUE for this
    // process.
    win32::SetWow64Simulated(true);
    BOOL wow64 = FALSE;
    EXPECT_TRUE(isWow64(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    SetLastError(0);
    // GetModuleHandleW does not load anything; an unloaded name gives null and
    // ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(GetModuleHandleW(L"never_loaded_library.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

// Chains FindResourceW, LoadResource, LockResource and SizeofResource, then copies exactly that
// many bytes so embedded nulls survive. On a miss it returns a marker holding the error code, so a
// failed comparison shows why.
std::string ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return "<missing " + std::to_string(GetLastError()) + ">";
    HGLOBAL loaded = LoadResource(module, found);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    return std::string(bytes, SizeofResource(module, found));
}

TEST_F(ModulesTest, FindsResourcesOfTheRightModule) {
    const char kZip[] = "PK\003\004 not really a zip, but bytes all the same\000\001\002\377";
    // sizeof minus 1 drops only the literal's own terminating null and keeps the embedded \000
    // bytes.
    const std::string zip(kZip, sizeof kZip - 1);
    const std::string greeting = "你好，资源";
    HMODULE program = GetModuleHandleW(nullptr);
    // These lookups cover several matching rules. An integer id matches its "#130" string form,
    // and type names match case-insensitively (ZIPRES, zipres). RT_RCDATA matches "#10", resource
    // names ignore case, and a null module means the program.
    EXPECT_EQ(ResourceBytes(program, MAKEINTRESOURCEW(130), L"ZIPRES"), zip);
    EXPECT_EQ(ResourceBytes(nullptr, L"#130", L"zipres"), zip);
    EXPECT_EQ(ResourceBytes(nullptr, L"greeting", RT_RCDATA), greeting);
    EXPECT_EQ(ResourceBytes(nullptr, L"GREETING", L"#10"), greeting);
    // FindResourceExW takes the type before the name, the reverse of FindResourceW; language 0 is
    // passed.
    HRSRC viaEx = FindResourceExW(nullptr, L"ZIPRES", MAKEINTRESOURCEW(130), 0);
    ASSERT_NE(viaEx, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, viaEx), zip.size());

    HMODULE library = LoadLibraryW(L"module_probe.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(ResourceBytes(library, MAKEINTRESOURCEW(7), RT_RCDATA), "probe library data\n");

    struct Miss {
        HMODULE module;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    };
    // Each miss is told apart by its error. An unknown type gives TYPE_NOT_FOUND, and a known type
    // with an unknown id gives NAME_NOT_FOUND. The library's id 7 is not visible through the
    // program, the library has no ZIPRES type, and kernel32 has no resource data at all.
    const Miss misses[] = {
        {program, MAKEINTRESOURCEW(130), L"NOSUCHTYPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {program, MAKEINTRESOURCEW(131), L"ZIPRES", ERROR_RESOURCE_NAME_NOT_FOUND},
        {program, MAKEINTRESOURCEW(7), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},  // the library's
        {library, MAKEINTRESOURCEW(130), L"ZIPRES", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {GetModuleHandleW(L"kernel32"), MAKEINTRESOURCEW(1), RT_RCDATA,
         ERROR_RESOURCE_DATA_NOT_FOUND},
    };
    for (const auto& miss : misses) {
        SetLastError(0);
        EXPECT_EQ(FindResourceW(miss.module, miss.name, miss.type), nullptr);
        EXPECT_EQ(GetLastError(), miss.error);
    }
    // Releases the reference taken by the LoadLibraryW above.
    EXPECT_TRUE(FreeLibrary(library));
}

std::wstring QueryString(const std::vector<BYTE>& block, const std::wstring& path) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length)) return L"<missing>";
    std::wstring text(static_cast<const WCHAR*>(value));
    // The reported length counts characters including the terminating null.
    EXPECT_EQ(length, text.size() + 1);
    return text;
}

TEST_F(ModulesTest, ReadsVersionRecordFromAProgramFile) {
    std::wstring path = win32::ToWindowsPath(HelperPath("versioned_program"));
    // Primed with 99 so the test can see the call set it to 0.
    DWORD handle = 99;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    SetLastError(0);
    // One byte short of the reported size is refused with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x0001012Cu);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020005u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, VFT_APP);

    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<LPVOID*>(&translation), &length));
    // A translation entry is two WORDs, 4 bytes.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(translation->language, 0x0804);
    EXPECT_EQ(translation->codePage, 0x04b0);

    // The table key is the language and code page from the translation, as 8 hex digits.
    const std::wstring table = L"\\StringFileInfo\\080404b0\\";
    EXPECT_EQ(QueryString(block, table + L"ProductName"), L"文件助手");
    EXPECT_EQ(QueryString(block, table + L"CompanyName"), L"Folioka Test");
    EXPECT_EQ(QueryString(block, table + L"FileDescription"), L"Versioned helper");
    EXPECT_EQ(QueryString(block, table + L"FileVersion"), L"2.5.1.300");
    // Lookups ignore case in both the hex key and the field name.
    EXPECT_EQ(QueryString(block, L"\\StringFileInfo\\080404B0\\productversion"), L"2.5.0.0");
    EXPECT_EQ(QueryString(block, table + L"LegalCopyright"), L"<missing>");
    // A table under a translation the record lacks is reported missing.
    EXPECT_EQ(QueryString(block, L"\\StringFileInfo\\040904b0\\ProductName"), L"<missing>");
}

TEST_F(ModulesTest, FilesWithoutVersionRecord) {
    std::string text = Scratch() + "/notes.txt";
    testsupport::WriteFileBytes(text, "plain text");
    struct Case {
        std::string posixPath;
        DWORD error;
    };
    const Case cases[] = {
        {RealPath("/proc/self/exe"), ERROR_RESOURCE_TYPE_NOT_FOUND},  // resources, no version
        {HelperPath("crash_filter_helper"), ERROR_RESOURCE_DATA_NOT_FOUND},
        {text, ERROR_RESOURCE_DATA_NOT_FOUND},
        {Scratch() + "/missing.exe", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posixPath);
        SetLastError(0);
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(win32::ToWindowsPath(c.posixPath).c_str(), &handle), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
