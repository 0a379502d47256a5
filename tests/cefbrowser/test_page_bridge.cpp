// Host side of the page bridge without a browser: reply texts, the reply
// pipe's name and counter, the function map, and whole reply frames read by
// a renderer-like client end of the pipe.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "bridge_reply_frame.h"
#include "page_bridge.h"
#include "standin_fixture.h"

namespace {

using DuiLib::PageBridgeHost;

CefRefPtr<CefValue> Value(std::function<void(CefRefPtr<CefValue>)> fill) {
    CefRefPtr<CefValue> value = CefValue::Create();
    fill(value);
    return value;
}

// The table fixes how PageReplyText turns a result into reply text. A null pointer, a null value
// and a dictionary all give "DONE". Booleans and ints print plainly, and a double prints with six
// decimals, so 2.5 gives "2.500000". A string passes through unchanged, even an empty one, so an
// empty string and "no value" give different replies.
TEST(PageReplyText, EachResultKindHasItsText) {
    struct Case {
        const char* what;
        CefRefPtr<CefValue> value;
        std::u16string text;
    } cases[] = {
        {"no value", nullptr, u"DONE"},
        {"null", Value([](auto v) { v->SetNull(); }), u"DONE"},
        {"true", Value([](auto v) { v->SetBool(true); }), u"true"},
        {"false", Value([](auto v) { v->SetBool(false); }), u"false"},
        {"zero", Value([](auto v) { v->SetInt(0); }), u"0"},
        {"negative", Value([](auto v) { v->SetInt(-17); }), u"-17"},
        {"double", Value([](auto v) { v->SetDouble(2.5); }), u"2.500000"},
        {"string", Value([](auto v) { v->SetString(u"文字"); }), u"文字"},
        {"empty string", Value([](auto v) { v->SetString(u""); }), u""},
        {"dictionary", Value([](auto v) { v->SetDictionary(CefDictionaryValue::Create()); }),
         u"DONE"},
    };
    for (const Case& c : cases) EXPECT_EQ(DuiLib::PageReplyText(c.value), c.text) << c.what;
}

// Names come back sorted by UTF-16 code unit, so "CallFunction" and "RegisterRequest" (0x43, 0x52)
// come before "callFunction" (0x63). SetFunction returns true only when the name is new, and a
// null function still counts as a registered name.
TEST(PageBridgeHostMap, RegistersReplacesAndListsInUnitOrder) {
    PageBridgeHost host;
    EXPECT_TRUE(host.Empty());
    EXPECT_TRUE(host.SetFunction(u"RegisterRequest", nullptr));
    EXPECT_TRUE(host.SetFunction(u"CallFunction", nullptr));
    EXPECT_TRUE(host.SetFunction(u"callFunction", nullptr));
    EXPECT_FALSE(host.SetFunction(u"CallFunction", nullptr));  // replaced, not added
    std::vector<CefString> names = host.Names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], CefString(u"CallFunction"));
    EXPECT_EQ(names[1], CefString(u"RegisterRequest"));
    EXPECT_EQ(names[2], CefString(u"callFunction"));
    host.Clear();
    EXPECT_TRUE(host.Empty());
}

class PageBridgePipeTest : public testsupport::StandinTest {
protected:
    // Opens the renderer's end of the host's pipe.
    HANDLE Connect(const std::wstring& name) {
        // Waiting first keeps the connect from racing the host's pipe creation. EXPECT is used
        // rather than ASSERT because ASSERT cannot be used in a function that returns a value, so
        // callers check the handle themselves.
        EXPECT_TRUE(WaitNamedPipeW(name.c_str(), NMPWAIT_WAIT_FOREVER));
        HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
        return pipe;
    }

