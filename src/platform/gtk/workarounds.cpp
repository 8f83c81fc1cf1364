#include "platform/gtk/workarounds.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace cp::platform::gtk {
namespace {

// A DRM render node is what the DMA-BUF renderer draws with.
bool hasGpuRenderNode() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

}  // namespace

bool disablesDmabufRenderer(bool userChoseAlready, bool gpuRenderNode) { return !userChoseAlready && gpuRenderNode; }

void avoidBlankWindowOnDmabufStacks() {
  // Must run before WebKit starts its first web process.
  const bool userChose = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr;
  if (disablesDmabufRenderer(userChose, hasGpuRenderNode())) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace cp::platform::gtk
