#include "camera/sim_scene.h"

#include "testsupport/chessboard_render.h"
#include "testsupport/synthetic_tray.h"

#include <QDir>
#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include <unistd.h>

namespace mv {
namespace {

bool landscape(cv::Size s) { return s.width >= s.height; }

// The read-aheads still decoding. The program's own scene is never
// destroyed, so a read-ahead may still decode when the program ends, and the
// image library's decoders are destroyed with the other static objects at
// exit, under it. This object is made after the library's decoder table
// (it asks for the table while it is made), so it is destroyed before the
// table, and waits for the running read-aheads then.
class ReadAheads {
 public:
  ReadAheads() { cv::haveImageWriter(".png"); }
  ~ReadAheads() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Bounded: a file on a share that stopped answering must not hold the
    // program's end for ever.
    if (!ended_.wait_for(lock, std::chrono::seconds(30), [this] { return running_ == 0; }))
      std::fputs("a scene picture was still being read at exit\n", stderr);
  }
  ReadAheads(const ReadAheads&) = delete;
  ReadAheads& operator=(const ReadAheads&) = delete;

  void Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  void Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    ended_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
};

ReadAheads& readAheads() {
  static ReadAheads running;
  return running;
}

// Decodes the file on a thread of its own into read.
void startReadAhead(std::string first, std::promise<cv::Mat> read) {
  std::thread([first = std::move(first), read = std::move(read)]() mutable {
    {
      // Everything the thread holds is let go before it counts as ended.
      std::promise<cv::Mat> result = std::move(read);
      const std::string file = std::move(first);
      try {
        result.set_value(cv::imread(file, cv::IMREAD_COLOR));
      } catch (...) {
        result.set_exception(std::current_exception());
      }
    }
    readAheads().Ended();
  }).detach();
}

}  // namespace

class SimScene::CameraThread {
 public:
  CameraThread() : maker_(getpid()), thread_([this] { Loop(); }) {}
  ~CameraThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  CameraThread(const CameraThread&) = delete;
  CameraThread& operator=(const CameraThread&) = delete;

  void Run(const std::function<void()>& work) {
    if (getpid() != maker_) {
      work();
      return;
    }
    std::lock_guard<std::mutex> one(callers_);
    std::unique_lock<std::mutex> lock(mutex_);
    work_ = &work;
    done_ = false;
    failure_ = nullptr;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    work_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return quit_ || (work_ != nullptr && !done_); });
      if (quit_) return;
      const std::function<void()>& work = *work_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      failure_ = failure;
      done_ = true;
      changed_.notify_all();
    }
  }

  const pid_t maker_;
  std::mutex callers_;  // one work at a time
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* work_ = nullptr;
  bool done_ = false;
  bool quit_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once the rest is made
};

void SimScene::RunAsCamera(const std::function<void()>& work) { camera_->Run(work); }

SimScene::SimScene(const Options& options) : options_(options), camera_(std::make_unique<CameraThread>()) {
  if (!options_.folder.isEmpty()) {
    const QStringList names = QDir(options_.folder).entryList(
        {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"), QStringLiteral("*.bmp")},
        QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : names) files_.push_back(QDir(options_.folder).filePath(name));
  }
  if (!files_.empty()) {
    std::string first = QFile::encodeName(files_.front()).toStdString();
    // A detached thread, not std::async: the program's own scene is never
    // destroyed, and a read-ahead nobody took would stay an unjoined thread
    // at exit. The thread holds nothing of the scene, only the file's name,
    // and the program's end waits for its decoding (ReadAheads).
    std::promise<cv::Mat> read;
    firstFile_ = read.get_future();
    readAheads().Started();
    try {
      startReadAhead(std::move(first), std::move(read));
    } catch (...) {
      readAheads().Ended();  // no thread was started
      throw;
    }
  }
}

// A scene destroyed waits for its read-ahead, so that no decoding runs on
// past the scene's owner.
SimScene::~SimScene() {
  if (firstFile_.valid()) firstFile_.wait();
}

void SimScene::SetPictures(const std::vector<cv::Mat>& pictures) {
  std::lock_guard<std::mutex> lock(mutex_);
  pictures_.clear();
  for (const cv::Mat& p : pictures) pictures_.push_back(p.clone());
  index_ = 0;
  cacheIndex_ = -1;
}

void SimScene::SetChessboard(bool on, int cols, int rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.chessboard = on;
  options_.boardCols = cols;
  options_.boardRows = rows;
  cacheIndex_ = -1;
}

void SimScene::NextTray() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++index_;
}