    // Reads one whole frame, however the bytes arrive.
    static std::u16string ReadFrame(HANDLE pipe) {
        // A pipe read may return fewer bytes than were asked for, so readExactly loops until the
        // count is met; a failed read or a zero-byte read ends it with false.
        auto readExactly = [&](unsigned char* into, size_t bytes) {
            size_t got = 0;
            while (got < bytes) {
                DWORD read = 0;
                if (!ReadFile(pipe, into + got, static_cast<DWORD>(bytes - got), &read, nullptr) ||
                    read == 0)
                    return false;
                got += read;
            }
            return true;
        };
        // A frame is a fixed-size header holding the payload length, followed by that many payload
        // bytes. A missing header or a short payload gives a marker text that no case expects, so
        // the comparison fails with a readable value.
        unsigned char header[bridge::kFrameHeaderBytes];
        if (!readExactly(header, sizeof header)) return u"<no frame>";
        std::vector<unsigned char> payload(bridge::DecodeFrameLength(header));
        if (!readExactly(payload.data(), payload.size())) return u"<short frame>";
        return bridge::DecodeReplyPayload(payload.data(), payload.size());
    }

    static CefRefPtr<CefProcessMessage> Call(const char* name) {
        return CefProcessMessage::Create(name);
    }
};

// Names follow \\.\pipe\cef_pipe_<browser id>_<counter>_KD. The counter is shared across hosts, so
// the second host created gets the first host's counter plus one.
TEST_F(PageBridgePipeTest, PipesAreNamedByBrowserAndAGrowingCounter) {
    PageBridgeHost first, second;
    const std::wstring a = first.CreateReplyPipe(7);
    const std::wstring b = second.CreateReplyPipe(8);
    EXPECT_TRUE(first.HasPipe());
    EXPECT_TRUE(second.HasPipe());
    int idA = 0, counterA = 0, idB = 0, counterB = 0;
    ASSERT_EQ(swscanf(a.c_str(), L"\\\\.\\pipe\\cef_pipe_%d_%d_KD", &idA, &counterA), 2) << a;
    ASSERT_EQ(swscanf(b.c_str(), L"\\\\.\\pipe\\cef_pipe_%d_%d_KD", &idB, &counterB), 2) << b;
    EXPECT_EQ(a, DuiLib::FormatReplyPipeName(7, counterA));
    EXPECT_EQ(idA, 7);
    EXPECT_EQ(idB, 8);
    EXPECT_EQ(counterB, counterA + 1);
}

// Every Dispatch writes exactly one frame, even for an unknown name. A 1500-unit string arrives as
// its first 1023 units, so replies are cut at 1023. In the "pair" case, 1022 'a' plus a two-unit
// emoji would cross that cut, so the pair is left out whole and 1022 units remain. A null result
// answers "DONE".
TEST_F(PageBridgePipeTest, EveryCallGetsExactlyItsOwnWholeReply) {
    PageBridgeHost host;
    CefRefPtr<CefListValue> seen;
    host.SetFunction(u"CallFunction", [&](CefRefPtr<CefListValue> args) {
        seen = args->Copy();
        const std::string what = args->GetString(1).ToString();
        CefRefPtr<CefValue> value = CefValue::Create();
        if (what == "long")
            value->SetString(std::u16string(1500, u'x'));
        else if (what == "pair") {
            // A surrogate pair across the cut: the pair goes whole.
            std::u16string text(1022, u'a');
            text += u"\U0001F600";
            value->SetString(text);
        } else if (what == "empty")
            value->SetString(u"");
        else if (what == "none")
            return CefRefPtr<CefValue>();
        else
            value->SetBool(true);
        return value;
    });
    const std::wstring name = host.CreateReplyPipe(3);
    HANDLE pipe = Connect(name);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

    // function becomes the message name, and fnName goes into argument 1, which the registered
    // function reads to pick its result.
    struct Case {
        const char* function;
        const char* fnName;
        std::u16string reply;
        bool handled;
    } cases[] = {
        {"CallFunction", "long", std::u16string(1023, u'x'), true},
        {"CallFunction", "pair", std::u16string(1022, u'a'), true},
        {"CallFunction", "empty", u"", true},
        {"CallFunction", "none", u"DONE", true},
        {"CallFunction", "flag", u"true", true},
        {"Unknown", "flag", u"DONE", false},
    };
    // Each reply is read before the next dispatch, so every frame can be matched to its own call.
    for (const Case& c : cases) {
        CefRefPtr<CefProcessMessage> message = Call(c.function);
        message->GetArgumentList()->SetString(0, "module");
        message->GetArgumentList()->SetString(1, c.fnName);
        message->GetArgumentList()->SetString(2, "{}");
        EXPECT_EQ(host.Dispatch(message), c.handled) << c.fnName;
        EXPECT_EQ(ReadFrame(pipe), c.reply) << c.fnName;
    }
    // seen is a copy of the arguments from the last call that reached the function, and it shows
    // that arguments 0 and 2 are passed through unchanged.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->GetString(0).ToString(), "module");
    EXPECT_EQ(seen->GetString(2).ToString(), "{}");

    // Once the map is cleared (the browser started closing) calls get "DONE".
    host.Clear();
    // After Clear the host still writes a reply, so a page waiting on the pipe is answered, but
    // Dispatch reports the call as unhandled.
    EXPECT_FALSE(host.Dispatch(Call("CallFunction")));
    EXPECT_EQ(ReadFrame(pipe), u"DONE");
    CloseHandle(pipe);
}

