#pragma once
// The camera subsystem's own texts: the lines it writes to the log and the
// texts its workers show to the clerk. Tests compare them, so they live in
// one place.

#include <QString>

namespace kr_camera_text {

// ----- Shot labels of the grab failure lines -----
inline const QString kShotNormal = QStringLiteral("通常撮影");
inline const QString kShotDualFirst = QStringLiteral("1回目撮影");
inline const QString kShotDualSecond = QStringLiteral("2回目撮影");

// ----- Board search and release (MCM4302) -----
inline const QString kNoBoard = QStringLiteral("MCM4302のデバイスが見つかりませんでした。");
inline const QString kBoardSearchFailed = QStringLiteral("MCM4302のデバイスの探索に失敗しました。");
inline const QString kInitBoard = QStringLiteral("M25U870_Init_ForDirectShow %1 : %2");
inline const QString kFiniStart = QStringLiteral("M25U870_Fini start : %1");
inline const QString kFiniEnd = QStringLiteral("M25U870_Fini end : %1");

// ----- Opening a type-0 camera -----
inline const QString kCreateCapture = QStringLiteral("create camera capture.");
inline const QString kGetDpi = QStringLiteral("get dpi.");
inline const QString kCheckDpi = QStringLiteral("check dpi.");
inline const QString kChangeSize = QStringLiteral("change capture size.");
inline const QString kPrepareImage = QStringLiteral("prepare image.");
inline const QString kSetMcmProperties = QStringLiteral("set mcm4302 camera properties.");
inline const QString kSetGainInit = QStringLiteral("set gain init.");
inline const QString kWaitBusy = QStringLiteral("wait camera busy.");
inline const QString kSetProperties = QStringLiteral("set properties.");

// ----- Opening and closing a Basler camera -----
inline const QString kCloseOk = QStringLiteral("カメラクローズ成功");
inline const QString kDestroyOk = QStringLiteral("デバイスの破棄成功");
inline const QString kOpenErrorSerial = QStringLiteral("カメラオープンエラー SerialNumber:%1");
inline const QString kOpenOk = QStringLiteral("カメラオープン成功:%1");
inline const QString kSpeedMode = QStringLiteral("BslUSBSpeedMode_%1");
inline const QString kCameraNull = QStringLiteral("m_pBaslerCamera is NULL");
inline const QString kCameraNotOpen = QStringLiteral("m_pBaslerCamera is not Open");
inline const QString kPropertiesFailed = QStringLiteral("明るさ, WB, 露出 パラメータ設定失敗");
inline const QString kOpenError = QStringLiteral("カメラオープンエラー");
inline const QString kOpenUnknownError = QStringLiteral("カメラオープン時不明エラー");
inline const QString kOpenRetryError = QStringLiteral("カメラオープンリトライエラー");
inline const QString kCloseError = QStringLiteral("カメラクローズエラー");
inline const QString kCloseUnknownError = QStringLiteral("カメラクローズ時不明エラー");
// The details of a camera library error: description, source, file, line.
inline const QString kErrorDetails = QStringLiteral("%1 [%2], file:%3, line:%4");

// ----- Grabbing -----
inline const QString kCapNo = QStringLiteral("CapNo : %1");
inline const QString kGrabFalse = QStringLiteral("GrabOne is FALSE");
inline const QString kGrabError = QStringLiteral("GrabOne時エラー");
inline const QString kGrabUnknownError = QStringLiteral("GrabOne時不明エラー");
inline const QString kReconnect = QStringLiteral("再接続");
inline const QString kInputAreaEmpty = QStringLiteral("input area outside the frame");
// Frame width and height, then the input area's x, y, width and height.
inline const QString kInputAreaMisfit =
    QStringLiteral("the camera delivers %1 x %2 frames, which do not hold the input area (%3, %4, %5 x %6) of the "
                   "settings: the area is cut to the frame");
inline const QString kAborted = QStringLiteral("grab abandoned: the owner is stopping its workers");
inline const QString kLockTimeout = QStringLiteral("capture lock not free after %1 ms");
// %1: the exposure (µs) a dual shot could not put back.
inline const QString kExposureOwed =
    QStringLiteral("EXPOSURE_TIME %1 still not written back: grabs keep the dual shot's exposure until it is");

// ----- Texts the adjustment worker shows (string table ids in comments) -----
inline const QString kAdjusting = QStringLiteral("カメラを調整しています。\nしばらくお待ちください ...");  // 40385
inline const QString kInitAdjustFailed = QStringLiteral("カメラの初期化調整に失敗しました。");  // 40345
inline const QString kBrightnessFailed = QStringLiteral("明るさの調整に失敗しました。");  // 40040
inline const QString kWhiteBalanceFailed = QStringLiteral(
    "ホワイトバランスの調整に失敗しました。\nRGBが1付近に設定されている場合は値を調整してください。");  // 40037
inline const QString kAdjustDone = QStringLiteral("カメラの調整が完了しました。");  // 40041
inline const QString kAskWithoutBoard =
    QStringLiteral("キャリブレーションシートの検出に失敗しました\nシートを使用せず補正を行いますか？");
inline const QString kNoBoardFound = QStringLiteral("チェスボードを検出できませんでした。");

}  // namespace kr_camera_text
