// The main program's skin package (built into this program as resource
// "ZIPRES" 130): every window description builds from the packed archive,
// also when asked for in another letter case, and holds the controls,
// texts, states, fonts and window attributes the windows look up; the
// images it names are in the archive, with the sizes the animations and the
// badge cut them by.
#include <windows.h>

#include <duilib/UIlib.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "standin_fixture.h"

using namespace DuiLib;

namespace {

// What a stand-in for one of the program's own controls was built from.
struct OwnElement {
    // The virtual destructor makes OwnElement a polymorphic base in each StandIn, and the tests
    // reach it from the kit control pointer that FindControl returns by using dynamic_cast.
    virtual ~OwnElement() = default;
    // The class name as CreateControl received it, with the letter case it has in the description.
    std::wstring element;
    // One value per attribute name. If an attribute is set twice, the later value replaces the
    // earlier one.
    std::map<std::wstring, std::wstring> attributes;
};

// A plain kit control standing in for an own control, recording its element
// and the attributes the description gave it.
template <class Base>
class StandIn : public Base, public OwnElement {
public:
    explicit StandIn(LPCTSTR pstrClass) { element = pstrClass; }
    // Records the attribute first and then forwards it, so the kit base still applies what it
    // understands. Attributes the base ignores, such as framecount on a label, can still be
    // checked from the map.
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override {
        attributes[pstrName] = pstrValue;
        Base::SetAttribute(pstrName, pstrValue);
    }
};

class SkinWindow : public WindowImplBase {
public:
    explicit SkinWindow(std::wstring file) : file_(std::move(file)) {}
    // Set by InitWindow once the description has been built. Open pumps messages until this flag
    // turns true.
    bool initialized = false;
    // Every class name the builder passed to CreateControl, in call order with repeats. The
    // letter-case test compares it as a set.
    std::vector<std::wstring> asked;

    CPaintManagerUI& Manager() { return m_PaintManager; }
    // Returns null when no control in the built tree has that name.
    CControlUI* Find(const std::wstring& name) { return m_PaintManager.FindControl(name.c_str()); }

    void InitWindow() override { initialized = true; }
    // The windows' own factories turn these elements into the program's
    // controls; here they become plain kit controls of a fitting base.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        // Recorded before the class is matched, so unmatched classes also appear here. This lets
        // the set comparison catch any extra element that reaches the callback.
        asked.push_back(pstrClass);
        // CompareNoCase matches the element however the description spells its case. The recorded
        // element keeps the original spelling.
        if (CompareNoCase(pstrClass, L"CefBrowser") == 0) return new StandIn<CControlUI>(pstrClass);
        if (CompareNoCase(pstrClass, L"CHeadUI") == 0) return new StandIn<CButtonUI>(pstrClass);
        if (CompareNoCase(pstrClass, L"ImageAnim") == 0) return new StandIn<CLabelUI>(pstrClass);
        if (CompareNoCase(pstrClass, L"circleprogress") == 0)
            return new StandIn<CProgressUI>(pstrClass);
        // Any other class gets no control from this callback.
        return nullptr;
    }
    // Empty, so the object is not freed when its window goes away. Close frees it through the
    // fixture's unique_ptr instead.
    void OnFinalMessage(HWND) override {}

protected:
    // An empty folder makes the skin file names resolve from the archive root.
    CDuiString GetSkinFolder() override { return L""; }
    CDuiString GetSkinFile() override { return file_.c_str(); }
    LPCTSTR GetWindowClassName() const override { return L"SkinTestWnd"; }
    UILIB_RESOURCETYPE GetResourceType() const override {
        return static_cast<UILIB_RESOURCETYPE>(-1);
    }

private:
    std::wstring file_;
};

