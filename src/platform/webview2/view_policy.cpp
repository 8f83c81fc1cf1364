/*
 * Locks the web view down to a single-page tool. applyViewSettings turns browser features off on
 * the settings object and, through newer interface versions found by QueryInterface, on the
 * controller too. kContextMenuRule is a script that cancels the context menu in each document it
 * runs in. mayNavigateTo allows a navigation only when targetOnOrigin finds a target for it.
 */
#include "platform/webview2/view_policy.h"

#include "core/utf16_windows.h"
#include "platform/webview2/page_requests.h"

namespace cp::platform::webview2 {

using namespace cp::webview2;

// The listener is registered in the capture phase (the final true), so it sees the event before
// the page's own handlers. It cancels the menu unless the target is an editable text field or some
// text is selected, so a read-only textarea with nothing selected gets no menu.
const wchar_t* const kContextMenuRule =
    LR"JS((() => {
  const notText = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];
  const editable = (t) =>
    t instanceof Element &&
    (t.isContentEditable ||
      (t instanceof HTMLTextAreaElement && !t.readOnly && !t.disabled) ||
      (t instanceof HTMLInputElement && !notText.includes(t.type) && !t.readOnly && !t.disabled));
  document.addEventListener(
    'contextmenu',
    (e) => {
      const selected = (window.getSelection()?.toString() ?? '') !== '';
      if (!editable(e.target) && !selected) e.preventDefault();
    },
    true,
  );
})();)JS";

void applyViewSettings(ICoreWebView2Controller* controller, ICoreWebView2* view, Color background) {
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    // Allowed by the web view; kContextMenuRule narrows it down.
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    // A null from as<> means the runtime lacks this interface version; only its block is skipped,
    // and the rest still applies.
    if (auto s3 = settings.as<ICoreWebView2Settings3>(iid<ICoreWebView2Settings3>())) {
      s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);  // editing keys keep working
    }
    if (auto s4 = settings.as<ICoreWebView2Settings4>(iid<ICoreWebView2Settings4>())) {
      s4->put_IsPasswordAutosaveEnabled(FALSE);
      s4->put_IsGeneralAutofillEnabled(FALSE);
    }
    if (auto s5 = settings.as<ICoreWebView2Settings5>(iid<ICoreWebView2Settings5>())) s5->put_IsPinchZoomEnabled(FALSE);
    if (auto s6 = settings.as<ICoreWebView2Settings6>(iid<ICoreWebView2Settings6>())) {
      s6->put_IsSwipeNavigationEnabled(FALSE);
    }
  }
  // The raw controller is wrapped so that as<> can query its newer interfaces, the same way as for
  // the settings above.
  auto held = ComPtr<ICoreWebView2Controller>::share(controller);
  if (auto c2 = held.as<ICoreWebView2Controller2>(iid<ICoreWebView2Controller2>())) {
    c2->put_DefaultBackgroundColor(background);
  }
  if (auto c4 = held.as<ICoreWebView2Controller4>(iid<ICoreWebView2Controller4>())) c4->put_AllowExternalDrop(FALSE);
}

// The wide URI is narrowed because targetOnOrigin is handed narrow text; a URI it finds no target
// for is refused.
bool mayNavigateTo(const std::wstring& uri) { return targetOnOrigin(win::narrow(uri)).has_value(); }

}  // namespace cp::platform::webview2
