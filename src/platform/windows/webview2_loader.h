#pragma once
// Creating the WebView2 environment through WebView2Loader.dll, the SDK's
// loader that ships beside the executable: its documented export finds the
// installed runtime. The DLL is loaded at run time, not linked, so that a
// missing or broken copy is a start-up failure with a reason instead of the
// system's own loader error.

#include <string>

#include "core/result.h"
#include "platform/windows/system_check.h"
#include "platform/windows/webview2_com.h"

namespace cp::platform::windows {

// Starts creating the environment with its profile in userDataFolder (empty:
// the runtime's choice); the handler is called on this thread's message loop
// (a single-threaded COM apartment). An error text, naming the system's code,
// when the loader could not be loaded or refused to start; that code in
// *failureCode too when given.
Result<void> createWebView2Environment(
    const std::wstring& userDataFolder,
    cp::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, long* failureCode = nullptr);

// The same with the loader at loaderPath.
Result<void> createWebView2Environment(
    const std::wstring& loaderPath, const std::wstring& userDataFolder,
    cp::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler, long* failureCode = nullptr);

}  // namespace cp::platform::windows
