// Strings, values, JSON, command lines and the typed message encoding.
#include <gtest/gtest.h>

#include "include/cef_command_line.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "src/message_codec.h"
#include "src/message_frames.h"

namespace {

// Each case starts from all three forms, so every pair of encodings is checked in both directions.
// In the emoji case, one code point is two UTF-16 units and four UTF-8 bytes.
TEST(CefStringTest, ConvertsBetweenUtf8WideAndUtf16) {
    struct Case {
        std::string utf8;
        std::wstring wide;
        std::u16string utf16;
    } cases[] = {
        {"", L"", u""},
        {"abc", L"abc", u"abc"},
        {"中文 text", L"中文 text", u"中文 text"},
        {"\xF0\x9F\x98\x80", L"\U0001F600", u"\xD83D\xDE00"},  // a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CefString(c.utf8).ToString16(), c.utf16) << c.utf8;
        EXPECT_EQ(CefString(c.wide).ToString16(), c.utf16) << c.utf8;
        EXPECT_EQ(CefString(c.utf16).ToString(), c.utf8);
        EXPECT_EQ(CefString(c.utf16).ToWString(), c.wide);
        // Assigning a CefString to std::wstring goes through its implicit conversion, which must
        // give the same text as ToWString.
        std::wstring implicitWide = CefString(c.utf16);
        EXPECT_EQ(implicitWide, c.wide);
    }
    // Ill-formed input becomes U+FFFD instead of being dropped.
    EXPECT_EQ(CefString(std::string("a\xFF"
                                    "b"))
                  .ToString16(),
              u"a\xFFFD"
              "b");
    // A lone lead surrogate stands for no code point, so UTF-8 output gets the three bytes of
    // U+FFFD in its place. The next check shows the characters around it are kept.
    EXPECT_EQ(CefString(std::u16string(u"\xD800")).ToString(), "\xEF\xBF\xBD");
    EXPECT_EQ(CefString(std::u16string(u"ab\xD800"
                                       "cd"))
                  .ToString(),
              "ab\xEF\xBF\xBD"
              "cd");
    // Ordering by UTF-16 code units: U+FF5E sorts after U+1F600's lead unit.
    EXPECT_TRUE(CefString(u"\xD83D\xDE00") < CefString(u"\xFF5E"));
}

TEST(CefJsonTest, ParsesTypesAndWritesThemBack) {
    CefRefPtr<CefValue> value = CefParseJSON(
        R"({"list":[1,2.5,"x\u4e2d",true,null,-2147483648,3000000000],"obj":{"k":"v"}})",
        JSON_PARSER_RFC);
    ASSERT_TRUE(value);
    ASSERT_EQ(value->GetType(), VTYPE_DICTIONARY);
    CefRefPtr<CefListValue> list = value->GetDictionary()->GetList("list");
    ASSERT_TRUE(list);
    const CefValueType types[] = {VTYPE_INT,  VTYPE_DOUBLE, VTYPE_STRING, VTYPE_BOOL,
                                  VTYPE_NULL, VTYPE_INT,    VTYPE_DOUBLE};
    ASSERT_EQ(list->GetSize(), std::size(types));
    for (size_t i = 0; i < std::size(types); ++i) EXPECT_EQ(list->GetType(i), types[i]) << i;
    EXPECT_EQ(list->GetString(2), CefString(u"x\x4e2d"));
    // -2147483648 is exactly INT32_MIN, so the lowest 32-bit value still parses as an int and not
    // as a double.
    EXPECT_EQ(list->GetInt(5), INT32_MIN);

    CefString written = CefWriteJSON(value, JSON_WRITER_DEFAULT);
    EXPECT_EQ(written.ToString(),
              R"({"list":[1,2.5,"x中",true,null,-2147483648,3000000000.0],"obj":{"k":"v"}})");
    CefRefPtr<CefValue> again = CefParseJSON(written, JSON_PARSER_RFC);
    ASSERT_TRUE(again);
    // Parsing the written text gives a value equal to the original, so writing and reading back
    // loses nothing.
    EXPECT_TRUE(again->IsEqual(value));
}

// Each text breaks one RFC rule: empty input, an unclosed object, a trailing comma, a missing
// colon, a cut literal, a leading zero, an unclosed string, data after the value, or a bad escape.
// A refusal must also report a nonzero code and a non-empty message.
TEST(CefJsonTest, RefusesMalformedText) {
    for (const char* text :
         {"", "{", "[1,]", "{\"a\" 1}", "tru", "01", "\"open", "[1] 2", "{\"a\":1,}", "\"\\x\""}) {
        int code = 0;
        CefString message;
        EXPECT_FALSE(CefParseJSONAndReturnError(text, JSON_PARSER_RFC, code, message)) << text;
        EXPECT_NE(code, 0) << text;
        EXPECT_FALSE(message.empty()) << text;
    }
    // The same trailing comma is accepted once JSON_PARSER_ALLOW_TRAILING_COMMAS is passed.
    EXPECT_TRUE(CefParseJSON("[1,]", JSON_PARSER_ALLOW_TRAILING_COMMAS));
}

// Switch names are accepted with or without a leading "--" and are always written out with it. A
// value is joined with "=", and a switch without a value appears as the bare name. Appended
// switches follow the parsed ones in call order, and the conflicting enable-gpu and disable-gpu
// are both kept.
TEST(CefCommandLineTest, KeepsAppendedSwitchesInOrder) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(L"C:\\Prog\\Main.exe --existing=1");
    const std::pair<const char*, const char*> appended[] = {
        {"--lang", "zh-CN"},
        {"register-netscape-plugins", "NPRDCARD.dll/nprdcard-plugin"},
        {"off-screen-rendering-enabled", nullptr},
        {"enable-gpu", nullptr},
        {"disable-gpu", nullptr},
        {"--ignore-certificate-errors", "1"},
        {"proxy-auto-detect", "0"},
    };
    for (auto& [name, value] : appended) {
        if (value)
            line->AppendSwitchWithValue(name, value);
        else
            line->AppendSwitch(name);
    }
    std::vector<CefString> argv;
    line->GetArgv(argv);
    const char* expected[] = {"C:\\Prog\\Main.exe",
                              "--existing=1",
                              "--lang=zh-CN",
                              "--register-netscape-plugins=NPRDCARD.dll/nprdcard-plugin",
                              "--off-screen-rendering-enabled",
                              "--enable-gpu",
                              "--disable-gpu",
                              "--ignore-certificate-errors=1",
                              "--proxy-auto-detect=0"};
    ASSERT_EQ(argv.size(), std::size(expected));
    for (size_t i = 0; i < argv.size(); ++i) EXPECT_EQ(argv[i].ToString(), expected[i]) << i;
    // Looked up with or without the prefix, in any case.
    EXPECT_EQ(line->GetSwitchValue("lang").ToString(), "zh-CN");
    EXPECT_EQ(line->GetSwitchValue("--LANG").ToString(), "zh-CN");
    EXPECT_TRUE(line->HasSwitch("disable-gpu"));
    // HasSwitch matches whole names only, so "gpu" matches neither enable-gpu nor disable-gpu.
    EXPECT_FALSE(line->HasSwitch("gpu"));
}