int SimScene::TrayIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index_;
}

cv::Mat SimScene::View(cv::Size size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (size.width <= 0 || size.height <= 0) return {};
  if (cacheIndex_ == index_ && cacheSize_ == size && cacheBoard_ == options_.chessboard) return cache_;
  cv::Mat view = picture(index_, size);
  if (options_.chessboard) drawBoard(view);
  cache_ = view;
  cacheIndex_ = index_;
  cacheSize_ = size;
  cacheBoard_ = options_.chessboard;
  return cache_;
}

cv::Mat SimScene::picture(int index, cv::Size size) {
  if (!pictures_.empty()) return fit(pictures_[static_cast<size_t>(index) % pictures_.size()], size);
  if (!files_.empty()) {
    const cv::Mat read = readFile(static_cast<size_t>(index) % files_.size());
    if (!read.empty()) return fit(read, size);
  }
  SynthTrayOptions tray;
  tray.width = size.width;
  tray.height = size.height;
  tray.seed = options_.seed + static_cast<uint64_t>(index);
  return RenderSyntheticTray(tray).image;
}

cv::Mat SimScene::readFile(size_t file) {
  if (file == 0 && firstFile_.valid()) return firstFile_.get();
  return cv::imread(QFile::encodeName(files_[file]).toStdString(), cv::IMREAD_COLOR);
}

cv::Mat SimScene::fit(const cv::Mat& source, cv::Size size) const {
  cv::Mat picture = source;
  if (picture.channels() == 1) cv::cvtColor(source, picture, cv::COLOR_GRAY2BGR);
  if (picture.size() == size) return picture.clone();
  if (landscape(picture.size()) != landscape(size)) {
    // Turned counter-clockwise, so that a camera turned the other way shows
    // it upright after the capture's own rotation.
    cv::rotate(picture, picture, cv::ROTATE_90_COUNTERCLOCKWISE);
  }
  const double scale = std::max(double(size.width) / picture.cols, double(size.height) / picture.rows);
  cv::Mat scaled;
  cv::resize(picture, scaled, cv::Size(), scale, scale, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
  const int x = std::max(0, (scaled.cols - size.width) / 2);
  const int y = std::max(0, (scaled.rows - size.height) / 2);
  cv::Mat out = scaled(cv::Rect(x, y, std::min(size.width, scaled.cols - x), std::min(size.height, scaled.rows - y)));
  if (out.size() != size) cv::resize(out, out, size);  // rounding of the scale
  return out.clone();
}

void SimScene::drawBoard(cv::Mat& view) const {
  ChessboardSpec spec;
  spec.cols = options_.boardCols;
  spec.rows = options_.boardRows;
  // The board covers a little over half of the view, centred.
  const double squares = spec.cols + 1;
  const double squaresY = spec.rows + 1;
  const double side = std::min(0.55 * view.cols / squares, 0.55 * view.rows / squaresY);
  const float w = static_cast<float>(side * squares);
  const float h = static_cast<float>(side * squaresY);
  const float x = (view.cols - w) / 2.0f;
  const float y = (view.rows - h) / 2.0f;
  DrawChessboard(view, spec, BoardToImage(spec, {x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}));
}

}  // namespace mv
