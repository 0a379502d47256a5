// One running main program for the soak run: its own program folder, stand-in
// root and download drive, the local document service as its deployment and
// the stand-in login library accepting the sign-in. The run drives it from
// outside, as the program tests do: the catalogue page asks for documents
// through the page bridge, the main window's message opens the download list.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "local_service.h"

namespace soak {

class SoakSession {
public:
    SoakSession() = default;
    ~SoakSession();
    SoakSession(const SoakSession&) = delete;
    SoakSession& operator=(const SoakSession&) = delete;

    // Sets up the folders and the service and starts the program; false
    // with Error() when something did not come up.
    bool Start();
    // One round: Download(id), then opens the download list and waits until
    // the list page has shown `expectedRows` rows and the window and its
    // cover are gone.
    bool Round(int id, int expectedRows);
    // The page asks for document `id` (the first one signs in on the way);
    // waits until its file is complete and its download reported.
    bool Download(int id);
    // Closes the program through its main window; its exit code, or -1.
    int Close();
    // Each document from `firstId` to `lastId` lies complete in the download
    // folder, was reported to the service once and has one record in the
    // program's database (read with the program's own reader once the
    // program has ended); an empty text when all holds, else what did not.
    std::string CheckRecords(int firstId, int lastId);

    pid_t ProgramPid() const { return pid_; }
    // Files in the program's temporary places: the temporary folder (its
    // cache folder, which keeps the user's avatar, included), unfinished
    // downloads (".dat") in the download folder and update packages (".tmp")
    // in the program folder.
    int TemporaryFiles() const;
    // The program's windows (top-level and child) as its window registry
    // publishes them.
    static int ProgramWindows();
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& error);
    // Requests of `path` the service recorded since the last call for it.
    Json::Value NewRequests(const std::string& path);
    // Takes in the reports that arrived since the last look.
    void TakeReports();
    std::string DownloadFile(int id) const;
    std::string DatabasePassphrase() const;

    testsupport::LocalService service_;
    std::string work_;
    std::string root_;
    std::string programFolder_;
    std::string deployFile_;
    std::string downloadFolder_;
    std::string tempFolder_;
    pid_t pid_ = -1;
    std::string error_;
    std::map<std::string, int> seenSeq_;
    // Download reports by file id; rows each list page showed, in order.
    std::map<std::string, int> reportsById_;
    std::vector<int> listedRows_;
    bool pageLoaded_ = false;
};

}  // namespace soak
