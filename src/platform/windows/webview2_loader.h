#pragma once
// Creating the WebView2 environment without the SDK's WebView2Loader.dll:
// find the installed runtime and call into it.

#include <string>
#include <vector>

#include "platform/windows/system_check.h"
#include "platform/windows/webview2_com.h"

namespace cp::platform::windows {

// Where the runtime's client library may be, for a runtime whose version one
// of the start-up keys names, most likely first: the folder its installer
// recorded (clientStateFolder, may be empty), then the installers' default
// folders, under Program Files for a machine-wide runtime or under the user's
// local application data for a per-user one.
std::vector<std::wstring> webview2ClientCandidates(RegistryRoot root, const std::string& version,
                                                   const std::wstring& clientStateFolder,
                                                   const std::vector<std::wstring>& machineFolders,
                                                   const std::wstring& userFolder);

// Starts creating the environment with its profile in userDataFolder; the
// handler is called on this thread's message loop (a single-threaded COM
// apartment). Tries WebView2Loader.dll beside the executable first (the
// documented export), then the installed runtime's own client library. An
// error text when neither could be started.
Result<void> createWebView2Environment(
    const std::wstring& userDataFolder,
    cp::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace cp::platform::windows
