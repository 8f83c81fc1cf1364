#pragma once
// What test builds ask of the backend (through ShellOptions, which only a
// test build's main fills in): a window that WebKitWebDriver can drive, and
// the print destination of platform::printToFiles.

#include <webkit2/webkit2.h>

#include <functional>

namespace cp::platform::gtk {

// Lets WebKitWebDriver start sessions on context, each driving the view that
// view() gives.
void allowAutomation(WebKitWebContext* context, std::function<WebKitWebView*()> view);

}  // namespace cp::platform::gtk