// Windows quoting applies. A quoted program path keeps its space, a single leading dash also marks
// a switch, and a quoted pair of words is one argument. Everything after a bare "--" is an
// argument, even when it looks like a switch.
TEST(CefCommandLineTest, ParsesAWindowsCommandLine) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(
        L"\"C:\\Program Files\\Sub.exe\" --type=renderer -single arg \"two words\" -- --not");
    EXPECT_EQ(line->GetProgram().ToString(), "C:\\Program Files\\Sub.exe");
    EXPECT_EQ(line->GetSwitchValue("type").ToString(), "renderer");
    // Names match in any case, but values keep the case they were given, so "renderer" does not
    // equal "Renderer".
    EXPECT_NE(line->GetSwitchValue("type"), CefString("Renderer"));
    EXPECT_TRUE(line->HasSwitch("single"));
    CefCommandLine::ArgumentList arguments;
    line->GetArguments(arguments);
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[0].ToString(), "arg");
    EXPECT_EQ(arguments[1].ToString(), "two words");
    EXPECT_EQ(arguments[2].ToString(), "--not");
    EXPECT_FALSE(line->HasSwitch("not"));
}

// Setting index 2 on an empty list fills indexes 0 and 1 with nulls. Reading past the end reports
// VTYPE_INVALID, not VTYPE_NULL.
TEST(CefValuesTest, ListsGrowWithNullsAndCopyDeeply) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetString(2, "third");
    ASSERT_EQ(list->GetSize(), 3u);
    EXPECT_EQ(list->GetType(0), VTYPE_NULL);
    EXPECT_EQ(list->GetType(3), VTYPE_INVALID);
    CefRefPtr<CefListValue> inner = CefListValue::Create();
    inner->SetInt(0, 1);
    // SetList keeps the same inner list, so a later change to inner shows through list. Copy
    // clones nested lists, so the copy keeps the value from before the change.
    list->SetList(0, inner);
    CefRefPtr<CefListValue> copy = list->Copy();
    inner->SetInt(0, 2);
    EXPECT_EQ(list->GetList(0)->GetInt(0), 2);  // held by reference
    EXPECT_EQ(copy->GetList(0)->GetInt(0), 1);  // copied
}

