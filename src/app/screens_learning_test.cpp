// The learning result screen as the program wires it (RegisterScreens) for
// the main and recognition screens, which tell it to apply a learning
// capture's samples at once and where to return afterwards.

#include "app/screens.h"

#include "maintenance/learning_result_view.h"

#include "foundation/kr_messages.h"
#include "shell/client_doc.h"
#include "shell/shell_test_support.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/screen_nav_test_support.h"
#include "shell/ui/screen_registry.h"
#include "shell/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace {

class LearningResultWiring : public mv::WithTestApp, public ::testing::Test {
 protected:
  LearningResultWiring() {
    RegisterScreens();
    mv::setNav(&nav);
  }
  ~LearningResultWiring() override {
    for (auto& [index, view] : nav.views) delete view;
    mv::setNav(nullptr);
    KRClearScreenFactories();
    KRCheckoutDialogsOf() = kept;
  }
  const KRCheckoutDialogs kept = KRCheckoutDialogsOf();
  shelltest::Terminal terminal;
  CKRClientDoc doc{terminal.settings.get()};
  mv::test::FakeScreenNav nav;
};

// Leaving a learning capture with "apply now": the learning result screen
// applies the samples when it is shown and returns where it is told.
TEST_F(LearningResultWiring, TheLearningResultScreenIsToldToApplyNowAndWhereToReturn) {
  auto* result = dynamic_cast<CKRLearningResultView*>(KRScreenFactoryOf(KR_VIEW_LEARNING_RESULT)(doc));
  ASSERT_NE(result, nullptr);
  nav.views[KR_VIEW_LEARNING_RESULT] = result;
  const KRCheckoutDialogs& dialogs = KRCheckoutDialogsOf();
  ASSERT_TRUE(dialogs.learningResultScreen) << "wired";
  for (int back : {KR_VIEW_ITEM_LIST, KR_VIEW_MAINTENANCE, KR_VIEW_LINK_WAIT}) {
    SCOPED_TRACE(back);
    result->m_bAutoReflect = 0;
    dialogs.learningResultScreen(back, true);
    EXPECT_EQ(result->m_nReturnView, back);
    EXPECT_EQ(result->m_bAutoReflect, 1);
  }
}

}  // namespace
