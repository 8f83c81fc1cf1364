#pragma once
// What test builds ask of the backend (through ShellOptions, which only a test
// build's main fills in): a window that WebKitWebDriver can drive, and print
// jobs that go to a PDF file instead of the print dialog.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/shell.h"

namespace cp::platform::gtk {

// Lets WebKitWebDriver start sessions on context, each driving the view that
// view() gives.
void allowAutomation(WebKitWebContext* context, std::function<WebKitWebView*()> view);

// A view driven by WebDriver ignores window.print(); a build that prints to a
// file then prints the view directly, through the same print handler.
bool printsWithoutThePage(const ShellOptions& options);

// Prints operation to the PDF file at path, without a dialog.
void printToFile(WebKitPrintOperation* operation, const std::string& path);

}  // namespace cp::platform::gtk
