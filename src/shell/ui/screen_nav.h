#pragma once
// How a screen reaches another by index: the frame's view table, or a double
// a test installs.

#include "shell/ui/client_view.h"

namespace mv {

class ScreenNav {
 public:
  virtual ~ScreenNav() = default;
  virtual CKRClientView* View(int index) = 0;
  virtual void Switch(int index) = 0;
};
// The installed navigation (the frame's by default); null restores it.
ScreenNav& nav();
void setNav(ScreenNav* nav);

template <class Screen>
Screen* ScreenAt(int index) {
  return dynamic_cast<Screen*>(nav().View(index));
}

}  // namespace mv
