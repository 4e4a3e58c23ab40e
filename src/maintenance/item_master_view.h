#pragma once
// CKRItemMasterView (view 5): registers a new item or edits one: code, name,
// reading, price and picture, and leads on to the learning capture, the
// item's recognition data and the per-item head-office exchange.

#include "maintenance/maintenance_rules.h"
#include "maintenance/maintenance_screen.h"

#include "model/item.h"

#include "shell/ui/screen_ports.h"

class CKREdit;
class CKRImgWnd;
class CKRStatic;

inline constexpr int IDC_BTN_CAPTURE_IMAGE = 1055;
inline constexpr int IDC_BTN_OPEN_IMAGE = 1056;
inline constexpr int IDC_BTN_THUMBNAIL_DELETE = 1057;
inline constexpr int IDC_BTN_DELETE = 1058;
inline constexpr int IDC_BTN_EDIT_LEARN_DATA = 1059;
inline constexpr int IDC_BTN_LEARNING = 1060;
inline constexpr int IDC_BTN_SAVE = 1061;
inline constexpr int IDC_BTN_EACH_PROVIDE_SERVICE = 1078;
inline constexpr int IDC_EDIT_ITEM_CODE = 1072;
inline constexpr int IDC_EDIT_ITEM_NAME = 1073;
inline constexpr int IDC_EDIT_ITEM_FURIGANA = 1074;
inline constexpr int IDC_EDIT_ITEM_PRICE = 1075;

class CKRItemMasterView : public mv::maint::MaintenanceScreen, public CKRItemMasterMode, public KRItemMasterScreen {
 public:
  explicit CKRItemMasterView(CKRClientDoc* doc);
  ~CKRItemMasterView() override;

  bool OnCreate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;
  void SetMasterMode(int mode) override { SetItemMasterMode(mode); }

  void SetItemMasterMode(int mode);
  bool ValidateAndGetValues(bool report);
  bool SaveItem(bool showMessage);
  void UpdateDisp();
  void TakeCapturedPicture(const QString& path) override;
  // The edited item back to empty (code, name, reading, group, price 0,
  // target on, no picture), the picture flag and the code at activation
  // cleared.
  void ResetItem();

  void OnBnClickBtnCaptureImage();
  void OnBnClickBtnOpenImage();
  void OnBnClickBtnBack();
  void OnBnClickBtnDelete();
  void OnBnClickBtnLearning();
  void OnBnClickBtnSave();
  void OnBnClickEditLearnData();
  void OnBnClickedThumbnailDelete();
  void OnBnClickBtnEachProvideService();

  CKRItem m_item;               // the edited item
  int m_bImageChanged = 0;      // a picture was chosen, captured or deleted and not saved
  QString m_strCodeAtActivation;
  CKREdit* Edit(mv::maint::ItemField field) const;

  // Writes the item master where the settings keep it (tests replace it to
  // make the write fail); the caller holds the master's lock.
  std::function<bool(CKRItemList& master)> m_fnWriteMaster;

 private:
  bool WriteMaster(CKRItemList& master);
  void ShowFault(const mv::maint::ItemCheck& check);
  void LeaveTo(int view);
  int LearningLevel() const;

  CKREdit* m_edtCode = nullptr;
  CKREdit* m_edtName = nullptr;
  CKREdit* m_edtReading = nullptr;
  CKREdit* m_edtPrice = nullptr;
  CKRImgWnd* m_wndImage = nullptr;
  CKRStatic* m_stcTitle = nullptr;
  CKRStatic* m_stcBand = nullptr;
  std::vector<CKRStatic*> m_labels;
  CKRStatic* m_stcLevel = nullptr;
  std::map<int, CKRButton*> m_btn;
  QImage m_levelMark[3];
  mv::maint::ItemFormPlan m_plan;
};
