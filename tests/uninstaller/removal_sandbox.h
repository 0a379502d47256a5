// A sandbox for removal tests: a program folder with the uninstall list and
// a folder beside it that stands for everything outside the program, both
// inside the test's scratch folder, and a listing of the whole sandbox (and
// of the registry keys an uninstall list may name) to compare before and
// after a run.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "removal_worker.h"
#include "standin_fixture.h"

// Records what the worker reports, without its pauses.
class RecordingObserver : public IRemovalObserver {
public:
    void OnProgress(int value) override { progress.push_back(value); }
    void OnListProblem(const std::wstring& question, int flags) override {
        problems.push_back(question);
        problemFlags = flags;
    }
    void OnFinished(int count) override {
        finished = true;
        failed = count;
    }
    void Pause(DWORD) override {}

    std::vector<int> progress;
    std::vector<std::wstring> problems;
    int problemFlags = 0;
    bool finished = false;
    int failed = -1;
};

class RemovalSandboxTest : public testsupport::StandinTest {
protected:
    void SetUp() override;

    // POSIX paths.
    std::string Program() const { return sandbox_ + "/program"; }
    std::string Outside() const { return sandbox_ + "/outside"; }
    // The program folder as program code sees it, with a trailing backslash.
    std::wstring ProgramWindows() const;
    std::wstring OutsideWindows() const;

    // Files and links relative to the sandbox.
    void MakeFile(const std::string& relative, const std::string& bytes = "x");
    void MakeLink(const std::string& relative, const std::string& target);
    // Writes "Unins.dat" in code page 936 and runs the worker over it.
    bool RunList(const std::wstring& text, RecordingObserver& observer);

    // Every path in the sandbox (links not followed; "l:" marks a link, "d:"
    // a folder), the uninstall keys and the Run values.
    std::set<std::string> Listing() const;

    void AddUninstallKey(const std::wstring& name);
    void AddRunValue(const std::wstring& name);

private:
    std::string sandbox_;
};
