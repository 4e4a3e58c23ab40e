#include "shell/ui/own_close.h"

#include <QWidget>

namespace mv {

namespace {

int g_ownCloses = 0;  // UI thread: closes under way (they may nest)

struct OwnCloseScope {
  OwnCloseScope() { ++g_ownCloses; }
  ~OwnCloseScope() { --g_ownCloses; }
  OwnCloseScope(const OwnCloseScope&) = delete;
  OwnCloseScope& operator=(const OwnCloseScope&) = delete;
};

}  // namespace

bool CloseOwnWindow(QWidget* window) {
  if (window == nullptr) return false;
  // Qt delivers the window system's close event from inside close().
  const OwnCloseScope scope;
  return window->close();
}

bool IsOwnCloseUnderWay() { return g_ownCloses > 0; }

}  // namespace mv
