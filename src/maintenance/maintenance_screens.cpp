/*
 * Ties the six view numbers to the factories that make their screens, and lets another screen
 * prepare the learning result screen before showing it.
 */
#include "maintenance/maintenance_screens.h"

#include "maintenance/item_list_view.h"
#include "maintenance/item_master_view.h"
#include "maintenance/learning_result_view.h"
#include "maintenance/maintenance_view.h"
#include "maintenance/recog_edit_view.h"
#include "maintenance/sales_item_view.h"

#include "foundation/kr_messages.h"
#include "shell/ui/screen_nav.h"
#include "shell/ui/screen_registry.h"

namespace mv::maint {

void RegisterMaintenanceScreens() {
  KRRegisterScreen(KR_VIEW_MAINTENANCE, MakeScreen<CKRMaintenanceView>);
  KRRegisterScreen(KR_VIEW_ITEM_MASTER, MakeScreen<CKRItemMasterView>);
  KRRegisterScreen(KR_VIEW_ITEM_LIST, MakeScreen<CKRItemListView>);
  KRRegisterScreen(KR_VIEW_SALES_ITEM, MakeScreen<CKRSalesItemView>);
  KRRegisterScreen(KR_VIEW_LEARNING_RESULT, MakeScreen<CKRLearningResultView>);
  KRRegisterScreen(KR_VIEW_RECOG_EDIT, MakeScreen<CKRRecogEditView>);
}

// Only fills in the two fields: the caller makes the switch itself, after this call. On false
// nothing was set, so there is no prepared screen to switch to.
bool OpenLearningResultScreen(int returnView, bool applyNow) {
  auto* screen = ScreenAt<CKRLearningResultView>(KR_VIEW_LEARNING_RESULT);
  if (screen == nullptr) return false;
  screen->m_nReturnView = returnView;
  screen->m_bAutoReflect = applyNow ? 1 : 0;
  return true;
}

}  // namespace mv::maint
