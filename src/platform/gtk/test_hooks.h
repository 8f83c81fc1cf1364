#pragma once
// What test builds ask of the backend (through ShellOptions, which only a test
// build's main fills in): a window that WebKitWebDriver can drive, and print
// jobs that go to PDF files instead of the print dialog.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/gtk/owned.h"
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

// Whether print jobs go to files instead of the print dialog.
bool printsToFiles(const ShellOptions& options);

// Settings that print to the PDF file at path.
Owned<GtkPrintSettings> fileSettings(const std::string& path);

// Notes, in a log beside configuredPath (printed.pdf -> printed-jobs.log),
// which file a batch's job went to and whether the print dialog would have
// been shown for it, one line per job: "<file name>\tdialog" or
// "<file name>\tno dialog".
void recordPrintJob(const std::string& configuredPath, const std::string& file, bool dialog);

}  // namespace cp::platform::gtk
