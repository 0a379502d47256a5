/*
 * Rewrites a "file:" address whose path begins with a drive letter into the file URI of the
 * matching POSIX path, with any query and fragment appended as they were. Every other address is
 * returned unchanged. The slashes after "file:" are skipped, the Windows path is turned into a
 * POSIX path, and GLib builds the URI.
 */
#include "src/file_uri.h"

#include <glib.h>

#include <cctype>

#include "win32/standin.h"
#include "win32/text.h"

std::string EngineUriFor(const std::string& uri) {
    // The scheme test ignores case, so "FILE:" and "File:" are rewritten as well; anything shorter
    // than five characters cannot hold the scheme.
    if (uri.size() < 5 || g_ascii_strncasecmp(uri.c_str(), "file:", 5) != 0) return uri;
    size_t start = 5;
    while (start < uri.size() && (uri[start] == '/' || uri[start] == '\\')) ++start;
    // Only a path that starts with a drive letter is a Windows path.
    if (start + 1 >= uri.size() || !std::isalpha(static_cast<unsigned char>(uri[start])) ||
        uri[start + 1] != ':') {
        return uri;
    }
    size_t end = uri.find_first_of("?#", start);
    std::string path =
        uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string rest = end == std::string::npos ? std::string() : uri.substr(end);
    std::string posix = win32::ToPosixPath(win32::FromUtf8(path));
    // g_filename_to_uri escapes characters such as spaces and returns null for a path that is not
    // absolute; the original address is then used.
    gchar* converted = g_filename_to_uri(posix.c_str(), nullptr, nullptr);
    if (!converted) return uri;
    std::string result = std::string(converted) + rest;
    g_free(converted);
    return result;
}
