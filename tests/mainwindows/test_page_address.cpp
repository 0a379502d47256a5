// What the main window reads from page addresses, and where it keeps the
// head picture an address names.
#include <gtest/gtest.h>

#include "md5.h"
#include "page_address.h"

namespace {

TEST(PageAddressTest, ShownDocumentIdIsTheNumberAfterId) {
    const struct {
        const wchar_t* url;
        int id;
    } cases[] = {
        {L"https://kedo.example/id/123.html", 123},
        {L"https://kedo.example/id/123.html?from=list", 123},
        {L"https://kedo.example/id/7x.html", 7},
        {L"https://kedo.example/id/.html", 0},
        {L"https://kedo.example/exelist/1-0-0-0-0-0.html", -1},
        {L"https://kedo.example/id/99999999999999.html", 999999999},
    };
    for (const auto& c : cases) EXPECT_EQ(page_address::ShownDocumentId(c.url), c.id) << c.url;
}

TEST(PageAddressTest, CatalogueRootWithOrWithoutSlash) {
    const std::wstring host = L"http://127.0.0.1:8080";
    EXPECT_TRUE(page_address::IsCatalogueRoot(L"http://127.0.0.1:8080", host));
    EXPECT_TRUE(page_address::IsCatalogueRoot(L"http://127.0.0.1:8080/", host));
    EXPECT_FALSE(page_address::IsCatalogueRoot(L"http://127.0.0.1:8080/exelist/", host));
    EXPECT_FALSE(page_address::IsCatalogueRoot(L"", L""));
    EXPECT_TRUE(page_address::IsCatalogueList(L"http://127.0.0.1:8080/exelist/2.html", host));
    EXPECT_EQ(page_address::StartPageOn(host), host + L"/exelist/1-0-0-0-0-0.html");
}

std::wstring Md5Name(const std::string& text) {
    Korvix::Md5 md5;
    md5.Update(text.data(), text.size());
    md5.Final();
    const std::string hex = md5.ToHexString();
    return std::wstring(hex.begin(), hex.end());
}

// A picture address never names a file outside the cache folder: names that
// are not plain become the MD5 of the address.
TEST(PageAddressTest, HeadPictureStaysInsideTheCacheFolder) {
    const std::wstring cache = L"C:\\cache";
    const struct {
        std::string url;
        std::wstring file;
    } cases[] = {
        {"https://cdn.example/u/avatar_1.png", L"avatar_1.png"},
        {"https://cdn.example/u/avatar.png?size=64", L"avatar.png"},
        {"https://cdn.example/u/..", Md5Name("https://cdn.example/u/..")},
        {"https://cdn.example/u/", Md5Name("https://cdn.example/u/")},
        {"https://cdn.example/a\\..\\..\\evil.exe",
         Md5Name("https://cdn.example/a\\..\\..\\evil.exe")},
        {"C:\\Windows\\x.png", Md5Name("C:\\Windows\\x.png")},
        {"https://cdn.example/" + std::string(120, 'a'),
         Md5Name("https://cdn.example/" + std::string(120, 'a'))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_address::HeadPictureFile(cache, c.url), cache + L"\\" + c.file) << c.url;
}

}  // namespace
