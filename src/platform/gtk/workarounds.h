#pragma once
// Version quirks of WebKitGTK and GTK, each in one named helper with its reason.

namespace cp::platform::gtk {

// WebKitGTK 2.42+ renders through DMA-BUF, and on several GPU stacks (NVIDIA's
// proprietary driver on X11, some Wayland compositors and Mesa versions) the
// window then stays blank while the page runs (WebKit bug 261874). Turning the
// DMA-BUF renderer off is the first-line fix the web-view ecosystem settled on.
// Only applied when the user has not set the variable, so they can opt back in.
// Can go once the distributions we support ship a WebKitGTK without the fault.
void avoidBlankWindowOnDmabufStacks();

}  // namespace cp::platform::gtk
