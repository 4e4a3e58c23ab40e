/*
 * Passes the document's learners between the recognition workers and training. A worker keeps the
 * set from KRTakeLearners, so the objects stay alive while it runs, and KRRecognizeWithLearners
 * locks them around one recognition step. KRInstallTrainedLearner checks the slot, then overwrites
 * its learner's contents under the same lock, so the pointers the workers hold stay valid.
 */
#include "learningtools/learners.h"

#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "foundation/learn_param.h"
#include "model/result_list.h"
#include "shell/client_data.h"

namespace {

using LearnerLock = std::unique_lock<std::recursive_mutex>;

// A null learner yields a lock that owns no mutex, so a missing learner needs no special case in
// the caller.
LearnerLock LockOf(const std::shared_ptr<CKRLearning>& learner) {
  return learner ? LearnerLock(learner->GetLock()) : LearnerLock();
}

bool Fail(QString* why, const QString& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

KRLearnerSet KRTakeLearners(CKRClientData& data, const CLearnParam& param) {
  KRLearnerSet set;
  set.main = data.Learning(param.LEARNING_RECOGNIZE_MODE);
  set.sub1 = data.LearningSub1(param.LEARNING_RECOGNIZE_MODE_SUB_1);
  set.sub2 = data.LearningSub2(param.LEARNING_RECOGNIZE_MODE_SUB_2);
  return set;
}

bool KRRecognizeWithLearners(CKRResultList& list, int n, int count, const KRLearnerSet& learners,
                             const CKRItemList* items) {
  // Always main, sub 1, sub 2: an install takes one of these locks at a time,
  // so the fixed order cannot deadlock with it or with another worker.
  LearnerLock main = LockOf(learners.main);
  LearnerLock sub1 = LockOf(learners.sub1);
  LearnerLock sub2 = LockOf(learners.sub2);
  // The result is computed before the three locks are released, in reverse order, on return.
  return list.Recognize(count, n, learners.main.get(), learners.sub1.get(), learners.sub2.get(), items);
}

// This mutex is not recursive: the caller of KRInstallTrainedLearner already holds it, so the
// install must not take it again.
std::mutex& KRLearningInstallLock() {
  static std::mutex lock;
  return lock;
}

bool KRInstallTrainedLearner(CKRClientData& data, int role, const CKRLearning& trained, const QString& modelFile,
                             QString* why) {
  const std::shared_ptr<CKRLearning> slot = data.GetLearner(role);
  if (!slot) return Fail(why, QStringLiteral("no learner in slot %1").arg(role));
  if (slot->m_nLearnerKind != trained.m_nLearnerKind) {
    return Fail(why, QStringLiteral("the learner of slot %1 is of kind %2, not %3")
                         .arg(role)
                         .arg(slot->m_nLearnerKind)
                         .arg(trained.m_nLearnerKind));
  }
  // This branch never reads modelFile, so an empty name will do for a minor-component model.
  if (const auto* minor = dynamic_cast<const CKRLearningMinor*>(&trained)) {
    auto* target = dynamic_cast<CKRLearningMinor*>(slot.get());
    if (target == nullptr) return Fail(why, QStringLiteral("the learner of slot %1 is no minor-component learner").arg(role));
    std::lock_guard<std::recursive_mutex> lock(target->GetLock());
    *target = *minor;
    return true;
  }
  // Read back into a learner of its own first: a file that fails leaves the
  // running model alone.
  CKRLearningNearestNeighbor loaded;
  loaded.m_learnParam = trained.m_learnParam;
  loaded.m_nLearnerKind = trained.m_nLearnerKind.load();
  // The role comes from the slot, not from the trained learner.
  loaded.m_nRole = slot->m_nRole;
  if (loaded.Load(modelFile) != 1) {
    return Fail(why, QStringLiteral("the model %1 cannot be read back: %2").arg(modelFile, loaded.GetLastError()));
  }
  if (dynamic_cast<CKRLearningMinor*>(slot.get()) != nullptr) {
    return Fail(why, QStringLiteral("the learner of slot %1 is a minor-component learner").arg(role));
  }
  // Taken only after the file has been read, so recognition waits for the assignment and not for
  // the disk.
  std::lock_guard<std::recursive_mutex> lock(slot->GetLock());
  static_cast<CKRLearning&>(*slot) = loaded;
  return true;
}
