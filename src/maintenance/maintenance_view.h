#pragma once
// CKRMaintenanceView (view 4): the maintenance menu, the hub of the item,
// sales, learning-result and settings screens, and the terminal-wide
// actions: POS import, head-office download, distribution to the children,
// leaving with the pending learning data reflected, close and power-off.

#include "maintenance/maintenance_rules.h"
#include "maintenance/maintenance_screen.h"

class CKRStatic;

inline constexpr int IDC_BTN_REGIST = 1041;
inline constexpr int IDC_BTN_ITEM_MASTER = 1047;
inline constexpr int IDC_BTN_SHOOT = 1042;
inline constexpr int IDC_BTN_SALES = 1043;
inline constexpr int IDC_BTN_LINK_POS = 1044;
inline constexpr int IDC_BTN_PROVIDE_SERVICE = 1045;
inline constexpr int IDC_BTN_SYNC_PARENT_CHILD = 1046;
inline constexpr int IDC_BTN_LEARNING_RESULT = 1048;
inline constexpr int IDC_BTN_CAMERA_SETTING = 1049;
inline constexpr int IDC_BTN_ENVIRONMENT_SETTING = 1050;
inline constexpr int IDC_BTN_CLOSE = 1051;
inline constexpr int IDC_BTN_SHUTDOWN = 1052;

class CKRMaintenanceView : public mv::maint::MaintenanceScreen {
 public:
  explicit CKRMaintenanceView(CKRClientDoc* doc);
  ~CKRMaintenanceView() override;

  bool OnCreate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;

  void OnBnClickBtnRegist();
  void OnBnClickBtnItemMaster();
  void OnBnClickBtnShoot();
  void OnBnClickBtnSales();
  void OnBnClickBtnLinkPos();
  void OnBnClickBtnProvideService();
  void OnBnClickBtnSyncParentChild();
  void OnBnClickBtnBack();
  void OnBnClickBtnLearningResult();
  void OnBnClickBtnCameraSetting();
  void OnBnClickBtnEnvironmentSetting();
  void OnBnClickBtnClose();
  void OnBnClickBtnShutdown();

  // The menu's decisions for the current settings.
  mv::maint::MenuPlan Plan() const;

 private:
  // Distribution with the progress dialog (sync steps 2 to 4); true when it
  // ran, with the message and icon to show in text and icon.
  bool Distribute(QString* text, int* icon);
  // The main screen back to checkout; its back and exit lead to returnScreen.
  void ResetMainCaptureMode(int returnScreen);
  void PrepareItemList(int targetView);
  void ResetItemMasterView(int mode);
  void StopMainWorkersAndExit();

  std::array<CKRButton*, mv::maint::kMenuButtonCount> m_btn{};
  CKRStatic* m_stcTitle = nullptr;
  CKRStatic* m_stcBand = nullptr;
};
