// The window kit against the test skin (packed into this program as resource
// "ZIPRES" 130): building, layout, painting, clicks, timers, look-ups, the
// builder callback, modal loops and, with a display, a shown window.
#include <windows.h>

#include <cairo.h>
#include <duilib/UIlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kit_message_pump.h"
#include "standin_fixture.h"

using namespace DuiLib;

namespace {

// One notification recorded by KitWindow::Notify: its type, the sender's name, and the two
// parameters that tests compare, such as the tab index or the timer id in wParam.
struct Note {
    std::wstring type;
    std::wstring sender;
    WPARAM wParam;
    LPARAM lParam;
};

// A control the skin names by an element the kit does not know.
class WidgetUI : public CControlUI {
public:
    // BuildsSkinWithWindowAttributesAndCallback compares this class string to show that the
    // control named "widget" is the one CreateControl made.
    LPCTSTR GetClass() const override { return L"WidgetUI"; }
};

// A test window that records notifications, the element names the builder asked about, and its
// owner's enabled state. The skin source and file are chosen per instance, and resource id 130
// matches the one SetUp loads.
class KitWindow : public WindowImplBase {
public:
    explicit KitWindow(UILIB_RESOURCETYPE type = UILIB_FILE, LPCTSTR skin = L"main.xml")
        : type_(type), skin_(skin) {}

    // Grows for the window's whole life. Tests clear it before a step when an earlier note would
    // make Saw true too early.
    std::vector<Note> notes;
    // Element names passed to CreateControl, in the order asked. The expected list is {MyWidget,
    // Unknown}, so elements the kit builds itself never reach the callback.
    std::vector<std::wstring> asked;
    // One entry per WM_APP + 5 handled, holding the owner's enabled state as seen from inside the
    // window. The modal test expects FALSE, which shows the owner was disabled while the modal
    // loop ran.
    std::vector<BOOL> ownerEnabled;
    bool finalMessage = false;

    CPaintManagerUI& Manager() { return m_PaintManager; }
    CControlUI* Find(LPCTSTR name) { return m_PaintManager.FindControl(name); }
    // A linear search over all notes. It is true if any note matches both strings, whatever its
    // position or how many there are.
    bool Saw(LPCTSTR type, LPCTSTR sender) const {
        for (const Note& note : notes)
            if (note.type == type && note.sender == sender) return true;
        return false;
    }

    // The note is recorded first, then passed to the base class so its own handling still happens,
    // such as the close button in CloseButtonClosesTheWindow.
    void Notify(TNotifyUI& msg) override {
        // A notification without a sender is stored with an empty name, so Saw(type, L"") matches
        // it.
        notes.push_back({msg.sType.Str(), msg.pSender ? msg.pSender->GetName().Str() : L"",
                         msg.wParam, msg.lParam});
        WindowImplBase::Notify(msg);
    }
    // Returning nullptr leaves the element out of the tree, which is why "skipped" is not found
    // later.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        asked.push_back(pstrClass);
        if (CDuiString(pstrClass) == L"MyWidget") return new WidgetUI;
        return nullptr;
    }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
        if (uMsg == WM_APP + 5) {
            ownerEnabled.push_back(IsWindowEnabled(GetWindow(m_hWnd, GW_OWNER)));
            return 0;
        }
        // Setting bHandled to FALSE hands every other message back to the base class's processing.
        bHandled = FALSE;
        return 0;
    }
    void OnFinalMessage(HWND hWnd) override {
        WindowImplBase::OnFinalMessage(hWnd);
        finalMessage = true;
    }

protected:
    // An empty folder leaves skin names such as main.xml and bom.xml unprefixed.
    CDuiString GetSkinFolder() override { return L""; }
    CDuiString GetSkinFile() override { return skin_; }
    LPCTSTR GetWindowClassName() const override { return L"KitTestWnd"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return type_; }
    // Must match the id that SetUp and SkinZipFromFileBuildsWindow pass to FindResourceW.
    LPCTSTR GetResourceID() const override { return MAKEINTRESOURCEW(130); }

private:
    UILIB_RESOURCETYPE type_;
    CDuiString skin_;
};

