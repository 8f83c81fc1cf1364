#pragma once
// Our own declarations of the WebView2 COM interfaces that the Windows backend
// uses, written from Microsoft's public WebView2 Win32 reference. No SDK
// header is used or copied. Interfaces are declared only as far as the backend
// needs: methods it never calls keep their slot with a placeholder
// (`unusedN`), because a caller of a later slot needs every earlier one.
//
// Where the slot orders come from: the reference of release 0.9.430 lists the
// members of ICoreWebView2, of the controller (then "ICoreWebView2Host") and
// of the event arguments in declaration order; the two slots that came later
// (FrameNavigationCompleted, right after FrameNavigationStarting) and the
// member counts of today's interfaces (58 and 23), as well as the settings,
// controller 2 to 4, environment, request and header interfaces, are checked
// against the generated binding documentation of today's SDK metadata.
//
// Interface identifiers: iid<Interface>(), at the end of this file. Only the
// deferral's was found in the public documentation; the others are as we know
// them and are confirmed only by a Windows machine with the runtime. The
// backend depends on none of them for the page to load and be served: a
// QueryInterface for a later settings or controller version that fails only
// leaves that setting at the runtime's default.

#include <objidl.h>
#include <windows.h>

// COM objects are released through IUnknown::Release, never deleted through
// an interface; a virtual destructor would add a slot the runtime lacks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace cp::webview2 {

using EventRegistrationToken = INT64;

struct Color {  // COREWEBVIEW2_COLOR
  BYTE A, R, G, B;
};

enum WebResourceContext : int { kResourceAll = 0 };  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;

enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON : int { COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };

// A placeholder for a slot the backend never calls.
#define CP_WEBVIEW2_UNUSED(n) virtual HRESULT STDMETHODCALLTYPE unused##n() = 0

// ---- Completion and event handlers: implemented by the backend.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs2 : public ICoreWebView2ProcessFailedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_Reason(int* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExitCode(int* exitCode) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

// ---- Requests of the page origin

struct ICoreWebView2Deferral : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2HttpRequestHeaders : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  CP_WEBVIEW2_UNUSED(1);  // GetHeaders
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  CP_WEBVIEW2_UNUSED(2);  // SetHeader
  CP_WEBVIEW2_UNUSED(3);  // RemoveHeader
  CP_WEBVIEW2_UNUSED(4);  // GetIterator
};

struct ICoreWebView2WebResourceRequest : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  CP_WEBVIEW2_UNUSED(1);  // put_Uri
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  CP_WEBVIEW2_UNUSED(2);  // put_Method
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  CP_WEBVIEW2_UNUSED(3);  // put_Content
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Made by the environment (CreateWebResourceResponse) and handed back whole;
// the backend calls none of its own methods.
struct ICoreWebView2WebResourceResponse : public IUnknown {};

struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  CP_WEBVIEW2_UNUSED(1);  // get_Response
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Answers on a worker thread: the deferral's Complete (on the UI thread)
  // hands the response over.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  CP_WEBVIEW2_UNUSED(2);  // get_ResourceContext
};

// ---- Navigation and new windows

struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  CP_WEBVIEW2_UNUSED(1);  // get_IsUserInitiated
  CP_WEBVIEW2_UNUSED(2);  // get_IsRedirected
  CP_WEBVIEW2_UNUSED(3);  // get_RequestHeaders
  CP_WEBVIEW2_UNUSED(4);  // get_Cancel
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  CP_WEBVIEW2_UNUSED(5);  // get_NavigationId
};

// Its members are not read: any completion of the first load shows the window.
struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {};

struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
  CP_WEBVIEW2_UNUSED(1);  // get_Uri
  CP_WEBVIEW2_UNUSED(2);  // put_NewWindow
  CP_WEBVIEW2_UNUSED(3);  // get_NewWindow
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// ---- Settings of the web view

