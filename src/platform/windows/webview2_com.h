#pragma once
// Our own declarations of the WebView2 COM interfaces that the Windows backend
// uses, written from Microsoft's public WebView2 Win32 reference (interface
// identifiers and method order as the platform defines them). No SDK header is
// used or copied. Interfaces are declared only as far as the backend needs:
// methods it never calls keep their slot with a placeholder signature
// (`unusedN`), because a caller of a later slot needs every earlier one.
// Interface identifiers: iid<Interface>(), at the end of this file.
//
// The identifiers and slot orders are checked against the runtime only on a
// Windows machine; under Wine there is no WebView2 runtime.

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

enum WebResourceContext : int { kResourceAll = 0 };                              // COREWEBVIEW2_WEB_RESOURCE_CONTEXT
enum PrintOrientation : int { kPortrait = 0, kLandscape = 1 };                   // COREWEBVIEW2_PRINT_ORIENTATION
enum PrintDialogKind : int { kBrowserPrintDialog = 0, kSystemPrintDialog = 1 };  // COREWEBVIEW2_PRINT_DIALOG_KIND
enum PrintStatus : int {
  kPrintSucceeded = 0,
  kPrinterUnavailable = 1,
  kPrintOtherError = 2
};  // COREWEBVIEW2_PRINT_STATUS

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2PrintSettings;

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

struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2PrintCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, PrintStatus printStatus) = 0;
};

struct ICoreWebView2PrintToPdfCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, BOOL isSuccessful) = 0;
};

// ---- Requests and responses of the page origin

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

struct ICoreWebView2HttpResponseHeaders : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  CP_WEBVIEW2_UNUSED(1);  // GetHeaders
  CP_WEBVIEW2_UNUSED(2);  // GetIterator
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

struct ICoreWebView2WebResourceResponse : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Answers on a worker thread: the deferral's Complete (on the UI thread)
  // hands the response over.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  CP_WEBVIEW2_UNUSED(1);  // get_WebErrorStatus
  CP_WEBVIEW2_UNUSED(2);  // get_NavigationId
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

// ---- Printing at the template's paper size without margins

struct ICoreWebView2PrintSettings : public IUnknown {
  CP_WEBVIEW2_UNUSED(1);  // get_Orientation
  virtual HRESULT STDMETHODCALLTYPE put_Orientation(PrintOrientation orientation) = 0;
  CP_WEBVIEW2_UNUSED(2);  // get_ScaleFactor
  virtual HRESULT STDMETHODCALLTYPE put_ScaleFactor(double scaleFactor) = 0;
  CP_WEBVIEW2_UNUSED(3);  // get_PageWidth
  virtual HRESULT STDMETHODCALLTYPE put_PageWidth(double inches) = 0;
  CP_WEBVIEW2_UNUSED(4);  // get_PageHeight
  virtual HRESULT STDMETHODCALLTYPE put_PageHeight(double inches) = 0;
  CP_WEBVIEW2_UNUSED(5);  // get_MarginTop
  virtual HRESULT STDMETHODCALLTYPE put_MarginTop(double inches) = 0;
  CP_WEBVIEW2_UNUSED(6);  // get_MarginBottom
  virtual HRESULT STDMETHODCALLTYPE put_MarginBottom(double inches) = 0;
  CP_WEBVIEW2_UNUSED(7);  // get_MarginLeft
  virtual HRESULT STDMETHODCALLTYPE put_MarginLeft(double inches) = 0;
  CP_WEBVIEW2_UNUSED(8);  // get_MarginRight
  virtual HRESULT STDMETHODCALLTYPE put_MarginRight(double inches) = 0;
  CP_WEBVIEW2_UNUSED(9);  // get_ShouldPrintBackgrounds
  virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintBackgrounds(BOOL print) = 0;
  CP_WEBVIEW2_UNUSED(10);  // get_ShouldPrintSelectionOnly
  CP_WEBVIEW2_UNUSED(11);  // put_ShouldPrintSelectionOnly
  CP_WEBVIEW2_UNUSED(12);  // get_ShouldPrintHeaderAndFooter
  virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintHeaderAndFooter(BOOL print) = 0;
  CP_WEBVIEW2_UNUSED(13);  // get_HeaderTitle
  CP_WEBVIEW2_UNUSED(14);  // put_HeaderTitle
  CP_WEBVIEW2_UNUSED(15);  // get_FooterUri
  CP_WEBVIEW2_UNUSED(16);  // put_FooterUri
};

