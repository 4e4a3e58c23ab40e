/*
 * Ties the calibration screens to the frame's view table: registration stores a factory for each
 * view number, and a factory builds its screen and gives it out only after its controls were made.
 * The chessboard notice also needs a picture, so it is looked up in that table and filled
 * separately.
 */
#include "calibration/calibration_screens.h"

#include "calibration/background_view.h"
#include "calibration/birds_view_view.h"
#include "calibration/camera_property_view.h"
#include "calibration/camera_setting_view.h"
#include "calibration/distortion_view.h"
#include "calibration/find_chessboard_view.h"
#include "calibration/input_area_view.h"
#include "calibration/rotation_view.h"

#include "foundation/kr_messages.h"
#include "shell/ui/screen_registry.h"

namespace mv::calib {

namespace {

template <class Screen>
CKRClientView* MakeScreen(CKRClientDoc& doc) {
  // OnCreate is virtual, so it runs after the constructor, when the screen's own override can be
  // reached. A screen whose controls failed is deleted here and the caller gets null.
  auto* screen = new Screen(&doc);
  if (!screen->OnCreate()) {
    delete screen;
    return nullptr;
  }
  return screen;
}

}  // namespace

void RegisterCalibrationScreens() {
  KRRegisterScreen(KR_VIEW_CAMERA_SETTING, MakeScreen<CKRCameraSettingView>);
  KRRegisterScreen(KR_VIEW_FIND_CHESSBOARD, MakeScreen<CKRFindChessboardView>);
  KRRegisterScreen(KR_VIEW_ROTATION_SETTING, MakeScreen<CKRRotationSettingView>);
  KRRegisterScreen(KR_VIEW_DISTORTION_PARAM_SETTING, MakeScreen<CKRDistortionParamSettingView>);
  KRRegisterScreen(KR_VIEW_BIRDS_VIEW_PARAM_SETTING, MakeScreen<CKRBirdsViewParamSettingView>);
  KRRegisterScreen(KR_VIEW_INPUT_IMAGE_AREA_SETTING, MakeScreen<CKRInputImageAreaSettingView>);
  KRRegisterScreen(KR_VIEW_CAMERA_PROPERTY_SETTING, MakeScreen<CKRCameraPropertySettingView>);
  KRRegisterScreen(KR_VIEW_BACKGROUND_PARAM_SETTING, MakeScreen<CKRBackgroundParamSettingView>);
}

bool OpenChessboardScreen(const cv::Mat& picture, int returnScreen) {
  // The cast gives null both for an empty entry and for a screen of another type. Switching to the
  // screen is left to the caller.
  auto* screen = dynamic_cast<CKRFindChessboardView*>(mv::nav().View(KR_VIEW_FIND_CHESSBOARD));
  if (screen == nullptr) return false;
  screen->SetPicture(picture, returnScreen);
  return true;
}

}  // namespace mv::calib