// One message holds every value type, including nested containers, binary bytes and text with
// U+0000 inside. It goes through both encodings and must come back equal, with the whole number
// 2.0 still typed as a double.
TEST(CefMessageCodecTest, KeepsEveryArgumentType) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(u"名字");
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetString(0, u"text \xD83D\xDE00");
    args->SetInt(1, 5);
    args->SetBool(2, true);
    args->SetDouble(3, 2.0);  // a whole double stays a double
    args->SetNull(4);
    CefRefPtr<CefListValue> nested = CefListValue::Create();
    nested->SetBool(0, false);
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetDouble("k", 1.5);
    dict->SetList("l", nested);
    args->SetDictionary(5, dict);
    const unsigned char bytes[] = {0, 1, 255};
    args->SetBinary(6, CefBinaryValue::Create(bytes, sizeof bytes));
    // Texts with U+0000 inside arrive whole: strings and dictionary keys.
    args->SetString(7, std::u16string(u"a\0b", 3));
    dict->SetString(std::u16string(u"k\0ey", 4), std::u16string(u"\0", 1));

    // As a variant for the engine's messages, and as bytes for a channel.
    GVariant* encoded = g_variant_ref_sink(cefimpl::EncodeMessage(message));
    const std::string serialised = cefimpl::EncodeMessageBytes(message);
    const CefRefPtr<CefProcessMessage> decodings[] = {
        cefimpl::DecodeMessage(encoded),
        cefimpl::DecodeMessageBytes(serialised.data(), serialised.size())};
    for (const CefRefPtr<CefProcessMessage>& decoded : decodings) {
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->GetName(), message->GetName());
        EXPECT_TRUE(decoded->GetArgumentList()->IsEqual(args));
        EXPECT_EQ(decoded->GetArgumentList()->GetType(3), VTYPE_DOUBLE);
        EXPECT_EQ(decoded->GetArgumentList()->GetString(7).ToString16(),
                  std::u16string(u"a\0b", 3));
    }
    g_variant_unref(encoded);

    // The channel's bytes carry UTF-16 units as they are: a lone surrogate,
    // which no UTF-8 form holds, arrives too.
    CefRefPtr<CefProcessMessage> lone = CefProcessMessage::Create("lone");
    lone->GetArgumentList()->SetString(0, std::u16string(u"x\xDC01y"));
    const std::string loneBytes = cefimpl::EncodeMessageBytes(lone);
    const CefRefPtr<CefProcessMessage> loneBack =
        cefimpl::DecodeMessageBytes(loneBytes.data(), loneBytes.size());
    ASSERT_TRUE(loneBack);
    EXPECT_EQ(loneBack->GetArgumentList()->GetString(0).ToString16(), u"x\xDC01y");

    // A "(s)" tuple is a valid variant but not an encoded message, so DecodeMessage returns null
    // for it.
    GVariant* foreign = g_variant_ref_sink(g_variant_new("(s)", "x"));
    EXPECT_FALSE(cefimpl::DecodeMessage(foreign));
    g_variant_unref(foreign);
}

