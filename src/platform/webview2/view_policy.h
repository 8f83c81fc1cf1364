#pragma once
// What the page's web view may do, as a desktop tool's window rather than a
// browser: the settings of the program's window (no developer tools, zoom,
// browser shortcuts, status bar, swipe navigation, autofill, password saving
// or dropped files), navigation only within the page's origin, no new
// windows, and a context menu only over editable text or a selection.

#include <string>

#include "platform/webview2/com.h"
#include "platform/windows/webview2_com.h"

namespace cp::platform::webview2 {

// Run in every document before the page's own scripts: the browser's context
// menu only where it helps. Host scripts are not bound by the page's CSP.
extern const wchar_t* const kContextMenuRule;

// The settings of the web view and its controller. Settings that the installed
// runtime is too old to know keep its defaults.
void applyViewSettings(cp::webview2::ICoreWebView2Controller* controller, cp::webview2::ICoreWebView2* view,
                       cp::webview2::Color background);

// Whether the web view may navigate to uri: only the page's own origin.
bool mayNavigateTo(const std::wstring& uri);

}  // namespace cp::platform::webview2
