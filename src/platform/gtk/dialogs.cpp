/*
 * Runs native GTK file choosers for worker threads. open, save and folder each pass a configuring
 * lambda to ask, which runs on the UI thread: it builds the chooser, records it in open_ and shows
 * it while the calling worker waits on the answer. onResponse turns the operator's response into a
 * path, or empty for anything but accept, drops the record and settles the answer. cancelAll marks
 * the object closed and settles every open dialog as empty, so no worker keeps waiting once the
 * window is gone. showMessageBox is a separate modal error box.
 */
#include "platform/gtk/dialogs.h"

#include <string_view>
#include <utility>

#include "platform/gtk/owned.h"
#include "platform/gtk/ui_thread.h"

namespace cp::platform::gtk {

// One open file dialog; the worker that asked for it waits for `answer`.
struct PendingDialog {
  PendingDialog(FileDialogs* o, bridge::Answer<Result<std::string>> a) : owner(o), answer(std::move(a)) {}
  FileDialogs* owner;
  // Owns the chooser; moving it out at the end of onResponse frees the chooser, and with it the
  // handler whose shared pointer keeps this record alive.
  Owned<GtkFileChooserNative> native;
  bridge::Answer<Result<std::string>> answer;  // the first answer counts

  // Both onResponse and cancelAll call this for the same dialog.
  void settle(Result<std::string> r) { answer(std::move(r)); }
};

namespace {

// Each pattern is split at ';' into separate globs: "*.xlsx;*.xls" adds "*.xlsx" then "*.xls";
// empty pieces, as in "*.xlsx;" or ";;", are skipped.
void addFilters(GtkFileChooser* chooser, const std::vector<ports::FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.label.c_str());
    std::string_view patterns = f.pattern;
    while (!patterns.empty()) {
      size_t semi = patterns.find(';');
      std::string one(patterns.substr(0, semi));
      if (!one.empty()) gtk_file_filter_add_pattern(filter, one.c_str());
      // With no ';' left, find gives npos, substr(0, npos) has taken the rest, and the empty view
      // ends the loop.
      patterns = semi == std::string_view::npos ? std::string_view{} : patterns.substr(semi + 1);
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void setStartFolder(GtkFileChooser* chooser, const std::string& folder) {
  // Only an existing directory is applied; an empty or missing folder leaves the chooser's own
  // starting folder.
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
}

}  // namespace

Result<std::string> FileDialogs::open(const ports::OpenFileOptions& options) {
  return ask(
      [options](GtkFileChooser* chooser) {
        addFilters(chooser, options.filters);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        gtk_file_chooser_set_create_folders(chooser, options.canCreateDirectories);
        setStartFolder(chooser, options.startFolder);
      },
      GTK_FILE_CHOOSER_ACTION_OPEN);
}

Result<std::string> FileDialogs::save(const ports::SaveFileOptions& options) {
  return ask(
      [options](GtkFileChooser* chooser) {
        addFilters(chooser, options.filters);
        gtk_file_chooser_set_create_folders(chooser, options.canCreateDirectories);
        // The chooser asks before replacing an existing file, so the worker only gets a path the
        // operator has agreed to overwrite.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        setStartFolder(chooser, options.startFolder);
        if (!options.defaultName.empty()) gtk_file_chooser_set_current_name(chooser, options.defaultName.c_str());
      },
      GTK_FILE_CHOOSER_ACTION_SAVE);
}

Result<std::string> FileDialogs::folder(const ports::FolderOptions& options) {
  return ask(
      [options](GtkFileChooser* chooser) {
        // The title goes on the native dialog, because the chooser is created without one.
        if (!options.title.empty()) gtk_native_dialog_set_title(GTK_NATIVE_DIALOG(chooser), options.title.c_str());
        gtk_file_chooser_set_create_folders(chooser, TRUE);
      },
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
}

template <class Configure>
Result<std::string> FileDialogs::ask(Configure configure, GtkFileChooserAction action) {
  // Dropped unrun or refused (the window has gone): cancelled.
  return askUiThread<Result<std::string>>(
      std::string(), [this, configure, action](bridge::Answer<Result<std::string>> answer) {
        // After cancelAll, nothing is shown and the worker gets an empty path, meaning cancelled.
        if (closed_) return answer(std::string());
        auto pending = std::make_shared<PendingDialog>(this, std::move(answer));
        pending->native = own(gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr));
        configure(GTK_FILE_CHOOSER(pending->native.get()));
        // The handler keeps the dialog's record alive until the dialog goes.
        g_signal_connect_data(
            pending->native.get(), "response", G_CALLBACK(onResponse), new std::shared_ptr<PendingDialog>(pending),
            [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<PendingDialog>*>(p); }, GConnectFlags(0));
        // The dialog is registered before it is shown, so cancelAll can reach every dialog that is
        // on screen.
        open_.insert(pending.get());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->native.get()));
      });
}

void FileDialogs::onResponse(GtkNativeDialog* native, gint response, gpointer data) {
  // data is the heap shared pointer that ask attached to the handler.
  PendingDialog& d = **static_cast<std::shared_ptr<PendingDialog>*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Any response other than accept, or an accept without a filename, leaves path empty.
    if (Owned<gchar> file = own(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)))) path = file.get();
  }
  // The dialog is erased before it is settled, so a later cancelAll never settles or hides a
  // dialog that has already answered.
  d.owner->open_.erase(&d);
  d.settle(std::move(path));
  // Last: dropping the dialog drops this handler and with it `data` and `d`.
  Owned<GtkFileChooserNative> last = std::move(d.native);
}

void FileDialogs::cancelAll() {
  closed_ = true;
  // Iterates over a copy of open_. Settling first releases the waiting worker whatever hiding then
  // does; the record stays alive through the handler's shared pointer.
  for (PendingDialog* d : std::set<PendingDialog*>(open_)) {
    d->settle(std::string());
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(d->native.get()));
  }
  open_.clear();
}

void showMessageBox(const std::string& caption, const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) {
    g_printerr("%s: %s\n", caption.c_str(), text.c_str());
    return;
  }
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  // Runs its own nested loop until the button is pressed, then the box is destroyed.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace cp::platform::gtk
