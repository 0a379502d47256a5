// Builds control trees from skin descriptions.
#include "duilib/UIDlgBuilder.h"

#include <pugixml.hpp>

#include <cstring>

#include "duilib/UIButton.h"
#include "duilib/UIContainer.h"
#include "duilib/UIEdit.h"
#include "duilib/UILabel.h"
#include "duilib/UIProgress.h"

namespace DuiLib {

namespace {

// Null becomes an empty string before the UTF-8 conversion, so missing attributes read as empty
// text.
std::wstring W(const char* utf8) { return win32::FromUtf8(utf8 ? utf8 : ""); }

bool IsTrue(const pugi::xml_attribute& attr) {
    return CompareNoCase(W(attr.value()).c_str(), L"true") == 0;
}

void ApplyWindowAttributes(const pugi::xml_node& window, CPaintManagerUI* manager) {
    for (const pugi::xml_attribute& attr : window.attributes()) {
        const std::wstring name = W(attr.name());
        const std::wstring value = W(attr.value());
        // Each recognized name is passed to the matching manager setter, for example
        // size="800,600" sets an initial size of 800x600. Every other attribute is stored as a
        // custom window attribute.
        if (name == L"size") {
            const SIZE size = ParseSize(value.c_str());
            manager->SetInitSize(size.cx, size.cy);
        } else if (name == L"sizebox") {
            manager->SetSizeBox(ParseRect(value.c_str()));
        } else if (name == L"caption") {
            manager->SetCaptionRect(ParseRect(value.c_str()));
        } else if (name == L"roundcorner") {
            const SIZE size = ParseSize(value.c_str());
            manager->SetRoundCorner(size.cx, size.cy);
        } else if (name == L"mininfo") {
            const SIZE size = ParseSize(value.c_str());
            manager->SetMinInfo(size.cx, size.cy);
        } else if (name == L"maxinfo") {
            const SIZE size = ParseSize(value.c_str());
            manager->SetMaxInfo(size.cx, size.cy);
        } else if (name == L"defaultfontcolor") {
            manager->SetDefaultFontColor(ParseColor(value.c_str()));
        } else if (name == L"disabledfontcolor") {
            manager->SetDefaultDisabledColor(ParseColor(value.c_str()));
        } else if (name == L"linkfontcolor") {
            manager->SetDefaultLinkFontColor(ParseColor(value.c_str()));
        } else if (name == L"linkhoverfontcolor") {
            manager->SetDefaultLinkHoverFontColor(ParseColor(value.c_str()));
        } else if (name == L"selectedcolor") {
            manager->SetDefaultSelectedBkColor(ParseColor(value.c_str()));
        } else {
            manager->AddWindowCustomAttribute(name.c_str(), value.c_str());
        }
    }
}

// The skin's resources: fonts, default attributes and value maps.
bool ApplyResourceElement(const pugi::xml_node& node, CPaintManagerUI* manager) {
    // Returns true when the node is a resource element, which Parse then skips instead of creating
    // a control. This still holds when no manager is present. Image elements are recognized but
    // have no effect here.
    const std::wstring element = W(node.name());
    if (CompareNoCase(element.c_str(), L"Font") == 0) {
        if (!manager) return true;
        // Without an id attribute the id is -1, so the font is not registered by id. It can still
        // become the default font. The size defaults to 12.
        const int id = node.attribute("id").as_int(-1);
        const std::wstring face = W(node.attribute("name").value());
        const int size = node.attribute("size").as_int(12);
        const bool bold = IsTrue(node.attribute("bold"));
        const bool underline = IsTrue(node.attribute("underline"));
        const bool italic = IsTrue(node.attribute("italic"));
        if (id >= 0) manager->AddFont(id, face.c_str(), size, bold, underline, italic);
        if (IsTrue(node.attribute("default")))
            manager->SetDefaultFont(face.c_str(), size, bold, underline, italic);
        return true;
    }
    if (CompareNoCase(element.c_str(), L"Default") == 0) {
        if (manager)
            manager->AddDefaultAttributeList(W(node.attribute("name").value()).c_str(),
                                             W(node.attribute("value").value()).c_str());
        return true;
    }
    if (CompareNoCase(element.c_str(), L"ValueMap") == 0) {
        if (manager)
            manager->AddValueMap(W(node.attribute("source").value()).c_str(),
                                 W(node.attribute("target").value()).c_str(),
                                 W(node.attribute("format").value()).c_str());
        return true;
    }
    return CompareNoCase(element.c_str(), L"Image") == 0;
}

// Creates one control for each element child and returns the first one created. Kit controls are
// tried before the callback, and unknown elements are skipped.
CControlUI* Parse(const pugi::xml_node& parentNode, CControlUI* parent,
                  IDialogBuilderCallback* callback, CPaintManagerUI* manager) {
    CControlUI* first = nullptr;
    for (const pugi::xml_node& node : parentNode.children()) {
        if (node.type() != pugi::node_element) continue;
        if (ApplyResourceElement(node, manager)) continue;
        const std::wstring element = W(node.name());
        CControlUI* control = CDialogBuilder::CreateKitControl(element.c_str());
        if (!control && callback) control = callback->CreateControl(element.c_str());
        if (!control) continue;
        // When there is no parent, only the first control is kept and later siblings are deleted.
        if (!parent && first) {
            // One root control per description.
            delete control;
            continue;
        }
        // Children first, so that attributes such as a tab's selected page
        // see them.
        if (node.first_child()) Parse(node, control, callback, manager);
        if (parent) {
            auto* container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
            // A parent without the IContainer interface, or one that refuses the control, causes
            // the control to be deleted.
            if (!container || !container->Add(control)) {
                delete control;
                continue;
            }
        }
        if (manager) {
            // Init is not requested here. The manager's default attributes for the element are
            // applied before the node's own attributes, so the node's values override them.
            control->SetManager(manager, parent, false);
            if (LPCTSTR defaults = manager->GetDefaultAttributeList(element.c_str()))
                control->ApplyAttributeList(defaults);
        }
        for (const pugi::xml_attribute& attr : node.attributes())
            control->SetAttribute(W(attr.name()).c_str(), W(attr.value()).c_str());
        if (!first) first = control;
    }
    return first;
}

}  // namespace

// Looks up the class name exactly and case-sensitively in a fixed table. It returns nullptr for
// unknown names, which lets Parse fall back to the callback.
CControlUI* CDialogBuilder::CreateKitControl(LPCTSTR pstrClass) {
    const CDuiString name = pstrClass;
    struct Entry {
        LPCTSTR name;
        CControlUI* (*make)();
    };
    static const Entry kControls[] = {
        {L"Control", [] { return new CControlUI; }},
        {L"Container", [] { return static_cast<CControlUI*>(new CContainerUI); }},
        {L"VerticalLayout", [] { return static_cast<CControlUI*>(new CVerticalLayoutUI); }},
        {L"HorizontalLayout", [] { return static_cast<CControlUI*>(new CHorizontalLayoutUI); }},
        {L"TabLayout", [] { return static_cast<CControlUI*>(new CTabLayoutUI); }},
        {L"Label", [] { return static_cast<CControlUI*>(new CLabelUI); }},
        {L"Text", [] { return static_cast<CControlUI*>(new CTextUI); }},
        {L"Button", [] { return static_cast<CControlUI*>(new CButtonUI); }},
        {L"Option", [] { return static_cast<CControlUI*>(new COptionUI); }},
        {L"Progress", [] { return static_cast<CControlUI*>(new CProgressUI); }},
        {L"Edit", [] { return static_cast<CControlUI*>(new CEditUI); }},
    };
    for (const Entry& entry : kControls)
        if (name == entry.name) return entry.make();
    return nullptr;
}

CControlUI* CDialogBuilder::Create(LPCTSTR xml, LPCTSTR type, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
    // The error text is cleared on every call, so after a success it is empty.
    m_sError.Empty();
    if (!xml || !*xml) {
        m_sError = L"no skin named";
        return nullptr;
    }
    // Text that starts with '<' is treated as inline markup. Otherwise xml names a resource in the
    // resource module when type is given, or a file read through ReadResourceFile.
    if (*xml == L'<') {
        const std::string text = win32::ToUtf8(xml);
        return CreateFromBuffer(text.data(), text.size(), pCallback, pManager, pParent);
    }
    std::vector<BYTE> data;
    if (type && *type) {
        HMODULE module = CPaintManagerUI::GetResourceDll();
        HRSRC res = FindResourceW(module, xml, type);
        HGLOBAL global = res ? LoadResource(module, res) : nullptr;
        const BYTE* bytes = global ? static_cast<const BYTE*>(LockResource(global)) : nullptr;
        if (bytes) data.assign(bytes, bytes + SizeofResource(module, res));
    } else {
        CPaintManagerUI::ReadResourceFile(xml, data);
    }
    // A missing resource and an empty file both end up here.
    if (data.empty()) {
        m_sError = CDuiString(L"skin file not found: ") + xml;
        return nullptr;
    }
    return CreateFromBuffer(data.data(), data.size(), pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::CreateFromBuffer(const void* data, size_t size,
                                             IDialogBuilderCallback* pCallback,
                                             CPaintManagerUI* pManager, CControlUI* pParent) {
    const char* bytes = static_cast<const char*>(data);
    // Skips a UTF-8 byte order mark, and the rest is parsed as UTF-8.
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        size -= 3;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes, size, pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        m_sError = W(result.description());
        return nullptr;
    }
    pugi::xml_node root = doc.document_element();
    // For a Window root, whose name is compared case-insensitively, window attributes are applied
    // and then its children become controls. Any other root element is itself parsed as the
    // control.
    if (CompareNoCase(W(root.name()).c_str(), L"Window") == 0) {
        if (pManager) ApplyWindowAttributes(root, pManager);
        CControlUI* control = Parse(root, pParent, pCallback, pManager);
        if (!control) m_sError = L"the skin has no control";
        return control;
    }
    CControlUI* control = Parse(doc, pParent, pCallback, pManager);
    if (!control) m_sError = L"the skin has no control";
    return control;
}

}  // namespace DuiLib
