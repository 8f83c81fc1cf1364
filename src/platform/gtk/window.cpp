/*
 * Builds the main window: a GTK toplevel holding one WebKit web view with browser features off,
 * the configured background colour and an optional PNG icon. The window stays hidden until the
 * first load finishes or fails, and is then shown once. Close requests pass through
 * onCloseRequested, which can keep the window open. A crashed web process sets pageGone_ and calls
 * onPageGone. A process-wide focus hook records the last focused GTK window in current_.
 * Destroying the window clears window_ and view_ and quits the GTK main loop. build must run
 * before load, because load uses view_ unchecked.
 */
#include "platform/gtk/window.h"

#include <cstdio>

#include "platform/gtk/owned.h"
#include "platform/gtk/view_policy.h"

namespace cp::platform::gtk {

namespace {

// Scales each 0–255 channel to GDK's 0.0–1.0 range, so red 255 becomes 1.0 and alpha 128 about
// 0.502.
GdkRGBA toGdk(Rgba c) { return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0}; }

WebKitWebView* createView(WebKitWebContext* context, bool automation) {
  // Turns off developer tools, script-opened windows, swipe navigation, console echo to stdout and
  // caret browsing. With zoom-text-only off, any zoom scales the whole page rather than its text.
  Owned<WebKitSettings> settings = own(webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout", FALSE,
      "enable-caret-browsing", FALSE, "zoom-text-only", FALSE, nullptr));
  // Built with g_object_new so the web context and the automation flag can be given at
  // construction.
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
                                      "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
}

}  // namespace

void MainWindow::build(const WindowSettings& settings, WebKitWebContext* context, bool automation) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, settings.title.c_str());
  gtk_window_set_default_size(win, settings.width, settings.height);
  gtk_window_set_position(win, GTK_WIN_POS_CENTER);

  // The window paints the background colour until the page does.
  Owned<GtkCssProvider> css = own(gtk_css_provider_new());
  char rule[96];
  // Colour channels stay 0–255, as CSS rgba() takes them, while alpha becomes a fraction (255
  // gives 1.000). With 0–255 values the rule stays well under 96 bytes.
  std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", settings.background.red,
                settings.background.green, settings.background.blue, settings.background.alpha / 255.0);
  gtk_css_provider_load_from_data(css.get(), rule, -1, nullptr);
  // Application priority puts this rule above the theme's own window background.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (!settings.icon.empty()) setIcon(settings.icon);

  view_ = createView(context, automation);
  GdkRGBA background = toGdk(settings.background);
  webkit_web_view_set_background_color(view_, &background);
  // Starts the page at 100 % zoom.
  webkit_web_view_set_zoom_level(view_, 1.0);
  applyViewPolicy(window_, view_);

  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  // Every window of the process, dialogs included ("notify" allows no hooks).
  g_signal_add_emission_hook(g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET), 0, onAnyWindowActivated, this,
                             nullptr);
  // onDestroy quits gtk_main, so GtkShell::run continues to its shutdown.
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);

  // Only the view is shown here; the window itself waits for show().
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
}

void MainWindow::setIcon(std::string_view png) {
  Owned<GdkPixbufLoader> loader = own(gdk_pixbuf_loader_new());
  // PNG data that does not decode leaves read false, and no icon is set.
  const bool read =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // Closed either way: a loader must be closed before it goes.
  if (gdk_pixbuf_loader_close(loader.get(), nullptr) && read) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
      gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
  }
}

void MainWindow::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

void MainWindow::show() {
  // shown_ makes repeated load events show the window only once. window_ is null after destroy, so
  // a late event does nothing.
  if (shown_ || !window_) return;
  shown_ = true;
  gtk_widget_show(window_);
}

void MainWindow::close() {
  // gtk_window_close behaves like the title-bar close button, so the request still goes through
  // onDeleteEvent and onCloseRequested.
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

gboolean MainWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Without an onCloseRequested handler the window closes.
  const bool mayClose = !w->onCloseRequested || w->onCloseRequested();
  return mayClose ? FALSE : TRUE;  // TRUE keeps the window
}

void MainWindow::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // pageGone_ is set before the callback runs.
  w->pageGone_ = true;
  if (w->onPageGone) w->onPageGone();
}

void MainWindow::setCurrent(GtkWindow* window) {
  if (current_ == window) return;
  // Unregisters the old weak pointer before switching. GTK clears current_ when the watched window
  // is finalized, so current_ is either null or a live window.
  if (current_) g_object_remove_weak_pointer(G_OBJECT(current_), reinterpret_cast<gpointer*>(&current_));
  current_ = window;
  g_object_add_weak_pointer(G_OBJECT(current_), reinterpret_cast<gpointer*>(&current_));
}

void MainWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Only the finished event shows the window; earlier stages of a load leave it hidden.
  if (event == WEBKIT_LOAD_FINISHED) static_cast<MainWindow*>(self)->show();
}

gboolean MainWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  // FALSE lets WebKit handle the failure itself; the window is shown anyway, so the user never
  // faces an invisible app.
  static_cast<MainWindow*>(self)->show();
  return FALSE;
}

gboolean MainWindow::onAnyWindowActivated(GSignalInvocationHint*, guint, const GValue* params, gpointer self) {
  // A toplevel's focus-in is its activation (GTK sets is-active from it).
  GObject* object = G_OBJECT(g_value_get_object(&params[0]));
  // params[0] is the widget that received focus; widgets that are not windows are ignored.
  if (GTK_IS_WINDOW(object)) static_cast<MainWindow*>(self)->setCurrent(GTK_WINDOW(object));
  return TRUE;  // keep the hook
}

void MainWindow::onDestroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Cleared so that later show or close calls do nothing.
  w->window_ = nullptr;
  w->view_ = nullptr;
  gtk_main_quit();
}

}  // namespace cp::platform::gtk
