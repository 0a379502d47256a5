// The renderer's script values over the engine: kinds and conversions,
// texts carried unit for unit, exceptions both ways, native functions, and
// values held from the collector exactly while a wrapper lives.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "render_fakes.h"

// Exported by the engine for tests, declared only in its private headers.
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

using rendertest::ScriptContext;

// A function's handler: runs `body` on every call.
class Handler : public CefV8Handler {
public:
    using Body = std::function<void(const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&)>;
    explicit Handler(Body body, int* released = nullptr)
        : body_(std::move(body)), released_(released) {}
    ~Handler() override {
        if (released_) ++*released_;
    }
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override {
        names.push_back(name.ToString());
        body_(arguments, retval, exception);
        return true;
    }
    std::vector<std::string> names;

private:
    Body body_;
    int* released_;
    IMPLEMENT_REFCOUNTING(Handler);
};

// Binds a function of `handler` as the global `name`.
void Bind(ScriptContext& script, const char* name, CefRefPtr<CefV8Handler> handler) {
    ASSERT_TRUE(script.Get()->GetGlobal()->SetValue(name, CefV8Value::CreateFunction(name, handler),
                                                    V8_PROPERTY_ATTRIBUTE_NONE));
}

CefRefPtr<CefV8Value> Evaluate(ScriptContext& script, const std::string& code) {
    CefRefPtr<CefV8Value> value;
    CefRefPtr<CefV8Exception> exception;
    EXPECT_TRUE(script.Get()->Eval(code, "", 1, value, exception)) << code;
    return value;
}

// The kinds a value says it is, space-separated.
std::string Kinds(CefRefPtr<CefV8Value> v) {
    std::string kinds;
    const std::pair<bool, const char*> checks[] = {
        {v->IsUndefined(), "undefined"}, {v->IsNull(), "null"},
        {v->IsBool(), "bool"},           {v->IsInt(), "int"},
        {v->IsUInt(), "uint"},           {v->IsDouble(), "double"},
        {v->IsString(), "string"},       {v->IsObject(), "object"},
        {v->IsArray(), "array"},         {v->IsFunction(), "function"},
        {v->IsDate(), "date"},
    };
    for (auto& [is, name] : checks)
        if (is) kinds += (kinds.empty() ? "" : " ") + std::string(name);
    return kinds;
}

int ProtectedObjects(ScriptContext& script) {
    JSObjectRef stats = JSGetMemoryUsageStatistics(script.Global());
    JSStringRef name = JSStringCreateWithUTF8CString("protectedObjectCount");
    const double count = JSValueToNumber(
        script.Global(), JSObjectGetProperty(script.Global(), stats, name, nullptr), nullptr);
    JSStringRelease(name);
    return static_cast<int>(count);
}

TEST(ScriptValuesTest, ValuesFromScriptAndMadeByTheLayerHaveTheirKindsAndNumbers) {
    ScriptContext script;
    struct Case {
        const char* code;
        const char* kinds;
        int32_t asInt;
        uint32_t asUInt;
        double asDouble;
    } cases[] = {
        {"undefined", "undefined", 0, 0, 0},
        {"null", "null", 0, 0, 0},
        {"true", "bool", 0, 0, 0},
        {"5", "int uint double", 5, 5, 5},
        {"-1", "int double", -1, 4294967295u, -1},
        {"2147483648", "uint double", INT32_MIN, 2147483648u, 2147483648.0},
        {"4294967296", "double", 0, 0, 4294967296.0},
        {"-1.5", "double", -1, 4294967295u, -1.5},
        {"1e300", "double", 0, 0, 1e300},
        {"'5'", "string", 0, 0, 0},
        {"({a: 1})", "object", 0, 0, 0},
        {"[1, 2]", "object array", 0, 0, 0},
        {"(function () {})", "object function", 0, 0, 0},
        {"new Date(0)", "object date", 0, 0, 0},
    };
    for (const auto& c : cases) {
        CefRefPtr<CefV8Value> value = Evaluate(script, std::string("(") + c.code + ")");
        ASSERT_TRUE(value) << c.code;
        EXPECT_EQ(Kinds(value), c.kinds) << c.code;
        EXPECT_EQ(value->GetIntValue(), c.asInt) << c.code;
        EXPECT_EQ(value->GetUIntValue(), c.asUInt) << c.code;
        EXPECT_EQ(value->GetDoubleValue(), c.asDouble) << c.code;
    }
    EXPECT_TRUE(Evaluate(script, "true")->GetBoolValue());
    EXPECT_FALSE(Evaluate(script, "'true'")->GetBoolValue());
    EXPECT_EQ(Evaluate(script, "[1, 2, 3]")->GetArrayLength(), 3);

    // Made by the layer, they reach script as what they are.
    CefRefPtr<CefV8Value> global = script.Get()->GetGlobal();
    const std::pair<CefRefPtr<CefV8Value>, const char*> made[] = {
        {CefV8Value::CreateUndefined(), "undefined"},
        {CefV8Value::CreateNull(), "object:null"},
        {CefV8Value::CreateBool(false), "boolean:false"},
        {CefV8Value::CreateInt(-3), "number:-3"},
        {CefV8Value::CreateUInt(4000000000u), "number:4000000000"},
        {CefV8Value::CreateDouble(0.25), "number:0.25"},
        {CefV8Value::CreateString("文字"), "string:文字"},
        {CefV8Value::CreateObject(), "object:[object Object]"},
        {CefV8Value::CreateArray(2), "object:,"},
    };
    for (const auto& [value, seen] : made) {
        ASSERT_TRUE(value) << seen;
        ASSERT_TRUE(global->SetValue("made", value, V8_PROPERTY_ATTRIBUTE_NONE));
        EXPECT_EQ(script.Eval("made"), seen);
    }
}

