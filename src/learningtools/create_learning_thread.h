#pragma once
// CKRCreateLearningThread: trains new learners from the stored samples,
// installs them into the document's learner slots and saves them as the
// learning-result files. Two owners run one each: the main screen
// (real-time learning; no sink, its progress bar only) and the learning-result
// screen (texts and buttons through its sink).
//
// A run builds up to three learners: the main learner (role 0) and the two
// sub learners (roles 1 and 2), each of the kind the settings name for it.
// Each trained learner is saved to a temporary file of this run (the folder
// Tmp of the data root, a name no other run uses, the kind's extension). When
// the training is over, under the process-wide install lock, the learners are
// installed into the document's slots and, after a fully successful run, the
// temporary files are moved onto the learning-result files: whichever of two
// runs ends last, the running models and the files agree. A learner that was
// installed stays when a later one fails; then no file is replaced. The run's
// temporary files are gone when it ends.

#include "foundation/calc_thread.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CKRClientData;
class CKRLearning;
class CKRSettings;
class KRWorkerOwnerSink;
class KRWorkerProgressBar;

class CKRCreateLearningThread : public CKRCalcThread {
 public:
  CKRCreateLearningThread();
  ~CKRCreateLearningThread() override;

  // CreateLearning, then, with a live bar and m_bKeepProgress 0: a poll; the
  // bar is hidden when nothing is set (258), else the poll's result.
  int Calc(int count, mv::Event* const* handles) override;
  // 0 after a failure it reported (no samples, reading failed), 0 or 1 after
  // a stop or quit, 258 at the end of a run that ran through (also when a
  // learner failed: the text says so).
  int CreateLearning(int count, mv::Event* const* handles);

  // ----- Set by the owner before each start -----
  QStringList m_arrDataFile;  // sample files read when DB_USED is 0
  int m_bLoadData = 1;        // read the samples before training
  int m_bSave = 1;            // move the model files into place after a full success
  int m_bKeepProgress = 1;    // 0: hide the bar at the end of a run that was not stopped
  int m_bReturnWhenDone = 0;  // one second after the final text, click the back button
  int m_bMain = 1;
  int m_bSub1 = 0;
  int m_bSub2 = 0;
  int m_bAutoGroup = 0;  // counted in the progress range only
  int m_bUserGroup = 0;  // counted in the progress range only
  // The document's data half (learners, learning-result name); not owned.
  CKRClientData* m_pClientData = nullptr;
  // Read at the start of the run: LEARNING (learner kinds,
  // MAX_LEARNING_DATA_DAYS, the feature layout; copied into every learner)
  // and DATABASE. Not owned; an owner that may change it meanwhile passes a
  // private copy.
  const CKRSettings* m_pSettings = nullptr;
  KRWorkerProgressBar* m_pProgress = nullptr;  // the owner's bar, or null
  // The learning-result screen's texts and buttons; null for any other owner.
  KRWorkerOwnerSink* m_pSink = nullptr;
  // The owner screen's UiDispatcher id: the document's learning-result name
  // (a user-interface value) is set through it after the main model file was
  // moved into place; dropped once the owner is gone, not set with 0.
  int m_nOwnerId = 0;

  // Set when a run ends, whatever the way (KRStartRun, KRWaitRunEnd).
  mv::Event m_evRunEnd{true, false};

  // Makes the (untrained) learner of a kind and role: nearest mean for kind
  // 3, minor components otherwise. Tests replace it.
  std::function<std::unique_ptr<CKRLearning>(int kind, int role)> m_fnNewLearner;
};