// ---- The web view, its controller and its environment

struct ICoreWebView2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  CP_WEBVIEW2_UNUSED(1);  // get_Source
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  CP_WEBVIEW2_UNUSED(2);   // NavigateToString
  CP_WEBVIEW2_UNUSED(3);   // add_NavigationStarting
  CP_WEBVIEW2_UNUSED(4);   // remove_NavigationStarting
  CP_WEBVIEW2_UNUSED(5);   // add_ContentLoading
  CP_WEBVIEW2_UNUSED(6);   // remove_ContentLoading
  CP_WEBVIEW2_UNUSED(7);   // add_SourceChanged
  CP_WEBVIEW2_UNUSED(8);   // remove_SourceChanged
  CP_WEBVIEW2_UNUSED(9);   // add_HistoryChanged
  CP_WEBVIEW2_UNUSED(10);  // remove_HistoryChanged
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  CP_WEBVIEW2_UNUSED(11);  // add_FrameNavigationStarting
  CP_WEBVIEW2_UNUSED(12);  // remove_FrameNavigationStarting
  CP_WEBVIEW2_UNUSED(13);  // add_FrameNavigationCompleted
  CP_WEBVIEW2_UNUSED(14);  // remove_FrameNavigationCompleted
  CP_WEBVIEW2_UNUSED(15);  // add_ScriptDialogOpening
  CP_WEBVIEW2_UNUSED(16);  // remove_ScriptDialogOpening
  CP_WEBVIEW2_UNUSED(17);  // add_PermissionRequested
  CP_WEBVIEW2_UNUSED(18);  // remove_PermissionRequested
  CP_WEBVIEW2_UNUSED(19);  // add_ProcessFailed
  CP_WEBVIEW2_UNUSED(20);  // remove_ProcessFailed
  CP_WEBVIEW2_UNUSED(21);  // AddScriptToExecuteOnDocumentCreated
  CP_WEBVIEW2_UNUSED(22);  // RemoveScriptToExecuteOnDocumentCreated
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  CP_WEBVIEW2_UNUSED(23);  // CapturePreview
  CP_WEBVIEW2_UNUSED(24);  // Reload
  CP_WEBVIEW2_UNUSED(25);  // PostWebMessageAsJson
  CP_WEBVIEW2_UNUSED(26);  // PostWebMessageAsString
  CP_WEBVIEW2_UNUSED(27);  // add_WebMessageReceived
  CP_WEBVIEW2_UNUSED(28);  // remove_WebMessageReceived
  CP_WEBVIEW2_UNUSED(29);  // CallDevToolsProtocolMethod
  CP_WEBVIEW2_UNUSED(30);  // get_BrowserProcessId
  CP_WEBVIEW2_UNUSED(31);  // get_CanGoBack
  CP_WEBVIEW2_UNUSED(32);  // get_CanGoForward
  CP_WEBVIEW2_UNUSED(33);  // GoBack
  CP_WEBVIEW2_UNUSED(34);  // GoForward
  CP_WEBVIEW2_UNUSED(35);  // GetDevToolsProtocolEventReceiver
  CP_WEBVIEW2_UNUSED(36);  // Stop
  CP_WEBVIEW2_UNUSED(37);  // add_NewWindowRequested
  CP_WEBVIEW2_UNUSED(38);  // remove_NewWindowRequested
  CP_WEBVIEW2_UNUSED(39);  // add_DocumentTitleChanged
  CP_WEBVIEW2_UNUSED(40);  // remove_DocumentTitleChanged
  CP_WEBVIEW2_UNUSED(41);  // get_DocumentTitle
  CP_WEBVIEW2_UNUSED(42);  // AddHostObjectToScript
  CP_WEBVIEW2_UNUSED(43);  // RemoveHostObjectFromScript
  CP_WEBVIEW2_UNUSED(44);  // OpenDevToolsWindow
  CP_WEBVIEW2_UNUSED(45);  // add_ContainsFullScreenElementChanged
  CP_WEBVIEW2_UNUSED(46);  // remove_ContainsFullScreenElementChanged
  CP_WEBVIEW2_UNUSED(47);  // get_ContainsFullScreenElement
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
  CP_WEBVIEW2_UNUSED(48);  // RemoveWebResourceRequestedFilter
  CP_WEBVIEW2_UNUSED(49);  // add_WindowCloseRequested
  CP_WEBVIEW2_UNUSED(50);  // remove_WindowCloseRequested
};

