// The file format of the program's encrypted databases, and the conversion
// of files that earlier builds wrote in another one.
//
// The format is SQLCipher 2's: the key derived from the passphrase by 4000
// rounds of PBKDF2-HMAC-SHA1, 1024-byte pages, each with an HMAC-SHA1. The
// settings are made on every connection right after the key, so the file
// does not depend on the defaults of the SQLCipher that is installed.
// Earlier builds of this program wrote "db.dat" with the installed
// library's defaults; such a file is converted once, when it is opened.
#pragma once

#include <memory>
#include <string>

class sqlite_operator;

// The cipher settings a keyed connection reads and writes with.
enum class CipherSettings {
    kFileFormat,       // the program's format, above
    kLibraryDefaults,  // whatever the installed SQLCipher uses without settings
};

// Opens (creating when missing) the file at a POSIX path, keys it with
// `key` and the settings, and reads its schema, which shows a wrong key or a
// file of another format. Null on failure, with SQLite's error code in
// `errorCode` (SQLITE_NOTADB: not a database of this key and format). An
// empty key is refused: a database is never opened unkeyed.
std::unique_ptr<sqlite_operator> OpenKeyedDatabase(const std::string& posixPath,
                                                   const std::string& key, CipherSettings settings,
                                                   int* errorCode);

// Rewrites the file at a Windows path, readable with `key` and the library's
// defaults, in the program's format: every table, row and AUTOINCREMENT
// counter is copied into a new file beside it, which then replaces the file
// in one rename. False, leaving the file as it was, when the file cannot be
// read that way or the copy fails.
bool ConvertToFileFormat(const std::wstring& path, const std::string& key);
