/*
 * Edits the imaging device's size in millimetres and the camera's region of interest in pixels,
 * and keeps both in the dialog's own fields until they are applied. A slider, a step button or a
 * new device type changes the fields, and ShowRow brings slider and text in line without signals.
 * A new device width or height is converted to pixels and sets the region's size, while a change
 * of the region leaves the device's size alone. OnBnClickedButtonApply writes parameter set and
 * settings, resets the calibration and posts the camera restart to the main view.
 */
#include "camera/ui/dlg_camera_device_type.h"

#include "camera/camera_dialog_logic.h"
#include "camera/capture.h"
#include "foundation/cap_param_basler.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/shell_seams.h"
#include "shell/ui_dispatcher.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using kr_camui::Named;
namespace cd = kr_camdlg;

namespace {

QString ctx(const char* method) { return QStringLiteral("CDlgCameraDeviceType::") + QLatin1String(method); }

// Millimetre sliders count tenths, so 10000 is 1000.0 mm. The Y offset can be negative and is
// shifted: position 5000 is 0.0 mm, 5100 is 10.0 mm.
constexpr int kMmSliderMax = 10000;
constexpr int kCentreOffsetZero = 5000;

struct RowSpec {
  const char* label;
  int minus, slider, plus, edit;
};
// Entry r belongs to the Row of value r. The first four rows describe the device in millimetres,
// the last four the region in pixels, so some labels occur twice.
const RowSpec kRowSpecs[CDlgCameraDeviceType::kRowCount] = {
    {"中心距離", 1317, 1336, 1318, 1337}, {"OffsetY", 1323, 1346, 1324, 1347}, {"幅", 1319, 1338, 1320, 1339},
    {"高さ", 1321, 1341, 1322, 1342},     {"幅", 1309, 1332, 1310, 1333},     {"高さ", 1311, 1066, 1312, 1070},
    {"OffsetX", 1313, 1067, 1314, 1071},  {"OffsetY", 1315, 1068, 1316, 1072},
};

// Relies on the enum order: the millimetre rows must come before the pixel rows.
bool isMm(CDlgCameraDeviceType::Row row) { return row <= CDlgCameraDeviceType::kDeviceHeight; }

}  // namespace