// ICoreWebView2_2 to _6 add slots before PrintToPdf (_7) and Print and
// ShowPrintUI (_16); they are declared as placeholders, counted per version.
#define CP_WEBVIEW2_SLOTS_2 \
  CP_WEBVIEW2_UNUSED(51);   \
  CP_WEBVIEW2_UNUSED(52);   \
  CP_WEBVIEW2_UNUSED(53);   \
  CP_WEBVIEW2_UNUSED(54);   \
  CP_WEBVIEW2_UNUSED(55);   \
  CP_WEBVIEW2_UNUSED(56);   \
  CP_WEBVIEW2_UNUSED(57)

struct ICoreWebView2_2 : public ICoreWebView2 {
  // WebResourceResponseReceived (2), NavigateWithWebResourceRequest,
  // DOMContentLoaded (2), get_CookieManager, get_Environment
  CP_WEBVIEW2_SLOTS_2;
};
struct ICoreWebView2_3 : public ICoreWebView2_2 {
  // TrySuspend, Resume, get_IsSuspended, SetVirtualHostNameToFolderMapping,
  // ClearVirtualHostNameToFolderMapping
  CP_WEBVIEW2_UNUSED(58);
  CP_WEBVIEW2_UNUSED(59);
  CP_WEBVIEW2_UNUSED(60);
  CP_WEBVIEW2_UNUSED(61);
  CP_WEBVIEW2_UNUSED(62);
};
struct ICoreWebView2_4 : public ICoreWebView2_3 {
  // FrameCreated (2), DownloadStarting (2)
  CP_WEBVIEW2_UNUSED(63);
  CP_WEBVIEW2_UNUSED(64);
  CP_WEBVIEW2_UNUSED(65);
  CP_WEBVIEW2_UNUSED(66);
};
struct ICoreWebView2_5 : public ICoreWebView2_4 {
  // ClientCertificateRequested (2)
  CP_WEBVIEW2_UNUSED(67);
  CP_WEBVIEW2_UNUSED(68);
};
struct ICoreWebView2_6 : public ICoreWebView2_5 {
  CP_WEBVIEW2_UNUSED(69);  // OpenTaskManagerWindow
};
struct ICoreWebView2_7 : public ICoreWebView2_6 {
  // Test builds print to a file with it, as the Linux build's print-to-file does.
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR resultFilePath, ICoreWebView2PrintSettings* printSettings,
                                               ICoreWebView2PrintToPdfCompletedHandler* handler) = 0;
};

// ---- The controller (the web view's host window part)

