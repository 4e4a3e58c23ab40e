#include "poslink/link_folder_watcher_adapter.h"

#include "foundation/log_manager.h"
#include "shell/ui_dispatcher.h"

#include <QFileInfo>

#include <chrono>
#include <thread>

KRLinkFolderWatcher::KRLinkFolderWatcher(CKRFileChangeNotifyThread::WatchMode mode)
    : m_thread(std::make_unique<CKRFileChangeNotifyThread>()), m_mode(mode) {}

KRLinkFolderWatcher::~KRLinkFolderWatcher() {
  // A pass stuck on a dead share would make the thread's own destructor wait
  // without end: such a thread is given up instead.
  if (m_bStuck) (void)m_thread.release();
}

void KRLinkFolderWatcher::SetWatch(const mv::LinkWatch& watch) {
  QStringList names;
  for (const QString& file : watch.files) names.append(QFileInfo(file).fileName());
  const std::vector<unsigned> messages(watch.messages.begin(), watch.messages.end());
  const int owner = watch.ownerId;
  m_thread->SetWatch(
      watch.folder, names, messages,
      [owner](int message, long wParam, long lParam) { mv::UiDispatcher::Post(owner, message, wParam, lParam); },
      m_mode);
  m_thread->m_nFirstWhenUnordered = watch.firstWhenUnordered;
}

bool KRLinkFolderWatcher::Start() {
  // Read before the start: the pass it starts cannot have ended yet.
  const int ends = m_thread->PassEndCount();
  const int arms = m_thread->ArmCount();
  const int failures = m_thread->FailureCount();
  if (!m_thread->Start()) return false;
  m_nEndsAtStart.store(ends);
  m_bStarted.store(true);
  WaitUntilSetUp(arms, failures, ends);
  return true;
}

void KRLinkFolderWatcher::WaitUntilSetUp(int arms, int failures, int ends) const {
  // The owner says it watches once this returns, and a POS may write its
  // command at once: from here on the watch sees it come. A watch that
  // cannot be set up (the folder not there yet, a share not mounted) is
  // logged by the pass, which sets it up as soon as it can.
  const auto setUpOrGivenUp = [&] {
    return m_thread->ArmCount() != arms || m_thread->FailureCount() != failures ||
           m_thread->PassEndCount() != ends;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nSetUpBoundMs);
  while (!setUpOrGivenUp()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("KRLinkFolderWatcher::Start"),
                           QStringLiteral("the watch of %1 was not set up within %2 ms; it goes on being set up")
                               .arg(m_thread->m_strFolder)
                               .arg(m_nSetUpBoundMs));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A watch counts as running from its start until its pass has ended, not only
// once the thread has taken it: a restart in between would watch twice and
// clear the link folder again.
bool KRLinkFolderWatcher::IsRunning() const {
  if (m_thread->GetState() == CALC_STATE_RUN) return true;
  return m_bStarted.load() && m_thread->PassEndCount() == m_nEndsAtStart.load();
}

bool KRLinkFolderWatcher::StopAndWait(int timeoutMs) {
  m_bStarted.store(false);
  if (m_thread->Stop(timeoutMs)) return true;
  m_bStuck = true;
  return false;
}