// A function may register a new name from inside its own call without disturbing the dispatch in
// progress; afterwards the map holds both names.
TEST_F(PageBridgePipeTest, AFunctionMayRegisterFurtherNamesWhileItRuns) {
    PageBridgeHost host;
    host.SetFunction(u"CallFunction", [&](CefRefPtr<CefListValue>) {
        host.SetFunction(u"Later", nullptr);
        return CefRefPtr<CefValue>();
    });
    HANDLE pipe = Connect(host.CreateReplyPipe(4));
    EXPECT_TRUE(host.Dispatch(Call("CallFunction")));
    EXPECT_EQ(ReadFrame(pipe), u"DONE");
    EXPECT_EQ(host.Names().size(), 2u);
    CloseHandle(pipe);
}

// Any exception, whether it derives from std::exception or not, makes Dispatch return false and
// answer "DONE". The host keeps working afterwards: the following "fine" call still gets "ok".
TEST_F(PageBridgePipeTest, AFunctionThatThrowsIsAFailedCallAnsweredToThePage) {
    PageBridgeHost host;
    host.SetFunction(u"CallFunction", [](CefRefPtr<CefListValue> args) -> CefRefPtr<CefValue> {
        const std::string what = args->GetString(1).ToString();
        if (what == "std") throw std::runtime_error("reader gave up");
        if (what == "other") throw 7;
        CefRefPtr<CefValue> value = CefValue::Create();
        value->SetString(u"ok");
        return value;
    });
    HANDLE pipe = Connect(host.CreateReplyPipe(5));
    for (const char* what : {"std", "other", "fine"}) {
        CefRefPtr<CefProcessMessage> message = Call("CallFunction");
        message->GetArgumentList()->SetString(1, what);
        const bool fine = std::string(what) == "fine";
        EXPECT_EQ(host.Dispatch(message), fine) << what;
        EXPECT_EQ(ReadFrame(pipe), fine ? u"ok" : u"DONE") << what;
    }
    CloseHandle(pipe);
}

// With no pipe, WriteReply returns false at once and Dispatch returns false, so nothing waits for
// a reader.
TEST(PageBridgeHostWithoutPipe, RepliesAreDroppedNotBlocked) {
    PageBridgeHost host;
    EXPECT_FALSE(host.HasPipe());
    EXPECT_FALSE(host.WriteReply(u"DONE"));
    EXPECT_FALSE(host.Dispatch(CefProcessMessage::Create("CallFunction")));
}

}  // namespace
