#pragma once
// Registers the camera calibration screens in the frame's view table.

#include <opencv2/core.hpp>

namespace mv::calib {

// The menu (10), the chessboard notice (2) and the setting screens.
void RegisterCalibrationScreens();

// Hands the chessboard notice its picture and return screen (the main
// screen's opener); false when the screen is not in the view table.
bool OpenChessboardScreen(const cv::Mat& picture, int returnScreen);

}  // namespace mv::calib