struct ICoreWebView2Controller : public IUnknown {
  CP_WEBVIEW2_UNUSED(1);  // get_IsVisible
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  CP_WEBVIEW2_UNUSED(2);  // get_Bounds
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  CP_WEBVIEW2_UNUSED(3);  // get_ZoomFactor
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  CP_WEBVIEW2_UNUSED(4);   // add_ZoomFactorChanged
  CP_WEBVIEW2_UNUSED(5);   // remove_ZoomFactorChanged
  CP_WEBVIEW2_UNUSED(6);   // SetBoundsAndZoomFactor
  CP_WEBVIEW2_UNUSED(7);   // MoveFocus
  CP_WEBVIEW2_UNUSED(8);   // add_MoveFocusRequested
  CP_WEBVIEW2_UNUSED(9);   // remove_MoveFocusRequested
  CP_WEBVIEW2_UNUSED(10);  // add_GotFocus
  CP_WEBVIEW2_UNUSED(11);  // remove_GotFocus
  CP_WEBVIEW2_UNUSED(12);  // add_LostFocus
  CP_WEBVIEW2_UNUSED(13);  // remove_LostFocus
  CP_WEBVIEW2_UNUSED(14);  // add_AcceleratorKeyPressed
  CP_WEBVIEW2_UNUSED(15);  // remove_AcceleratorKeyPressed
  CP_WEBVIEW2_UNUSED(16);  // get_ParentWindow
  CP_WEBVIEW2_UNUSED(17);  // put_ParentWindow
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

struct ICoreWebView2Controller2 : public ICoreWebView2Controller {
  CP_WEBVIEW2_UNUSED(18);  // get_DefaultBackgroundColor
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

struct ICoreWebView2Controller3 : public ICoreWebView2Controller2 {
  // RasterizationScale (2), ShouldDetectMonitorScaleChanges (2),
  // RasterizationScaleChanged (2), BoundsMode (2)
  CP_WEBVIEW2_UNUSED(19);
  CP_WEBVIEW2_UNUSED(20);
  CP_WEBVIEW2_UNUSED(21);
  CP_WEBVIEW2_UNUSED(22);
  CP_WEBVIEW2_UNUSED(23);
  CP_WEBVIEW2_UNUSED(24);
  CP_WEBVIEW2_UNUSED(25);
  CP_WEBVIEW2_UNUSED(26);
};

struct ICoreWebView2Controller4 : public ICoreWebView2Controller3 {
  CP_WEBVIEW2_UNUSED(27);  // get_AllowExternalDrop
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;
};

struct ICoreWebView2Environment : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  CP_WEBVIEW2_UNUSED(1);  // add_NewBrowserVersionAvailable
  CP_WEBVIEW2_UNUSED(2);  // remove_NewBrowserVersionAvailable
};

struct ICoreWebView2Environment2 : public ICoreWebView2Environment {
  CP_WEBVIEW2_UNUSED(3);  // CreateWebResourceRequest
};
struct ICoreWebView2Environment3 : public ICoreWebView2Environment2 {
  CP_WEBVIEW2_UNUSED(4);  // CreateCoreWebView2CompositionController
  CP_WEBVIEW2_UNUSED(5);  // CreateCoreWebView2PointerInfo
};
struct ICoreWebView2Environment4 : public ICoreWebView2Environment3 {
  CP_WEBVIEW2_UNUSED(6);  // GetAutomationProviderForWindow
};
struct ICoreWebView2Environment5 : public ICoreWebView2Environment4 {
  CP_WEBVIEW2_UNUSED(7);  // add_BrowserProcessExited
  CP_WEBVIEW2_UNUSED(8);  // remove_BrowserProcessExited
};
struct ICoreWebView2Environment6 : public ICoreWebView2Environment5 {
  virtual HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings** printSettings) = 0;
};