// Runs the message loop for at most 10 seconds, or until done returns true. It returns nothing, so
// callers must check their condition again afterwards.
void Pump(const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    // Unsigned DWORD subtraction keeps the elapsed time right even if the tick counter wraps
    // during the wait.
    while (!done() && GetTickCount() - start < 10000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The kit gets the first chance at each message. Only messages it does not take go
            // through the normal translate and dispatch.
            if (!CPaintManagerUI::TranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // Waits at most 10 ms for new input, so done is polled about every 10 ms even when no
        // message arrives.
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Converts each character with towupper, for example "DownLoadList.xml" becomes
// "DOWNLOADLIST.XML".
std::wstring Upper(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}
// The lower-case spelling, for example "downloadlist.xml". Together with Upper, it shows the
// archive lookup ignores case.
std::wstring Lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}
// UTF-8 form of a wide name, used only in trace and failure messages.
std::string U8(const std::wstring& text) { return win32::ToUtf8(text); }

// One description: the file name its window asks for, its size, its
// shadow corner ("" for no shadow), whether it begins with a byte-order
// mark, the names the windows look up and the own elements it holds.
struct Description {
    const wchar_t* file;
    SIZE size;
    // An empty string means the window must have no shadowimage, or an empty one. Otherwise it is
    // the exact shadowcorner value expected.
    const wchar_t* shadowCorner;
    // True when the file must start with the three UTF-8 byte-order-mark bytes. False when it must
    // not start with them.
    bool bom;
    // Each name must resolve with FindControl in the built window.
    std::vector<std::wstring> names;
    // Maps a control name to its element class. The set of these classes must equal exactly the
    // classes CreateControl was asked for.
    std::map<std::wstring, std::wstring> ownElements;  // name -> element
};

// A function-local static built once on the first call. Its order is the order in which the
// table-driven tests open the windows.
const std::vector<Description>& Descriptions() {
    static const std::vector<Description> table = {
        {L"Main.xml",
         {1045, 726},
         L"7,7,7,7",
         false,
         {L"MainBrowser", L"personalHead", L"personal", L"username", L"member", L"menubtn",
          L"contactus", L"minbtn", L"closebtn", L"refresh", L"tab", L"Anim", L"LoadError",
          L"BrowserPan", L"installgif", L"cover", L"log", L"title"},
         {{L"MainBrowser", L"CefBrowser"},
          {L"personalHead", L"CHeadUI"},
          {L"installgif", L"ImageAnim"}}},
        {L"Abouts.xml",
         {530, 330},
         L"7,7,7,7",
         false,
         {L"AboutsBrowser", L"AboutsBrowserPan"},
         {{L"AboutsBrowser", L"CefBrowser"}}},
        {L"DownLoadList.xml",
         {931, 476},
         L"10,10,10,10",
         false,
         {L"DownLoadBrowser", L"DownLoadBrowserPan"},
         {{L"DownLoadBrowser", L"CefBrowser"}}},
        {L"MyDetail.xml",
         {931, 476},
         L"7,7,7,7",
         false,
         {L"OrderBrowser", L"BrowserOrderPan", L"tab", L"Anim", L"LoadError", L"refresh",
          L"closebtn"},
         {{L"OrderBrowser", L"CefBrowser"}, {L"loadinggif", L"ImageAnim"}}},
        {L"MyOrder.xml",
         {931, 467},
         L"7,7,7,7",
         false,
         {L"OrderBrowser", L"BrowserOrderPan", L"tab", L"Anim", L"LoadError", L"refresh",
          L"closebtn"},
         {{L"OrderBrowser", L"CefBrowser"}, {L"loadinggif", L"ImageAnim"}}},
        {L"OpenMember.xml",
         {1045, 726},
         L"7,7,7,7",
         false,
         {L"OpenRemberBrowser", L"BrowserPan", L"tab", L"Anim", L"LoadError", L"refresh",
          L"closebtn"},
         {{L"OpenRemberBrowser", L"CefBrowser"}, {L"loadinggif", L"ImageAnim"}}},
        {L"UserDetail.xml",
         {321, 160},
         L"7,7,7,7",
         false,
         {L"UserDetailBrowser", L"BrowserPan", L"tab", L"Anim", L"LoadError", L"refresh",
          L"closebtn"},
         {{L"UserDetailBrowser", L"CefBrowser"}, {L"loadinggif", L"ImageAnim"}}},
        {L"StartUp.xml", {300, 300}, L"", false, {L"startgif"}, {{L"startgif", L"ImageAnim"}}},
        {L"Cover.xml", {1045, 726}, L"", false, {L"background"}, {}},
        {L"ContactUs.xml", {310, 180}, L"7,7,7,7", false, {L"qq", L"weixin"}, {}},
        {L"DownProgress.xml",
         {250, 48},
         L"",
         false,
         {L"cpro", L"provalue", L"openfile"},
         {{L"cpro", L"circleprogress"}}},
        {L"MyMenu.xml",
         {112, 114},
         L"",
         false,
         {L"downmanage", L"downset", L"version", L"abouts"},
         {}},
        {L"Set.xml", {352, 164}, L"7,7,7,7", false, {L"closebtn", L"path", L"open", L"modify"}, {}},
        {L"msg.xml",
         {350, 56},
         L"7,7,7,7",
         true,
         {L"bkcolorver", L"log", L"cpro", L"MessageText"},
         {{L"cpro", L"circleprogress"}}},
        {L"msg2.xml",
         {372, 172},
         L"",
         true,
         {L"closebtn", L"filename", L"openfile", L"opendir", L"openfilemanage"},
         {}},
        {L"msg3.xml",
         {352, 164},
         L"7,7,7,7",
         true,
         {L"log", L"MessageTitle", L"MessageText", L"closebtn", L"button1", L"button2",
          L"confirm_btn", L"cancel_btn"},
         {}},
        // The update window asks for "Update.xml"; the archive holds "update.xml".
        {L"Update.xml",
         {396, 200},
         L"4,4,4,4",
         false,
         {L"MessageTitle", L"errortip", L"prog", L"texttip", L"confirm_btn1", L"closebtn"},
         {}},
        {L"Login.xml", {360, 400}, L"7,7,7,7", false, {}, {}},
        {L"Pay.xml", {360, 400}, L"7,7,7,7", false, {}, {}},
        {L"Cover.xml.bak", {1045, 726}, L"", false, {L"background"}, {}},
    };
    // Returned by reference, so the table lives until the program ends.
    return table;
}

class SkinTest : public testsupport::StandinTest {
protected:
    void SetUp() override {
        // The base fixture is set up before the resource and the kit are prepared.
        StandinTest::SetUp();
        HMODULE self = GetModuleHandleW(nullptr);
        // Looks up resource 130 of type ZIPRES in this executable. The test stops here if the
        // resource is absent.
        HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(130), L"ZIPRES");
        ASSERT_NE(res, nullptr);
        // The locked resource stays readable while the module is loaded. The archive test reopens
        // the same bytes with libzip from this pointer.
        archive_ = LockResource(LoadResource(self, res));
        archiveSize_ = SizeofResource(self, res);
        ASSERT_NE(archive_, nullptr);
        CPaintManagerUI::SetInstance(self);
        // From here on, the kit reads the skin files from this in-memory archive.
        CPaintManagerUI::SetResourceZip(archive_, archiveSize_);
    }
    void TearDown() override {
        // The window is destroyed before Term, while the kit it depends on is still set up.
        Close();
        CPaintManagerUI::Term();
        StandinTest::TearDown();
    }

    // Builds the window of a description and waits for its InitWindow.
    SkinWindow* Open(const std::wstring& file) {
        // Only one window exists at a time, so window_ always refers to the window just opened.
        Close();
        window_ = std::make_unique<SkinWindow>(file);
        // Zero position and size. The tests read the description's size through GetInitSize, not
        // from the window.
        HWND hwnd = window_->Create(nullptr, L"skin", WS_POPUP, 0, 0, 0, 0, 0);
        // Null when window creation fails.
        if (!hwnd) return nullptr;
        Pump([&] { return window_->initialized; });
        // Also null when Pump times out before InitWindow runs, so callers stop instead of using a
        // half-built window.
        return window_->initialized ? window_.get() : nullptr;
    }
    void Close() {
        // Destroys the window only while its handle is still valid. reset then frees the object,
        // which OnFinalMessage left alone.
        if (window_ && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
        window_.reset();
    }

    // Reads an entry through the kit's own zip lookup, the same lookup windows use. A failed
    // lookup and an empty entry both return an empty string.
    static std::string Entry(const std::wstring& name) {
        std::vector<BYTE> data;
        if (!CPaintManagerUI::LoadZipFile(name.c_str(), data)) return {};
        return std::string(data.begin(), data.end());
    }

    const void* archive_ = nullptr;
    DWORD archiveSize_ = 0;
    std::unique_ptr<SkinWindow> window_;
};

TEST_F(SkinTest, EveryDescriptionBuildsInAnyLetterCaseWithItsNames) {
    for (const Description& d : Descriptions()) {
        // Three spellings for each description. For "Update.xml", even the first spelling differs
        // from the stored "update.xml", so every spelling relies on the case-insensitive lookup.
        for (const std::wstring& file : {std::wstring(d.file), Upper(d.file), Lower(d.file)}) {
            SCOPED_TRACE(U8(file));
            SkinWindow* w = Open(file);
            // ASSERT stops the whole test at the first spelling that fails to build.
            ASSERT_NE(w, nullptr);
            // GetInitSize holds the size the description declares. It is compared against the
            // table, for example 1045 by 726 for Main.xml.
            EXPECT_EQ(w->Manager().GetInitSize().cx, d.size.cx);
            EXPECT_EQ(w->Manager().GetInitSize().cy, d.size.cy);
            for (const std::wstring& name : d.names) EXPECT_NE(w->Find(name), nullptr) << U8(name);
            // Own elements reach the builder's callback, and only those.
            std::set<std::wstring> expected, asked(w->asked.begin(), w->asked.end());
            for (const auto& [name, element] : d.ownElements) {
                expected.insert(element);
                // Null when the named control is not a StandIn, meaning the kit built its own
                // control or the name is missing.
                auto* own = dynamic_cast<OwnElement*>(w->Find(name));
                ASSERT_NE(own, nullptr) << U8(name);
                EXPECT_EQ(own->element, element) << U8(name);
            }
            // Descriptions with no own elements expect CreateControl never to have been called.
            EXPECT_EQ(asked, expected);
        }
    }
}

TEST_F(SkinTest, WindowAttributesCarryShadowCaptionAndFonts) {
    for (const Description& d : Descriptions()) {
        SCOPED_TRACE(U8(d.file));
        SkinWindow* w = Open(d.file);
        ASSERT_NE(w, nullptr);
        LPCTSTR image = w->Manager().GetWindowCustomAttribute(L"shadowimage");
        LPCTSTR corner = w->Manager().GetWindowCustomAttribute(L"shadowcorner");
        // A non-empty shadowCorner selects the branch that expects a shadow.
        if (*d.shadowCorner) {
            ASSERT_NE(image, nullptr);
            EXPECT_STREQ(image, L"button\\shadow.png");
            ASSERT_NE(corner, nullptr);
            EXPECT_STREQ(corner, d.shadowCorner);
        } else {
            // A window without a shadow may leave the attribute out or set it to an empty string.
            EXPECT_TRUE(image == nullptr || *image == 0);
        }
        EXPECT_EQ(w->Manager().GetDefaultFontInfo()->sFontName, L"微软雅黑");
        // The byte-order mark where the kit's loaders expect one, none elsewhere.
        const std::string bytes = Entry(d.file);
        // At least three bytes are required, so the three-byte prefix comparison below is
        // meaningful.
        ASSERT_GE(bytes.size(), 3u);
        // compare returns 0 when the file starts with EF BB BF. Because the result must equal
        // d.bom, a mark in an unexpected file fails as well as a missing one.
        EXPECT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0, d.bom);
    }
    SkinWindow* main = Open(L"Main.xml");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Manager().GetCaptionRect().bottom, 50);
    // Both the minimum width and the maximum height equal Main.xml's initial size of 1045 by 726.
    EXPECT_EQ(main->Manager().GetMinInfo().cx, 1045);
    EXPECT_EQ(main->Manager().GetMaxInfo().cy, 726);
    // The file-name fitting of the download card measures with font 2.
    for (const wchar_t* file : {L"msg.xml", L"msg2.xml"}) {
        SkinWindow* w = Open(file);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->Manager().GetFontInfo(2), nullptr);
        EXPECT_EQ(w->Manager().GetFontInfo(2)->sFontName, L"微软雅黑") << U8(file);
        // GetFont returns a font index. Both the message text and the file name must use index 2.
        EXPECT_EQ(static_cast<CLabelUI*>(
                      w->Find(file == std::wstring(L"msg.xml") ? L"MessageText" : L"filename"))
                      ->GetFont(),
                  2)
            << U8(file);
    }
}

