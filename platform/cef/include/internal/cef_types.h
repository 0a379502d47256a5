// Plain types of the runtime: ids, enums and settings structures.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <vector>

#include "internal/cef_string.h"

// Keeps every value of a repeated key, in key order, while CefStringMap keeps one value per key.
typedef std::multimap<CefString, CefString> CefStringMultimap;
typedef std::map<CefString, CefString> CefStringMap;
typedef std::vector<CefString> CefStringList;

// SendProcessMessage in the browser process accepts only PID_RENDERER as a target.
enum CefProcessId { PID_BROWSER = 0, PID_RENDERER = 1 };
typedef CefProcessId cef_process_id_t;

// Only TID_UI and TID_RENDERER have threads behind them, and posting to any other fails.
enum CefThreadId {
    TID_UI = 0,
    TID_DB,
    TID_FILE,
    TID_FILE_USER_BLOCKING,
    TID_PROCESS_LAUNCHER,
    TID_CACHE,
    TID_IO,
    TID_RENDERER,
};
typedef CefThreadId cef_thread_id_t;

enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST,
};
typedef cef_value_type_t CefValueType;

// Network error codes reported to OnLoadError.
enum cef_errorcode_t {
    // Every code except ERR_NONE is negative. The names fall into hundreds: connection errors in
    // -1xx, certificate errors in -2xx, address and redirect errors in -3xx.
    ERR_NONE = 0,
    ERR_FAILED = -2,
    // Marks a load given up rather than failed: a failure reported with it leaves no error page in
    // the view.
    ERR_ABORTED = -3,
    ERR_INVALID_ARGUMENT = -4,
    ERR_INVALID_HANDLE = -5,
    ERR_FILE_NOT_FOUND = -6,
    ERR_TIMED_OUT = -7,
    ERR_FILE_TOO_BIG = -8,
    ERR_UNEXPECTED = -9,
    ERR_ACCESS_DENIED = -10,
    ERR_NOT_IMPLEMENTED = -11,
    ERR_CONNECTION_CLOSED = -100,
    ERR_CONNECTION_RESET = -101,
    ERR_CONNECTION_REFUSED = -102,
    ERR_CONNECTION_ABORTED = -103,
    ERR_CONNECTION_FAILED = -104,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_INTERNET_DISCONNECTED = -106,
    ERR_SSL_PROTOCOL_ERROR = -107,
    ERR_ADDRESS_INVALID = -108,
    ERR_ADDRESS_UNREACHABLE = -109,
    // CertificateErrorCode picks the first match in this order: unknown authority, bad identity,
    // not yet valid or expired (both ERR_CERT_DATE_INVALID), revoked. Anything else becomes
    // ERR_CERT_INVALID.
    ERR_CERT_COMMON_NAME_INVALID = -200,
    ERR_CERT_DATE_INVALID = -201,
    ERR_CERT_AUTHORITY_INVALID = -202,
    ERR_CERT_CONTAINS_ERRORS = -203,
    ERR_CERT_NO_REVOCATION_MECHANISM = -204,
    ERR_CERT_UNABLE_TO_CHECK_REVOCATION = -205,
    ERR_CERT_REVOKED = -206,
    ERR_CERT_INVALID = -207,
    ERR_CERT_END = -208,
    ERR_INVALID_URL = -300,
    ERR_DISALLOWED_URL_SCHEME = -301,
    ERR_UNKNOWN_URL_SCHEME = -302,
    ERR_TOO_MANY_REDIRECTS = -310,
    ERR_UNSAFE_REDIRECT = -311,
    ERR_UNSAFE_PORT = -312,
    ERR_INVALID_RESPONSE = -320,
    ERR_EMPTY_RESPONSE = -324,
    ERR_CACHE_MISS = -400,
    ERR_INSECURE_RESPONSE = -501,
};

