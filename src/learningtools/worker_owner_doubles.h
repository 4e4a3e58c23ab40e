#pragma once
// Recording doubles of a worker's owner for tests: every call is kept in
// order, any thread.

#include "learningtools/worker_owner_sink.h"

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <vector>

// Keeps each call as one line: "text:<text>", "show:<button>",
// "hide:<button>", "enable:<id>", "disable:<id>", "box:<type>:<text>",
// "back-click" (buttons: back, correct, reflect, delete).
class KRRecordingOwnerSink : public KRWorkerOwnerSink {
 public:
  void SetText(const QString& text) override;
  void ShowButton(KROwnerButton button, bool show) override;
  void EnableControl(int controlId, bool enable) override;
  void ShowMessageBox(const QString& text, int type) override;
  void ClickBackButton() override;

  QStringList Calls() const;
  // The texts set, in order.
  QStringList Texts() const;
  QString LastText() const;
  // The texts of the boxes shown, in order.
  QStringList Boxes() const;
  // Whether the button was last shown (false when never touched).
  bool IsShown(KROwnerButton button) const;
  bool WasTouched(KROwnerButton button) const;
  void Clear();

 private:
  void Add(const QString& call);
  mutable std::mutex m_mutex;
  QStringList m_calls;
  std::map<KROwnerButton, bool> m_shown;
};

// A bar that keeps its state and the history of ranges and positions.
class KRRecordingProgressBar : public KRWorkerProgressBar {
 public:
  explicit KRRecordingProgressBar(bool usable = true) : m_bUsable(usable) {}
  bool usable() const override;
  int position() const override;
  int upper() const override;
  int lower() const override;
  void setPosition(int position) override;
  void SetRange(int lower, int upper) override;
  void StepIt() override;
  void Show(bool show) override;

  // Every SetRange as {lower, upper}, in order.
  std::vector<std::pair<int, int>> Ranges() const;
  // Every position the bar took (set or stepped), in order.
  std::vector<int> Positions() const;
  bool IsVisible() const;
  // Whether anything at all was asked of the bar.
  bool WasTouched() const;

 private:
  mutable std::mutex m_mutex;
  bool m_bUsable;
  KRProgressBarState m_state;
  std::vector<std::pair<int, int>> m_ranges;
  std::vector<int> m_positions;
  bool m_bTouched = false;
};