// Pumps kit messages until done returns true, with a limit of 10000 ms. Callers that ignore the
// result use it only to let pending work run.
bool PumpUntil(const std::function<bool()>& done) {
    return testsupport::PumpKitMessagesUntil(done, 10000);
}

class KitTest : public testsupport::StandinTest {
protected:
    // Loads the zipped skin from this program's own resources and gives it to the kit before any
    // window is created. A failed ASSERT here ends SetUp early.
    void SetUp() override {
        StandinTest::SetUp();
        HMODULE self = GetModuleHandleW(nullptr);
        HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
        ASSERT_NE(res, nullptr);
        const void* bytes = LockResource(LoadResource(self, res));
        ASSERT_NE(bytes, nullptr);
        // Both calls change process-wide kit settings, which TearDown clears with Term.
        CPaintManagerUI::SetInstance(self);
        CPaintManagerUI::SetResourceZip(bytes, SizeofResource(self, res));
    }
    // The window may already be gone after close or modal tests, hence the IsWindow check. Windows
    // are destroyed before Term so the kit's global state outlives them.
    void TearDown() override {
        if (window_ && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
        window_.reset();
        CPaintManagerUI::Term();
        StandinTest::TearDown();
    }

    // Creates the test window at (100, 100) and pumps until it has been laid
    // out and painted once.
    KitWindow& Open(UILIB_RESOURCETYPE type = UILIB_FILE) {
        window_ = std::make_unique<KitWindow>(type);
        // Width and height are 0. The client area then comes out 400 by 300, as
        // BuildsSkinWithWindowAttributesAndCallback checks.
        HWND hwnd = window_->Create(nullptr, L"kit", WS_POPUP | WS_VISIBLE, 0, 100, 100, 0, 0);
        EXPECT_NE(hwnd, nullptr);
        // A windowinit note from root marks the first layout as finished. UpdateWindow then forces
        // the first paint.
        EXPECT_TRUE(PumpUntil([&] { return window_->Saw(L"windowinit", L"root"); }));
        UpdateWindow(hwnd);
        return *window_;
    }

    // SendMessageW is synchronous, so the click has been handled when Click returns and state can
    // be checked at once. Coordinates are client coordinates.
    void Click(int x, int y) {
        HWND hwnd = window_->GetHWND();
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }

    // Renders the window and reads the PNG back (caller destroys it).
    cairo_surface_t* Render(const std::string& posixPath) {
        // Pending invalidations are painted first, so the PNG shows the latest state. The file is
        // written through the Windows form of the path and read back by cairo through the POSIX
        // form.
        UpdateWindow(window_->GetHWND());
        EXPECT_TRUE(win32::RenderWindowToPng(window_->GetHWND(), win32::ToWindowsPath(posixPath)));
        cairo_surface_t* image = cairo_image_surface_create_from_png(posixPath.c_str());
        EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        return image;
    }

    // The surface is flushed before its data is read. Row y starts at y * stride, and the top byte
    // is masked off so the result compares with 0xRRGGBB constants.
    static uint32_t Pixel(cairo_surface_t* image, int x, int y) {
        cairo_surface_flush(image);
        const unsigned char* row = cairo_image_surface_get_data(image) +
                                   static_cast<size_t>(y) * cairo_image_surface_get_stride(image);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0x00FFFFFF;
    }

    std::unique_ptr<KitWindow> window_;
};

TEST_F(KitTest, PanesAreWherePeopleSeeThem) {
    KitWindow& w = Open();
    struct Case {
        LPCTSTR name;
        RECT pos;
    };
    // Client rectangles after the first layout. dup and status split the bottom bar at x = 80, and
    // floater spans 250..280, crossing the body/bottom boundary at 270.
    const Case cases[] = {
        {L"root", {0, 0, 400, 300}},      {L"titlebar", {0, 0, 400, 40}},
        {L"title", {10, 0, 210, 40}},     {L"gap", {210, 0, 331, 40}},
        {L"minbtn", {331, 5, 361, 35}},   {L"closebtn", {365, 5, 395, 35}},
        {L"body", {0, 40, 400, 270}},     {L"left", {10, 50, 130, 260}},
        {L"right", {140, 50, 390, 260}},  {L"opt1", {10, 50, 130, 80}},
        {L"opt2", {10, 80, 130, 110}},    {L"edit", {10, 130, 130, 154}},
        {L"link", {10, 154, 130, 194}},   {L"widget", {10, 194, 130, 204}},
        {L"nine", {140, 50, 390, 110}},   {L"tabs", {140, 110, 390, 160}},
        {L"page0", {140, 110, 390, 160}}, {L"prog", {140, 160, 390, 172}},
        {L"bottom", {0, 270, 400, 300}},  {L"dup", {0, 270, 80, 300}},
        {L"status", {80, 270, 400, 300}}, {L"floater", {300, 250, 340, 280}},
    };
    for (const Case& c : cases) {
        CControlUI* control = w.Find(c.name);
        ASSERT_NE(control, nullptr) << win32::ToUtf8(c.name);
        const RECT& pos = control->GetPos();
        EXPECT_EQ((std::vector<LONG>{pos.left, pos.top, pos.right, pos.bottom}),
                  (std::vector<LONG>{c.pos.left, c.pos.top, c.pos.right, c.pos.bottom}))
            << win32::ToUtf8(c.name);
    }
    // page1 exists but stays hidden while the tab layout shows page 0.
    EXPECT_FALSE(w.Find(L"page1")->IsVisible());
}

TEST_F(KitTest, BuildsSkinWithWindowAttributesAndCallback) {
    // Loads from the embedded zip rather than from files, so the same window expectations cover
    // that source too.
    KitWindow& w = Open(UILIB_ZIPRESOURCE);
    RECT client{};
    GetClientRect(w.GetHWND(), &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300);
    EXPECT_EQ(w.Manager().GetCaptionRect().bottom, 40);
    EXPECT_EQ(w.Manager().GetMinInfo().cx, 200);
    // Attributes of the Window element the kit does not use stay readable.
    EXPECT_STREQ(w.Manager().GetWindowCustomAttribute(L"shadowimage"), L"img\\shadow.png");
    EXPECT_STREQ(w.Manager().GetWindowCustomAttribute(L"shadowcorner"), L"7,7,7,7");
    // size gives nullptr, so attributes the kit consumes are not kept as custom ones.
    EXPECT_EQ(w.Manager().GetWindowCustomAttribute(L"size"), nullptr);
    // Unknown elements go to the callback; what it does not make is left out.
    EXPECT_EQ(w.asked, (std::vector<std::wstring>{L"MyWidget", L"Unknown"}));
    ASSERT_NE(w.Find(L"widget"), nullptr);
    EXPECT_STREQ(w.Find(L"widget")->GetClass(), L"WidgetUI");
    EXPECT_EQ(w.Find(L"skipped"), nullptr);
    // Default attributes of the skin reach every button.
    EXPECT_EQ(static_cast<CButtonUI*>(w.Find(L"minbtn"))->GetHotTextColor(), 0xFF2020FFu);
    // Where a name repeats, the last control in document order is found.
    EXPECT_EQ(w.Find(L"dup")->GetText(), L"Dup 2");
    EXPECT_TRUE(static_cast<CEditUI*>(w.Find(L"edit"))->IsReadOnly());
    // The value map writes the progress value into its target's text.
    auto* prog = static_cast<CProgressUI*>(w.Find(L"prog"));
    EXPECT_EQ(prog->GetValue(), 50);
    // The status text then reads 200, not the 250 that was set.
    prog->SetValue(250);
    w.Manager().MapValue(prog);
    EXPECT_EQ(w.Find(L"status")->GetText(), L"done 200%");
}

TEST_F(KitTest, PaintsColoursBordersImagesAndText) {
    KitWindow& w = Open();
    (void)w;
    cairo_surface_t* image = Render(Scratch() + "/kit.png");
    struct Case {
        const char* what;
        int x, y;
        uint32_t rgb;
    };
    // Blue at both x = 10 and x = 11 means the left border is at least two pixels wide. The
    // nine-grid points lie one pixel inside its top-left corner (140, 50) and two inside its
    // bottom-right (390, 110).
    const Case cases[] = {
        {"title bar", 250, 20, 0x3060C0},
        {"left pane", 60, 240, 0x00FF00},
        {"left border", 10, 240, 0x0000FF},
        {"left border inner", 11, 240, 0x0000FF},
        {"selected option", 120, 65, 0xFFFF00},
        {"nine-grid corner", 141, 51, 0xFF0000},
        {"nine-grid edge", 265, 52, 0x00FF00},
        {"nine-grid centre", 265, 80, 0x0000FF},
        {"nine-grid far corner", 388, 108, 0xFF0000},
        {"progress done", 150, 166, 0xFF8000},
        {"progress rest", 300, 166, 0xDDDDDD},
        {"float", 320, 265, 0xFF00FF},
        {"close button", 380, 20, 0xE04040},
    };
    for (const Case& c : cases) EXPECT_EQ(Pixel(image, c.x, c.y), c.rgb) << c.what;
    // The title's white text shows on the title bar.
    int textPixels = 0;
    // Counts pixels in the title's rectangle that differ from the bar colour. More than 40 shows
    // that text was drawn, without depending on the font.
    for (int y = 0; y < 40; ++y)
        for (int x = 10; x < 210; ++x) textPixels += Pixel(image, x, y) != 0x3060C0;
    EXPECT_GT(textPixels, 40);
    cairo_surface_destroy(image);
}

TEST_F(KitTest, ButtonsPaintHoverAndPressStates) {
    KitWindow& w = Open();
    HWND hwnd = w.GetHWND();
    auto* minbtn = static_cast<CButtonUI*>(w.Find(L"minbtn"));
    struct Step {
        const char* what;
        UINT message;
        int x, y;
        UINT state;
        uint32_t rgb;
    };
    // All steps are at (346, 20), inside minbtn (331..361 by 5..35), except the last, which moves
    // away to (200, 200) and expects state 0.
    const Step steps[] = {
        {"hover", WM_MOUSEMOVE, 346, 20, UISTATE_HOT, 0x00FFFF},
        {"press", WM_LBUTTONDOWN, 346, 20, UISTATE_HOT | UISTATE_PUSHED | UISTATE_CAPTURED,
         0x000080},
        {"release", WM_LBUTTONUP, 346, 20, UISTATE_HOT, 0x00FFFF},
        {"leave", WM_MOUSEMOVE, 200, 200, 0, 0x80A0E0},
    };
    int shot = 0;
    for (const Step& step : steps) {
        SendMessageW(hwnd, step.message, step.message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                     MAKELPARAM(step.x, step.y));
        EXPECT_EQ(minbtn->GetButtonState(), step.state) << step.what;
        cairo_surface_t* image = Render(Scratch() + "/state" + std::to_string(shot++) + ".png");
        EXPECT_EQ(Pixel(image, 346, 20), step.rgb) << step.what;
        cairo_surface_destroy(image);
    }
}

TEST_F(KitTest, TextFollowsAlignment) {
    KitWindow& w = Open();
    // status spans (80, 270, 400, 300) on a white background.
    CControlUI* status = w.Find(L"status");  // (80, 270, 400, 300) on white
    status->SetText(L"WWW");
    struct Case {
        LPCTSTR align;
        int minX, maxX;  // where the text's extent must lie
    };
    // Each text extent must fall in its own band: the first 60 pixels for left, 200..280 around
    // the middle at 240 for center, and the last 60 for right.
    const Case cases[] = {
        {L"left", 80, 140},
        {L"center", 200, 280},
        {L"right", 340, 400},
    };
    int shot = 0;
    for (const Case& c : cases) {
        status->SetAttribute(L"align", c.align);
        cairo_surface_t* image = Render(Scratch() + "/align" + std::to_string(shot++) + ".png");
        // Starting with left at 400 and right at 0 makes the EXPECT_LT fail if no text pixel was
        // found.
        int left = 400, right = 0;
        // Rows begin at 281, below floater's bottom edge at 280, so its magenta is not counted.
        for (int y = 281; y < 300; ++y)  // below the float control
            for (int x = 80; x < 400; ++x)
                if (Pixel(image, x, y) != 0xFFFFFF) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_GE(left, c.minX) << win32::ToUtf8(c.align);
        EXPECT_LE(right, c.maxX) << win32::ToUtf8(c.align);
        EXPECT_LT(left, right) << win32::ToUtf8(c.align);
        cairo_surface_destroy(image);
    }
}

TEST_F(KitTest, ClicksReachNotifiers) {
    KitWindow& w = Open();
    auto* opt1 = static_cast<COptionUI*>(w.Find(L"opt1"));
    auto* opt2 = static_cast<COptionUI*>(w.Find(L"opt2"));
    ASSERT_TRUE(opt1->IsSelected());

    // (40, 285) lies inside dup (0..80 by 270..300).
    Click(40, 285);
    EXPECT_TRUE(w.Saw(L"click", L"dup"));

    // Options of a group: the clicked one is selected, the other cleared.
    w.notes.clear();
    // (70, 95) lies inside opt2 (10..130 by 80..110).
    Click(70, 95);
    EXPECT_TRUE(opt2->IsSelected());
    EXPECT_FALSE(opt1->IsSelected());
    EXPECT_TRUE(w.Saw(L"click", L"opt2"));
    EXPECT_TRUE(w.Saw(L"selectchanged", L"opt2"));

    // A press that leaves the control before the release is no click.
    w.notes.clear();
    HWND hwnd = w.GetHWND();
    // The button is pressed on dup, moved to (200, 200) while held, and released there.
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 285));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 200));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
    EXPECT_FALSE(w.Saw(L"click", L"dup"));

    // A link of a text control.
    Click(13, 162);
    ASSERT_TRUE(w.Saw(L"link", L"link"));
    EXPECT_EQ(w.notes.back().wParam, 0u);
    EXPECT_EQ(*static_cast<CTextUI*>(w.Find(L"link"))->GetLinkContent(0), L"http://x");

    // Focus moves with the press.
    EXPECT_TRUE(w.Saw(L"killfocus", L"dup"));
    EXPECT_TRUE(w.Saw(L"setfocus", L"link"));
}

