#include "platform/gtk/ui_thread.h"

#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace cp::platform::gtk {

std::atomic<bool> uiClosing{false};

namespace {

using Work = std::function<void()>;

// Work queued and not yet run, by its idle source, so that closing can drop
// it: an idle source left in a loop that never turns again would keep its
// work, and whoever waits for that work, for ever.
std::mutex queueMutex;
std::map<Work*, guint> queued;
bool closed = false;

gboolean runQueued(gpointer data) {
  auto* work = static_cast<Work*>(data);
  {
    std::lock_guard lock(queueMutex);
    queued.erase(work);
  }
  (*work)();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool runOnUiThread(std::function<void()> fn) {
  auto work = std::make_unique<Work>(std::move(fn));
  std::lock_guard lock(queueMutex);
  if (closed) return false;
  // Held under the lock until the source's id is noted: the UI thread can
  // run it no sooner.
  guint id = g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, work.get(),
                             [](gpointer data) { delete static_cast<Work*>(data); });
  queued.emplace(work.release(), id);
  return true;
}

void closeUiThread() {
  uiClosing = true;
  std::map<Work*, guint> dropped;
  {
    std::lock_guard lock(queueMutex);
    closed = true;
    dropped.swap(queued);
  }
  // Outside the lock: dropping work may answer an ask, whose worker may post again.
  for (const auto& [work, id] : dropped) g_source_remove(id);
}

}  // namespace cp::platform::gtk
