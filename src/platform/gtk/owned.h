#pragma once
// Owned<T>: a GLib-style object or buffer held by this code, released with
// the right function for its type when the handle goes, so no function ends
// in a row of unrefs and no early return leaks one.
//
// Widgets are not held this way: their container (or, for a toplevel, GTK)
// owns them, and they go with gtk_widget_destroy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace cp::platform::gtk {

// GObjects by default; every boxed or plain type that is held needs its own
// overload here, or it would be taken for a GObject.
inline void release(gpointer object) { g_object_unref(object); }
inline void release(GBytes* bytes) { g_bytes_unref(bytes); }
inline void release(GError* error) { g_error_free(error); }
inline void release(gchar* text) { g_free(text); }
inline void release(GtkPaperSize* paper) { gtk_paper_size_free(paper); }
inline void release(WebKitApplicationInfo* info) { webkit_application_info_unref(info); }

struct Release {
  template <class T>
  void operator()(T* p) const {
    release(p);
  }
};

template <class T>
using Owned = std::unique_ptr<T, Release>;

// Takes over a reference the caller was given ("transfer full").
template <class T>
Owned<T> own(T* p) {
  return Owned<T>(p);
}

// Takes a reference of its own to a GObject that someone else holds.
template <class T>
Owned<T> addRef(T* object) {
  return Owned<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace cp::platform::gtk
