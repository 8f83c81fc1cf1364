#pragma once
// What the page's web view may do, as a desktop tool's window rather than a
// browser: navigate only within the page's own origin, open no windows, offer
// a context menu only where it helps (editable text, a selection), and ignore
// the browser's shortcuts (reload, find, print, zoom, view source, the
// inspector) and dropped files. Ctrl+wheel reaches the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace cp::platform::gtk {

void applyViewPolicy(GtkWidget* window, WebKitWebView* view);

// Whether a key press is a browser shortcut that must do nothing here.
// Editing keys (copy, paste, undo...) are not.
bool isBrowserAccelerator(const GdkEventKey* event);

}  // namespace cp::platform::gtk
