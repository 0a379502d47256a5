// Command lines: the program, switches in the order appended, arguments.
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "include/cef_command_line.h"
#include "src/runtime_state.h"

namespace {

// "--" is tested before "-" so "--x" yields 2, not 1. Strings without a leading dash yield 0, and
// "-" alone yields 1.
size_t PrefixLength(const std::u16string& s) {
    if (s.rfind(u"--", 0) == 0) return 2;
    if (s.rfind(u"-", 0) == 0) return 1;
    return 0;
}

// The lookup key of a switch name: no prefix, lower case.
std::u16string Key(const CefString& name) {
    // Only ASCII letters are folded, so "--Lang", "-lang" and "LANG" all share the key "lang",
    // while other characters are compared exactly.
    std::u16string s = name.ToString16();
    s = s.substr(PrefixLength(s));
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// Quotes by the splitting rules CommandLineToArgvW uses, so InitFromString can read the result
// back. Text with no space, tab or quote stays bare, and an empty argument becomes "". For
// example, say "hi" becomes "say \"hi\"".
std::wstring Quote(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote. Before one, they are doubled and one more escapes
        // the quote. Elsewhere the counted run is copied as it was.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Keeps switches and arguments in one list in the order they were added, so GetArgv reproduces
// their interleaving. Every accessor except IsValid and IsReadOnly takes mutex_.
class CommandLineImpl : public CefCommandLine {
public:
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return false; }
    // The copy gets its own mutex and shares no state with this object.
    CefRefPtr<CefCommandLine> Copy() override {
        std::lock_guard lock(mutex_);
        CefRefPtr<CommandLineImpl> copy = new CommandLineImpl;
        copy->program_ = program_;
        copy->items_ = items_;
        return copy;
    }
    // A null argv entry becomes an empty string, which Init skips unless it is the program.
    void InitFromArgv(int argc, const char* const* argv) override {
        std::vector<CefString> items;
        for (int i = 0; i < argc; ++i) items.emplace_back(std::string(argv[i] ? argv[i] : ""));
        Init(items);
    }
    void InitFromString(const CefString& line) override {
        std::vector<CefString> items;
        std::wstring wide = line.ToWString();
        int count = 0;
        // An empty line is not split at all, and a failed split leaves items empty. In both cases
        // Init leaves no program and no items.
        if (!wide.empty()) {
            if (LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &count)) {
                for (int i = 0; i < count; ++i) items.emplace_back(std::wstring(argv[i]));
                LocalFree(argv);
            }
        }
        Init(items);
    }
    void Reset() override {
        std::lock_guard lock(mutex_);
        program_.clear();
        items_.clear();
    }
    void GetArgv(std::vector<CefString>& argv) override {
        std::lock_guard lock(mutex_);
        argv.clear();
        argv.push_back(program_);
        for (auto& item : items_) argv.push_back(item.Text());
    }
    // Takes the snapshot through GetArgv, so the quoting is done after the lock has been released.
    CefString GetCommandLineString() override {
        std::vector<CefString> argv;
        GetArgv(argv);
        std::wstring line;
        for (size_t i = 0; i < argv.size(); ++i) {
            if (i) line += L' ';
            line += Quote(argv[i].ToWString());
        }
        return CefString(line);
    }
    CefString GetProgram() override {
        std::lock_guard lock(mutex_);
        return program_;
    }
    void SetProgram(const CefString& program) override {
        std::lock_guard lock(mutex_);
        program_ = program;
    }
    bool HasSwitches() override {
        std::lock_guard lock(mutex_);
        return std::any_of(items_.begin(), items_.end(), [](auto& i) { return i.isSwitch; });
    }
    bool HasSwitch(const CefString& name) override {
        std::lock_guard lock(mutex_);
        return Find(Key(name)) != nullptr;
    }
    // A switch given without a value and an absent switch both yield an empty string here; only
    // HasSwitch tells them apart.
    CefString GetSwitchValue(const CefString& name) override {
        std::lock_guard lock(mutex_);
        const Item* item = Find(Key(name));
        return item ? item->value : CefString();
    }
    void GetSwitches(SwitchMap& switches) override {
        std::lock_guard lock(mutex_);
        switches.clear();
        // Later duplicates overwrite earlier ones in the map, which agrees with Find's
        // last-one-wins rule.
        for (auto& item : items_)
            if (item.isSwitch) switches[CefString(item.key)] = item.value;
    }
    void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
    // The name is stored as given, with or without a prefix, and duplicates are kept. Lookups use
    // only the normalized key.
    void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
        std::lock_guard lock(mutex_);
        Item item;
        item.isSwitch = true;
        item.name = name.ToString16();
        item.key = Key(name);
        item.value = value;
        items_.push_back(item);
    }
    bool HasArguments() override {
        std::lock_guard lock(mutex_);
        return std::any_of(items_.begin(), items_.end(), [](auto& i) { return !i.isSwitch; });
    }
    void GetArguments(ArgumentList& arguments) override {
        std::lock_guard lock(mutex_);
        arguments.clear();
        for (auto& item : items_)
            if (!item.isSwitch) arguments.push_back(item.value);
    }
    // Arguments are never read as switches, even one starting with "-".
    void AppendArgument(const CefString& argument) override {
        std::lock_guard lock(mutex_);
        Item item;
        item.value = argument;
        items_.push_back(item);
    }
    // The old program becomes the first argument. With program "app.exe" and wrapper "dbg",
    // GetArgv gives "dbg", "app.exe", then the earlier items.
    void PrependWrapper(const CefString& wrapper) override {
        std::lock_guard lock(mutex_);
        Item item;
        item.value = program_;
        items_.insert(items_.begin(), item);
        program_ = wrapper;
    }

private:
    struct Item {
        bool isSwitch = false;
        std::u16string name;  // as appended
        std::u16string key;
        CefString value;
        CefString Text() const {
            if (!isSwitch) return value;
            // A name without a prefix gets "--". AppendSwitchWithValue("lang", "en") yields
            // "--lang=en", and an empty value is omitted, so "--x=" comes back as "--x".
            std::u16string text = PrefixLength(name) ? name : u"--" + name;
            if (!value.empty()) text += u"=" + value.ToString16();
            return CefString(text);
        }
    };

