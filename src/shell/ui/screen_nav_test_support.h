#pragma once
// A navigation double for screen tests: screens by index, every switch
// recorded, and the two activations run as the frame runs them.

#include "shell/ui/screen_nav.h"

#include <map>
#include <vector>

namespace mv::test {

class FakeScreenNav : public ScreenNav {
 public:
  CKRClientView* View(int index) override {
    const auto it = views.find(index);
    return it != views.end() ? it->second : nullptr;
  }
  void Switch(int index) override {
    switches.push_back(index);
    if (CKRClientView* old = View(active); old != nullptr && active != index) old->OnSwitchView(false);
    active = index;
    if (CKRClientView* view = View(index)) view->OnSwitchView(true);
  }
  std::map<int, CKRClientView*> views;
  std::vector<int> switches;
  int active = -1;
};

}  // namespace mv::test
