#pragma once
// Version quirks of WebKitGTK and GTK, each in one named helper with its reason.

namespace cp::platform::gtk {

// WebKitGTK 2.42+ renders through DMA-BUF, and on several GPU stacks (NVIDIA's
// proprietary driver on X11, some Wayland compositors and Mesa versions) the
// window then stays blank while the page runs (WebKit bug 261874). Turning the
// DMA-BUF renderer off is the first-line fix the web-view ecosystem settled on.
// It is only needed where there is a GPU to render with: without a render node
// (virtual machines, remote desktops, Xvfb) WebKit draws in software anyway,
// and there the variable was seen to leave the window on its first paint until
// it was resized. Only applied when the user has not set the variable, so they
// can choose either way. Can go once the distributions we support ship a
// WebKitGTK without the fault.
void avoidBlankWindowOnDmabufStacks();

// The decision itself: whether to turn the DMA-BUF renderer off.
bool disablesDmabufRenderer(bool userChoseAlready, bool hasGpuRenderNode);

}  // namespace cp::platform::gtk
