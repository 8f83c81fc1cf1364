#pragma once
// The desktop shell: one application window whose web view shows the page and
// hands every request of it to the router. One backend per folder (gtk/,
// webview2/), chosen at build time; this header is the whole of what the program
// sees of it, and the services see only what services/ports/ asks of it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.h"
#include "core/result.h"
#include "services/ports/desktop.h"

namespace cp::platform {

// The ports' records, as every backend speaks of them.
using ports::FileFilter;
using ports::OpenFileOptions;
using ports::PrintOutcome;
using ports::PrintRequest;
using ports::PrintResult;
using ports::SaveFileOptions;

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowSettings {
  std::string title;
  int width = 0;  // outer size, device-independent pixels
  int height = 0;
  Rgba background;        // until the page paints
  std::string_view icon;  // PNG bytes; empty: the toolkit's default
  std::string startPath = "/";
};

// Where printing goes; each backend that can be given one defines it.
class PrintDestination;

// What only test builds ask of a shell; the shipped program leaves it empty.
struct ShellOptions {
  // Let a WebDriver server drive the window (it starts the program with --automation).
  bool automation = false;
  // Printing goes here instead of the system's print dialog and printers
  // (platform/print_to_files.h).
  std::shared_ptr<PrintDestination> printDestination;
};

class Shell : public ports::Desktop {
 public:
  // The start-up test of the web view library: an error text when it is
  // missing, which showSystemError explains before the program stops.
  virtual Result<void> checkSystemSupport() = 0;

  // The start-up error box ("无法启动"), modal and without an owner window;
  // returns once it is closed.
  virtual void showSystemError(const std::string& error) = 0;

  // Creates the window hidden, loads the start page, shows the window when the
  // first load has finished or failed, and runs the UI loop until the window
  // closes. Every request of the page goes to router, on a worker thread.
  // Fails when the window cannot be created.
  virtual Result<void> run(const WindowSettings& window, const bridge::Router& router) = 0;

  // Runs fn on the UI thread, later; callable from any thread.
  virtual void dispatch(std::function<void()> fn) = 0;

  // Hands an http or https address to the default browser; refuses anything else.
  virtual bool openAddress(const std::string& url) = 0;

  // The page agreed to close the window the operator asked to close (its
  // question about unsaved edits answered); callable from any thread. Closing
  // the window first asks the page (platform/close_request.h); a page that was
  // not asked closes nothing this way.
  virtual void pageAgreesToClose() = 0;

  // What the backend finds about its web view and the system it runs on, for
  // the diagnosis an operator sends when the program does not start as it
  // should: one "label：value" line each. Needs no window.
  virtual std::vector<std::string> diagnosis() = 0;

  // Tells the operator where the diagnosis went; returns once they have seen it.
  virtual void showDiagnosisWritten(const std::string& text) = 0;
};

// The backend this program was built with.
std::unique_ptr<Shell> createShell(const ShellOptions& options);

}  // namespace cp::platform
