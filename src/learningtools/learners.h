#pragma once
// The learners as the workers hold them, and the one way a trained learner
// goes into the document.
//
// A worker is handed the document's learners as shared pointers before it
// starts (KRTakeLearners, on the user-interface thread) and never calls an
// accessor that may re-create one. A trained model reaches the document only
// through KRInstallTrainedLearner, which changes the slot's learner in place
// under that learner's own lock; a worker that recognises holds the same
// locks (KRRecognizeWithLearners), so it sees the old model or the new one,
// never a mixture.

#include <QString>

#include <memory>
#include <mutex>

class CKRClientData;
class CKRItemList;
class CKRLearning;
class CKRResultList;
class CLearnParam;

struct KRLearnerSet {
  std::shared_ptr<CKRLearning> main;
  std::shared_ptr<CKRLearning> sub1;
  std::shared_ptr<CKRLearning> sub2;
};

// The document's main, first and second sub learner of the kinds the
// parameters name (LEARNING_RECOGNIZE_MODE, _SUB_1, _SUB_2); a learner of
// another kind is re-created by the document. User-interface thread, with the
// workers that use the learners stopped.
KRLearnerSet KRTakeLearners(CKRClientData& data, const CLearnParam& param);

// CKRResultList::Recognize of result n with count candidates, holding the
// locks of the main, first and second sub learner (in that order) for the
// whole step. False as Recognize answers (no main learner, no items).
bool KRRecognizeWithLearners(CKRResultList& list, int n, int count, const KRLearnerSet& learners,
                             const CKRItemList* items);

// The process-wide lock under which learning results are installed and their
// files moved into place, so that what the program runs and what lies on disk
// agree, whichever of two learning runs ends last.
std::mutex& KRLearningInstallLock();

// Puts a trained model into the document's learner of slot role (0 main,
// 1 and 2 the sub learners), in place, under that learner's lock: a
// minor-component model is copied, a nearest-mean model is read back from
// modelFile, the file it was saved to (a file that cannot be read leaves the
// slot's model as it was). The slot must hold a learner of the trained
// learner's kind: the install never replaces a learner object. False with the
// reason in why. The caller holds KRLearningInstallLock.
bool KRInstallTrainedLearner(CKRClientData& data, int role, const CKRLearning& trained, const QString& modelFile,
                             QString* why);