#undef CP_WEBVIEW2_SLOTS_2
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
CP_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler, "d33a35bf-1c49-4f98-93ab-006e0533fe1c");
CP_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler, "49511172-cc67-4bca-9923-137112f4c4cc");
CP_WEBVIEW2_IID(ICoreWebView2PrintCompletedHandler, "8fd80075-ed08-42db-8570-f5d14977461e");
CP_WEBVIEW2_IID(ICoreWebView2PrintToPdfCompletedHandler, "ccf1ef04-fd8e-4d5f-b2de-0983e41b8c36");
CP_WEBVIEW2_IID(ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
CP_WEBVIEW2_IID(ICoreWebView2HttpRequestHeaders, "e86cac0e-5523-465c-b536-8fb9fc8c8c60");
CP_WEBVIEW2_IID(ICoreWebView2HttpResponseHeaders, "03c5ff5a-9b45-4a88-881c-89a9f328619c");
CP_WEBVIEW2_IID(ICoreWebView2WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5");
CP_WEBVIEW2_IID(ICoreWebView2WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9");
CP_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a");
CP_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs, "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1");
CP_WEBVIEW2_IID(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00");
CP_WEBVIEW2_IID(ICoreWebView2Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a");
CP_WEBVIEW2_IID(ICoreWebView2Settings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba");
CP_WEBVIEW2_IID(ICoreWebView2Settings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2");
CP_WEBVIEW2_IID(ICoreWebView2Settings5, "183e7052-1d03-43a0-ab99-98e043b66b39");
CP_WEBVIEW2_IID(ICoreWebView2Settings6, "11cb3acd-9bc8-43b8-83bf-f40753714f87");
CP_WEBVIEW2_IID(ICoreWebView2PrintSettings, "377f3721-c74e-48ca-8db1-df68e51d60e2");
CP_WEBVIEW2_IID(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e");
CP_WEBVIEW2_IID(ICoreWebView2_2, "9e8f0cf8-e670-4b5e-b2bc-73e061e3184c");
CP_WEBVIEW2_IID(ICoreWebView2_3, "a0d6df20-3b92-416d-aa0c-437a9c727857");
CP_WEBVIEW2_IID(ICoreWebView2_4, "20d02d59-6df2-42dc-bd06-f98a694b1302");
CP_WEBVIEW2_IID(ICoreWebView2_5, "bedb11b8-d63c-11eb-b8bc-0242ac130003");
CP_WEBVIEW2_IID(ICoreWebView2_6, "499aadac-d92c-4589-8a75-111bfc167795");
CP_WEBVIEW2_IID(ICoreWebView2_7, "79c24d83-09a3-45ae-9418-487f32a58740");
CP_WEBVIEW2_IID(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f");
CP_WEBVIEW2_IID(ICoreWebView2Controller2, "c979903e-d4ca-4228-92eb-47ee3fa96eab");
CP_WEBVIEW2_IID(ICoreWebView2Controller3, "f9614724-5d2b-41dc-aef7-73d62b51543b");
CP_WEBVIEW2_IID(ICoreWebView2Controller4, "97d418d5-a426-4e49-a151-e1a10f327d9e");
CP_WEBVIEW2_IID(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc");
CP_WEBVIEW2_IID(ICoreWebView2Environment2, "41f3632b-5ef4-404f-ad82-2d606c5a9a21");
CP_WEBVIEW2_IID(ICoreWebView2Environment3, "80a22ae3-be7c-4ce2-afe1-5a50056cdeeb");
CP_WEBVIEW2_IID(ICoreWebView2Environment4, "20944379-6dcf-41d6-a0a0-abc0fc50de0d");
CP_WEBVIEW2_IID(ICoreWebView2Environment5, "319e423d-e0d7-4b8d-9254-ae9475de9b17");
CP_WEBVIEW2_IID(ICoreWebView2Environment6, "e59ee362-acbd-4857-9a8e-d3644d9459a9");

#undef CP_WEBVIEW2_IID

// The documented export of WebView2Loader.dll; the runtime's own
// EmbeddedBrowserWebView.dll offers CreateWebViewEnvironmentWithOptionsInternal
// (see webview2_loader.cpp).
using CreateEnvironmentWithOptions =
    HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder, IUnknown* environmentOptions,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace cp::webview2

#pragma GCC diagnostic pop
