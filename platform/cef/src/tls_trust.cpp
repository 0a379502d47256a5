// The extra certificate authority: a PEM file whose CA the browser trusts
// besides the system's store. The engine has no place for a second trust
// store, so a certificate it refuses is checked against this authority (for
// the address's host) and, when it passes, allowed for that host.
#include <gio/gio.h>

#include <mutex>

#include "include/cef_layer.h"
#include "src/runtime_internal.h"
#include "win32/standin.h"

namespace {

std::mutex g_mutex;
std::string& CaPath() {
    static auto* path = new std::string;
    return *path;
}

}  // namespace

void CefTrustCertificateAuthorityFile(const CefString& ca_file) {
    std::wstring name = ca_file.ToWString();
    std::string posix;
    if (!name.empty()) posix = name[0] == L'/' ? ca_file.ToString() : win32::ToPosixPath(name);
    std::lock_guard lock(g_mutex);
    CaPath() = posix;
}

namespace cefimpl {

bool TrustedByExtraAuthority(GTlsCertificate* certificate, const std::string& uri) {
    std::string path;
    {
        std::lock_guard lock(g_mutex);
        path = CaPath();
    }
    if (path.empty() || !certificate) return false;
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char* host = g_uri_get_host(parsed);
    int port = g_uri_get_port(parsed);
    bool trusted = false;
    if (host && *host) {
        GSocketConnectable* identity =
            g_network_address_new(host, static_cast<guint16>(port > 0 ? port : 443));
        if (GTlsDatabase* database = g_tls_file_database_new(path.c_str(), nullptr)) {
            GTlsCertificateFlags flags = g_tls_database_verify_chain(
                database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
            trusted = flags == 0;
            g_object_unref(database);
        }
        g_object_unref(identity);
    }
    g_uri_unref(parsed);
    return trusted;
}

}  // namespace cefimpl