TEST_F(SkinTest, TextsStatesAndOwnControlAttributes) {
    struct Case {
        const wchar_t* file;
        const wchar_t* name;
        const wchar_t* text;  // null: not checked
        // A value of -1 skips the visibility check and only checks the text.
        int visible;          // 1 shown, 0 hidden, -1 on a tab page not selected
    };
    const Case cases[] = {
        {L"Main.xml", L"title", L"精品办公文档素材平台", 1},
        {L"Main.xml", L"refresh", L"刷新", -1},
        {L"Main.xml", L"personalHead", nullptr, 0},
        {L"Main.xml", L"username", nullptr, 0},
        {L"Main.xml", L"personal", nullptr, 1},
        {L"MyDetail.xml", L"refresh", L"刷新", -1},
        {L"ContactUs.xml", L"qqtext", L"QQ客服", 1},
        {L"ContactUs.xml", L"weixintext", L"微信客服", 1},
        {L"DownProgress.xml", L"provalue", L"正在下载 0%", 1},
        {L"DownProgress.xml", L"openfile", L"打开文件", 0},
        {L"MyMenu.xml", L"downmanage", L"下载管理", 0},
        {L"MyMenu.xml", L"downset", L"下载设置", 1},
        {L"MyMenu.xml", L"version", L"版本升级", 1},
        {L"MyMenu.xml", L"abouts", L"关于我们", 1},
        {L"Set.xml", L"title", L"设置", 1},
        {L"Set.xml", L"pathlabel", L"下载路径：", 1},
        {L"Set.xml", L"open", L"打开", 1},
        {L"Set.xml", L"modify", L"更改", 1},
        {L"msg2.xml", L"heading", L"下载完成", 1},
        {L"msg2.xml", L"filelabel", L"模板文件:", 1},
        {L"msg2.xml", L"openfile", L"打开文件", 1},
        {L"msg2.xml", L"opendir", L"打开目录", 1},
        {L"msg2.xml", L"openfilemanage", L"下载管理", 1},
        {L"msg3.xml", L"MessageTitle", L"提示", 1},
        {L"msg3.xml", L"closebtn", nullptr, 0},
        {L"msg3.xml", L"button1", nullptr, 0},
        {L"msg3.xml", L"button2", nullptr, 1},
        {L"msg3.xml", L"cancel_btn", L"取消", 1},
        {L"update.xml", L"MessageTitle", L"正在下载更新包", 1},
        {L"update.xml", L"errortip", L"", 1},
        {L"update.xml", L"texttip", nullptr, 0},
        {L"update.xml", L"confirm_btn1", L"重试", 0},
        {L"update.xml", L"closebtn", nullptr, 0},
    };
    std::wstring open;
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.file) + " " + U8(c.name));
        // Consecutive cases for the same file share one window. A file appearing again after a
        // different one would be opened anew.
        if (open != c.file) {
            ASSERT_NE(Open(c.file), nullptr);
            open = c.file;
        }
        CControlUI* control = window_->Find(c.name);
        ASSERT_NE(control, nullptr);
        if (c.text) {
            EXPECT_EQ(control->GetText().Str(), std::wstring(c.text));
        }
        // Visibility is compared only for 0 and 1.
        if (c.visible >= 0) {
            EXPECT_EQ(control->IsVisible(), c.visible == 1);
        }
    }

    // The edit of the settings shows the folder but cannot be typed in.
    ASSERT_NE(Open(L"Set.xml"), nullptr);
    EXPECT_FALSE(window_->Find(L"path")->IsEnabled());
    // A non-null Edit interface shows the kit built its own edit control here.
    EXPECT_NE(window_->Find(L"path")->GetInterface(L"Edit"), nullptr);
    // The update progress is the kit's progress bar.
    ASSERT_NE(Open(L"update.xml"), nullptr);
    // GetInterface returns null if the control is not a progress bar, which the next line checks.
    auto* prog = static_cast<CProgressUI*>(window_->Find(L"prog")->GetInterface(L"Progress"));
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->GetValue(), 10);
    // The cover is a dimming layer.
    ASSERT_NE(Open(L"Cover.xml"), nullptr);
    // An alpha of 0x66 is 102 of 255. Black at that alpha leaves 153/255, or 60 %, of each channel
    // underneath, which is what Darkened in the cover screen test checks.
    EXPECT_EQ(window_->Find(L"background")->GetBkColor(), 0x66000000u);

    struct Attribute {
        const wchar_t* file;
        const wchar_t* name;
        const wchar_t* attribute;
        const wchar_t* value;
    };
    const Attribute attributes[] = {
        {L"Main.xml", L"personalHead", L"autopencolor", L"true"},
        {L"Main.xml", L"personalHead", L"defaultbkimage", L"button\\head_default.png"},
        {L"Main.xml", L"installgif", L"bkimage", L"button\\wait.png"},
        {L"Main.xml", L"installgif", L"framesize", L"32,32"},
        {L"Main.xml", L"installgif", L"framecount", L"12"},
        {L"Main.xml", L"installgif", L"interval", L"35"},
        {L"StartUp.xml", L"startgif", L"autoplay", L"true"},
        {L"StartUp.xml", L"startgif", L"bkimage", L"button\\wait2.png"},
        {L"StartUp.xml", L"startgif", L"framesize", L"300,300"},
        {L"StartUp.xml", L"startgif", L"framecount", L"74"},
        {L"StartUp.xml", L"startgif", L"interval", L"30"},
        {L"DownProgress.xml", L"cpro", L"value", L"0"},
        {L"DownProgress.xml", L"cpro", L"progresswidth", L"2"},
        {L"DownProgress.xml", L"cpro", L"progressforecolor", L"#FF498afd"},
        {L"msg.xml", L"cpro", L"value", L"100"},
        {L"msg.xml", L"cpro", L"progresswidth", L"2"},
        {L"msg.xml", L"cpro", L"progressforecolor", L"#FFff845e"},
    };
    // Clearing open forces the first attribute case to reopen its window.
    open.clear();
    for (const Attribute& a : attributes) {
        SCOPED_TRACE(U8(a.file) + " " + U8(a.name) + " " + U8(a.attribute));
        if (open != a.file) {
            ASSERT_NE(Open(a.file), nullptr);
            open = a.file;
        }
        auto* own = dynamic_cast<OwnElement*>(window_->Find(a.name));
        ASSERT_NE(own, nullptr);
        // operator[] inserts an empty value for an attribute that was never set. A missing
        // attribute therefore compares as "" and fails cleanly instead of throwing.
        EXPECT_EQ(own->attributes[a.attribute], a.value);
    }
}