TEST(ScriptValuesTest, TextsCrossUnitForUnitBothWays) {
    ScriptContext script;
    // U+0000, lone surrogates of either half, a pair and Chinese: every unit
    // stays as it is.
    const std::pair<std::u16string, const char*> texts[] = {
        {std::u16string(u"a\0b", 3), "97,0,98"},
        {std::u16string(1, char16_t(0xD800)), "55296"},
        {u"x" + std::u16string(1, char16_t(0xDC01)) + u"y", "120,56321,121"},
        {u"\U0001F600", "55357,56832"},
        {u"中文", "20013,25991"},
        {u"", ""},
        // ASCII at its upper edge, and a first unit beyond it at the end.
        {u"\x7F"
         "A~",
         "127,65,126"},
        {u"Az\x80", "65,122,128"},
    };
    CefRefPtr<CefV8Value> global = script.Get()->GetGlobal();
    for (const auto& [text, units] : texts) {
        ASSERT_TRUE(
            global->SetValue("text", CefV8Value::CreateString(text), V8_PROPERTY_ATTRIBUTE_NONE));
        EXPECT_EQ(script.Eval("Array.prototype.map.call(text, function (c) {"
                              "  return c.charCodeAt(0); }).join(',')"),
                  std::string("string:") + units)
            << units;
        // Back from script, built there from the same units.
        CefRefPtr<CefV8Value> back =
            Evaluate(script, std::string("String.fromCharCode(") + (*units ? units : "") + ")");
        EXPECT_EQ(back->GetStringValue().ToString16(), text) << units;
    }
    // Long ASCII texts, around the longest reply a page receives.
    for (size_t length : {1023u, 1024u, 1025u, 4000u, 5000u}) {
        std::u16string text(length, u' ');
        for (size_t i = 0; i < length; ++i) text[i] = char16_t(1 + i % 127);
        ASSERT_TRUE(
            global->SetValue("text", CefV8Value::CreateString(text), V8_PROPERTY_ATTRIBUTE_NONE));
        EXPECT_EQ(script.Eval("text.length + ':' + text.charCodeAt(text.length - 1)"),
                  "string:" + std::to_string(length) + ":" + std::to_string(text.back()));
        EXPECT_EQ(global->GetValue("text")->GetStringValue().ToString16(), text) << length;
    }
}

