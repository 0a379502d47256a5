// Tallyo: a stand-in for the statistics library the programs load at run
// time as "Tallyo.dll". It keeps no statistics; it writes down every call it
// receives and calls the program back as it is told to, so that tests and a
// person can see what the programs report.
//
// Exports (C names, the caller cleans the stack):
//   void* CreateTallyo(const char* app, const char* channel, int a, int b,
//                      event callback, event-result callback, void* context)
//   int   AddTallyoInfo(void* handle, const wchar_t* event, const wchar_t* text)
//   void  DeleteTallyo(void* handle)
// Callbacks (the callee cleans the stack):
//   int event(const wchar_t* event, int, int)
//   int eventResult(int flag, const wchar_t* event, int, int)
//
// Record: one UTF-8 line per call, fields separated by tabs, appended to the
// file TALLYO_RECORD names, else to "tallyo-events.log" beside the library:
//   create  <app>  <channel>  <a>  <b>  handle <n>
//   event   handle <n>  <event>  <text>  result <r>
//   delete  handle <n>
//   callback-event   <event>  returned <r>
//   callback-result  <flag>  <event>  returned <r>
// A null text is written as "(null)"; a handle the library did not hand out
// (or already deleted) is written as "handle <n> unknown" and the call does
// nothing else (AddTallyoInfo returns 0 for it, 1 otherwise).
//
// Configuration: the INI file TALLYO_CONFIG names, else "tallyo.ini" beside
// the library, read at every event; without it nothing is called back.
//   [Callbacks]
//   Trigger=<event identifier>  ; an event with this identifier (any case) ...
//   Event=1                     ; ... calls the event callback
//   ResultFlag=<n>              ; ... calls the event-result callback with flag n
//   Identifier=<identifier>     ; passed to the callbacks (default: the event's)
// Callbacks run on the sending thread, before AddTallyoInfo returns, and
// receive 0 for their last two arguments.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <mutex>
#include <map>
#include <string>

extern "C" {
typedef int (*TallyoEventCallback)(const wchar_t* event, int, int);
typedef int (*TallyoEventResultCallback)(int flag, const wchar_t* event, int, int);

__attribute__((visibility("default"))) void* CreateTallyo(const char* app, const char* channel,
                                                          int a, int b, TallyoEventCallback onEvent,
                                                          TallyoEventResultCallback onEventResult,
                                                          void* context);
__attribute__((visibility("default"))) int AddTallyoInfo(void* handle, const wchar_t* event,
                                                         const wchar_t* text);
__attribute__((visibility("default"))) void DeleteTallyo(void* handle);
}

namespace {

struct Instance {
    TallyoEventCallback onEvent = nullptr;
    TallyoEventResultCallback onEventResult = nullptr;
};

struct State {
    std::mutex lock;
    uintptr_t nextHandle = 0x7A110001;  // opaque, never 0
    std::map<uintptr_t, Instance> handles;
    std::string record;  // resolved once
};

State& Library() {
    static State* state = new State;  // callable from other libraries' exit code
    return *state;
}

std::string LibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&CreateTallyo), &info) == 0 || !info.dli_fname) {
        return ".";
    }
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FromEnvironmentOrBeside(const char* variable, const char* fileName) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
    return LibraryFolder() + "/" + fileName;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += "\xEF\xBF\xBD";  // U+FFFD
    }
}

std::string Utf8(const wchar_t* text) {
    if (!text) return "(null)";
    std::string out;
    for (; *text; ++text) AppendUtf8(out, char32_t(*text));
    return out;
}

std::string Narrow(const char* text) { return text ? text : "(null)"; }

void Record(const std::string& line) {
    State& state = Library();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.record.empty()) {
        state.record = FromEnvironmentOrBeside("TALLYO_RECORD", "tallyo-events.log");
    }
    std::ofstream out(state.record, std::ios::binary | std::ios::app);
    out << line << '\n';
}

