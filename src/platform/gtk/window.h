#pragma once
// The application window: one web view showing the page, hidden until the
// first load has finished or failed, so the operator never sees it blank.
// Also keeps track of which of the program's windows (this one or a dialog)
// was activated last.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/shell.h"

namespace cp::platform::gtk {

class MainWindow {
 public:
  MainWindow() = default;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window and its web view on context, both hidden. A view that
  // WebKitWebDriver drives must be made as such (automation). Closing the
  // window ends the UI loop.
  void build(const WindowSettings& settings, WebKitWebContext* context, bool automation);

  void load(const std::string& uri);

  // The page's view; null once the window is gone.
  WebKitWebView* view() const { return view_; }
  // The window itself; null once it is gone.
  GtkWindow* window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

  // Asked when the operator closes the window (its close button, Alt+F4):
  // true lets it close. Unset: it closes.
  std::function<bool()> onCloseRequested;
  // Called when the page's web process has gone.
  std::function<void()> onPageGone;
  // Closes the window, asking onCloseRequested as the close button does.
  void close();
  // Whether the page has loaded and its process is alive.
  bool pageShown() const { return shown_ && view_ && !pageGone_; }

  // Whether the window activated most recently, of all the program's windows
  // (dialogs included), is this one. Losing activation does not change that,
  // and a window that is gone is no one's.
  bool isCurrent() const { return current_ && window_ && current_ == GTK_WINDOW(window_); }

 private:
  void setIcon(std::string_view png);
  void show();
  void setCurrent(GtkWindow* window);

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean onAnyWindowActivated(GSignalInvocationHint*, guint, const GValue* params, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* current_ = nullptr;  // a weak pointer: cleared when that window goes
  bool shown_ = false;
  bool pageGone_ = false;
};

}  // namespace cp::platform::gtk
