/*
 * Supplies the dialogs' shared plumbing: a worker thread fed through a locked queue, a notice
 * posted to the opener, a pane that paints a fitted picture, and a file prompt that loads one.
 * Post and the worker loop meet only in State, whose mutex guards the queue and the quit flag.
 */
#include "learningtools/ui/lt_ui_support.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "shell/ui/cvv_image.h"
#include "shell/ui_dispatcher.h"

#include <QFile>
#include <QPainter>
#include <QStringList>

#include <opencv2/imgcodecs.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct KRJobThread::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool quit = false;
  std::thread thread;
};

KRJobThread::KRJobThread() : m_state(std::make_unique<State>()) {
  State* s = m_state.get();
  s->thread = std::thread([s] {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(s->mutex);
        // The predicate is checked under the lock, so a job posted before the wait begins is not
        // missed. After quit the loop returns only once the queue is empty.
        s->wake.wait(lock, [s] { return s->quit || !s->jobs.empty(); });
        if (s->jobs.empty()) return;
        job = std::move(s->jobs.front());
        s->jobs.pop_front();
      }
      // Runs unlocked, so a job may itself call Post. An exception leaving a job would end the
      // process.
      job();
    }
  });
}

KRJobThread::~KRJobThread() {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->quit = true;
  }
  m_state->wake.notify_one();
  // Joining means the destructor must not run on the worker itself.
  m_state->thread.join();
}

void KRJobThread::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->jobs.push_back(std::move(job));
  }
  m_state->wake.notify_one();
}

void KRPostStartThread(int target, int flags) {
  if (target != 0 && flags != 0) mv::UiDispatcher::Post(target, WM_KR_START_THREAD, flags, 0);
}

KRImagePane::KRImagePane(QWidget* parent, const QColor& background)
    : QWidget(parent), m_holder(std::make_unique<CvvImage>()), m_background(background) {
  setMinimumSize(160, 120);
}

KRImagePane::~KRImagePane() = default;

void KRImagePane::SetImage(const cv::Mat& image) {
  m_image = image;
  if (image.empty()) m_holder->Release();
  else m_holder->Share(m_image);
  update();
}

void KRImagePane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_background);
  // Returns before the fit calculation, which would otherwise get a size of 0 by 0.
  if (m_image.empty()) return;
  const QRect target = CKRUtility::CalcFitRect(rect(), m_image.cols, m_image.rows);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, m_holder->GetQImage());
}

bool KRAskImageFile(cv::Mat* image, QString* path) {
  mv::FileDialogRequest request;
  request.filter = KR_FILTER_IMAGE;
  QStringList paths;
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return false;
  *path = paths.front();
  try {
    *image = cv::imread(QFile::encodeName(*path).toStdString(), cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    // Drops whatever the caller's image held, so a failed read cannot pass for the previous
    // picture.
    image->release();
  }
  return true;
}