TEST_F(KitTest, TabSelectionShowsOnePage) {
    KitWindow& w = Open();
    auto* tabs = static_cast<CTabLayoutUI*>(w.Find(L"tabs"));
    ASSERT_EQ(tabs->GetCurSel(), 0);
    EXPECT_TRUE(tabs->SelectItem(1));
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_TRUE(w.Find(L"page1")->IsVisible());
    EXPECT_FALSE(w.Find(L"page0")->IsVisible());
    ASSERT_TRUE(w.Saw(L"tabselect", L"tabs"));
    EXPECT_EQ(w.notes.back().wParam, 1u);
    EXPECT_EQ(w.notes.back().lParam, 0);
    // An index past the last page is refused, and the selection stays at 1.
    EXPECT_FALSE(tabs->SelectItem(5));
    // Waits for the layout after the switch, so page1's position is read only after it has taken
    // the same rectangle as page0.
    PumpUntil([&] { return !w.Manager().IsUpdateNeeded(); });
    const RECT& pos = w.Find(L"page1")->GetPos();
    EXPECT_EQ(pos.top, 110);
    EXPECT_EQ(pos.bottom, 160);
}

TEST_F(KitTest, ControlTimersArriveAsTimerNotifications) {
    KitWindow& w = Open();
    CControlUI* prog = w.Find(L"prog");
    // Timer id 7 every 10 ms. The id arrives in the notification's wParam. The second KillTimer
    // fails because the timer has already been removed.
    ASSERT_TRUE(w.Manager().SetTimer(prog, 7, 10));
    ASSERT_TRUE(PumpUntil([&] { return w.Saw(L"timer", L"prog"); }));
    EXPECT_EQ(w.notes.back().wParam, 7u);
    EXPECT_TRUE(w.Manager().KillTimer(prog, 7));
    EXPECT_FALSE(w.Manager().KillTimer(prog, 7));
}

