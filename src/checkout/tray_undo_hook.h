#pragma once
// What the recognition screen does when its feature workers have recognised
// a tray: the tray's undo step, pushed by the one worker that raised the list
// to stage 3 while it holds the list's image lock, then the screen's own
// follow-up (buttons, flags, repaint), which it posts to the UI thread.
//
// A hook is made for one tray and carries the history's generation at the
// start; a worker that finishes after back, cancel or the next tray's
// recognise (which cleared the history) finds another generation, and its
// push and follow-up are dropped.

#include "learningtools/extract_feature_thread.h"
#include "shell/edit_hist.h"

#include <cstdint>
#include <functional>

class KRTrayUndoHook : public KRRecognizedTrayHook {
 public:
  // afterPush runs on the worker's thread after the push (may be empty); it
  // must only post to the UI thread.
  KRTrayUndoHook(CEditHistMan& history, std::function<void(CKRResultList&)> afterPush = {})
      : m_history(history), m_nGeneration(history.Generation()), m_afterPush(std::move(afterPush)) {}

  void OnTrayRecognized(CKRResultList& list) override {
    if (!m_history.AddHistOf(list, CUpdateHint(KR_HINT_SNAPSHOT), m_nGeneration)) return;
    if (m_afterPush) m_afterPush(list);
  }
  std::uint64_t Generation() const { return m_nGeneration; }

 private:
  CEditHistMan& m_history;
  const std::uint64_t m_nGeneration;
  std::function<void(CKRResultList&)> m_afterPush;
};
