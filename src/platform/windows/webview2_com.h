/*
 * Brings the SDK's interface names into cp::webview2 and maps each interface to its IID through a
 * template specialised per interface. iid<I>() returns InterfaceId<I>::value(), and each
 * CP_WEBVIEW2_IID line defines that to return the SDK's IID_ constant, so a QueryInterface call
 * can name the interface type instead of the GUID. An interface without such a line only has the
 * undefined primary template, so iid<I>() for it does not compile.
 */
#pragma once
// The WebView2 COM interfaces come from Microsoft's SDK header (the
// Microsoft.Web.WebView2 package the Windows build restores); this file brings
// the names the backend uses into cp::webview2 and pairs each interface with
// its identifier for QueryInterface: iid<ICoreWebView2_16>().

#include <objidl.h>
#include <windows.h>
// After windows.h, which it needs.
#include <WebView2.h>

namespace cp::webview2 {

using ::ICoreWebView2;
using ::ICoreWebView2_16;
using ::ICoreWebView2_7;
using ::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
using ::ICoreWebView2Controller;
using ::ICoreWebView2Controller2;
using ::ICoreWebView2Controller3;
using ::ICoreWebView2Controller4;
using ::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
using ::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using ::ICoreWebView2Deferral;
using ::ICoreWebView2Environment;
using ::ICoreWebView2Environment6;
using ::ICoreWebView2ExecuteScriptCompletedHandler;
using ::ICoreWebView2HttpRequestHeaders;
using ::ICoreWebView2NavigationCompletedEventArgs;
using ::ICoreWebView2NavigationCompletedEventHandler;
using ::ICoreWebView2NavigationStartingEventArgs;
using ::ICoreWebView2NavigationStartingEventHandler;
using ::ICoreWebView2NewWindowRequestedEventArgs;
using ::ICoreWebView2NewWindowRequestedEventHandler;
using ::ICoreWebView2PrintCompletedHandler;
using ::ICoreWebView2PrintSettings;
using ::ICoreWebView2PrintSettings2;
using ::ICoreWebView2PrintToPdfCompletedHandler;
using ::ICoreWebView2ProcessFailedEventArgs;
using ::ICoreWebView2ProcessFailedEventArgs2;
using ::ICoreWebView2ProcessFailedEventHandler;
using ::ICoreWebView2Settings;
using ::ICoreWebView2Settings2;
using ::ICoreWebView2Settings3;
using ::ICoreWebView2Settings4;
using ::ICoreWebView2Settings5;
using ::ICoreWebView2Settings6;
using ::ICoreWebView2WebResourceRequest;
using ::ICoreWebView2WebResourceRequestedEventArgs;
using ::ICoreWebView2WebResourceRequestedEventHandler;
using ::ICoreWebView2WebResourceResponse;

using Color = COREWEBVIEW2_COLOR;
// A short name for the context value that covers every kind of web resource.
constexpr COREWEBVIEW2_WEB_RESOURCE_CONTEXT kResourceAll = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;

// The loader DLL's documented export.
using CreateEnvironmentWithOptions = decltype(&::CreateCoreWebView2EnvironmentWithOptions);

// The primary template is declared but never defined; only the specialisations below exist, so
// asking for an unlisted interface fails at compile time instead of yielding a wrong GUID.
template <class Interface>
struct InterfaceId;

// Returns a reference to the SDK's IID constant, so each call hands back that same object and
// copies nothing.
template <class Interface>
const GUID& iid() {
  return InterfaceId<Interface>::value();
}

// Expands to a full specialisation for name; token pasting forms IID_name, which the SDK header
// declares.
#define CP_WEBVIEW2_IID(name)                         \
  template <>                                         \
  struct InterfaceId<name> {                          \
    static const GUID& value() { return IID_##name; } \
  }

// Each interface that code asks for by iid<> needs a line here as well as a using declaration
// above.
CP_WEBVIEW2_IID(ICoreWebView2);
CP_WEBVIEW2_IID(ICoreWebView2_7);
CP_WEBVIEW2_IID(ICoreWebView2_16);
CP_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler);
CP_WEBVIEW2_IID(ICoreWebView2Controller);
CP_WEBVIEW2_IID(ICoreWebView2Controller2);
CP_WEBVIEW2_IID(ICoreWebView2Controller3);
CP_WEBVIEW2_IID(ICoreWebView2Controller4);
CP_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
CP_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
CP_WEBVIEW2_IID(ICoreWebView2Deferral);
CP_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs);
CP_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs2);
CP_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventHandler);
CP_WEBVIEW2_IID(ICoreWebView2Environment);
CP_WEBVIEW2_IID(ICoreWebView2Environment6);
CP_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler);
CP_WEBVIEW2_IID(ICoreWebView2HttpRequestHeaders);
CP_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler);
CP_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler);
CP_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler);
CP_WEBVIEW2_IID(ICoreWebView2PrintCompletedHandler);
CP_WEBVIEW2_IID(ICoreWebView2PrintSettings);
CP_WEBVIEW2_IID(ICoreWebView2PrintSettings2);
CP_WEBVIEW2_IID(ICoreWebView2PrintToPdfCompletedHandler);
CP_WEBVIEW2_IID(ICoreWebView2Settings);
CP_WEBVIEW2_IID(ICoreWebView2Settings2);
CP_WEBVIEW2_IID(ICoreWebView2Settings3);
CP_WEBVIEW2_IID(ICoreWebView2Settings4);
CP_WEBVIEW2_IID(ICoreWebView2Settings5);
CP_WEBVIEW2_IID(ICoreWebView2Settings6);
CP_WEBVIEW2_IID(ICoreWebView2WebResourceRequest);
CP_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs);
CP_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler);
CP_WEBVIEW2_IID(ICoreWebView2WebResourceResponse);

#undef CP_WEBVIEW2_IID

}  // namespace cp::webview2
