#pragma once
// CKRDeleteLearningThread: deletes the learning data for the learning-result
// screen: the listed sample files, then the learning-result file of the main
// learner's kind, and it empties the document's main learner. The sub
// learners' files and the samples in the database are left alone.

#include "foundation/calc_thread.h"

#include <QStringList>

class CKRClientData;
class CKRSettings;
class KRWorkerOwnerSink;
class KRWorkerProgressBar;

class CKRDeleteLearningThread : public CKRCalcThread {
 public:
  CKRDeleteLearningThread();
  ~CKRDeleteLearningThread() override;

  // The deletion; then, with a live bar and m_bKeepProgress 0, a poll that
  // hides the bar when nothing is set. 0 stop, 1 quit, else 258.
  int Calc(int count, mv::Event* const* handles) override;

  // ----- Set by the owner before each start -----
  QStringList m_arrFile;  // files to delete (every sample file of the folder)
  int m_bKeepProgress = 1;
  CKRClientData* m_pClientData = nullptr;    // not owned
  const CKRSettings* m_pSettings = nullptr;  // LEARNING_RECOGNIZE_MODE; not owned
  KRWorkerProgressBar* m_pProgress = nullptr;
  KRWorkerOwnerSink* m_pSink = nullptr;  // the learning-result screen

  mv::Event m_evRunEnd{true, false};

 private:
  int Delete(int count, mv::Event* const* handles);
};