// The channel's bytes come from another process: anything but a whole
// message is refused, and no count makes the reader allocate or recurse
// beyond what the bytes hold.
TEST(CefMessageCodecTest, RefusesBytesThatAreNoWholeMessage) {
    // Every shorter prefix of a valid encoding must fail, the empty one included. So the reader
    // checks each length against the bytes left instead of reading past the end.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("call");
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetString(0, u"module");
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetInt("n", 1);
    args->SetDictionary(1, dict);
    const unsigned char blob[] = {9, 8};
    args->SetBinary(2, CefBinaryValue::Create(blob, sizeof blob));
    args->SetBool(3, true);
    const std::string whole = cefimpl::EncodeMessageBytes(message);
    ASSERT_TRUE(cefimpl::DecodeMessageBytes(whole.data(), whole.size()));
    for (size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(cefimpl::DecodeMessageBytes(whole.data(), cut)) << cut;

    // The hand-built inputs follow the layout these cases rely on. A four-byte little-endian count
    // is followed by that many UTF-16 units of name. Then comes a four-byte argument count and a
    // type byte for each value.
    const std::string name = std::string("\x01\0\0\0x\0", 6);  // the name "x"
    auto withArguments = [&](const std::string& count, const std::string& values) {
        return name + count + values;
    };
    const std::string one("\x01\0\0\0", 4);
    std::string deep = name;
    // Each step declares one value of type 7 holding one more value, and the innermost list is
    // empty. The input is complete yet nests 100 deep, and it must still be refused, so the
    // decoder limits nesting depth.
    for (int i = 0; i < 100; ++i) deep += one + "\x07";  // lists inside lists
    deep += std::string("\0\0\0\0", 4);
    // The bytes "\xff\xff\xff\x7f" give the count 0x7FFFFFFF, far more than the bytes that follow.
    // So each count has to be weighed against the remaining input before anything is allocated for
    // it.
    const std::string refused[] = {
        whole + "x",                                                 // bytes after the end
        withArguments(one, "\x09"),                                  // no such type
        withArguments(one, std::string("\x01\x02", 2)),              // a bool of 2
        withArguments("\xff\xff\xff\x7f", ""),                       // more values than bytes
        withArguments(one, "\x04\xff\xff\xff\x7f"),                  // a text longer than the bytes
        withArguments(one, "\x05\xff\xff\xff\x7f"),                  // binary longer than the bytes
        withArguments(one, std::string("\x06\xff\xff\xff\x7f", 5)),  // members beyond the bytes
        deep,
    };
    for (const std::string& bytes : refused)
        EXPECT_FALSE(cefimpl::DecodeMessageBytes(bytes.data(), bytes.size()))
            << testing::PrintToString(bytes);
}

// Frames cut anywhere by the stream are put together again, each message
// with its document's number; a frame that announces too much, or holds no
// number or no message, breaks the stream.
TEST(CefMessageFramesTest, ReaderRebuildsMessagesFromAnyCutAndRefusesBrokenFrames) {
    // The 3000 UTF-16 units make the first frame over 6000 bytes long. Even 1000-byte pieces
    // therefore split it, and 1- and 3-byte pieces cut inside its length fields.
    CefRefPtr<CefProcessMessage> first = CefProcessMessage::Create("first");
    first->GetArgumentList()->SetString(0, std::u16string(3000, u'x'));
    CefRefPtr<CefProcessMessage> second = CefProcessMessage::Create("second");
    second->GetArgumentList()->SetInt(0, 7);
    const std::string stream =
        cefimpl::FrameMessage(first, 3) + cefimpl::FrameMessage(second, 0x01020304);
    // A piece of stream.size() appends both frames at once, which checks two frames arriving back
    // to back in one buffer.
    for (size_t piece : {size_t(1), size_t(3), size_t(1000), stream.size()}) {
        cefimpl::MessageFrameReader reader;
        std::vector<cefimpl::FramedMessage> got;
        bool broken = false;
        for (size_t at = 0; at < stream.size(); at += piece) {
            reader.Append(stream.data() + at, std::min(piece, stream.size() - at));
            // Next returns a null message once no whole frame is buffered. The inner loop drains
            // every complete frame after each Append, before more bytes arrive.
            while (true) {
                cefimpl::FramedMessage framed = reader.Next(&broken);
                if (!framed.message) break;
                got.push_back(framed);
            }
            ASSERT_FALSE(broken) << piece;
        }
        ASSERT_EQ(got.size(), 2u) << piece;
        EXPECT_EQ(got[0].message->GetName(), "first");
        EXPECT_EQ(got[0].document, 3u);
        EXPECT_TRUE(got[0].message->GetArgumentList()->IsEqual(first->GetArgumentList()));
        EXPECT_EQ(got[1].message->GetArgumentList()->GetInt(0), 7);
        EXPECT_EQ(got[1].document, 0x01020304u);
    }

    // Each frame begins with a four-byte length. notAMessage announces 5 bytes: a four-byte
    // document number of zero and then "z", which decodes to no message. noNumber announces 1
    // byte, too short to hold the number.
    const std::string tooLong("\xff\xff\xff\x7f", 4);
    const std::string notAMessage = std::string("\x05\0\0\0\0\0\0\0", 8) + "z";
    const std::string noNumber = std::string("\x01\0\0\0", 4) + "z";
    for (const std::string& bad : {tooLong, notAMessage, noNumber}) {
        cefimpl::MessageFrameReader reader;
        reader.Append(bad.data(), bad.size());
        bool broken = false;
        // For each bad input, Next yields no message and sets broken. tooLong must be refused from
        // its header alone rather than waited on.
        EXPECT_FALSE(reader.Next(&broken).message);
        EXPECT_TRUE(broken) << testing::PrintToString(bad);
    }
}

}  // namespace