TEST_F(KitTest, CaptionAndSizeBoxHitTests) {
    KitWindow& w = Open();
    RECT rc{};
    GetWindowRect(w.GetHWND(), &rc);
    struct Case {
        const char* where;
        int x, y;
        LRESULT hit;
    };
    const Case cases[] = {
        {"empty caption", 250, 20, HTCAPTION},
        {"label in caption", 100, 20, HTCAPTION},
        {"button in caption", 346, 20, HTCLIENT},
        {"body", 200, 200, HTCLIENT},
        {"left edge", 1, 150, HTLEFT},
        {"bottom-right corner", 398, 298, HTBOTTOMRIGHT},
        {"top edge", 200, 1, HTTOP},
    };
    // WM_NCHITTEST takes screen coordinates, hence the window origin is added. A label inside the
    // caption still counts as caption, but a button does not.
    for (const Case& c : cases)
        EXPECT_EQ(
            SendMessageW(w.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(rc.left + c.x, rc.top + c.y)),
            c.hit)
            << c.where;
}

TEST_F(KitTest, CloseButtonClosesTheWindow) {
    KitWindow& w = Open();
    HWND hwnd = w.GetHWND();
    // (380, 20) lies inside closebtn (365..395 by 5..35).
    Click(380, 20);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_TRUE(w.finalMessage);
}

