/*
 * Addresses are built from the deployment host and tested by plain substring matches. Head-picture
 * names come from the address's last segment and are checked character by character; any failure
 * falls back to an MD5 hex name.
 */
#include "page_address.h"

#include <cwctype>

#include "deploy_settings.h"
#include "md5.h"
#include "text_convert.h"

namespace page_address {

namespace {

constexpr wchar_t kStartPath[] = L"/exelist/1-0-0-0-0-0.html";
constexpr size_t kMaxPictureName = 100;

bool IsPlainNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxPictureName) return false;
    // A name made only of dots, such as "." or "..", would stand for the folder itself or its
    // parent.
    if (name.find_first_not_of('.') == std::string::npos) return false;
    for (char c : name)
        if (!IsPlainNameCharacter(c)) return false;
    return true;
}

}  // namespace

std::wstring StartPageOn(const std::wstring& catalogueHost) { return catalogueHost + kStartPath; }

std::wstring StartPage() { return StartPageOn(GetDeploySettings().catalogueHost); }

bool IsCatalogueRoot(const std::wstring& url, const std::wstring& catalogueHost) {
    // An empty host is refused first; otherwise an empty or "/" address would count as the root.
    return !catalogueHost.empty() && (url == catalogueHost || url == catalogueHost + L"/");
}

bool IsCatalogueList(const std::wstring& url, const std::wstring& catalogueHost) {
    return !catalogueHost.empty() && url.find(catalogueHost + L"/exelist") != std::wstring::npos;
}

bool IsBrowserErrorPage(const std::wstring& url) {
    return url.find(L"data:text/html,chromewebdata") != std::wstring::npos;
}

int ShownDocumentId(const std::wstring& url) {
    const size_t at = url.find(L"/id/");
    if (at == std::wstring::npos) return -1;
    int id = 0;
    // For "/id/12345x" the loop reads 1, 2, 3, 4 and 5, then stops at "x", giving 12345. With no
    // digit after "/id/" it gives 0.
    for (size_t i = at + 4; i < url.size() && std::iswdigit(url[i]); ++i) {
        if (id > 214748363) break;  // stays within int
        id = id * 10 + (url[i] - L'0');
    }
    return id;
}

std::wstring HeadPictureFile(const std::wstring& cacheFolder, const std::string& pictureUrl) {
    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole address
    // becomes the name.
    std::string name = pictureUrl.substr(pictureUrl.find_last_of('/') + 1);
    const size_t query = name.find_first_of("?#");
    if (query != std::string::npos) name.erase(query);
    if (!IsPlainFileName(name)) {
        Korvix::Md5 md5;
        md5.Update(pictureUrl.data(), pictureUrl.size());
        md5.Final();
        name = md5.ToHexString();
    }
    return cacheFolder + L"\\" + Korvix::NarrowToWide(name, CP_UTF8);
}

}  // namespace page_address
