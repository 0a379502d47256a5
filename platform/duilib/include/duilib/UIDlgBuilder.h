// Builds a control tree from a skin description (UTF-8 XML, with or without a
// byte-order mark): the Window element's attributes, fonts, default
// attributes and value maps go to the paint manager; elements the kit does not
// know are offered to the callback.
#pragma once

#include "duilib/UIControl.h"

namespace DuiLib {

class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

class CDialogBuilder {
public:
    CDialogBuilder() = default;
    // xml is a skin file name (read through the paint manager's resources)
    // or the description itself when it starts with '<'.
    CControlUI* Create(LPCTSTR xml, LPCTSTR type = nullptr,
                       IDialogBuilderCallback* pCallback = nullptr,
                       CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
    // A description from bytes (UTF-8, optional byte-order mark).
    CControlUI* CreateFromBuffer(const void* data, size_t size,
                                 IDialogBuilderCallback* pCallback = nullptr,
                                 CPaintManagerUI* pManager = nullptr,
                                 CControlUI* pParent = nullptr);
    const CDuiString& GetLastErrorMessage() const { return m_sError; }

    // The kit's control for an element name, or null.
    static CControlUI* CreateKitControl(LPCTSTR pstrClass);

private:
    CDuiString m_sError;
};

}  // namespace DuiLib