TEST_F(SkinTest, ConfirmButtonFoundInConfirmWindowIsTheVisibleOne) {
    SkinWindow* w = Open(L"msg3.xml");
    ASSERT_NE(w, nullptr);
    // The description holds two controls named confirm_btn. FindControl must return the one in row
    // button2, which is visible.
    CControlUI* confirm = w->Find(L"confirm_btn");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->GetText().Str(), std::wstring(L"确定"));
    ASSERT_NE(confirm->GetParent(), nullptr);
    EXPECT_EQ(confirm->GetParent()->GetName().Str(), std::wstring(L"button2"));
    EXPECT_TRUE(confirm->IsVisible());
    EXPECT_TRUE(confirm->GetParent()->IsVisible());
    // The one-button row holds a confirm button of its own, before it.
    CControlUI* row1 = w->Find(L"button1");
    // Null if button1 is not a container, which the next line checks.
    auto* container = static_cast<IContainerUI*>(row1->GetInterface(L"IContainer"));
    ASSERT_NE(container, nullptr);
    bool rowHasConfirm = false;
    // Walks only the direct children of the one-button row.
    for (int i = 0; i < container->GetCount(); ++i) {
        CControlUI* item = container->GetItemAt(i);
        if (item->GetName() == L"confirm_btn") {
            rowHasConfirm = true;
            // The row's confirm button must be a different object from the one FindControl
            // returned.
            EXPECT_NE(item, confirm);
            EXPECT_EQ(item->GetText().Str(), std::wstring(L"确定"));
        }
    }
    EXPECT_TRUE(rowHasConfirm);
}

