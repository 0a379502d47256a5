// The agent's reading of the library's status text and the configuration it
// hands to the library.
#include <gtest/gtest.h>

#include <cstring>

#include "init_configuration.h"
#include "login_status.h"

namespace {

// The table shows the rule. Signed in needs a loginInfo member that is itself an object, holding a
// string token and a loginstatus that is true, the text true in any case, or a nonzero number.
// Anything else, including text that is not JSON, means signed out.
TEST(LoginStatusTest, OnlyTheAgreedFormsMeanSignedIn) {
    struct Case {
        const char* text;
        bool signedIn;
    };
    const Case cases[] = {
        {R"({"loginInfo":{"loginstatus":true,"token":"t-0123456789"}})", true},
        {R"({"loginInfo":{"loginstatus":"TRUE","token":"t-0123456789"}})", true},
        {R"({"loginInfo":{"loginstatus":"tRuE","token":"t-0123456789"}})", true},
        {R"({"loginInfo":{"loginstatus":2,"token":"t-0123456789"}})", true},
        {R"({"loginInfo":{"loginstatus":-0.5,"token":"t-0123456789"}})", true},
        {R"({"loginInfo":{"loginstatus":0,"token":"t-0123456789"}})", false},
        {R"({"loginInfo":{"loginstatus":false,"token":"t-0123456789"}})", false},
        {R"({"loginInfo":{"loginstatus":"yes","token":"t-0123456789"}})", false},
        {R"({"loginInfo":{"loginstatus":"true ","token":"t-0123456789"}})", false},
        {R"({"loginInfo":{"loginstatus":null,"token":"t-0123456789"}})", false},
        {R"({"loginInfo":{"loginstatus":[true],"token":"t-0123456789"}})", false},
        {R"({"loginInfo":{"token":"t-0123456789"}})", false},
        // Members of the wrong kind are never used.
        {R"({"loginInfo":{"loginstatus":true,"token":1234567890123}})", false},
        {R"({"loginInfo":{"loginstatus":true,"token":{"a":1}}})", false},
        {R"({"loginInfo":{"loginstatus":true}})", false},
        {R"({"loginInfo":"{\"loginstatus\":true,\"token\":\"t-0123456789\"}"})", false},
        {R"({"loginInfo":[{"loginstatus":true,"token":"t-0123456789"}]})", false},
        {R"([{"loginInfo":{"loginstatus":true,"token":"t-0123456789"}}])", false},
        {R"({"loginInfo":{"loginstatus":true,"token":"t-0123456789"})", false},
        {"not json", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string token;
        // The token is compared only on rows that mean signed in; what is left in it otherwise is
        // not checked.
        EXPECT_EQ(ParseLoginStatus(c.text, &token), c.signedIn);
        if (c.signedIn) {
            EXPECT_EQ(token, "t-0123456789");
        }
    }
}

// A library that fills the whole buffer and leaves no terminating zero: the
// agent reads only the buffer, never past it.
int WINAPI FillWithoutTerminator(char* buffer, int size) {
    // A success result with text that is not JSON: the query must come back SignedOut, not
    // QueryFailed, and must not read past `size`.
    std::memset(buffer, '{', size_t(size));
    return 0;
}

int WINAPI AnswerSignedIn(char* buffer, int size) {
    const char text[] = R"({"loginInfo":{"loginstatus":true,"token":"tok-from-lib"}})";
    // Refuses with 1 when the buffer cannot hold the text together with its terminating zero.
    if (size < int(sizeof text)) return 1;
    std::memcpy(buffer, text, sizeof text);
    return 0;
}

int WINAPI Fail(char*, int) { return 7; }

TEST(LoginStatusTest, QueryReadsOnlyTheBufferAndHonoursTheResult) {
    LoginLibrary library;
    std::string token;
    // A default LoginLibrary has no GetLoginStatus, which counts as a failed query, just as a
    // nonzero result does.
    EXPECT_EQ(QueryLoginStatus(library, &token), LoginStatus::QueryFailed);  // no entry point
    library.GetLoginStatus = Fail;
    EXPECT_EQ(QueryLoginStatus(library, &token), LoginStatus::QueryFailed);
    library.GetLoginStatus = FillWithoutTerminator;
    EXPECT_EQ(QueryLoginStatus(library, &token), LoginStatus::SignedOut);
    library.GetLoginStatus = AnswerSignedIn;
    EXPECT_EQ(QueryLoginStatus(library, &token), LoginStatus::SignedIn);
    EXPECT_EQ(token, "tok-from-lib");
}

TEST(InitConfigurationTest, StyledTextInKeyOrder) {
    // The expected text puts the members in key order, indented three spaces, with " : " between
    // name and value and a newline at the end.
    EXPECT_EQ(BuildInitConfiguration("1234567890123456", "a+b/c=", "6543210987654321"),
              "{\n"
              "   \"appid\" : \"1234567890123456\",\n"
              "   \"key\" : \"a+b/c=\",\n"
              "   \"mchId\" : \"6543210987654321\"\n"
              "}\n");
}

}  // namespace