TEST(ScriptValuesTest, MemberNamesFindTheSameMembersWhetherKeptOrNot) {
    ScriptContext script;
    CefRefPtr<CefV8Value> object = Evaluate(script, "globalThis.o = {}; o");
    ASSERT_TRUE(object && object->IsObject());
    // Short names (kept once made), a name past the kept length, names that
    // are not ASCII or hold U+0000, and more names than are kept: each one
    // reads, finds and deletes the member it wrote, in script too.
    std::vector<std::u16string> names = {u"module", u"fnName", std::u16string(65, u'n'), u"名字",
                                         std::u16string(u"a\0b", 3)};
    for (int i = 0; i < 300; ++i)
        names.push_back(u"member" + CefString(std::to_string(i)).ToString16());
    for (size_t round = 0; round < 2; ++round) {
        for (size_t i = 0; i < names.size(); ++i) {
            const CefString name(names[i]);
            ASSERT_TRUE(object->SetValue(name, CefV8Value::CreateInt(static_cast<int>(i + round)),
                                         V8_PROPERTY_ATTRIBUTE_NONE));
            ASSERT_TRUE(object->HasValue(name)) << i;
            CefRefPtr<CefV8Value> member = object->GetValue(name);
            ASSERT_TRUE(member);
            EXPECT_EQ(member->GetIntValue(), static_cast<int>(i + round)) << i;
        }
    }
    EXPECT_EQ(script.Eval("Object.keys(o).length"), "number:" + std::to_string(names.size()));
    EXPECT_EQ(
        script.Eval("o['" + std::string(65, 'n') + "'] + ':' + o['名字'] + ':' + o.member299"),
        "string:3:4:305");
    for (const std::u16string& name : names) {
        EXPECT_TRUE(object->DeleteValue(CefString(name)));
        EXPECT_FALSE(object->HasValue(CefString(name)));
    }
}

TEST(ScriptValuesTest, ExceptionsReachTheCallerEitherWay) {
    ScriptContext script;
    // Script that throws: the message, the source and the line.
    CefRefPtr<CefV8Value> value;
    CefRefPtr<CefV8Exception> exception;
    EXPECT_FALSE(
        script.Get()->Eval("1;\n\nthrow new Error('boom');", "page.js", 1, value, exception));
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->GetMessage().ToString(), "boom");
    EXPECT_EQ(exception->GetScriptResourceName().ToString(), "page.js");
    EXPECT_EQ(exception->GetLineNumber(), 3);
    EXPECT_FALSE(script.Get()->Eval("throw 'plain'", "", 1, value, exception));
    EXPECT_EQ(exception->GetMessage().ToString(), "plain");

    // A function that throws gives no result and keeps the exception.
    CefRefPtr<CefV8Value> thrower =
        Evaluate(script, "(function (x) { throw new Error('no ' + x); })");
    EXPECT_FALSE(thrower->ExecuteFunction(nullptr, {CefV8Value::CreateString("way")}));
    ASSERT_TRUE(thrower->HasException());
    EXPECT_EQ(thrower->GetException()->GetMessage().ToString(), "no way");
    CefRefPtr<CefV8Value> doubler = Evaluate(script, "(function (x) { return 2 * x; })");
    CefRefPtr<CefV8Value> result = doubler->ExecuteFunction(nullptr, {CefV8Value::CreateInt(21)});
    ASSERT_TRUE(result);
    EXPECT_FALSE(doubler->HasException());
    EXPECT_EQ(result->GetIntValue(), 42);

    // A member whose read throws reads as nothing, and the object keeps
    // the exception until a later read succeeds.
    CefRefPtr<CefV8Value> guarded =
        Evaluate(script, "({get secret() { throw new Error('denied'); }, open: 1})");
    EXPECT_FALSE(guarded->GetValue("secret"));
    ASSERT_TRUE(guarded->HasException());
    EXPECT_EQ(guarded->GetException()->GetMessage().ToString(), "denied");
    EXPECT_EQ(guarded->GetValue("open")->GetIntValue(), 1);
    EXPECT_FALSE(guarded->HasException());

    // A handler that sets an exception text throws an Error with it in the
    // page; one that sets a result returns it.
    Bind(script, "refuse",
         new Handler([](const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString& error) {
             error = "bad input";
         }));
    Bind(script, "echo",
         new Handler([](const CefV8ValueList& args, CefRefPtr<CefV8Value>& retval, CefString&) {
             retval = args.empty() ? nullptr : args[0];
         }));
    EXPECT_EQ(script.Eval("(function () { try { refuse(); return 'returned'; }"
                          " catch (e) { return (e instanceof Error) + ' ' + e.message; } })()"),
              "string:true bad input");
    EXPECT_EQ(script.Eval("echo({k: 'v'}).k"), "string:v");
    EXPECT_EQ(script.Eval("echo()"), "undefined");
}