struct ICoreWebView2Settings : public IUnknown {
  CP_WEBVIEW2_UNUSED(1);  // get_IsScriptEnabled
  CP_WEBVIEW2_UNUSED(2);  // put_IsScriptEnabled
  CP_WEBVIEW2_UNUSED(3);  // get_IsWebMessageEnabled
  CP_WEBVIEW2_UNUSED(4);  // put_IsWebMessageEnabled
  CP_WEBVIEW2_UNUSED(5);  // get_AreDefaultScriptDialogsEnabled
  CP_WEBVIEW2_UNUSED(6);  // put_AreDefaultScriptDialogsEnabled
  CP_WEBVIEW2_UNUSED(7);  // get_IsStatusBarEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  CP_WEBVIEW2_UNUSED(8);  // get_AreDevToolsEnabled
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  CP_WEBVIEW2_UNUSED(9);  // get_AreDefaultContextMenusEnabled
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  CP_WEBVIEW2_UNUSED(10);  // get_AreHostObjectsAllowed
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  CP_WEBVIEW2_UNUSED(11);  // get_IsZoomControlEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  CP_WEBVIEW2_UNUSED(12);  // get_IsBuiltInErrorPageEnabled
  CP_WEBVIEW2_UNUSED(13);  // put_IsBuiltInErrorPageEnabled
};

struct ICoreWebView2Settings2 : public ICoreWebView2Settings {
  CP_WEBVIEW2_UNUSED(14);  // get_UserAgent
  CP_WEBVIEW2_UNUSED(15);  // put_UserAgent
};

struct ICoreWebView2Settings3 : public ICoreWebView2Settings2 {
  CP_WEBVIEW2_UNUSED(16);  // get_AreBrowserAcceleratorKeysEnabled
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2Settings4 : public ICoreWebView2Settings3 {
  CP_WEBVIEW2_UNUSED(17);  // get_IsPasswordAutosaveEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL enabled) = 0;
  CP_WEBVIEW2_UNUSED(18);  // get_IsGeneralAutofillEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2Settings5 : public ICoreWebView2Settings4 {
  CP_WEBVIEW2_UNUSED(19);  // get_IsPinchZoomEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2Settings6 : public ICoreWebView2Settings5 {
  CP_WEBVIEW2_UNUSED(20);  // get_IsSwipeNavigationEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL enabled) = 0;
};

// ---- The web view

struct ICoreWebView2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 1
  CP_WEBVIEW2_UNUSED(1);                                                                 // get_Source
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // 3
  CP_WEBVIEW2_UNUSED(2);                                                                 // NavigateToString
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;  // 5
  CP_WEBVIEW2_UNUSED(3);  // remove_NavigationStarting
  CP_WEBVIEW2_UNUSED(4);  // add_ContentLoading
  CP_WEBVIEW2_UNUSED(5);  // remove_ContentLoading
  CP_WEBVIEW2_UNUSED(6);  // add_SourceChanged
  CP_WEBVIEW2_UNUSED(7);  // remove_SourceChanged
  CP_WEBVIEW2_UNUSED(8);  // add_HistoryChanged
  CP_WEBVIEW2_UNUSED(9);  // remove_HistoryChanged
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;  // 13
  CP_WEBVIEW2_UNUSED(10);  // remove_NavigationCompleted
  CP_WEBVIEW2_UNUSED(11);  // add_FrameNavigationStarting
  CP_WEBVIEW2_UNUSED(12);  // remove_FrameNavigationStarting
  CP_WEBVIEW2_UNUSED(13);  // add_FrameNavigationCompleted
  CP_WEBVIEW2_UNUSED(14);  // remove_FrameNavigationCompleted
  CP_WEBVIEW2_UNUSED(15);  // add_ScriptDialogOpening
  CP_WEBVIEW2_UNUSED(16);  // remove_ScriptDialogOpening
  CP_WEBVIEW2_UNUSED(17);  // add_PermissionRequested
  CP_WEBVIEW2_UNUSED(18);  // remove_PermissionRequested
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;  // 23
  CP_WEBVIEW2_UNUSED(20);                                                                  // remove_ProcessFailed
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 25
  CP_WEBVIEW2_UNUSED(21);  // RemoveScriptToExecuteOnDocumentCreated
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 27
  CP_WEBVIEW2_UNUSED(22);                          // CapturePreview
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // 29
  CP_WEBVIEW2_UNUSED(24);                          // PostWebMessageAsJson
  CP_WEBVIEW2_UNUSED(25);                          // PostWebMessageAsString
  CP_WEBVIEW2_UNUSED(26);                          // add_WebMessageReceived
  CP_WEBVIEW2_UNUSED(27);                          // remove_WebMessageReceived
  CP_WEBVIEW2_UNUSED(28);                          // CallDevToolsProtocolMethod
  CP_WEBVIEW2_UNUSED(29);                          // get_BrowserProcessId
  CP_WEBVIEW2_UNUSED(30);                          // get_CanGoBack
  CP_WEBVIEW2_UNUSED(31);                          // get_CanGoForward
  CP_WEBVIEW2_UNUSED(32);                          // GoBack
  CP_WEBVIEW2_UNUSED(33);                          // GoForward
  CP_WEBVIEW2_UNUSED(34);                          // GetDevToolsProtocolEventReceiver
  CP_WEBVIEW2_UNUSED(35);                          // Stop
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;  // 42
  CP_WEBVIEW2_UNUSED(36);  // remove_NewWindowRequested
  CP_WEBVIEW2_UNUSED(37);  // add_DocumentTitleChanged
  CP_WEBVIEW2_UNUSED(38);  // remove_DocumentTitleChanged
  CP_WEBVIEW2_UNUSED(39);  // get_DocumentTitle
  CP_WEBVIEW2_UNUSED(40);  // AddHostObjectToScript
  CP_WEBVIEW2_UNUSED(41);  // RemoveHostObjectFromScript
  CP_WEBVIEW2_UNUSED(42);  // OpenDevToolsWindow
  CP_WEBVIEW2_UNUSED(43);  // add_ContainsFullScreenElementChanged
  CP_WEBVIEW2_UNUSED(44);  // remove_ContainsFullScreenElementChanged
  CP_WEBVIEW2_UNUSED(45);  // get_ContainsFullScreenElement
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 53
  CP_WEBVIEW2_UNUSED(46);  // remove_WebResourceRequested
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;  // 55
  CP_WEBVIEW2_UNUSED(47);  // RemoveWebResourceRequestedFilter
  CP_WEBVIEW2_UNUSED(48);  // add_WindowCloseRequested
  CP_WEBVIEW2_UNUSED(49);  // remove_WindowCloseRequested
};

