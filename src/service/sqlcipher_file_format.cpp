#include "sqlcipher_file_format.h"

#include <sqlcipher/sqlite3.h>
#include <windows.h>

#include <cstring>

#include "sqlite_database.h"
#include "win32/standin.h"

namespace {

// The settings of the program's format, each for a schema prefix ("" for
// the main database, "name." for an attached one). SQLCipher before 4 knows
// only the first three and ignores the others, which name its fixed
// algorithms; from 4 on they undo its newer defaults.
const char* const kFileFormatPragmas[] = {
    "PRAGMA %scipher_page_size = 1024",
    "PRAGMA %skdf_iter = 4000",
    "PRAGMA %scipher_use_hmac = ON",
    "PRAGMA %scipher_hmac_algorithm = HMAC_SHA1",
    "PRAGMA %scipher_kdf_algorithm = PBKDF2_HMAC_SHA1",
};

const char kConvertedSchema[] = "converted";

bool ApplyFileFormat(sqlite_operator& connection, const std::string& schemaPrefix) {
    for (const char* pragma : kFileFormatPragmas) {
        char* sql = sqlite3_mprintf(pragma, schemaPrefix.c_str());
        if (!sql) return false;
        const int rc = connection.Execute(sql, -1);
        sqlite3_free(sql);
        if (rc != 0) return false;
    }
    return true;
}

// Gives the key; the statement that holds it is wiped before it is freed.
bool SetKey(sqlite_operator& connection, const std::string& key) {
    char* sql = sqlite3_mprintf("PRAGMA key = '%q'", key.c_str());
    if (!sql) return false;
    const int rc = connection.Execute(sql, -1);
    std::memset(sql, 0, std::strlen(sql));
    sqlite3_free(sql);
    return rc == 0;
}

// Reads the schema: SQLCipher reads the file only at the first statement.
bool SchemaReadable(sqlite_operator& connection) {
    std::unique_ptr<sqlite_recordset> rows;
    if (connection.Query("SELECT count(*) FROM sqlite_master", -1, {}, rows) != 0) return false;
    return rows->Next();
}

// Copies the keyed connection's database into a new file in the program's
// format.
bool ExportInFileFormat(sqlite_operator& connection, const std::string& posixPath,
                        const std::string& key) {
    const std::string attach = std::string("ATTACH DATABASE ? AS ") + kConvertedSchema + " KEY ?";
    if (connection.Execute(attach.c_str(), -1, {posixPath, key}) != 0) return false;
    bool copied = ApplyFileFormat(connection, std::string(kConvertedSchema) + ".");
    if (copied) {
        std::unique_ptr<sqlite_recordset> rows;
        const std::string exportSql =
            std::string("SELECT sqlcipher_export('") + kConvertedSchema + "')";
        copied = connection.Query(exportSql.c_str(), -1, {}, rows) == 0 && rows->Next();
    }
    const std::string detach = std::string("DETACH DATABASE ") + kConvertedSchema;
    return connection.Execute(detach.c_str(), -1) == 0 && copied;
}

}  // namespace

std::unique_ptr<sqlite_operator> OpenKeyedDatabase(const std::string& posixPath,
                                                   const std::string& key, CipherSettings settings,
                                                   int* errorCode) {
    int ignored = 0;
    int& error = errorCode ? *errorCode : ignored;
    error = SQLITE_OK;
    if (key.empty()) {
        error = SQLITE_AUTH;
        return nullptr;
    }
    auto connection = std::make_unique<sqlite_operator>();
    if (connection->Open(posixPath) != 1) {
        error = connection->ErrorCode();
        return nullptr;
    }
    if (!SetKey(*connection, key) ||
        (settings == CipherSettings::kFileFormat && !ApplyFileFormat(*connection, "")) ||
        !SchemaReadable(*connection)) {
        error = connection->ErrorCode() != SQLITE_OK ? connection->ErrorCode() : SQLITE_ERROR;
        return nullptr;
    }
    return connection;
}

bool ConvertToFileFormat(const std::wstring& path, const std::string& key) {
    // A copy left by a conversion that ended half-way is made again.
    const std::wstring converted = path + L".convert";
    if (!DeleteFileW(converted.c_str()) &&
        GetFileAttributesW(converted.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const std::string convertedPosix = win32::ToPosixPath(converted);
    bool copied = false;
    {
        auto old = OpenKeyedDatabase(win32::ToPosixPath(path), key,
                                     CipherSettings::kLibraryDefaults, nullptr);
        copied = old && ExportInFileFormat(*old, convertedPosix, key);
    }
    // The copy must read back in the program's format before it replaces
    // the only other copy of the records.
    copied = copied && OpenKeyedDatabase(convertedPosix, key, CipherSettings::kFileFormat,
                                         nullptr) != nullptr;
    if (!copied || !MoveFileExW(converted.c_str(), path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(converted.c_str());
        return false;
    }
    return true;
}
