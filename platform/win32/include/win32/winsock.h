// Name resolution through the socket library, and the system's view of
// internet connectivity. The resolver calls themselves (getaddrinfo,
// freeaddrinfo, gethostbyname, inet_ntoa) keep their names and come from the
// C library; the library start and its error codes follow Windows.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <string>

#include "win32/types.h"

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#define WSAEINVAL 10022L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAHOST_NOT_FOUND 11001L
#define WSATRY_AGAIN 11002L
#define WSANO_RECOVERY 11003L
#define WSANO_DATA 11004L

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

typedef struct addrinfo ADDRINFOA, *PADDRINFOA;

// Starts the library for the caller (versions up to 2.2); each successful
// start wants one WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
// The last socket-library error of the calling thread (Windows codes; the
// resolver's failures of gethostbyname and getaddrinfo are mapped).
int WSAGetLastError();
void WSASetLastError(int error);

namespace win32 {
// Resolves like gethostbyname and records a Windows error for WSAGetLastError
// on failure. Program code calls gethostbyname through this when it wants the
// error code (the C library's gethostbyname reports through h_errno).
hostent* ResolveHost(const char* name);

// What the system's network list manager answers to "connected to the
// internet": here, whether the routing table has a default route that is up
// (IPv4 or IPv6).
bool SystemReportsInternetConnectivity();
// The same decision for given contents of /proc/net/route and
// /proc/net/ipv6_route.
bool RouteTablesHaveDefault(const std::string& ipv4Routes, const std::string& ipv6Routes);
}  // namespace win32
