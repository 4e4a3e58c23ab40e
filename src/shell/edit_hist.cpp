/*
 * Keeps the undo history as a chain of tray list copies around m_base, the state after the last
 * recorded change. A push hands the base to the new step and takes the current list as the new
 * base; Undo turns that exchange round. The current list's image lock comes before m_cs wherever
 * both are held.
 */
#include "shell/edit_hist.h"

#include "shell/client_data.h"

CKRResultList* CEditHistMan::CurrentList() const { return m_pData ? &m_pData->GetCurrentResultList() : nullptr; }

// The stage is tested too, because a recognized tray without regions is still a recorded base. The
// caller holds m_cs, which cannot be locked twice by one thread.
bool CEditHistMan::IsEmptyLocked() const {
  return m_undo.empty() && m_redo.empty() && m_base.empty() && m_base.m_nStage == RESULT_STAGE_NONE;
}

// The old base must reach the step before it is overwritten: with base A and current list B, the
// step gets A and the base becomes B.
void CEditHistMan::TakeSnapshot(CEditHist& step, const CKRResultList& current) {
  step.m_pSnapshot = std::make_unique<CKRResultList>();
  m_base.CopyShared(*step.m_pSnapshot);
  current.CopyShared(m_base);
}

void CEditHistMan::AddHist(const CUpdateHint& hint) { AddHistIf(CurrentList(), hint, nullptr); }

bool CEditHistMan::AddHist(const CUpdateHint& hint, std::uint64_t generation) {
  return AddHistIf(CurrentList(), hint, &generation);
}

void CEditHistMan::AddHistOf(CKRResultList& current, const CUpdateHint& hint) { AddHistIf(&current, hint, nullptr); }

bool CEditHistMan::AddHistOf(CKRResultList& current, const CUpdateHint& hint, std::uint64_t generation) {
  return AddHistIf(&current, hint, &generation);
}

bool CEditHistMan::AddHistIf(CKRResultList* current, const CUpdateHint& hint, const std::uint64_t* generation) {
  if (current == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_cs);
  // Compared under m_cs, the lock under which Clear raises the number, so no Clear can slip in
  // between this check and the push.
  if (generation != nullptr && *generation != m_nGeneration.load()) return false;
  if (IsEmptyLocked()) {
    current->CopyShared(m_base);
    return true;
  }
  auto step = std::make_unique<CEditHist>(hint.m_nHint);
  // A step without a snapshot leaves m_base alone, so the next snapshot step reaches back before
  // both changes.
  if (step->HasSnapshot()) TakeSnapshot(*step, *current);
  m_undo.push_front(std::move(step));
  while (m_undo.size() > static_cast<size_t>(KR_MAX_EDIT_HIST)) m_undo.pop_back();
  m_redo.clear();
  return true;
}

void CEditHistMan::Undo() {
  CKRResultList* current = CurrentList();
  if (current == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> image(current->m_csImage);
    std::lock_guard<std::mutex> lock(m_cs);
    if (m_undo.empty()) return;
    std::unique_ptr<CEditHist> step = std::move(m_undo.front());
    m_undo.pop_front();
    // With base B and snapshot A, the tray and the base become A and the step keeps B, the state
    // after the change, for the redo list.
    if (step->HasSnapshot() && step->m_pSnapshot) {
      step->m_pSnapshot->CopyShared(*current);
      m_base.CopyShared(*step->m_pSnapshot);
      current->CopyShared(m_base);
    }
    m_redo.push_front(std::move(step));
  }
  // The tray as it was, at the prices it is sold at now.
  if (m_pData != nullptr) m_pData->RepriceTray(*current);
  // Runs with both locks released, so the screen may ask for the step counts. An undo without a
  // step returns earlier and activates nothing.
  if (m_reactivate) m_reactivate();
}

void CEditHistMan::Clear() {
  CKRResultList* current = CurrentList();
  // Owns nothing when no tray list is bound; otherwise it is taken before m_cs, as in Undo.
  std::unique_lock<std::recursive_mutex> image;
  if (current != nullptr) image = std::unique_lock<std::recursive_mutex>(current->m_csImage);
  std::lock_guard<std::mutex> lock(m_cs);
  m_undo.clear();
  m_redo.clear();
  m_base.Clear(true);
  ++m_nGeneration;
}

int CEditHistMan::GetUndoCount() const {
  std::lock_guard<std::mutex> lock(m_cs);
  return static_cast<int>(m_undo.size());
}

int CEditHistMan::GetRedoCount() const {
  std::lock_guard<std::mutex> lock(m_cs);
  return static_cast<int>(m_redo.size());
}

bool CEditHistMan::IsEmpty() const {
  std::lock_guard<std::mutex> lock(m_cs);
  return IsEmptyLocked();
}

CKRResultList CEditHistMan::GetBase() const {
  std::lock_guard<std::mutex> lock(m_cs);
  CKRResultList copy;
  m_base.CopyShared(copy);
  return copy;
}
