#pragma once
// The scene the simulated cameras look at: a tray on the counter. The trays
// come from a folder of pictures (cycled in name order) or, without one, from
// the synthetic tray generator; tests may set their own pictures. When asked,
// the calibration chessboard lies on the tray.
//
// The scene shows the tray where the camera looks: a picture is fitted to the
// size the camera asks for (turned by a quarter when its orientation differs,
// scaled to cover, centred), and taken as it is when it already has that
// size. After each tray capture the next tray appears.
//
// What a real camera computes in itself (the picture of the tray, the light
// it was taken in) costs a grabbing thread nothing but a wait. The simulated
// cameras do that work on the scene's own thread (RunAsCamera), made with the
// scene and so at its maker's priority: a grabbing worker of low priority
// then reaches its stop on a busy machine as soon as it would with a real
// camera, instead of after the camera's computing at its own low share.

#include <QString>

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace mv {

class SimScene {
 public:
  struct Options {
    QString folder;           // empty: synthetic trays
    bool chessboard = false;  // the calibration board lies on every tray
    int boardCols = 10;       // its inner corners per row
    int boardRows = 6;        // and per column
    uint64_t seed = 1;        // of the first synthetic tray
  };

  // A folder's first picture is read ahead on a thread of its own, so that
  // the camera's first frame does not wait for its decoding as a real
  // camera's does not.
  explicit SimScene(const Options& options);
  ~SimScene();
  SimScene(const SimScene&) = delete;
  SimScene& operator=(const SimScene&) = delete;

  // Replaces the trays by these pictures (8-bit BGR), cycled by NextTray;
  // an empty list brings the folder or the synthetic trays back.
  void SetPictures(const std::vector<cv::Mat>& pictures);
  void SetChessboard(bool on, int cols = 10, int rows = 6);
  void NextTray();
  int TrayIndex() const;

  // The scene as a camera of this size sees it (8-bit BGR). The result is
  // shared with the scene's cache: read it, never write into it.
  cv::Mat View(cv::Size size);

  // Runs work on the scene's camera thread and waits for it; an exception
  // of the work is thrown here. One work at a time: callers queue. In a
  // process forked from the scene's maker (which has no such thread) the
  // work runs on the caller.
  void RunAsCamera(const std::function<void()>& work);

 private:
  class CameraThread;

  cv::Mat picture(int index, cv::Size size);
  cv::Mat readFile(size_t file);
  cv::Mat fit(const cv::Mat& picture, cv::Size size) const;
  void drawBoard(cv::Mat& view) const;

  mutable std::mutex mutex_;
  Options options_;
  std::vector<QString> files_;
  std::future<cv::Mat> firstFile_;  // the read-ahead of files_[0], taken once
  std::vector<cv::Mat> pictures_;
  int index_ = 0;
  // The last view made, kept until the tray or the size changes.
  cv::Mat cache_;
  int cacheIndex_ = -1;
  bool cacheBoard_ = false;
  cv::Size cacheSize_;
  std::unique_ptr<CameraThread> camera_;
};

}  // namespace mv
