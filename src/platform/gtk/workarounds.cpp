#include "platform/gtk/workarounds.h"

#include <cstdlib>

namespace cp::platform::gtk {

void avoidBlankWindowOnDmabufStacks() {
  // Must run before WebKit starts its first web process; overwrite = 0 keeps a user's own choice.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace cp::platform::gtk
