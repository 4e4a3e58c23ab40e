// Every maintenance screen as the frame shows it: each button it shows takes
// the taps on its face (no band or label made later lies over it).

#include "maintenance/item_list_view.h"
#include "maintenance/item_master_view.h"
#include "maintenance/learning_result_view.h"
#include "maintenance/maintenance_test_support.h"
#include "maintenance/maintenance_view.h"
#include "maintenance/recog_edit_view.h"
#include "maintenance/sales_item_view.h"

#include "shell/ui/kr_button.h"

#include <gtest/gtest.h>

#include <functional>

namespace mv::maint::test {
namespace {

class MaintenanceScreensTest : public ScreensFixture {
 protected:
  void SetUp() override {
    S().DB_USED = 0;
    S().IS_PARENT = 1;
    Item(QStringLiteral("1001"), QStringLiteral("Butter roll"), QStringLiteral("Butter roll"));
  }
};

TEST_F(MaintenanceScreensTest, EveryShownButtonTakesTheTapOnItsFace) {
  struct Case {
    const char* name;
    int index;
    std::function<CKRClientView*()> make;
  };
  const Case cases[] = {
      {"maintenance menu", KR_VIEW_MAINTENANCE, [this] { return Make<CKRMaintenanceView>(KR_VIEW_MAINTENANCE); }},
      {"item master", KR_VIEW_ITEM_MASTER, [this] { return Make<CKRItemMasterView>(KR_VIEW_ITEM_MASTER); }},
      {"item list", KR_VIEW_ITEM_LIST, [this] { return Make<CKRItemListView>(KR_VIEW_ITEM_LIST); }},
      {"sales items", KR_VIEW_SALES_ITEM, [this] { return Make<CKRSalesItemView>(KR_VIEW_SALES_ITEM); }},
      {"learning result", KR_VIEW_LEARNING_RESULT,
       [this] { return Make<CKRLearningResultView>(KR_VIEW_LEARNING_RESULT); }},
      {"recognition data", KR_VIEW_RECOG_EDIT, [this] { return Make<CKRRecogEditView>(KR_VIEW_RECOG_EDIT); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKRClientView* screen = c.make();
    nav.Switch(c.index);
    int shown = 0;
    // The controls carry no meta-object of their own: found as widgets.
    for (QWidget* widget : screen->findChildren<QWidget*>()) {
      auto* button = dynamic_cast<CKRButton*>(widget);
      if (button == nullptr || !button->isVisibleTo(screen) || button->width() <= 2 || button->height() <= 2) continue;
      ++shown;
      // Where Qt delivers a tap on the button's centre.
      EXPECT_EQ(screen->childAt(button->mapTo(screen, button->rect().center())), button)
          << "button " << button->objectName().toStdString() << " \"" << button->GetWindowText().toStdString()
          << "\" is covered";
    }
    EXPECT_GT(shown, 0);
  }
}

}  // namespace
}  // namespace mv::maint::test
