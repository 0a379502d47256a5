// Downloads one address into one file (narrow Windows path) with the
// program's limits; exit code 0 when the file is in place, 1 otherwise.
// Tests start it and end it from outside in the middle of a transfer.
#include <windows.h>

#include <cstdio>

#include "easy_curl_download.h"
#include "path_utils.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_one_file <url> <path>\n");
        return 2;
    }
    CEasyCurlDownload transfer;
    if (!transfer.Table().LoadCurlApi(GetModuleFolder() + L"libcurl.dll")) return 1;
    return transfer.Start(argv[1], argv[2], false, nullptr, std::string()) ? 0 : 1;
}
