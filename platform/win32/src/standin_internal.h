// Stand-in root services for the other areas of the layer.
#pragma once

#include <functional>
#include <string>

namespace win32::detail {

// Registers a callback that runs after every UseStandinRoot, so an area can
// drop what it cached from the old root (registry, named objects, ...).
void OnStandinRootChanged(std::function<void()> callback);

// Creates (if missing, owner-only) and returns the POSIX folder <root>/<name>.
std::string StandinSubfolder(const std::string& name);

// The POSIX user name and home folder the simulated profile is built from.
std::string PosixUserName();
std::string PosixHomeFolder();

// Removes "." and empty components and folds ".." lexically. Keeps the
// leading "/" of an absolute path; ".." never climbs above "/".
std::string NormalizePosixPath(const std::string& posixPath);

}  // namespace win32::detail
