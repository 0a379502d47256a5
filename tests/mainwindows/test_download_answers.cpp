// The download flow's reading of a page's request and of the service's
// allowance and address answers.
#include <gtest/gtest.h>

#include "download_answers.h"
#include "json_text.h"
#include "page_window.h"

namespace {

using namespace download_answers;

// The price-type texts handed to the functions under test: in these cases kPaidType is counted as
// paid and kFreeType as free.
const std::wstring kFreeType = L"免费";
const std::wstring kPaidType = L"收费";

// With two paid entries and one free, a paid current download leaves 1 other paid download and a
// free one leaves 2. A list with only a free entry gives 0, and a non-member (false) gets 0 even
// with two paid entries.
TEST(DownloadAnswersTest, OnlyMembersCountTheirOtherPaidDownloads) {
    const std::vector<std::wstring> twoPaidOneFree = {kPaidType, kPaidType, kFreeType};
    EXPECT_EQ(OtherPaidDownloads(true, twoPaidOneFree, kPaidType), 1);
    EXPECT_EQ(OtherPaidDownloads(true, twoPaidOneFree, kFreeType), 2);
    EXPECT_EQ(OtherPaidDownloads(true, {kFreeType}, kPaidType), 0);
    EXPECT_EQ(OtherPaidDownloads(false, twoPaidOneFree, kPaidType), 0);
}

// Read across the table, a paid download is allowed while used plus others stays below allowed.
// 3+1 of 5 passes, 3+1 of 4 hits the daily limit, 4+0 of 5 passes and 5+0 of 5 is limited. An
// allowance of -1 lets 999 through, and free downloads pass even at 5 of 5. For a paid download
// with allowance 0, nothing used gives NoAllowance and 2 used gives Refused.
TEST(DownloadAnswersTest, AllowanceDecision) {
    // `used` and `allowed` become the service answer's user_count and can_use_count. `others` is
    // the count OtherPaidDownloads would give.
    const struct {
        int used;
        int allowed;
        const std::wstring& type;
        int others;
        AllowanceVerdict verdict;
    } cases[] = {
        {3, 5, kPaidType, 1, AllowanceVerdict::Allowed},
        {3, 4, kPaidType, 1, AllowanceVerdict::DailyLimit},
        {4, 5, kPaidType, 0, AllowanceVerdict::Allowed},
        {5, 5, kPaidType, 0, AllowanceVerdict::DailyLimit},
        {999, -1, kPaidType, 3, AllowanceVerdict::Allowed},
        {9, 0, kFreeType, 0, AllowanceVerdict::Allowed},
        {5, 5, kFreeType, 0, AllowanceVerdict::Allowed},
        {0, 0, kPaidType, 0, AllowanceVerdict::NoAllowance},
        {2, 0, kPaidType, 0, AllowanceVerdict::Refused},
    };
    for (const auto& c : cases) {
        // Only the two counters are set. Every other DownInfo field keeps its default.
        QVRS::DownInfo answer;
        answer.user_count = c.used;
        answer.can_use_count = c.allowed;
        EXPECT_EQ(DecideAllowance(answer, c.type, c.others), c.verdict)
            << c.used << "/" << c.allowed << " others " << c.others;
    }
}

TEST(DownloadAnswersTest, AddressAnswerNeedsTrueCodeAndAnObjectWithAnId) {
    AddressAnswer answer;
    // The accepted text has a trailing comma inside both objects, so the parser must take them.
    // The id comes as the string "101" and is read as the number 101.
    ASSERT_TRUE(ParseAddressAnswer(
        R"({"code":true,"data":{"id":"101","file":"https://h/f/d.docx?sig=x","title":"报告",)"
        R"("thumb":"https://h/t.png",},})",
        answer));
    EXPECT_EQ(answer.fileId, 101);
    EXPECT_EQ(answer.fileUrl, L"https://h/f/d.docx?sig=x");
    EXPECT_EQ(answer.title, L"报告");
    EXPECT_EQ(answer.thumbUrl, L"https://h/t.png");

    // Refused: empty or non-JSON text, a code that is the number 1 or false rather than true, data
    // that is not an object, and an object without an id. Also refused are a negative id, an id
    // string with non-digits, and a top-level array.
    const char* refused[] = {
        "",
        "not json",
        R"({"code":1,"data":{"id":101}})",
        R"({"code":false,"data":{"id":101}})",
        R"({"code":true,"data":"x"})",
        R"({"code":true,"data":{}})",
        R"({"code":true,"data":{"id":-4}})",
        R"({"code":true,"data":{"id":"12a"}})",
        R"([true])",
    };
    // The same answer object is reused, so only the false return is checked, not what the fields
    // hold afterwards.
    for (const char* text : refused) EXPECT_FALSE(ParseAddressAnswer(text, answer)) << text;
}

TEST(DownloadAnswersTest, DownFileRequestNeedsAPositiveId) {
    DownFileRequest request;
    // The id string "102" is read as a number, "filename" fills fileName and "expensesType" fills
    // priceType. A trailing comma is accepted here as well.
    ASSERT_TRUE(ParseDownFileRequest(
        R"({"id":"102","filename":"项目进度甘特图.xlsx","expensesType":"收费",})", request));
    EXPECT_EQ(request.fileId, 102);
    EXPECT_EQ(request.fileName, L"项目进度甘特图.xlsx");
    EXPECT_EQ(request.priceType, kPaidType);
    // The request still holds the previous name, so this checks that a field missing from the text
    // is reset to empty.
    ASSERT_TRUE(ParseDownFileRequest(R"({"id":7})", request));
    EXPECT_EQ(request.fileId, 7);
    EXPECT_TRUE(request.fileName.empty());

    // Refused: zero and negative ids, a non-numeric id string, 99999999999 (beyond a 32-bit int)
    // and the fraction 1.5.
    const char* refused[] = {"",
                             "{}",
                             "[1]",
                             R"({"id":0})",
                             R"({"id":-5})",
                             R"({"id":"abc"})",
                             R"({"id":99999999999})",
                             R"({"id":1.5})"};
    for (const char* text : refused) EXPECT_FALSE(ParseDownFileRequest(text, request)) << text;
}

// Texts the JSON reader gives up on (nesting past its limit) are bad input
// like any other, for every reader of page and service texts.
TEST(DownloadAnswersTest, TextsTheReaderGivesUpOnAreBadInput) {
    // Inputs: 100000 open brackets, 100000 open braces, 5000 nested objects, and an object whose
    // string values hold raw bytes above ASCII.
    const std::string texts[] = {std::string(100000, '['), std::string(100000, '{'),
                                 [] {
                                     std::string nested;
                                     for (int i = 0; i < 5000; ++i) nested += "{\"a\":";
                                     return nested;
                                 }(),
                                 "{\"id\":\"\xff\xfe\",\"url\":\"\xc0\"}"};
    for (const std::string& text : texts) {
        // Only the first 16 characters go into the trace, so a failure message stays short.
        SCOPED_TRACE(text.substr(0, 16));
        DownFileRequest request;
        EXPECT_FALSE(ParseDownFileRequest(text, request));
        AddressAnswer answer;
        EXPECT_FALSE(ParseAddressAnswer(text, answer));
        // The page-parameter reader must report no id for these texts rather than fail in some
        // other way.
        const PageParams params = ReadPageParams(text);
        EXPECT_FALSE(params.hasId);
        // Parsing itself may succeed or fail; the check only demands that no integer id is found.
        Json::Value root;
        EXPECT_FALSE(ParseJsonText(text, root) && root.isObject() && root.isMember("id") &&
                     root["id"].isInt());
    }
}

}  // namespace
