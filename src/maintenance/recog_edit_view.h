#pragma once
// CKRRecogEditView (view 9): the stored recognition samples of one item as
// a paged grid of region images; wrong samples are selected and deleted. A
// parent first gathers its children's new samples.

#include "maintenance/maintenance_screen.h"

#include "model/item.h"
#include "model/result_list.h"
#include "model/result_list_map.h"

#include <QDate>

class CKRImgWnd;
class CKRResultImgList;
class CKRStatic;

inline constexpr int IDC_RESULT_LIST = 1122;

class CKRRecogEditView : public mv::maint::MaintenanceScreen {
 public:
  explicit CKRRecogEditView(CKRClientDoc* doc);
  ~CKRRecogEditView() override;

  bool OnCreate() override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;

  bool LoadRecogData();
  bool SyncGetChildData();
  void OnBnClickBtnBack();
  void OnBnClickBtnDelete();
  void OnBnClickBtnPrev();
  void OnBnClickBtnNext();
  void OnStnClickRecogList();

  // Set by the opener.
  void Open(const CKRItem& item, int backupDays);
  CKRItem m_item;
  QDate m_from;
  QDate m_to;

  CKRResultListMap m_archive;
  CKRResultList m_shown;
  std::vector<int> m_index;
  QString m_strErrorText;
  CKRResultImgList* Grid() const { return m_grid; }
  QString PageLabel() const;
  QString CountLabel() const;

 private:
  void EmptyGrid();
  void BindGrid();
  void UpdateLabels();

  CKRResultImgList* m_grid = nullptr;
  CKRWnd* m_stcPage = nullptr;
  CKRWnd* m_stcCount = nullptr;
  CKRWnd* m_stcName = nullptr;
  CKRImgWnd* m_wndImage = nullptr;
  CKRWnd* m_stcTitleMessage = nullptr;
  CKRStatic* m_stcTitle = nullptr;
  CKRStatic* m_stcBand = nullptr;
  std::map<int, CKRButton*> m_btn;
};