    // The first item is the program even if empty. Later empty items are dropped. Only the first
    // "--" is consumed, and every item after it is an argument.
    void Init(const std::vector<CefString>& items) {
        std::lock_guard lock(mutex_);
        program_.clear();
        items_.clear();
        if (items.empty()) return;
        program_ = items[0];
        bool switchesDone = false;
        for (size_t i = 1; i < items.size(); ++i) {
            std::u16string text = items[i].ToString16();
            if (text.empty()) continue;
            Item item;
            if (!switchesDone && text == u"--") {
                switchesDone = true;
                continue;
            }
            // A lone "-" or "--" has nothing after its prefix and is treated as an argument.
            if (!switchesDone && PrefixLength(text) && text.size() > PrefixLength(text)) {
                // The name ends at the first '=', so "--a=b=c" gives name "--a" and value "b=c".
                size_t eq = text.find(u'=');
                item.isSwitch = true;
                item.name = text.substr(0, eq);
                item.key = Key(CefString(item.name));
                if (eq != std::u16string::npos) item.value = CefString(text.substr(eq + 1));
            } else {
                item.value = items[i];
            }
            items_.push_back(item);
        }
    }

    // The last switch of that key wins, as later switches override.
    const Item* Find(const std::u16string& key) const {
        for (auto it = items_.rbegin(); it != items_.rend(); ++it)
            if (it->isSwitch && it->key == key) return &*it;
        return nullptr;
    }

    std::mutex mutex_;
    CefString program_;
    std::vector<Item> items_;
    IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace

// Each call returns a new, empty, independent command line.
CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl; }

// Delegates to the runtime state instead of creating a new object, unlike CreateCommandLine.
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
    return cefimpl::GlobalCommandLine();
}
