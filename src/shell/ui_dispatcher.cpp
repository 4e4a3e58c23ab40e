#include "shell/ui_dispatcher.h"

#include "foundation/log_manager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace mv {

namespace {

const QString kContext = QStringLiteral("UiDispatcher");

// A RunOnUiAndWait job: the waiter and the UI thread agree through its state
// who owns the function, so a job is either run whole or never.
struct WaitJob {
  enum State { Pending, Running, Done, Abandoned };
  std::mutex mutex;
  std::condition_variable cv;
  State state = Pending;
  std::function<void()> fn;
};

QEvent::Type WakeType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One post or job. The items wait in the dispatcher's own queue; the Qt
// event that wakes the UI thread carries nothing, so everything a worker
// hands over passes through that queue's mutex.
struct Item {
  int id = 0;
  int msg = 0;
  qintptr wParam = 0;
  qintptr lParam = 0;
  std::function<void()> fn;
  std::shared_ptr<WaitJob> job;
};

// Receives only the dispatcher's wake events: customEvent never reads them.
class Receiver : public QObject {
 protected:
  void customEvent(QEvent*) override;
};

struct DispatcherState {
  std::mutex queueMutex;  // guards queue and wakePending
  std::deque<Item> queue;
  bool wakePending = false;
  std::mutex mutex;  // guards handlers
  std::unordered_map<int, std::shared_ptr<UiDispatcher::Handler>> handlers;
  std::atomic<int> nextId{1};
  std::atomic<Receiver*> receiver{nullptr};
  std::atomic<Qt::HANDLE> uiThread{nullptr};
  std::atomic<int> appTarget{0};
  std::atomic<long long> dropped{0};
  std::atomic<long long> delivered{0};
};

// Never destroyed: workers may post while the process ends.
DispatcherState& State() {
  static DispatcherState* state = new DispatcherState;
  return *state;
}

std::shared_ptr<UiDispatcher::Handler> FindHandler(int id) {
  DispatcherState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto it = s.handlers.find(id);
  return it == s.handlers.end() ? nullptr : it->second;
}

void Drop() { State().dropped.fetch_add(1, std::memory_order_relaxed); }

// Handlers run inside Qt's event delivery, which must not be left by an
// exception: log it and go on with the next event.
template <class F>
void Guarded(const F& f, int msg) {
  try {
    f();
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("exception in a handler of message %1: %2").arg(msg).arg(QString::fromUtf8(e.what())));
  } catch (...) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("exception in a handler of message %1").arg(msg));
  }
}

void RunWaitJob(WaitJob& job) {
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    if (job.state != WaitJob::Pending) {
      Drop();  // the waiter gave up before the UI thread came to it
      return;
    }
    job.state = WaitJob::Running;
  }
  Guarded(job.fn, 0);
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.state = WaitJob::Done;
    job.fn = nullptr;
  }
  job.cv.notify_all();
  State().delivered.fetch_add(1, std::memory_order_relaxed);
}

void Deliver(Item& item) {
  if (item.job) {
    RunWaitJob(*item.job);
    return;
  }
  const std::shared_ptr<UiDispatcher::Handler> handler = FindHandler(item.id);
  if (!handler) {
    Drop();
    return;
  }
  if (item.fn) {
    Guarded(item.fn, item.msg);
  } else if (*handler) {
    Guarded([&] { (*handler)(item.msg, item.wParam, item.lParam); }, item.msg);
  }
  State().delivered.fetch_add(1, std::memory_order_relaxed);
}

void Wake(Receiver* receiver) { QCoreApplication::postEvent(receiver, new QEvent(WakeType())); }

// A wake delivers the queued items in order, a batch at a time so that other
// events (paints, timers) keep their turn. While items remain, one further
// wake stays queued: an event loop inside a handler (a message box) goes on
// delivering from the same queue, in the same order.
void Receiver::customEvent(QEvent*) {
  constexpr int kBatch = 256;
  DispatcherState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.queueMutex);
    s.wakePending = false;  // this wake is being served
  }
  for (int n = 0; n < kBatch; ++n) {
    Item item;
    {
      std::lock_guard<std::mutex> lock(s.queueMutex);
      if (s.queue.empty()) return;
      item = std::move(s.queue.front());
      s.queue.pop_front();
      if (!s.queue.empty() && !s.wakePending) {
        s.wakePending = true;
        Wake(this);
      }
    }
    Deliver(item);
  }
}

bool Enqueue(Item item) {
  DispatcherState& s = State();
  Receiver* receiver = s.receiver.load();
  if (receiver == nullptr || QCoreApplication::instance() == nullptr) {
    Drop();
    return false;
  }
  std::lock_guard<std::mutex> lock(s.queueMutex);
  s.queue.push_back(std::move(item));
  if (!s.wakePending) {
    s.wakePending = true;
    Wake(receiver);
  }
  return true;
}

}  // namespace

void UiDispatcher::Install() {
  DispatcherState& s = State();
  if (s.receiver.load() != nullptr) return;
  Q_ASSERT(QCoreApplication::instance() != nullptr);
  s.uiThread.store(QThread::currentThreadId());
  auto* receiver = new Receiver;  // lives for the process
  s.appTarget.store(Register(Handler()));
  s.receiver.store(receiver);
}

bool UiDispatcher::IsInstalled() { return State().receiver.load() != nullptr; }

bool UiDispatcher::IsUiThread() {
  const Qt::HANDLE ui = State().uiThread.load();
  return ui != nullptr && ui == QThread::currentThreadId();
}

int UiDispatcher::AppTarget() { return State().appTarget.load(); }

int UiDispatcher::Register(Handler handler) {
  DispatcherState& s = State();
  const int id = s.nextId.fetch_add(1);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handlers.emplace(id, std::make_shared<Handler>(std::move(handler)));
  return id;
}

void UiDispatcher::Unregister(int id) {
  if (id == AppTarget()) return;
  DispatcherState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handlers.erase(id);
}

bool UiDispatcher::IsRegistered(int id) { return FindHandler(id) != nullptr; }

bool UiDispatcher::Post(int id, int msg, qintptr wParam, qintptr lParam) {
  if (!IsRegistered(id)) {
    Drop();
    return false;
  }
  Item item;
  item.id = id;
  item.msg = msg;
  item.wParam = wParam;
  item.lParam = lParam;
  return Enqueue(std::move(item));
}

bool UiDispatcher::RunOnUi(int id, std::function<void()> fn) {
  if (!fn || !IsRegistered(id)) {
    Drop();
    return false;
  }
  Item item;
  item.id = id;
  item.fn = std::move(fn);
  return Enqueue(std::move(item));
}

bool UiDispatcher::RunOnUiAndWait(std::function<void()> fn, int timeoutMs) {
  if (!fn) return false;
  if (IsUiThread()) {
    Guarded(fn, 0);
    return true;
  }
  auto job = std::make_shared<WaitJob>();
  job->fn = std::move(fn);
  Item item;
  item.job = job;
  if (!Enqueue(std::move(item))) return false;

  std::unique_lock<std::mutex> lock(job->mutex);
  const auto finished = [&] { return job->state == WaitJob::Done; };
  if (timeoutMs < 0) {
    job->cv.wait(lock, finished);
    return true;
  }
  if (job->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return job->state != WaitJob::Pending; })) {
    // Started in time: it runs to its end.
    job->cv.wait(lock, finished);
    return true;
  }
  job->state = WaitJob::Abandoned;
  return false;
}

long long UiDispatcher::DroppedCount() { return State().dropped.load(); }

long long UiDispatcher::DeliveredCount() { return State().delivered.load(); }

}  // namespace mv
