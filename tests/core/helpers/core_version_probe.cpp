// Writes this program's product version, as the core utilities read it, to
// the file named by the first argument (UTF-8).
#include <fstream>

#include "file_utils.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ofstream out(argv[1], std::ios::binary);
    out << win32::ToUtf8(GetProductVersionString());
    return out ? 0 : 1;
}