TEST(ScriptValuesTest, NativeFunctionsAreFunctionsToThePage) {
    ScriptContext script;
    CefRefPtr<Handler> handler =
        new Handler([](const CefV8ValueList& args, CefRefPtr<CefV8Value>& retval, CefString&) {
            retval = CefV8Value::CreateInt(static_cast<int32_t>(args.size()));
        });
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("counted", handler);
    ASSERT_TRUE(function);
    EXPECT_EQ(Kinds(function), "object function");
    EXPECT_EQ(function->GetFunctionName().ToString(), "counted");
    EXPECT_EQ(function->GetFunctionHandler().get(), handler.get());
    Bind(script, "counted", handler);
    EXPECT_EQ(script.Eval("[typeof counted, counted.name, counted instanceof Function].join()"),
              "string:function,counted,true");
    EXPECT_EQ(script.Eval("counted.call(null, 1, 2) + counted.apply(null, [1, 2, 3])"), "number:5");
    EXPECT_EQ(handler->names, (std::vector<std::string>{"counted", "counted"}));
    // Read back from the page, it still names its handler.
    EXPECT_EQ(Evaluate(script, "counted")->GetFunctionHandler().get(), handler.get());
}

TEST(ScriptValuesTest, HeldValuesOutliveCollectionAndNothingStaysHeldAfterwards) {
    ScriptContext script;
    CefRefPtr<CefV8Value> kept;
    Bind(script, "call",
         new Handler([&](const CefV8ValueList& args, CefRefPtr<CefV8Value>& retval, CefString&) {
             // What the page bridge does with a call's object: members read
             // as texts, a callback called, and one function kept.
             CefRefPtr<CefV8Value> object = args[0];
             CefString text = object->GetValue("text")->GetStringValue();
             retval = CefV8Value::CreateString(text);
             object->GetValue("onSuccess")->ExecuteFunction(nullptr, {retval});
             if (!kept) kept = object->GetValue("later");
         }));
    // The engine holds the code of each new script text it runs: the same
    // text runs twice, and only the second run is counted.
    const char* calls =
        "var seen = [];"
        "for (var i = 0; i < 50; i++)"
        "  call({text: 'call ' + i, onSuccess: function (r) { seen.push(r); },"
        "        later: function (r) { seen.push('later ' + r); }});";
    ASSERT_TRUE(script.Run(calls));
    ASSERT_TRUE(kept);
    const int held = ProtectedObjects(script);
    ASSERT_TRUE(script.Run(calls));
    EXPECT_EQ(ProtectedObjects(script), held);
    EXPECT_EQ(script.Eval("seen.length + ' ' + seen[49]"), "string:50 call 49");

    // The page no longer reaches the kept function; it survives collection
    // and lets go when its wrapper goes.
    ASSERT_TRUE(script.Run("seen = [];"));
    JSSynchronousGarbageCollectForDebugging(script.Global());
    ASSERT_TRUE(kept->IsFunction());
    kept->ExecuteFunction(nullptr, {CefV8Value::CreateString("done")});
    EXPECT_EQ(script.Eval("seen.join()"), "string:later done");
    const int withKept = ProtectedObjects(script);
    kept = nullptr;
    EXPECT_EQ(ProtectedObjects(script), withKept - 1);
}

// Binds functions into a context that is gone when this returns (in a frame
// of its own, so no stale copy of the context stays on the test's stack,
// where the collector would find it).
[[gnu::noinline]] void BindIntoPassingContext(int* released) {
    ScriptContext script;
    for (int i = 0; i < 10; ++i)
        Bind(script, ("f" + std::to_string(i)).c_str(),
             new Handler([](const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&) {},
                         released));
    EXPECT_EQ(script.Eval("f0()"), "undefined");
}

TEST(ScriptValuesTest, CollectedFunctionsLetGoOfTheirHandlers) {
    int released = 0;
    BindIntoPassingContext(&released);
    // The functions go with a collection, and their handlers on the page's
    // thread after that.
    ScriptContext other;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (released < 10 && std::chrono::steady_clock::now() < deadline) {
        JSSynchronousGarbageCollectForDebugging(other.Global());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    EXPECT_EQ(released, 10);
}

}  // namespace
