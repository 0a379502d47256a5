// The socket library's start and error codes, and the connectivity answer
// that stands in for the network list manager.
#include <netdb.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "win32/winsock.h"

namespace {
std::atomic<int> g_starts{0};
thread_local int t_wsaError = 0;

std::string ReadWhole(const char* path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    if (!data) return WSAEINVAL;
    BYTE major = LOBYTE(versionRequested);
    BYTE minor = HIBYTE(versionRequested);
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof *data);
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    ++g_starts;
    return 0;
}

int WSACleanup() {
    int count = g_starts.load();
    while (count > 0 && !g_starts.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) {
        t_wsaError = WSANOTINITIALISED;
        return -1;
    }
    return 0;
}

int WSAGetLastError() { return t_wsaError; }
void WSASetLastError(int error) { t_wsaError = error; }

namespace win32 {

hostent* ResolveHost(const char* name) {
    if (g_starts.load() <= 0) {
        t_wsaError = WSANOTINITIALISED;
        return nullptr;
    }
    hostent* host = name ? ::gethostbyname(name) : nullptr;
    if (!host) {
        switch (h_errno) {
            case HOST_NOT_FOUND:
                t_wsaError = WSAHOST_NOT_FOUND;
                break;
            case TRY_AGAIN:
                t_wsaError = WSATRY_AGAIN;
                break;
            case NO_RECOVERY:
                t_wsaError = WSANO_RECOVERY;
                break;
            default:
                t_wsaError = WSANO_DATA;
                break;
        }
    }
    return host;
}

bool RouteTablesHaveDefault(const std::string& ipv4Routes, const std::string& ipv6Routes) {
    // IPv4: "Iface Destination Gateway Flags ..." with hexadecimal fields;
    // a default route has destination 00000000 and the up flag (1).
    std::istringstream v4(ipv4Routes);
    std::string line;
    std::getline(v4, line);  // column titles
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        if (destination == "00000000" && (std::stoul(flags, nullptr, 16) & 1u)) return true;
    }
    // IPv6: destination, prefix length, source, source prefix, next hop,
    // metric, use count, reference count, flags, interface.
    std::istringstream v6(ipv6Routes);
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags,
            iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >>
              refs >> use >> flags >> iface)) {
            continue;
        }
        if (iface == "lo") continue;
        if (destination == std::string(32, '0') && prefix == "00" &&
            (std::stoul(flags, nullptr, 16) & 1u) && nextHop != std::string(32, '0')) {
            return true;
        }
    }
    return false;
}

bool SystemReportsInternetConnectivity() {
    return RouteTablesHaveDefault(ReadWhole("/proc/net/route"), ReadWhole("/proc/net/ipv6_route"));
}

}  // namespace win32
