// The DMA-BUF renderer is turned off only where a GPU could render with it,
// and never against the user's own setting.
#include <gtest/gtest.h>

#include "platform/gtk/workarounds.h"

namespace cp::platform::gtk {
namespace {

TEST(GtkWorkarounds, DmabufRendererOffOnlyWithAGpuAndNoUserChoice) {
  struct Case {
    bool userChose, renderNode, off;
  } cases[] = {
      {false, true, true},    // a GPU stack: the known blank-window fault
      {false, false, false},  // software rendering (VM, remote desktop, Xvfb)
      {true, true, false},    // the user's own choice stands
      {true, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(disablesDmabufRenderer(c.userChose, c.renderNode), c.off) << c.userChose << c.renderNode;
}

}  // namespace
}  // namespace cp::platform::gtk
