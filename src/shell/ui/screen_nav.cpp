/*
 * Keeps the pointer behind nav(): while it is null, each call goes to the frame's own view table
 * through CKRClientView's static functions.
 */
#include "shell/ui/screen_nav.h"

namespace mv {

namespace {

class FrameNav : public ScreenNav {
 public:
  CKRClientView* View(int index) override { return CKRClientView::GetView(index); }
  void Switch(int index) override { CKRClientView::SwitchView(index); }
};

FrameNav g_frameNav;
ScreenNav* g_nav = nullptr;

}  // namespace

ScreenNav& nav() { return g_nav != nullptr ? *g_nav : g_frameNav; }
void setNav(ScreenNav* n) { g_nav = n; }

}  // namespace mv
