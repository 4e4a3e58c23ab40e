#pragma once
// CKRLearningResultView (view 8): reflects the stored learning data through
// the learning creation worker (or deletes it through the deletion worker)
// with a message line and a progress bar, and returns by itself after an
// automatic reflection.

#include "maintenance/maintenance_screen.h"

#include "learningtools/worker_owner_sink.h"

#include <functional>
#include <memory>

class CKRCreateLearningThread;
class CKRDeleteLearningThread;
class CKRCalcThread;
class CKRSettings;
class CKRStatic;
class QProgressBar;

inline constexpr int IDC_BTN_REFLECT = 1118;
inline constexpr int IDC_BTN_CORRECT = 1119;
inline constexpr int IDC_STC_MESSAGE = 1120;
inline constexpr int IDC_PROGRESS_LEARNING = 1121;

class CKRLearningResultView : public mv::maint::MaintenanceScreen, public KRWorkerOwnerSink {
 public:
  explicit CKRLearningResultView(CKRClientDoc* doc);
  ~CKRLearningResultView() override;

  bool OnCreate() override;
  void StartThread(unsigned flags) override;
  void StopThread(unsigned flags, bool wait) override;
  bool WaitThreadsStopped(int timeoutMs) override;
  void LayoutControls(int cx, int cy) override;
  void DrawContents(QPainter& painter, const mv::Rect& rect) override;
  void MouseMove(unsigned keys, int x, int y) override;
  void OnSwitchView(bool activated) override;
  void OnCommand(int id, int code) override;

  void OnBnClickBtnReflect();
  void OnBnClickBtnBack();
  void OnBnClickBtnDelete();
  void OnBnClickBtnCorrect();

  // Either worker is running.
  bool IsBusy() const;

  // ----- KRWorkerOwnerSink (posted to the UI thread) -----
  void SetText(const QString& text) override;
  void ShowButton(KROwnerButton button, bool show) override;
  void EnableControl(int controlId, bool enable) override;
  void ShowMessageBox(const QString& text, int type) override;
  void ClickBackButton() override;

  int m_bAutoReflect = 0;
  int m_nReturnView = 4;
  QString MessageText() const;
  QProgressBar* ProgressBar() const { return m_progress; }

  // The workers (tests give them learners and settings of their own).
  CKRCreateLearningThread& CreateWorker() { return *m_pCreate; }
  CKRDeleteLearningThread& DeleteWorker() { return *m_pDelete; }

 private:
  // Runs fn now on the user-interface thread, else posts it to this screen.
  bool Posted(std::function<void()> fn);
  bool IsRunning(const CKRCalcThread& worker, const mv::Event& runEnd, bool started) const;

  std::unique_ptr<CKRCreateLearningThread> m_pCreate;
  std::unique_ptr<CKRDeleteLearningThread> m_pDelete;
  std::unique_ptr<CKRSettings> m_pSettingsCopy;  // what the running worker reads
  std::unique_ptr<KRDispatchedProgressBar> m_pBar;
  CKRWnd* m_stcMessage = nullptr;
  QProgressBar* m_progress = nullptr;
  CKRStatic* m_stcTitle = nullptr;
  CKRStatic* m_stcBand = nullptr;
  CKRButton* m_btnReflect = nullptr;
  CKRButton* m_btnBack = nullptr;
  CKRButton* m_btnDelete = nullptr;
  CKRButton* m_btnCorrect = nullptr;
  bool m_bCreateStarted = false;
  bool m_bDeleteStarted = false;
};
