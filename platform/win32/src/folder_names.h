// Looking a name up in a folder without regard to case, for the path
// translation's fallback when a name does not exist as written.
//
// Folder listings are kept between look-ups, each with the folder's identity
// and change times; a listing is used only while the folder's times are
// unchanged, so one stat of the folder answers a look-up. A listing read
// while the folder's last change was recent is not kept: a change within the
// same tick of the file system's clock could leave the times as they were.
#pragma once

#include <string>

namespace win32::detail {

enum class FolderLookup {
    kNoFolder,   // the folder cannot be listed (missing, no folder, no access)
    kExact,      // the name is there as written
    kOtherCase,  // an entry differs from the name in case only
    kMissing,    // no entry of that name
};

// `actual` receives the entry's name for kOtherCase (the first in listing
// order, as the folder lists them).
FolderLookup FindNameInFolder(const std::string& folder, const std::string& name,
                              std::string* actual);

// True when a listing of `folder` is kept (no system call).
bool HasFolderListing(const std::string& folder);

// Names equal without regard to case: ASCII letters, and other characters
// by their upper-case forms.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace win32::detail