// The values are not contiguous: 2, 5 and 6 have no names here. Every load start is reported with
// TT_EXPLICIT.
enum cef_transition_type_t {
    TT_LINK = 0,
    TT_EXPLICIT = 1,
    TT_AUTO_SUBFRAME = 3,
    TT_MANUAL_SUBFRAME = 4,
    TT_FORM_SUBMIT = 7,
    TT_RELOAD = 8,
};

// A new-window request is reported as WOD_NEW_FOREGROUND_TAB, whatever the page asked for.
enum cef_window_open_disposition_t {
    WOD_UNKNOWN = 0,
    WOD_CURRENT_TAB,
    WOD_SINGLETON_TAB,
    WOD_NEW_FOREGROUND_TAB,
    WOD_NEW_BACKGROUND_TAB,
    WOD_NEW_POPUP,
    WOD_NEW_WINDOW,
    WOD_SAVE_TO_DISK,
    WOD_OFF_THE_RECORD,
    WOD_IGNORE_ACTION,
};

// Bit flags, ORed together, and PAGE is always set. A menu over a linked image is PAGE|LINK|MEDIA
// = 1|4|8 = 13.
enum cef_context_menu_type_flags_t {
    CM_TYPEFLAG_NONE = 0,
    CM_TYPEFLAG_PAGE = 1 << 0,
    CM_TYPEFLAG_FRAME = 1 << 1,
    CM_TYPEFLAG_LINK = 1 << 2,
    CM_TYPEFLAG_MEDIA = 1 << 3,
    CM_TYPEFLAG_SELECTION = 1 << 4,
    CM_TYPEFLAG_EDITABLE = 1 << 5,
};

enum cef_drag_operations_mask_t {
    DRAG_OPERATION_NONE = 0,
    DRAG_OPERATION_COPY = 1,
    DRAG_OPERATION_LINK = 2,
    DRAG_OPERATION_GENERIC = 4,
    DRAG_OPERATION_PRIVATE = 8,
    DRAG_OPERATION_MOVE = 16,
    DRAG_OPERATION_DELETE = 32,
    // All 31 bits of a positive int, so every operation above is included. Drag-enter offers this
    // value.
    DRAG_OPERATION_EVERY = 0x7fffffff,
};

// Only FILE_DIALOG_OPEN and FILE_DIALOG_OPEN_MULTIPLE are requested, chosen by whether the page
// allows several files.
enum cef_file_dialog_mode_t {
    FILE_DIALOG_OPEN = 0,
    FILE_DIALOG_OPEN_MULTIPLE,
    FILE_DIALOG_OPEN_FOLDER,
    FILE_DIALOG_SAVE,
};

// Presses are reported as KEYEVENT_RAWKEYDOWN and releases as KEYEVENT_KEYUP. KEYDOWN and CHAR are
// never produced.
enum cef_key_event_type_t {
    KEYEVENT_RAWKEYDOWN = 0,
    KEYEVENT_KEYDOWN,
    KEYEVENT_KEYUP,
    KEYEVENT_CHAR,
};

// These are ORed into CefKeyEvent::modifiers, so Ctrl+Shift gives 4|2 = 6. The key handler never
// sets caps lock.
enum cef_event_flags_t {
    EVENTFLAG_NONE = 0,
    EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
};

enum cef_json_parser_options_t { JSON_PARSER_RFC = 0, JSON_PARSER_ALLOW_TRAILING_COMMAS = 1 };
// Bit flags combined by OR: pretty printing without binary values is 4|1 = 5.
enum cef_json_writer_options_t {
    JSON_WRITER_DEFAULT = 0,
    JSON_WRITER_OMIT_BINARY_VALUES = 1,
    JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION = 2,
    JSON_WRITER_PRETTY_PRINT = 4,
};