// Names match regardless of case or separator, but the whole path is needed: "nine.png" alone is
// not found.
TEST_F(KitTest, ZipLookupsIgnoreCaseAndSeparator) {
    std::vector<BYTE> reference;
    ASSERT_TRUE(CPaintManagerUI::LoadZipFile(L"img/nine.png", reference));
    struct Case {
        LPCTSTR name;
        bool found;
    };
    const Case cases[] = {
        {L"IMG\\NINE.PNG", true}, {L"Img/Nine.png", true},  {L"img\\nine.png", true},
        {L"MAIN.XML", true},      {L"img/none.png", false}, {L"nine.png", false},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> data;
        EXPECT_EQ(CPaintManagerUI::LoadZipFile(c.name, data), c.found) << win32::ToUtf8(c.name);
        // Data is compared only for the nine.png entries, since MAIN.XML holds different content.
        if (c.found && std::wstring(c.name).find(L"nine") != std::wstring::npos) {
            EXPECT_EQ(data, reference);
        }
    }
}

TEST_F(KitTest, BuilderReadsByteOrderMarkAndReportsFailures) {
    CPaintManagerUI manager;
    CDialogBuilder builder;
    // No window owns the tree built here, so the test owns root through unique_ptr.
    std::unique_ptr<CControlUI> root(builder.Create(L"BOM.xml", nullptr, nullptr, &manager));
    ASSERT_NE(root, nullptr) << win32::ToUtf8(builder.GetLastErrorMessage().Str());
    EXPECT_EQ(root->GetName(), L"bomroot");
    auto* layout = static_cast<CContainerUI*>(root->GetInterface(L"HorizontalLayout"));
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->GetCount(), 1);
    EXPECT_EQ(layout->GetItemAt(0)->GetText(), L"带字节序标记");

    struct Case {
        LPCTSTR xml;
    };
    // Three kinds of failure: a file that does not exist, broken XML text, and a Window element
    // with no control inside it.
    const Case failures[] = {
        {L"missing.xml"}, {L"<Window><broken"}, {L"<Window size=\"10,10\"></Window>"}};
    for (const Case& c : failures) {
        EXPECT_EQ(builder.Create(c.xml, nullptr, nullptr, &manager), nullptr)
            << win32::ToUtf8(c.xml);
        EXPECT_FALSE(builder.GetLastErrorMessage().IsEmpty());
    }
}

