#include "app/screens.h"

#include "maintenance/item_list_view.h"
#include "maintenance/item_master_view.h"
#include "maintenance/learning_result_view.h"
#include "maintenance/maintenance_screens.h"
#include "maintenance/maintenance_view.h"
#include "maintenance/recog_edit_view.h"
#include "maintenance/sales_item_view.h"

#include "foundation/kr_messages.h"
#include "shell/ui/screen_registry.h"

void RegisterScreens() {
  // Each screen library registers its screens here. A slot without a
  // factory stays empty: the frame logs it once and shows its background.
  KRClearScreenFactories();
  using mv::maint::MakeScreen;
  KRRegisterScreen(KR_VIEW_MAINTENANCE, MakeScreen<CKRMaintenanceView>);
  KRRegisterScreen(KR_VIEW_ITEM_MASTER, MakeScreen<CKRItemMasterView>);
  KRRegisterScreen(KR_VIEW_ITEM_LIST, MakeScreen<CKRItemListView>);
  KRRegisterScreen(KR_VIEW_SALES_ITEM, MakeScreen<CKRSalesItemView>);
  KRRegisterScreen(KR_VIEW_LEARNING_RESULT, MakeScreen<CKRLearningResultView>);
  KRRegisterScreen(KR_VIEW_RECOG_EDIT, MakeScreen<CKRRecogEditView>);
}