// Bit flags for SetValue: a read-only, undeletable property is 1|4 = 5.
enum cef_v8_propertyattribute_t {
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

enum cef_state_t { STATE_DEFAULT = 0, STATE_ENABLED, STATE_DISABLED };
enum cef_log_severity_t { LOGSEVERITY_DEFAULT = 0, LOGSEVERITY_VERBOSE = 1, LOGSEVERITY_INFO = 2 };

// The native event of a key press: a window message as Windows would send it.
typedef MSG* CefEventHandle;

// Zero apart from the type. The int fields is_system_key and focus_on_editable_field hold 0 or 1.
struct CefKeyEvent {
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    uint32_t modifiers = 0;
    // A Windows virtual-key code. For A–Z and 0–9 it equals the uppercase character code, and it
    // is 0 for keys with no mapping.
    int windows_key_code = 0;
    int native_key_code = 0;
    // Set to 1 while Alt is held; that also makes the key message WM_SYSKEYDOWN or WM_SYSKEYUP.
    int is_system_key = 0;
    // One UTF-16 unit. The key handler leaves both this and unmodified_character at 0.
    char16_t character = 0;
    char16_t unmodified_character = 0;
    int focus_on_editable_field = 0;
};

// Holds either an instance handle or argc/argv. Whichever constructor is not used leaves its
// fields at their defaults.
struct CefMainArgs {
    CefMainArgs() = default;
    explicit CefMainArgs(HINSTANCE instance_handle) : instance(instance_handle) {}
    CefMainArgs(int argc_value, char** argv_value) : argc(argc_value), argv(argv_value) {}
    HINSTANCE instance = nullptr;
    int argc = 0;
    char** argv = nullptr;
};

struct CefSettings {
    int single_process = 0;
    int no_sandbox = 0;
    CefString browser_subprocess_path;
    int multi_threaded_message_loop = 0;
    int external_message_pump = 0;
    int windowless_rendering_enabled = 0;
    int command_line_args_disabled = 0;
    CefString cache_path;
    CefString user_data_path;
    int persist_session_cookies = 0;
    CefString user_agent;
    CefString product_version;
    CefString locale;
    CefString log_file;
    cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
    CefString javascript_flags;
    CefString resources_dir_path;
    CefString locales_dir_path;
    int pack_loading_disabled = 0;
    int remote_debugging_port = 0;
    int uncaught_exception_stack_size = 0;
    int ignore_certificate_errors = 0;
    uint32_t background_color = 0;
    CefString accept_language_list;
};

struct CefBrowserSettings {
    cef_state_t javascript = STATE_DEFAULT;
    cef_state_t plugins = STATE_DEFAULT;
    CefString default_encoding;
};

// Where a browser view goes: a child of `parent_window` at the rectangle
// (client coordinates of the parent).
struct CefWindowInfo {
    // Turns the rectangle into an origin and a size: {left 10, top 20, right 110, bottom 70} gives
    // x 10, y 20, width 100, height 50. The browser rebuilds the rectangle from these.
    void SetAsChild(HWND parent, RECT windowRect) {
        parent_window = parent;
        style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
        x = windowRect.left;
        y = windowRect.top;
        width = windowRect.right - windowRect.left;
        height = windowRect.bottom - windowRect.top;
    }
    // Leaves position and size as they were, so a popup takes whatever x, y, width and height
    // already hold.
    void SetAsPopup(HWND parent, const CefString& windowName) {
        parent_window = parent;
        window_name = windowName;
        style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    }
    DWORD ex_style = 0;
    CefString window_name;
    // A browser is shown when WS_VISIBLE is set or when the style is still 0.
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The browser puts its view in this window's display container, offset by x and y. With null,
    // the view is sized but put in no container.
    HWND parent_window = nullptr;
    HMENU menu = nullptr;
    int windowless_rendering_enabled = 0;
    int transparent_painting_enabled = 0;
    HWND window = nullptr;
};

// New-window requests pass a default instance: no position or size set, and every bar visible.
struct CefPopupFeatures {
    int x = 0, xSet = 0, y = 0, ySet = 0, width = 0, widthSet = 0, height = 0, heightSet = 0;
    int menuBarVisible = 1, statusBarVisible = 1, toolBarVisible = 1, scrollbarsVisible = 1;
};
