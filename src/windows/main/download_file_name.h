// Where a downloaded document is saved: a plain file name made from the
// text a page or the service sent, the extension of the file's address, and
// a free name inside the download folder.
#pragma once

#include <functional>
#include <string>

namespace download_file_name {

// The name used when nothing usable is left of a text.
constexpr wchar_t kFallbackName[] = L"未命名文件";
// Longest base name kept (the folder and the extension come on top).
constexpr size_t kMaxBaseNameChars = 120;
// Longest extension kept, its dot included.
constexpr size_t kMaxExtensionChars = 16;

// A base name that names one file in one folder: only the text after the
// last path separator, without a drive prefix, control characters and the
// characters \ / : * ? " < > |, without leading blanks and trailing dots or
// blanks, at most kMaxBaseNameChars characters, and never a device name
// such as "CON" or "COM1" (those get a leading "_"). Empty, ".", ".." and
// similar texts give kFallbackName.
std::wstring SafeBaseName(const std::wstring& text);

// The extension (with its dot) of the last path segment of an address; the
// query and the fragment are not looked at. Empty when that segment has no
// dot, or when the extension would hold anything but letters and digits or
// be longer than kMaxExtensionChars.
std::wstring ExtensionFromAddress(const std::wstring& url);

// True when the path names something that already exists.
using PathTaken = std::function<bool(const std::wstring& path)>;

// The first of base + extension, base + "(1)" + extension, base + "(2)" +
// extension, ... for which neither that path nor that path followed by
// ".dat" (the downloader's temporary file) is taken.
std::wstring MakeDownloadPath(const std::wstring& base, const std::wstring& extension,
                              const PathTaken& taken);

// True when path lies directly inside folder (a folder with a trailing
// backslash), compared without regard to case.
bool IsDirectlyInside(const std::wstring& path, const std::wstring& folder);

// The target of a download: folder (with a trailing backslash) + the safe
// base name of title + the address's extension, made free with
// MakeDownloadPath. Empty when the result would not lie directly inside the
// folder.
std::wstring ChooseTargetPath(const std::wstring& folder, const std::wstring& title,
                              const std::wstring& url, const PathTaken& taken);

}  // namespace download_file_name