TEST_F(KitTest, SkinZipFromFileBuildsWindow) {
    std::vector<BYTE> zip;
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(self, res)));
    testsupport::WriteFileBytes(
        Scratch() + "/skin.zip",
        std::string(reinterpret_cast<const char*>(bytes), SizeofResource(self, res)));
    // Term makes the kit forget the in-memory zip, so the window has to build from the file
    // written above.
    CPaintManagerUI::Term();

    class ZipFileWindow : public KitWindow {
    public:
        explicit ZipFileWindow(std::wstring zip) : KitWindow(UILIB_ZIP), zip_(std::move(zip)) {}
        CDuiString GetZIPFileName() const override { return zip_; }

    private:
        std::wstring zip_;
    };
    ZipFileWindow w(win32::ToWindowsPath(Scratch() + "/skin.zip"));
    ASSERT_NE(w.Create(nullptr, L"zip", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    EXPECT_NE(w.Find(L"nine"), nullptr);
    // After the build, the kit reports a resource zip again, this time the one taken from the
    // file.
    EXPECT_FALSE(CPaintManagerUI::GetResourceZip().IsEmpty());
    DestroyWindow(w.GetHWND());
}

// Records the messages of a subclassed window.
class Recorder : public CWindowWnd {
public:
    std::vector<UINT> seen;
    bool finalMessage = false;

protected:
    LPCTSTR GetWindowClassName() const override { return L"KitRecorder"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        // Only messages from WM_APP upward are kept, so system traffic does not affect the
        // comparison.
        if (uMsg >= WM_APP) seen.push_back(uMsg);
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    void OnFinalMessage(HWND) override { finalMessage = true; }
};

TEST_F(KitTest, SubclassRoutesAnExistingWindowsMessages) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"KitPlain";
    RegisterClassW(&wc);
    HWND plain = CreateWindowExW(0, L"KitPlain", L"plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    Recorder recorder;
    // Messages sent while subclassed reach the recorder. WM_APP + 2, sent after Unsubclass, is not
    // recorded. Destroying the window while subclassed triggers OnFinalMessage and clears the
    // recorder's handle.
    ASSERT_EQ(recorder.Subclass(plain), plain);
    SendMessageW(plain, WM_APP + 1, 0, 0);
    recorder.Unsubclass();
    SendMessageW(plain, WM_APP + 2, 0, 0);
    ASSERT_EQ(recorder.Subclass(plain), plain);
    SendMessageW(plain, WM_APP + 3, 0, 0);
    DestroyWindow(plain);
    EXPECT_EQ(recorder.seen, (std::vector<UINT>{WM_APP + 1, WM_APP + 3}));
    EXPECT_TRUE(recorder.finalMessage);
    EXPECT_EQ(recorder.GetHWND(), nullptr);
}

TEST_F(KitTest, ModalLoopReturnsTheCloseCode) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"KitOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, L"KitOwner", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    struct Case {
        const char* what;
        std::vector<WPARAM> keys;
        UINT closeWith;  // 0: none
        UINT expected;
    };
    // Escape alone ends the loop with 1. Enter does not end it, so Close(3) supplies the code.
    // Close(7) with no keys returns 7.
    const Case cases[] = {
        {"escape", {VK_ESCAPE}, 0, 1},
        {"enter is ignored", {VK_RETURN}, 3, 3},
        {"close code", {}, 7, 7},
    };
    for (const Case& c : cases) {
        KitWindow modal(UILIB_FILE, L"bom.xml");
        ASSERT_NE(modal.Create(owner, L"modal", WS_POPUP, 0, 0, 0, 0, 0), nullptr) << c.what;
        // Messages posted before ShowModal are handled inside its loop, so the WM_APP + 5 check
        // sees the owner disabled.
        modal.PostMessage(WM_APP + 5);
        for (WPARAM key : c.keys) modal.PostMessage(WM_KEYDOWN, key, 0);
        if (c.closeWith) modal.Close(c.closeWith);
        EXPECT_EQ(modal.ShowModal(), c.expected) << c.what;
        EXPECT_FALSE(IsWindow(modal.GetHWND())) << c.what;
        EXPECT_EQ(modal.ownerEnabled, std::vector<BOOL>{FALSE}) << c.what;
        // Once ShowModal returns, the owner is enabled again.
        EXPECT_TRUE(IsWindowEnabled(owner)) << c.what;
    }
    DestroyWindow(owner);
}

TEST_F(KitTest, ShownWindowScreenshotMatchesPaintedColours) {
    // Skipped when no DISPLAY is set.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    KitWindow& w = Open(UILIB_ZIPRESOURCE);
    w.ShowWindow(true, true);
    EXPECT_TRUE(IsWindowVisible(w.GetHWND()));
    PumpUntil([] { return true; });
    const std::string folder = std::string(TEST_HELPER_DIR) + "/../screenshots";
    // Creates the screenshot folder if needed. The result is ignored, so an existing folder does
    // no harm.
    CreateDirectoryW(win32::ToWindowsPath(folder).c_str(), nullptr);
    cairo_surface_t* image = Render(folder + "/kit_demo.png");
    EXPECT_EQ(cairo_image_surface_get_width(image), 400);
    EXPECT_EQ(Pixel(image, 250, 20), 0x3060C0u);
    EXPECT_EQ(Pixel(image, 60, 240), 0x00FF00u);
    EXPECT_EQ(Pixel(image, 141, 51), 0xFF0000u);
    cairo_surface_destroy(image);
}

}  // namespace
