#pragma once
// The undo history of the current tray: region splits and merges, corrections,
// exclusions and learning marks. After every settled change the caller pushes
// a step; a step keeps the tray list as it was before that change.
//
// Copies share the images of the tray and of its regions (cv::Mat reference
// counts): a thousand steps cost the results, not a thousand trays. Nobody
// writes into a tray or region image in place, so a shared buffer never
// changes under a step.
//
// Locks: every AddHist caller holds the current tray list's image lock; Undo
// and Clear take it themselves, so a feature worker finishing a tray and the
// clerk's undo never meet half-way. The history's own lists have a lock of
// their own as well, so the screens may ask for the step count at any time.
//
// Generations: every Clear starts a new tray generation. A worker that began
// on a tray pushes with the generation it was started with; a push for an
// older generation is dropped, so a worker still running after back, cancel
// or cancel.txt cannot touch the next tray's history.

#include "model/result_list.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CKRClientData;

// Bit 0 of a hint kind: the step keeps a copy of the tray list.
inline constexpr int KR_HINT_SNAPSHOT = 1;
// Most steps the undo list keeps; the oldest goes first.
inline constexpr int KR_MAX_EDIT_HIST = 1000;

class CUpdateHint {
 public:
  explicit CUpdateHint(int hint = KR_HINT_SNAPSHOT) : m_nHint(hint) {}
  virtual ~CUpdateHint() = default;
  bool HasSnapshot() const { return (m_nHint & KR_HINT_SNAPSHOT) != 0; }

  int m_nHint;
};

class CEditHist : public CUpdateHint {
 public:
  explicit CEditHist(int hint) : CUpdateHint(hint) {}

  // The tray list before the change; null when the kind keeps no copy.
  std::unique_ptr<CKRResultList> m_pSnapshot;
};

class CEditHistMan {
 public:
  explicit CEditHistMan(CKRClientData* data = nullptr) : m_pData(data) {}
  virtual ~CEditHistMan() = default;
  CEditHistMan(const CEditHistMan&) = delete;
  CEditHistMan& operator=(const CEditHistMan&) = delete;

  void Bind(CKRClientData* data) { m_pData = data; }

  // Records that the current tray list has changed. The first call after a
  // clear only keeps the starting state (the base); every later one makes a
  // step holding the state before the change and empties the redo list.
  // The caller holds the current list's image lock.
  void AddHist(const CUpdateHint& hint);
  // The same for a worker started on tray generation `generation`: dropped
  // (false) when the history has been cleared since.
  bool AddHist(const CUpdateHint& hint, std::uint64_t generation);
  // The same for the list the caller already holds (its image lock taken):
  // the tray-list array's lock, which comes before a list's own locks, is
  // not taken under the image lock.
  void AddHistOf(CKRResultList& current, const CUpdateHint& hint);
  bool AddHistOf(CKRResultList& current, const CUpdateHint& hint, std::uint64_t generation);

  // Takes back the newest step (nothing without one): the current tray list
  // becomes the state before that change, the step goes to the redo list and
  // the registered screen is activated again. UI thread.
  void Undo();
  // Empties the history before a new tray and starts a new tray generation.
  void Clear();

  int GetUndoCount() const;
  int GetRedoCount() const;
  bool IsEmpty() const;
  std::uint64_t Generation() const { return m_nGeneration.load(); }

  // The screen activated again after an undo (the recognition screen
  // registers itself when it is shown); empty: none. UI thread.
  void SetReactivate(std::function<void()> reactivate) { m_reactivate = std::move(reactivate); }

  // The state after the last recorded change (tests and the screens' checks).
  CKRResultList GetBase() const;

 private:
  CKRResultList* CurrentList() const;
  bool AddHistIf(CKRResultList* current, const CUpdateHint& hint, const std::uint64_t* generation);
  void TakeSnapshot(CEditHist& step, const CKRResultList& current);
  bool IsEmptyLocked() const;

  CKRClientData* m_pData;
  mutable std::mutex m_cs;
  std::deque<std::unique_ptr<CEditHist>> m_undo;  // newest first
  std::deque<std::unique_ptr<CEditHist>> m_redo;  // newest first
  CKRResultList m_base;
  std::atomic<std::uint64_t> m_nGeneration{1};
  std::function<void()> m_reactivate;
};
