// File-system paths in the one form two spellings of the same object share:
// absolute, "." and ".." folded, trailing dots and blanks dropped from every
// name as Windows drops them, and the part that exists taken as the system
// finally resolves it (the drive its folder lies on, links followed, names
// in their stored case). Paths come without a trailing separator ("C:" for
// a drive's root) so that "below" is a plain prefix followed by "\".
#pragma once

#include <string>

// Windows' limits: a path of at most 32,767 characters, a registry key
// name of at most 255.
const size_t kMaxPathChars = 32767;
const size_t kMaxKeyNameChars = 255;

// The absolute path with "." and ".." folded and trailing dots and blanks
// removed from each name; "" when the path is too long or not absolute on a
// drive. Only text is looked at.
std::wstring LexicalFullPath(const std::wstring& path);

// `lexical` (as LexicalFullPath gives it) with its longest existing part
// replaced by the system's final path for it; the rest is kept as written.
// The existing part is found with a bounded number of look-ups (a halving
// search over the names), so the cost stays proportional to the length.
std::wstring ResolvedPath(const std::wstring& lexical);

// Both paths in the form above; compared without regard to case.
bool SamePath(const std::wstring& a, const std::wstring& b);
// True when `path` lies strictly below `folder`.
bool IsBelow(const std::wstring& path, const std::wstring& folder);

// The folder part of such a path ("C:" for a name on a drive's root) and its
// last name.
std::wstring ParentPart(const std::wstring& path);
std::wstring LastName(const std::wstring& path);