// ---- The controller (the web view's part in our window)

struct ICoreWebView2Controller : public IUnknown {
  CP_WEBVIEW2_UNUSED(1);  // get_IsVisible
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  CP_WEBVIEW2_UNUSED(2);  // get_Bounds
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  CP_WEBVIEW2_UNUSED(3);  // get_ZoomFactor
  CP_WEBVIEW2_UNUSED(4);  // put_ZoomFactor
  CP_WEBVIEW2_UNUSED(5);  // add_ZoomFactorChanged
  CP_WEBVIEW2_UNUSED(6);  // remove_ZoomFactorChanged
  CP_WEBVIEW2_UNUSED(7);  // SetBoundsAndZoomFactor
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  CP_WEBVIEW2_UNUSED(9);   // add_MoveFocusRequested
  CP_WEBVIEW2_UNUSED(10);  // remove_MoveFocusRequested
  CP_WEBVIEW2_UNUSED(11);  // add_GotFocus
  CP_WEBVIEW2_UNUSED(12);  // remove_GotFocus
  CP_WEBVIEW2_UNUSED(13);  // add_LostFocus
  CP_WEBVIEW2_UNUSED(14);  // remove_LostFocus
  CP_WEBVIEW2_UNUSED(15);  // add_AcceleratorKeyPressed
  CP_WEBVIEW2_UNUSED(16);  // remove_AcceleratorKeyPressed
  CP_WEBVIEW2_UNUSED(17);  // get_ParentWindow
  CP_WEBVIEW2_UNUSED(18);  // put_ParentWindow
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

struct ICoreWebView2Controller2 : public ICoreWebView2Controller {
  CP_WEBVIEW2_UNUSED(19);  // get_DefaultBackgroundColor
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

struct ICoreWebView2Controller3 : public ICoreWebView2Controller2 {
  CP_WEBVIEW2_UNUSED(20);  // get_RasterizationScale
  CP_WEBVIEW2_UNUSED(21);  // put_RasterizationScale
  CP_WEBVIEW2_UNUSED(22);  // get_ShouldDetectMonitorScaleChanges
  CP_WEBVIEW2_UNUSED(23);  // put_ShouldDetectMonitorScaleChanges
  CP_WEBVIEW2_UNUSED(24);  // add_RasterizationScaleChanged
  CP_WEBVIEW2_UNUSED(25);  // remove_RasterizationScaleChanged
  CP_WEBVIEW2_UNUSED(26);  // get_BoundsMode
  CP_WEBVIEW2_UNUSED(27);  // put_BoundsMode
};

struct ICoreWebView2Controller4 : public ICoreWebView2Controller3 {
  CP_WEBVIEW2_UNUSED(28);  // get_AllowExternalDrop
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;
};

// ---- The environment

struct ICoreWebView2Environment : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // headers: "Name: value" lines separated by CR LF.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  CP_WEBVIEW2_UNUSED(1);  // get_BrowserVersionString
  CP_WEBVIEW2_UNUSED(2);  // add_NewBrowserVersionAvailable
  CP_WEBVIEW2_UNUSED(3);  // remove_NewBrowserVersionAvailable
};

#undef CP_WEBVIEW2_UNUSED

// ---- Interface identifiers: iid<ICoreWebView2Settings6>() for QueryInterface.

constexpr unsigned hexValue(char c) {
  return c >= '0' && c <= '9'   ? unsigned(c - '0')
         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                                : unsigned(c - 'A' + 10);
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" as a GUID, worked out by the compiler.
constexpr GUID guid(const char (&text)[37]) {
  auto hex = [&](int from, int digits) {
    unsigned long long v = 0;
    for (int i = 0; i < digits; ++i) v = v * 16 + hexValue(text[from + i]);
    return v;
  };
  GUID g{};
  g.Data1 = static_cast<unsigned long>(hex(0, 8));
  g.Data2 = static_cast<unsigned short>(hex(9, 4));
  g.Data3 = static_cast<unsigned short>(hex(14, 4));
  const int at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(hex(at[i], 2));
  return g;
}

template <class Interface>
struct InterfaceId;

template <class Interface>
constexpr const GUID& iid() {
  return InterfaceId<Interface>::value;
}

#define CP_WEBVIEW2_IID(name, text)           \
  template <>                                 \
  struct InterfaceId<name> {                  \
    static constexpr GUID value = guid(text); \
  }

CP_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
CP_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
CP_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71");
CP_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler, "9adbe429-f36d-432b-9ddc-f8881fbd76e3");
CP_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler, "d33a35bf-1c49-4f98-93ab-006e0533fe1c");
CP_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler, "d4c185fe-c81c-4989-97af-2d3fa7ab5651");
CP_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventHandler, "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
CP_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
CP_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs2, "4dab9422-46fa-4c3e-a5d2-41d2071d3680");
CP_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler, "49511172-cc67-4bca-9923-137112f4c4cc");
CP_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                "b99369f3-9b11-47b5-bc6f-8e7895fcea17");
CP_WEBVIEW2_IID(ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
CP_WEBVIEW2_IID(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00");
CP_WEBVIEW2_IID(ICoreWebView2Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
CP_WEBVIEW2_IID(ICoreWebView2Settings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba");
CP_WEBVIEW2_IID(ICoreWebView2Settings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2");
CP_WEBVIEW2_IID(ICoreWebView2Settings5, "183e7052-1d03-43a0-ab99-98e043b66b39");
CP_WEBVIEW2_IID(ICoreWebView2Settings6, "11cb3acd-9bc8-43b8-83bf-f40753714f87");
CP_WEBVIEW2_IID(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e");
CP_WEBVIEW2_IID(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f");
CP_WEBVIEW2_IID(ICoreWebView2Controller2, "c979903e-d4ca-4228-92eb-47ee3fa96eab");
CP_WEBVIEW2_IID(ICoreWebView2Controller3, "f9614724-5d2b-41dc-aef7-73d62b51543b");
CP_WEBVIEW2_IID(ICoreWebView2Controller4, "97d418d5-a426-4e49-a151-e1a10f327d9e");
CP_WEBVIEW2_IID(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc");

#undef CP_WEBVIEW2_IID

// The documented export of WebView2Loader.dll; the runtime's own
// EmbeddedBrowserWebView.dll offers CreateWebViewEnvironmentWithOptionsInternal
// (see webview2_loader.cpp).
using CreateEnvironmentWithOptions =
    HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder, IUnknown* environmentOptions,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace cp::webview2

#pragma GCC diagnostic pop