CDlgCameraDeviceType::CDlgCameraDeviceType() : QDialog(nullptr) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("CDlgCameraDeviceType"));
  setWindowTitle(QStringLiteral("撮影装置の設定"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* device = new QGroupBox(QStringLiteral("撮影装置の種類"), this);
  auto* deviceGrid = new QGridLayout(device);
  m_pCombo = Named(new QComboBox(device), IDC_COMBO_IMAGING_DEVICE_TYPE);
  deviceGrid->addWidget(m_pCombo, 0, 0, 1, 5);
  m_pCenter = Named(new QPushButton(QStringLiteral("中心\nに移動"), device), 1307);
  m_pCenter->setAutoDefault(false);
  auto* roi = new QGroupBox(QStringLiteral("カメラのROI"), this);
  auto* roiGrid = new QGridLayout(roi);
  for (int r = 0; r < kRowCount; ++r) {
    const RowSpec& s = kRowSpecs[r];
    const Row row = static_cast<Row>(r);
    QGridLayout* grid = isMm(row) ? deviceGrid : roiGrid;
    m_rows[r] = kr_camui::AddSliderRow(grid, isMm(row) ? r + 1 : r - kRoiWidth, QString::fromUtf8(s.label), s.minus,
                                       s.slider, s.plus, s.edit);
    connect(m_rows[r].slider, &QSlider::valueChanged, this, [this, row](int p) { OnHScroll(row, p); });
    // A drag past a bound leaves the slider at the bound with the value not yet stored. The
    // release sends the position once more, and OnHScroll then stores it.
    connect(m_rows[r].slider, &QSlider::sliderReleased, this,
            [this, row] { OnHScroll(row, m_rows[row].slider->value()); });
    connect(m_rows[r].minus, &QPushButton::clicked, this, [this, row] { OnStep(row, -1); });
    connect(m_rows[r].plus, &QPushButton::clicked, this, [this, row] { OnStep(row, +1); });
  }
  m_pWidthPx = Named(new QLineEdit(device), IDC_EDIT_DEVICE_WIDTH_PX);
  m_pHeightPx = Named(new QLineEdit(device), IDC_EDIT_DEVICE_HEIGHT_PX);
  for (QLineEdit* e : {m_pWidthPx, m_pHeightPx}) {
    e->setReadOnly(true);
    e->setMaximumWidth(70);
  }
  deviceGrid->addWidget(m_pWidthPx, 1 + kDeviceWidth, 5);
  deviceGrid->addWidget(m_pHeightPx, 1 + kDeviceHeight, 5);
  deviceGrid->addWidget(m_pCenter, 1, 6, 2, 1);
  layout->addWidget(device);
  layout->addWidget(roi);
  auto* buttons = new QHBoxLayout;
  auto* apply = Named(new QPushButton(QStringLiteral("適用"), this), 1308);
  auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), IDOK);
  auto* cancel = Named(new QPushButton(QStringLiteral("キャンセル"), this), IDCANCEL);
  apply->setAutoDefault(false);
  cancel->setAutoDefault(false);
  buttons->addStretch();
  for (QPushButton* b : {apply, ok, cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(m_pCenter, &QPushButton::clicked, this, [this] { OnBnClickedButtonCenter(); });
  connect(apply, &QPushButton::clicked, this, [this] { OnBnClickedButtonApply(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_pCombo, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeComboImagingDeviceType(); });
}

CDlgCameraDeviceType::~CDlgCameraDeviceType() = default;

int CDlgCameraDeviceType::Maximum(Row row) const {
  switch (row) {
    case kRoiWidth:
    case kOffsetX: return m_nWidthMax;
    case kRoiHeight:
    case kOffsetY: return m_nHeightMax;
    default: return kMmSliderMax;
  }
}

// Reads the sensor maxima and the dialog's fields, so they must be set before. Ranges come first,
// as a slider clamps the positions that Refresh gives it.
void CDlgCameraDeviceType::OnInitDialog() {
  for (int r = 0; r < kRowCount; ++r) {
    const Row row = static_cast<Row>(r);
    const QSignalBlocker block(m_rows[r].slider);
    m_rows[r].slider->setRange(0, Maximum(row));
    m_rows[r].slider->setPageStep(isMm(row) ? 1 : 2);
  }
  {
    // Clearing and filling the combo changes its index; with signals on, that could put the preset
    // of type 0 over the stored values.
    const QSignalBlocker block(m_pCombo);
    m_pCombo->clear();
    const bool japanese = CKRUtility::GetLanguage() == 0;
    for (int t = 0; t < cd::kDeviceTypeCount; ++t) m_pCombo->addItem(cd::ImagingDeviceTypeText(t, japanese));
  }
  Refresh();
  ApplyEnabling();
}

int CDlgCameraDeviceType::DoModal() {
  OnInitDialog();
  return exec();
}

int CDlgCameraDeviceType::WidthPx() const {
  return m_pSettings != nullptr ? cd::DeviceWidthPx(*m_pSettings, m_dDeviceWidthMm) : 0;
}

int CDlgCameraDeviceType::HeightPx() const {
  return m_pSettings != nullptr ? cd::DeviceHeightPx(*m_pSettings, m_dDeviceHeightMm) : 0;
}

// The inverse of the mapping in OnHScroll: a Y offset of -12.5 mm gives -125 + 5000 = 4875. The
// cast drops what lies below a tenth of a millimetre.
int CDlgCameraDeviceType::StoredPosition(Row row) const {
  switch (row) {
    case kCentre: return static_cast<int>(m_dCenterFromCameraMm * 10);
    case kCentreOffsetY: return static_cast<int>(m_dCenterOffsetYMm * 10) + kCentreOffsetZero;
    case kDeviceWidth: return static_cast<int>(m_dDeviceWidthMm * 10);
    case kDeviceHeight: return static_cast<int>(m_dDeviceHeightMm * 10);
    case kRoiWidth: return m_nWidth;
    case kRoiHeight: return m_nHeight;
    case kOffsetX: return m_nOffsetX;
    default: return m_nOffsetY;
  }
}

void CDlgCameraDeviceType::ShowRow(Row row) {
  kr_camui::SetSliderQuietly(m_rows[row].slider, StoredPosition(row));
  QString text;
  switch (row) {
    case kCentre: text = QString::number(m_dCenterFromCameraMm, 'f', 1); break;
    case kCentreOffsetY: text = QString::number(m_dCenterOffsetYMm, 'f', 1); break;
    case kDeviceWidth: text = QString::number(m_dDeviceWidthMm, 'f', 1); break;
    case kDeviceHeight: text = QString::number(m_dDeviceHeightMm, 'f', 1); break;
    default: text = QString::number(StoredPosition(row)); break;
  }
  m_rows[row].edit->setText(text);
}

// Takes the numbers as arguments because the device type handler shows other values than WidthPx()
// and HeightPx().
void CDlgCameraDeviceType::ShowPx(int widthPx, int heightPx) {
  m_pWidthPx->setText(QString::number(widthPx));
  m_pHeightPx->setText(QString::number(heightPx));
}

void CDlgCameraDeviceType::Refresh() {
  {
    const QSignalBlocker block(m_pCombo);
    // A type outside the list shows as entry 0, but m_nDeviceType itself is left as it is.
    m_pCombo->setCurrentIndex(m_nDeviceType >= 0 && m_nDeviceType < cd::kDeviceTypeCount ? m_nDeviceType : 0);
  }
  for (int r = 0; r < kRowCount; ++r) ShowRow(static_cast<Row>(r));
  ShowPx(WidthPx(), HeightPx());
}

// Only kDeviceTypeOther frees the millimetre rows and the centre button. The region's rows are not
// touched here, so they stay usable with a preset.
void CDlgCameraDeviceType::ApplyEnabling() {
  const bool manual = m_nDeviceType == cd::kDeviceTypeOther;
  for (Row r : {kCentre, kCentreOffsetY, kDeviceWidth, kDeviceHeight}) m_rows[r].setEnabled(manual);
  m_pCenter->setEnabled(manual);
}

void CDlgCameraDeviceType::SetRoiSizeFromPx(Row sizeRow, int px) {
  if (sizeRow == kRoiWidth) m_nWidth = cd::RoiSize(px, m_nWidthMax, m_nOffsetX);
  else m_nHeight = cd::RoiSize(px, m_nHeightMax, m_nOffsetY);
  ShowRow(sizeRow);
}

// Comparing with StoredPosition first makes a repeated notification, such as the release after a
// drag within the bounds, do nothing.
void CDlgCameraDeviceType::OnHScroll(Row row, int position) {
  const int p = cd::EvenTowardZero(position);
  if (p == StoredPosition(row)) return;
  // Moves the slider without its signal and leaves the field alone, so the old value stays until
  // the next notification.
  const auto putBack = [this, row](int limit) { kr_camui::SetSliderQuietly(m_rows[row].slider, limit); };
  switch (row) {
    case kRoiWidth:
    case kRoiHeight: {
      // Offset plus size must stay within the sensor. With 2000 pixels and an offset of 300 the
      // limit is 1700: a drag to 1800 shows 1700, and the release stores it.
      const int limit = Maximum(row) - (row == kRoiWidth ? m_nOffsetX : m_nOffsetY);
      // Beyond a bound the slider shows the bound; the value is stored by its
      // next notification (at the latest, the end of the drag).
      if (p < cd::kRoiMin) return putBack(cd::kRoiMin);
      if (p > limit) return putBack(limit);
      (row == kRoiWidth ? m_nWidth : m_nHeight) = p;
      break;
    }
    case kOffsetX:
    case kOffsetY: {
      // The same rule seen from the offset: a width of 1600 on 2000 pixels allows offsets up to
      // 400.
      const int limit = Maximum(row) - (row == kOffsetX ? m_nWidth : m_nHeight);
      if (p > limit) return putBack(limit);
      (row == kOffsetX ? m_nOffsetX : m_nOffsetY) = p;
      break;
    }
    case kCentreOffsetY: m_dCenterOffsetYMm = (p - kCentreOffsetZero) / 10.0; break;
    default: {
      if (p > kMmSliderMax) return putBack(kMmSliderMax);
      const double mm = p / 10.0;
      if (row == kCentre) m_dCenterFromCameraMm = mm;
      else if (row == kDeviceWidth) m_dDeviceWidthMm = mm;
      else m_dDeviceHeightMm = mm;
      break;
    }
  }
  ShowRow(row);
  // The region follows the device's size. The pixels pass through RoiSize together with the sensor
  // size and the offset, so the region can differ from what the pixel box shows.
  if (row == kDeviceWidth || row == kDeviceHeight) {
    ShowPx(WidthPx(), HeightPx());
    if (row == kDeviceWidth) SetRoiSizeFromPx(kRoiWidth, WidthPx());
    else SetRoiSizeFromPx(kRoiHeight, HeightPx());
  }
}

// Millimetre rows move by 0.1 and are clamped; pixel rows move by 2 and pass through RoiSize or
// RoiOffset, which get the other value of the same axis. ShowRow is silent, so OnHScroll does not
// run for a step.
void CDlgCameraDeviceType::OnStep(Row row, int sign) {
  switch (row) {
    case kCentre: m_dCenterFromCameraMm = std::clamp(m_dCenterFromCameraMm + sign * 0.1, 0.0, 1000.0); break;
    case kCentreOffsetY: m_dCenterOffsetYMm = std::clamp(m_dCenterOffsetYMm + sign * 0.1, -5000.0, 5000.0); break;
    case kDeviceWidth: m_dDeviceWidthMm = std::clamp(m_dDeviceWidthMm + sign * 0.1, 0.0, 1000.0); break;
    case kDeviceHeight: m_dDeviceHeightMm = std::clamp(m_dDeviceHeightMm + sign * 0.1, 0.0, 1000.0); break;
    case kRoiWidth: m_nWidth = cd::RoiSize(m_nWidth + sign * 2, m_nWidthMax, m_nOffsetX); break;
    case kRoiHeight: m_nHeight = cd::RoiSize(m_nHeight + sign * 2, m_nHeightMax, m_nOffsetY); break;
    case kOffsetX: m_nOffsetX = cd::RoiOffset(m_nOffsetX + sign * 2, m_nWidthMax, m_nWidth); break;
    default: m_nOffsetY = cd::RoiOffset(m_nOffsetY + sign * 2, m_nHeightMax, m_nHeight); break;
  }
  ShowRow(row);
  if (row == kDeviceWidth || row == kDeviceHeight) {
    ShowPx(WidthPx(), HeightPx());
    if (row == kDeviceWidth) SetRoiSizeFromPx(kRoiWidth, WidthPx());
    else SetRoiSizeFromPx(kRoiHeight, HeightPx());
  }
}

// Changes only the two offsets, for the region's present size; the camera learns of it when the
// values are applied.
void CDlgCameraDeviceType::OnBnClickedButtonCenter() {
  m_nOffsetX = cd::CenteredOffset(m_nWidthMax, m_nWidth);
  m_nOffsetY = cd::CenteredOffset(m_nHeightMax, m_nHeight);
  ShowRow(kOffsetX);
  ShowRow(kOffsetY);
}

void CDlgCameraDeviceType::OnCbnSelchangeComboImagingDeviceType() {
  const int type = m_pCombo->currentIndex();
  if (type < 0 || type == m_nDeviceType) return;
  // The members are filled by position, so this list must keep the order of DeviceGeometry.
  cd::DeviceGeometry g{m_nDeviceType, m_dCenterFromCameraMm, m_dCenterOffsetYMm, m_dDeviceWidthMm, m_dDeviceHeightMm,
                       m_nWidthMax,   m_nHeightMax,         m_nWidth,          m_nHeight,        m_nOffsetX,
                       m_nOffsetY};
  const cd::DevicePreset preset = cd::ImagingDevicePreset(type);
  int widthPx = 0;
  int heightPx = 0;
  // The pixels are worked out first because ApplyDevicePreset takes them as arguments. Without a
  // valid preset or without settings they stay 0.
  if (preset.valid && m_pSettings != nullptr) {
    widthPx = cd::DeviceWidthPx(*m_pSettings, preset.widthMm);
    heightPx = cd::DeviceHeightPx(*m_pSettings, preset.heightMm);
  }
  g = cd::ApplyDevicePreset(g, type, widthPx, heightPx);
  m_nDeviceType = g.type;
  m_dCenterFromCameraMm = g.centreMm;
  m_dCenterOffsetYMm = g.offsetYMm;
  m_dDeviceWidthMm = g.widthMm;
  m_dDeviceHeightMm = g.heightMm;
  m_nWidth = g.roiWidth;
  m_nHeight = g.roiHeight;
  m_nOffsetX = g.offsetX;
  m_nOffsetY = g.offsetY;
  // ShowRow and ApplyEnabling read the dialog's fields, not g, so they run after the copying back.
  for (int r = 0; r < kRowCount; ++r) ShowRow(static_cast<Row>(r));
  if (preset.valid) ShowPx(widthPx + 60, heightPx + 60);
  ApplyEnabling();
}

// Returns without a message unless all that a restart needs is there: both targets, a view id to
// post to, a capture and the Basler type.
void CDlgCameraDeviceType::OnBnClickedButtonApply() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonApply"));
  CKRCapture* capture = m_capture.Get();
  if (m_pBaslerParam == nullptr || m_pSettings == nullptr || m_nMainViewId == 0 || capture == nullptr ||
      m_pSettings->CAMERA_TYPE != KR_CAMERA_TYPE_BASLER) {
    return;
  }
  CCapParamBasler& b = *m_pBaslerParam;
  CKRSettings& s = *m_pSettings;
  // With nothing changed, calibration and camera are left alone. A single differing value, even a
  // millimetre one, runs the whole sequence below.
  if (b.m_nWidth == m_nWidth && b.m_nHeight == m_nHeight && b.m_nOffsetX == m_nOffsetX && b.m_nOffsetY == m_nOffsetY &&
      s.IMAGING_DEVICE_TYPE == m_nDeviceType && s.DEVICE_CENTER_FROM_CAMERA_MM == m_dCenterFromCameraMm &&
      s.DEVICE_CENTER_OFFSET_Y_MM == m_dCenterOffsetYMm && s.DEVICE_WIDTH_MM == m_dDeviceWidthMm &&
      s.DEVICE_HEIGHT_MM == m_dDeviceHeightMm) {
    return;
  }
  s.IMAGE_ROTATE_TYPE = 0;
  capture->SetRotateType(0);
  // The resets come before the save, so that the calibration file gets the reset state.
  capture->ResetDistortion();
  capture->ResetBirdsView();
  kr_camui::SaveCalibrationOrSay(*capture, ctx("OnBnClickedButtonApply"));
  b.m_nWidth = m_nWidth;
  b.m_nHeight = m_nHeight;
  // Starts at 0,0 because it is relative to the window the camera delivers; the offsets place that
  // window on the sensor.
  b.m_rcInputImage = QRect(0, 0, m_nWidth, m_nHeight);
  b.m_nMarginTop = b.m_nMarginBottom = b.m_nMarginLeft = b.m_nMarginRight = 20;
  b.m_nOffsetX = m_nOffsetX;
  b.m_nOffsetY = m_nOffsetY;
  s.IMAGING_DEVICE_TYPE = m_nDeviceType;
  s.DEVICE_CENTER_FROM_CAMERA_MM = m_dCenterFromCameraMm;
  s.DEVICE_CENTER_OFFSET_Y_MM = m_dCenterOffsetYMm;
  s.DEVICE_WIDTH_MM = m_dDeviceWidthMm;
  s.DEVICE_HEIGHT_MM = m_dDeviceHeightMm;
  // The camera restarts with the values either way; the technician learns
  // when they did not reach the file.
  kr_camui::SaveImageOrSay(s, ctx("OnBnClickedButtonApply"));
  // Posted last, so that the main view's handler finds the new values already stored.
  mv::UiDispatcher::Post(m_nMainViewId, WM_KR_INIT_CAMERA, 0, 0);
}

// Does not apply: values changed since the last "適用" are not written to the settings here.
void CDlgCameraDeviceType::OnOK() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnOK"));
  done(IDOK);
}

// Differs from OnOK only in the result code; what was applied before stays applied.
void CDlgCameraDeviceType::OnCancel() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnCancel"));
  done(IDCANCEL);
}
