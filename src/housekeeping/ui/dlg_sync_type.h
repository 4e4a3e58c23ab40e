#pragma once
// CDlgSyncType (363, "同期の種類"): the sync-type bits in five check boxes,
// either the terminal's own SYNC_TYPE (mode 1, modeless from the main
// screen's command, which stops its live workers meanwhile) or one child's
// type (mode 0, modal from the child settings dialog). OK and Cancel both
// ask the notify target to restart its workers (WM_KR_START_THREAD with the
// notify parameter, through the UiDispatcher).

#include <QDialog>

class CKRSettings;
class QCheckBox;

inline constexpr int IDD_SYNC_TYPE = 363;
inline constexpr int IDC_SYNC_ITEM_MASTER = 1275;   // bit 1
inline constexpr int IDC_SYNC_RECOG_RESULT = 1279;  // bit 2
inline constexpr int IDC_SYNC_SHAPE_MATCH = 1252;   // bit 4
inline constexpr int IDC_SYNC_AT_START = 1277;      // bit 16, mode 1
inline constexpr int IDC_SYNC_IGNORE_DOWN = 1278;   // bit 32, mode 0

class CDlgSyncType : public QDialog {
 public:
  explicit CDlgSyncType(QWidget* parent = nullptr);

  // Binds the settings store (OK then stores and saves SYNC_TYPE) and takes
  // its SYNC_TYPE; refreshes the boxes once the dialog is initialised.
  void SetIniFile(CKRSettings* settings);
  void OnInitDialog();
  void UpdateControlDisp();
  // The value anew from the boxes: bits without a box in this mode (8, the
  // other mode's bit) are dropped.
  bool ValidateAndGetValue();
  void OnOK();
  void OnCancel();

  int m_nSyncType = 31;
  int m_nMode = 1;                    // 1 the terminal's own type, 0 a child's
  CKRSettings* m_pSettings = nullptr;
  int m_nNotifyTarget = 0;            // UiDispatcher id (0 none)
  int m_nNotifyParam = 0;             // worker bits to restart (0 none)

  QCheckBox* Box(int id) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  void Notify();

  bool m_bInitialized = false;
};

// The main screen's sync-type command: the terminal's own type in the
// modeless dialog (one at a time; a second command brings it to the front),
// which asks the target to restart the given workers when it is closed.
// True when shown.
bool ShowSyncTypeDialog(QWidget* owner, CKRSettings* settings, int notifyTarget, int restartBits);
