// The catalogue addresses the main window loads and the facts it reads from
// a page address. The catalogue host comes from the deployment settings.
#pragma once

#include <string>

namespace page_address {

// The catalogue host's start page "/exelist/1-0-0-0-0-0.html".
std::wstring StartPage();
std::wstring StartPageOn(const std::wstring& catalogueHost);
// True for the catalogue host's bare root, with or without the final "/".
bool IsCatalogueRoot(const std::wstring& url, const std::wstring& catalogueHost);
// True when the address lies in the catalogue host's document lists.
bool IsCatalogueList(const std::wstring& url, const std::wstring& catalogueHost);
// The browser's own error page.
bool IsBrowserErrorPage(const std::wstring& url);
// The document id of a page address: the decimal digits after "/id/" up to
// the first other character (0 without digits); -1 without "/id/".
int ShownDocumentId(const std::wstring& url);

// The file the head picture is kept in: the cache folder, "\" and the last
// part of the picture address reduced to a plain file name. A name that is
// empty, too long, a dot name, or holds anything but letters, digits, "-",
// "_" and "." is replaced by the MD5 of the whole address, so an address
// never names a file outside the cache folder.
std::wstring HeadPictureFile(const std::wstring& cacheFolder, const std::string& pictureUrl);

}  // namespace page_address