TEST_F(SkinTest, ArchiveHoldsEveryNamedImageWithItsSize) {
    // Entry names as stored: forward slashes, a folder entry, the update
    // description in lower case.
    zip_error_t error;
    zip_error_init(&error);
    // A free flag of 0 means libzip never frees the resource bytes.
    zip_source_t* source = zip_source_buffer_create(archive_, archiveSize_, 0, &error);
    ASSERT_NE(source, nullptr);
    // On success, the archive handle owns the source and releases it in zip_close.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    // zip_name_locate with flags 0 compares names exactly, so these are the names as stored.
    for (const char* stored : {"update.xml", "button/", "button/shadow.png", "Main.xml"})
        EXPECT_GE(zip_name_locate(zip, stored, 0), 0) << stored;
    // Negative because the exact lookup fails. Only the kit's loader accepts "Update.xml".
    EXPECT_LT(zip_name_locate(zip, "Update.xml", 0), 0);
    // Every "button\..." reference of every description names an entry.
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    int references = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        // Skips entries inside folders, leaving only top-level entries, which include every
        // description and also Cover.xml.bak.
        if (name.find('/') != std::string::npos) continue;
        const std::string text = Entry(win32::FromUtf8(name));
        // Finds every occurrence of the backslash path. Advancing by one character past each match
        // also catches references that follow each other closely.
        for (size_t at = text.find("button\\"); at != std::string::npos;
             at = text.find("button\\", at + 1)) {
            // The reference ends at the next quote. For example, bkimage="button\wait.png" yields
            // "button\wait.png". With no quote, end is npos and the rest of the text is taken.
            const size_t end = text.find_first_of("'\"", at);
            const std::string image = text.substr(at, end - at);
            ++references;
            // The backslash form must resolve through the kit's loader, even though the entries
            // are stored with forward slashes.
            EXPECT_FALSE(Entry(win32::FromUtf8(image)).empty()) << name << ": " << image;
        }
    }
    zip_close(zip);
    // More than 50 references shows the scan found real image references and did not pass
    // trivially.
    EXPECT_GT(references, 50);

    struct Image {
        const wchar_t* name;
        int width, height;
    };
    // The animation strips are frame count times frame width. For example, wait.png is 12 × 32 =
    // 384 by 32, matching installgif's framecount 12 and framesize 32,32. wait2.png is 74 × 300 by
    // 300, matching startgif.
    const Image images[] = {
        {L"button\\shadow.png", 30, 30},       {L"button\\nav_vip.png", 32, 16},
        {L"button\\wait.png", 12 * 32, 32},    {L"button\\wait2.png", 74 * 300, 300},
        {L"button\\tishi1.png", 24, 24},       {L"button\\tishi2.png", 24, 24},
        {L"button\\qq.png", 100, 100},         {L"button\\weixin.png", 100, 100},
        {L"button\\head_default.png", 64, 64},
    };
    for (const Image& image : images) {
        SCOPED_TRACE(U8(image.name));
        const std::string bytes = Entry(image.name);
        // Decodes the entry's bytes with the kit's image loader. nX and nY are the decoded width
        // and height.
        TImageInfo* info = CRenderEngine::LoadImage(std::vector<BYTE>(bytes.begin(), bytes.end()));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->nX, image.width);
        EXPECT_EQ(info->nY, image.height);
        // Each decoded image is freed after its size has been compared.
        CRenderEngine::FreeImage(info);
    }
}

}  // namespace
