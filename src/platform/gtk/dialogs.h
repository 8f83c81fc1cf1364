#pragma once
// File dialogs for the services' workers, and the one message box.

#include <gtk/gtk.h>

#include <memory>
#include <set>
#include <string>

#include "core/result.h"
#include "services/ports/file_dialogs.h"

namespace cp::platform::gtk {

struct PendingDialog;

// Each dialog is shown on the UI thread while the worker that asked for it
// waits for the operator's answer: a path, or empty for cancelled. No title,
// start folder or owner window of our own: the toolkit's defaults apply.
class FileDialogs {
 public:
  Result<std::string> open(const ports::OpenFileOptions& options);
  Result<std::string> save(const ports::SaveFileOptions& options);
  Result<std::string> folder(const ports::FolderOptions& options);

  // On the UI thread, when the window has closed: every open dialog counts as
  // cancelled, and any asked for later cancels at once, so no worker waits
  // for a UI loop that is gone.
  void cancelAll();

 private:
  template <class Configure>
  Result<std::string> ask(Configure configure, GtkFileChooserAction action);
  static void onResponse(GtkNativeDialog* native, gint response, gpointer data);

  // Both touched on the UI thread only.
  std::set<PendingDialog*> open_;
  bool closed_ = false;
};

// A modal error box without an owner window; returns once it is closed. On
// standard error when there is no display.
void showMessageBox(const std::string& caption, const std::string& text);

}  // namespace cp::platform::gtk
