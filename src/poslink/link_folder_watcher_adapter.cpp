#include "poslink/link_folder_watcher_adapter.h"

#include "shell/ui_dispatcher.h"

#include <QFileInfo>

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
}

bool KRLinkFolderWatcher::Start() { return m_thread->Start(); }

// A watch that was started counts as running before its thread has taken it:
// a restart in that moment would watch twice and clear the link folder again.
bool KRLinkFolderWatcher::IsRunning() const { return m_thread->IsJobActive(); }

bool KRLinkFolderWatcher::StopAndWait(int timeoutMs) {
  if (m_thread->Stop(timeoutMs)) return true;
  m_bStuck = true;
  return false;
}
