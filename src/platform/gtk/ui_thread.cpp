#include "platform/gtk/ui_thread.h"

#include <glib.h>

#include <utility>

namespace cp::platform::gtk {

void runOnUiThread(std::function<void()> fn) {
  using Work = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer work) -> gboolean {
        (*static_cast<Work*>(work))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(fn)), [](gpointer work) { delete static_cast<Work*>(work); });
}

}  // namespace cp::platform::gtk