std::string HandleText(uintptr_t handle, bool known) {
    return "handle " + std::to_string(handle) + (known ? "" : " unknown");
}

// The callbacks of a live handle; false for a handle we did not hand out.
bool Find(uintptr_t handle, Instance* instance) {
    State& state = Library();
    std::lock_guard<std::mutex> guard(state.lock);
    auto found = state.handles.find(handle);
    if (found == state.handles.end()) return false;
    *instance = found->second;
    return true;
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i]))) return false;
    }
    return true;
}

// Identifiers are GUID texts: ASCII, so widening byte by byte is exact.
std::wstring WidenAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

struct CallbackRule {
    std::wstring trigger;
    std::wstring identifier;
    bool callEvent = false;
    bool callResult = false;
    int resultFlag = 0;
};

// The [Callbacks] section of the configuration; an empty trigger when there
// is no file or no rule.
CallbackRule ReadRule() {
    CallbackRule rule;
    std::ifstream in(FromEnvironmentOrBeside("TALLYO_CONFIG", "tallyo.ini"));
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            inSection = line == "[Callbacks]";
            continue;
        }
        size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos) continue;
        std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        if (key == "Trigger") {
            rule.trigger = WidenAscii(value);
        } else if (key == "Identifier") {
            rule.identifier = WidenAscii(value);
        } else if (key == "Event") {
            rule.callEvent = std::atoi(value.c_str()) != 0;
        } else if (key == "ResultFlag") {
            rule.callResult = true;
            rule.resultFlag = std::atoi(value.c_str());
        }
    }
    return rule;
}

void CallBack(const Instance& instance, const wchar_t* event) {
    if (!event) return;
    CallbackRule rule = ReadRule();
    if (rule.trigger.empty() || !SameIgnoringCase(rule.trigger, event)) return;
    std::wstring identifier = rule.identifier.empty() ? std::wstring(event) : rule.identifier;
    if (rule.callEvent && instance.onEvent) {
        int result = instance.onEvent(identifier.c_str(), 0, 0);
        Record("callback-event\t" + Utf8(identifier.c_str()) + "\treturned " +
               std::to_string(result));
    }
    if (rule.callResult && instance.onEventResult) {
        int result = instance.onEventResult(rule.resultFlag, identifier.c_str(), 0, 0);
        Record("callback-result\t" + std::to_string(rule.resultFlag) + "\t" +
               Utf8(identifier.c_str()) + "\treturned " + std::to_string(result));
    }
}

}  // namespace

void* CreateTallyo(const char* app, const char* channel, int a, int b, TallyoEventCallback onEvent,
                   TallyoEventResultCallback onEventResult, void* context) {
    (void)context;  // the callbacks carry no context
    uintptr_t handle = 0;
    {
        State& state = Library();
        std::lock_guard<std::mutex> guard(state.lock);
        handle = state.nextHandle++;
        state.handles[handle] = Instance{onEvent, onEventResult};
    }
    Record("create\t" + Narrow(app) + "\t" + Narrow(channel) + "\t" + std::to_string(a) + "\t" +
           std::to_string(b) + "\t" + HandleText(handle, true));
    return reinterpret_cast<void*>(handle);
}

int AddTallyoInfo(void* handle, const wchar_t* event, const wchar_t* text) {
    uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    Instance instance;
    bool known = Find(id, &instance);
    int result = known ? 1 : 0;
    Record("event\t" + HandleText(id, known) + "\t" + Utf8(event) + "\t" + Utf8(text) +
           "\tresult " + std::to_string(result));
    if (known) CallBack(instance, event);
    return result;
}

void DeleteTallyo(void* handle) {
    uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    bool known = false;
    {
        State& state = Library();
        std::lock_guard<std::mutex> guard(state.lock);
        known = state.handles.erase(id) != 0;
    }
    Record("delete\t" + HandleText(id, known));
}
