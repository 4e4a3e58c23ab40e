#pragma once
// How the screens open the camera dialogs: the steps around each dialog that
// every opener repeats (the main screen's camera commands and the camera
// property screen). The frame and the screens call these from their menu
// and button handlers.

#include <memory>

class CDlgGainSetup;
class CDlgGainSetupSub;
class CKRCapture;
class CKRSettings;
class QWidget;

namespace kr_camui {

// The Basler setup dialog, modal; afterwards the capture's current set is
// assigned from the settings' BASLER set and applied to the camera, so that
// what was not saved is undone ("明るさ, WB, 露出 パラメータ設定失敗" is
// logged at level 1 when that fails).
void RunBaslerCameraSetup(CKRSettings& settings, CKRCapture* capture);

// The brightness target dialog, modal, on TARGET_CHESSBOARD_COLOR; OK
// stores it and saves the IMAGE section. True on OK.
bool RunBrightnessTarget(CKRSettings& settings);

// The modeless sensor panels: the previous panel in slot is deleted, a new
// one made with parent, given the capture (its current MCM4302 set), the
// settings and, for the full panel, the board and TARGET_CHESSBOARD_COLOR,
// and shown. The opener deletes the panel (slot.reset()) before it
// re-creates or deletes the capture object.
CDlgGainSetup* OpenGainSetup(std::unique_ptr<CDlgGainSetup>& slot, QWidget* parent, CKRCapture* capture,
                             CKRSettings& settings);
CDlgGainSetupSub* OpenGainSetupSub(std::unique_ptr<CDlgGainSetupSub>& slot, QWidget* parent, CKRCapture* capture,
                                   CKRSettings& settings);

// The imaging-device dialog for an open Basler camera: the camera's
// WidthMax, HeightMax, Width, Height, OffsetX, OffsetY and the settings'
// device values go in. On OK a changed ROI resets the rotation and the
// corrections (the calibration file is rewritten) and gives the input area
// the ROI's size; the ROI goes to the settings' BASLER set and the capture's
// current set, the device values to the settings, and the IMAGE and camera
// sections are saved. True on OK: the caller then creates its camera again
// (InitCamera), lays itself and the customer window out again; it starts
// its capture worker again in either case.
// False (nothing shown) when the camera is not open or does not answer.
bool RunImagingDeviceDialog(CKRSettings& settings, CKRCapture* capture, int mainViewId);

}  // namespace kr_camui
