// The crash dump's module list and callback, the file stream under the
// uninstall list's reading, and the text splitter.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "crash_handler.h"
#include "file_stream.h"
#include "removal_sandbox.h"
#include "uninstaller_utils.h"
#include "win32/text.h"

namespace {

// A path is expected to count as listed when its file name without the extension equals an entry,
// with case kept. ntdll.dll, ntdll and ntdll.so match "ntdll", but NTDLL.DLL does not, and
// C:\Temp\AAB1F.tmp does not match the entry "AAB1F.tmp".
TEST(DumpModuleTest, OnlyListedModulesKeepTheirDataSections) {
    AddDumpModule(L"ntdll");
    AddDumpModule(L"AAB1F.tmp");  // the program file's entry keeps its extension
    const struct {
        const wchar_t* path;
        bool listed;
    } modules[] = {
        {L"C:\\Windows\\System32\\ntdll.dll", true},
        {L"ntdll", true},
        {L"C:/lib/ntdll.so", true},
        {L"C:\\Windows\\System32\\NTDLL.DLL", false},
        {L"C:\\Temp\\AAB1F.tmp", false},
        {L"C:\\Windows\\kernel32.dll", false},
    };
    for (const auto& m : modules) {
        SCOPED_TRACE(win32::ToUtf8(m.path));
        EXPECT_EQ(m.listed, IsDumpModule(m.path));
        // Each module callback starts with both write bits set. Only an unlisted module may lose
        // the data-section bit, and it gets its path printed.
        MINIDUMP_CALLBACK_INPUT input{};
        input.CallbackType = ModuleCallback;
        input.Module.FullPath = const_cast<wchar_t*>(m.path);
        MINIDUMP_CALLBACK_OUTPUT output{};
        output.ModuleWriteFlags = ModuleWriteModule | ModuleWriteDataSeg;
        // Stdout is captured around each call, so each module's printed line is compared on its
        // own.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(DumpModuleCallback(nullptr, &input, &output));
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(m.listed, (output.ModuleWriteFlags & ModuleWriteDataSeg) != 0);
        EXPECT_TRUE(output.ModuleWriteFlags & ModuleWriteModule);
        EXPECT_EQ(
            m.listed ? "" : "Excluding module data sections: " + win32::ToUtf8(m.path) + " \n",
            printed);
    }
    // A null path is never listed.
    EXPECT_FALSE(IsDumpModule(nullptr));

    // Other callbacks: threads and inclusions go on, anything else does not.
    MINIDUMP_CALLBACK_INPUT input{};
    MINIDUMP_CALLBACK_OUTPUT output{};
    // In the dbghelp enum, 1 to 4 are the thread, extended thread, include-thread and
    // include-module callbacks.
    for (ULONG type : {1u, 2u, 3u, 4u}) {
        input.CallbackType = type;
        EXPECT_TRUE(DumpModuleCallback(nullptr, &input, &output)) << type;
    }
    input.CallbackType = MemoryCallback;
    EXPECT_FALSE(DumpModuleCallback(nullptr, &input, &output));
    // A null input or a null output gives FALSE.
    EXPECT_FALSE(DumpModuleCallback(nullptr, nullptr, &output));
    EXPECT_FALSE(DumpModuleCallback(nullptr, &input, nullptr));
}

using FileStreamTest = RemovalSandboxTest;

TEST_F(FileStreamTest, ReadsSeeksSizesAndClosesItsHandle) {
    MakeFile("program/data.bin", "0123456789");
    HANDLE file =
        CreateFileW((ProgramWindows() + L"data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // The stream starts with one reference and takes over the handle. It is created with new and
    // ended by its last Release.
    auto* stream = new Korvix::CFileStream(file);

    IStream* asStream = nullptr;
    // QueryInterface adds a reference, so releasing it leaves 1.
    ASSERT_EQ(S_OK, stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(&asStream)));
    EXPECT_EQ(stream, asStream);
    EXPECT_EQ(1u, asStream->Release());
    // `other` points at itself, so the check below shows it was reset to null.
    void* other = &other;
    const IID unknownId = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(E_NOINTERFACE, stream->QueryInterface(unknownId, &other));
    EXPECT_EQ(nullptr, other);

    char buffer[8] = {};
    ULONG read = 0;
    ASSERT_EQ(S_OK, stream->Read(buffer, 4, &read));
    EXPECT_EQ("0123", std::string(buffer, read));
    ULONGLONG position = 0;
    EXPECT_EQ(S_OK, stream->Tell(&position));
    EXPECT_EQ(4u, position);
    LARGE_INTEGER move{};
    // Seeking -3 from the end of the ten bytes gives 7. Origin 3 is none of the STREAM_SEEK
    // values, which run from 0 to 2.
    move.QuadPart = -3;
    ULARGE_INTEGER at{};
    EXPECT_EQ(S_OK, stream->Seek(move, STREAM_SEEK_END, &at));
    EXPECT_EQ(7u, at.QuadPart);
    EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->Seek(move, 3, &at));
    // ReadAt reads from the absolute offset 2 that it is given.
    EXPECT_EQ(S_OK, stream->ReadAt(2, buffer, 3, &read));
    EXPECT_EQ("234", std::string(buffer, read));

    // Shrinking to 5 bytes shows in Stat and, at the end, in the file's contents.
    EXPECT_EQ(S_OK, stream->SetFileSize(5));
    STATSTG stat{};
    EXPECT_EQ(S_OK, stream->Stat(&stat, 0));
    EXPECT_EQ(5u, stat.cbSize.QuadPart);
    EXPECT_EQ(E_NOTIMPL, stream->Clone(nullptr));
    EXPECT_EQ(E_NOTIMPL, stream->Revert());

    // The last release closes the handle: the file can be opened exclusively.
    EXPECT_EQ(0u, stream->Release());
    // Share mode 0 asks for exclusive access, which is only granted when no other handle to the
    // file is open.
    HANDLE again = CreateFileW((ProgramWindows() + L"data.bin").c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, again);
    CloseHandle(again);
    EXPECT_EQ("01234", testsupport::ReadFileBytes(Program() + "/data.bin"));
}

// The cases expect empty pieces to be dropped, a separator of two characters to match only as a
// whole, and an empty separator or a missing one to return the text in one piece.
TEST(SplitStringTest, PiecesBetweenSeparatorsWithoutEmptyOnes) {
    const struct {
        const wchar_t* text;
        const wchar_t* separator;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a;b;c", L";", {L"a", L"b", L"c"}},
        {L";;a;;b;", L";", {L"a", L"b"}},
        {L"a||b|c", L"||", {L"a", L"b|c"}},
        {L"", L";", {}},
        {L"abc", L";", {L"abc"}},
        {L"abc", L"", {L"abc"}},
        {L"卸载;原因", L";", {L"卸载", L"原因"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pieces, SplitString(c.text, c.separator))
            << win32::ToUtf8(c.text) << " / " << win32::ToUtf8(c.separator);
    }
}

}  // namespace
