/*
 * Lets the technician tune a running Basler camera and decides what reaches the settings.
 * OnInitDialog copies the capture's set into m_param; after that a slider or step button changes
 * m_param first and then the camera, and ShowRow brings the controls in line without signals.
 * OnSave and SaveOnClose go the other way: they read the camera into the capture's set and copy
 * that into the settings, adding the second shot's exposure from m_param because the camera has no
 * feature for it. OnOK, OnClose and closeEvent refuse while the white balance runs on m_runner.
 */
#include "camera/ui/dlg_basler_camera_setup.h"

#include "camera/camera_dialog_logic.h"
#include "camera/capture.h"
#include "foundation/camera_node_map.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "shell/shell_seams.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

using kr_camui::Named;
namespace cd = kr_camdlg;

namespace {

QString ctx(const char* method) { return QStringLiteral("CDlgBaslerCameraSetup::") + QLatin1String(method); }

const QString kAskInitNormalize = QStringLiteral("画像の補正パラメータを初期化しますか？");
const QString kSaved = QStringLiteral("カメラパラメータを保存しました");
const QString kAskSave = QStringLiteral("カメラパラメータを保存しますか？");
const QString kAwbDone = QStringLiteral("オートホワイトバランスを完了しました");
const QString kAwbTimeout = QStringLiteral("オートホワイトバランスが%1秒以内に完了しませんでした。");
const QString kSaveRefused =
    QStringLiteral("カメラに設定できなかったため、カメラパラメータは保存されませんでした。");
const QString kFileNotWritten = QStringLiteral("設定ファイルに書き込めなかったため、カメラパラメータは保存されませんでした。");

// The numbers are control ids. Rows of one group must stand next to each other, as the constructor
// opens a new box whenever the group text changes.
struct RowSpec {
  const char* group;
  const char* label;
  int minus, slider, plus, edit;
};
// Entry r belongs to the Row of value r, so both orders must match.
const RowSpec kRowSpecs[CDlgBaslerCameraSetup::kRowCount] = {
    {"Analog Control", "Gain", 1355, 1065, 1356, 1069},
    {"Image Quality Control", "R", 1357, 1322, 1358, 1325},
    {"Image Quality Control", "G", 1359, 1323, 1360, 1326},
    {"Image Quality Control", "B", 1361, 1324, 1362, 1327},
    {"Acquisition Control", "Exposure Time", 1363, 1328, 1364, 1329},
    {"2回撮影時のパラメータ", "Exposure Time", 1366, 1333, 1367, 1334},
};
// Indexed by row - kRed, so kRed, kGreen and kBlue must stay consecutive and in this order.
const char* const kChannel[3] = {"Red", "Green", "Blue"};

bool isRatio(CDlgBaslerCameraSetup::Row row) {
  return row == CDlgBaslerCameraSetup::kRed || row == CDlgBaslerCameraSetup::kGreen ||
         row == CDlgBaslerCameraSetup::kBlue;
}

int info(const QString& text) { return mv::messageBox().ShowMessage(text, MB_OK | MB_ICONINFORMATION); }

}  // namespace

CDlgBaslerCameraSetup::CDlgBaslerCameraSetup() : QDialog(nullptr) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("CDlgBaslerCameraSetup"));
  setWindowTitle(QStringLiteral("BaslerCameraSetup"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  QGroupBox* box = nullptr;
  QGridLayout* grid = nullptr;
  int line = 0;
  for (int r = 0; r < kRowCount; ++r) {
    const RowSpec& s = kRowSpecs[r];
    if (box == nullptr || box->title() != QString::fromUtf8(s.group)) {
      box = new QGroupBox(QString::fromUtf8(s.group), this);
      grid = new QGridLayout(box);
      layout->addWidget(box);
      line = 0;
    }
    m_rows[r] = kr_camui::AddSliderRow(grid, line++, QString::fromUtf8(s.label), s.minus, s.slider, s.plus, s.edit);
    const Row row = static_cast<Row>(r);
    connect(m_rows[r].slider, &QSlider::valueChanged, this, [this, row](int p) { OnHScroll(row, p); });
    connect(m_rows[r].minus, &QPushButton::clicked, this, [this, row] { OnStep(row, -1); });
    connect(m_rows[r].plus, &QPushButton::clicked, this, [this, row] { OnStep(row, +1); });
  }
  auto* buttons = new QHBoxLayout;
  const auto button = [&](int id, const QString& text, void (CDlgBaslerCameraSetup::*handler)()) {
    auto* b = Named(new QPushButton(text, this), id);
    b->setAutoDefault(false);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  button(1331, QStringLiteral("オートホワイトバランス"), &CDlgBaslerCameraSetup::OnAutoWhiteBalance);
  button(1365, QStringLiteral("画像補正初期化"), &CDlgBaslerCameraSetup::OnBnClickedButtonInitNormalize);
  button(1330, QStringLiteral("保存"), &CDlgBaslerCameraSetup::OnSave);
  button(IDOK, QStringLiteral("閉じる"), &CDlgBaslerCameraSetup::OnOK);
  layout->addLayout(buttons);
}

// The white-balance job holds a pointer to m_bCancelWhiteBalance; m_runner is declared after that
// flag and so is destroyed before it.
CDlgBaslerCameraSetup::~CDlgBaslerCameraSetup() {
  // A white balance still waiting ends at its next read; its end is not
  // delivered to a dialog that is gone, so the wait cursor goes here.
  m_bCancelWhiteBalance = true;
  // Override cursors stack up in Qt; the one OnAutoWhiteBalance pushed is popped once, here or in
  // its completion.
  if (IsBusy()) QApplication::restoreOverrideCursor();
}

double& CDlgBaslerCameraSetup::Field(Row row) {
  switch (row) {
    case kGain: return m_param.m_dGain;
    case kRed: return m_param.m_dBalanceRatioR;
    case kGreen: return m_param.m_dBalanceRatioG;
    case kBlue: return m_param.m_dBalanceRatioB;
    case kExposure: return m_param.m_dExposureTime;
    default: return m_param.m_dDualShotExposureTime;
  }
}

// Slider steps per unit of the value, since QSlider holds integers. A gain of 22.9 stands at 2290,
// a ratio of 1.0 at 100000, and exposure times map one to one.
int CDlgBaslerCameraSetup::Scale(Row row) const {
  if (row == kGain) return cd::kGainScale;
  return isRatio(row) ? cd::kRatioScale : 1;
}

int CDlgBaslerCameraSetup::ExposureMax() const { return cd::BaslerExposureMax(m_param.m_nMaxExposureTime); }

std::shared_ptr<mv::CameraNodeMap> CDlgBaslerCameraSetup::Nodes() const {
  CKRCapture* capture = m_capture.Get();
  return capture != nullptr ? capture->NodeMap() : nullptr;
}

void CDlgBaslerCameraSetup::OnInitDialog() {
  if (CKRCapture* capture = m_capture.Get()) {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    if (const CCapParamBasler* p = capture->BaslerParam()) m_param = *p;
  }
  const int max = ExposureMax();
  // In slider units and in the order of Row: gain 0.00 to 23.00, ratios 1.0 to 15.0, exposures
  // from 35 to the limit given by ExposureMax.
  const struct {
    int minimum, maximum, page;
  } ranges[kRowCount] = {{0, 2300, 25},
                         {100000, 1500000, 24},
                         {100000, 1500000, 24},
                         {100000, 1500000, 24},
                         {35, max, 35},
                         {35, max, 35}};
  for (int r = 0; r < kRowCount; ++r) {
    // setRange moves a value that lies outside the new range and would emit valueChanged, so
    // OnHScroll could write to the camera. Refresh follows the loop because a slider clamps
    // positions to its range.
    const QSignalBlocker block(m_rows[r].slider);
    m_rows[r].slider->setRange(ranges[r].minimum, ranges[r].maximum);
    m_rows[r].slider->setPageStep(ranges[r].page);
  }
  Refresh();
}

int CDlgBaslerCameraSetup::DoModal() {
  OnInitDialog();
  return exec();
}

// The slider is set without its signal, so showing a value does not write to the camera. Exposure
// times have no decimals, gain and ratios two.
void CDlgBaslerCameraSetup::ShowRow(Row row) {
  const double v = Field(row);
  kr_camui::SetSliderQuietly(m_rows[row].slider, cd::ScaledPosition(v, Scale(row)));
  m_rows[row].edit->setText(row == kExposure || row == kDualExposure ? cd::NoDecimals(v) : cd::TwoDecimals(v));
}

void CDlgBaslerCameraSetup::Refresh() {
  for (int r = 0; r < kRowCount; ++r) ShowRow(static_cast<Row>(r));
}

bool CDlgBaslerCameraSetup::SelectorWritable() {
  const auto nodes = Nodes();
  return nodes && mv::isWritable(nodes->access(QStringLiteral("BalanceRatioSelector")));
}

// Does nothing without a node map. A ratio takes two writes, channel first: BalanceRatio applies
// to the channel selected at that moment, so when the selector refuses, the value is dropped
// instead of landing on another channel.
void CDlgBaslerCameraSetup::WriteNode(Row row, double value) {
  const auto nodes = Nodes();
  if (!nodes) return;
  switch (row) {
    case kGain: nodes->setFloat(QStringLiteral("Gain"), value); break;
    case kExposure: nodes->setFloat(QStringLiteral("ExposureTime"), value); break;
    case kRed:
    case kGreen:
    case kBlue:
      if (nodes->setEnum(QStringLiteral("BalanceRatioSelector"), QString::fromLatin1(kChannel[row - kRed]))) {
        nodes->setFloat(QStringLiteral("BalanceRatio"), value);
      }
      break;
    default: break;  // the second shot has no feature
  }
}

// Turns the position into a value, then updates copy, text and camera. Gain position 1000 divided
// by 100 gives 10.00. An unchanged value ends the method before anything is written.
void CDlgBaslerCameraSetup::OnHScroll(Row row, int position) {
  KRLogScope scope(KR_LOG_INFO, ctx("OnHScroll"));
  const double value = static_cast<double>(position) / Scale(row);
  if (value == Field(row)) return;
  if (isRatio(row) && !SelectorWritable()) {
    // Neither the copy nor the text changes: put the slider back.
    ShowRow(row);
    return;
  }
  Field(row) = value;
  m_rows[row].edit->setText(row == kExposure || row == kDualExposure ? cd::NoDecimals(value) : cd::TwoDecimals(value));
  WriteNode(row, value);
}

// The cd functions keep the bounds: gain 22.9 stepped up stops at 23.00, an exposure of 500
// stepped down ends at 35. Unlike OnHScroll it writes even if the value stayed the same. ShowRow
// is silent, so one click makes one write.
void CDlgBaslerCameraSetup::OnStep(Row row, int sign) {
  KRLogScope scope(KR_LOG_INFO, ctx("OnStep"));
  if (m_capture.Get() == nullptr) return;
  double value = Field(row);
  switch (row) {
    case kGain: value = cd::StepGain(value, sign * cd::kGainStep); break;
    case kExposure:
    case kDualExposure: value = cd::StepExposure(value, sign * cd::kExposureStep, ExposureMax()); break;
    default:
      if (!SelectorWritable()) return;
      value = cd::StepRatio(value, sign * cd::kRatioStep);
      break;
  }
  Field(row) = value;
  ShowRow(row);
  WriteNode(row, value);
}

// Returns while the worker still runs. The second lambda handles the outcome; until then the
// disabled dialog keeps the rows from writing to the same camera.
void CDlgBaslerCameraSetup::OnAutoWhiteBalance() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnAutoWhiteBalance"));
  const auto nodes = Nodes();
  if (!nodes || IsBusy()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setEnabled(false);
  // Shared by both lambdas: the worker fills it and the completion reads it, so it must outlive
  // this method.
  auto result = std::make_shared<cd::AutoWhiteBalanceResult>();
  m_runner.Start(
      [nodes, result, cancel = &m_bCancelWhiteBalance] {
        *result = cd::RunAutoWhiteBalance(*nodes, cd::kAwbPollMs, cd::kAwbMaxPolls, cancel);
      },
      [this, result] {
        // Undone before the early returns and the message boxes, so that no outcome leaves the
        // dialog disabled or the wait cursor on.
        setEnabled(true);
        QApplication::restoreOverrideCursor();
        if (result->error) return;  // a camera error ends the handler silently
        if (result->started && !result->reachedOff) {
          CKRLogManager::Write(KR_LOG_WARNING, ctx("OnAutoWhiteBalance"),
                               QStringLiteral("BalanceWhiteAuto not Off after %1 reads").arg(result->polls));
          mv::messageBox().ShowMessage(kAwbTimeout.arg(cd::kAwbPollMs * cd::kAwbMaxPolls / 1000),
                                       MB_OK | MB_ICONWARNING);
          return;
        }
        // The camera already holds these ratios, so they go only into the copy and the controls,
        // not through WriteNode.
        if (result->ratiosRead) {
          m_param.m_dBalanceRatioR = result->ratio[0];
          m_param.m_dBalanceRatioG = result->ratio[1];
          m_param.m_dBalanceRatioB = result->ratio[2];
          for (Row r : {kRed, kGreen, kBlue}) ShowRow(r);
        }
        info(kAwbDone);
      });
}

// Resets the same six colour fields in the working copy and the settings, so this step alone gives
// SaveOnClose no difference to ask about. Unsaved slider changes stay out of the file, since the
// rest of the settings' set is not touched.
void CDlgBaslerCameraSetup::OnBnClickedButtonInitNormalize() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonInitNormalize"));
  if (mv::messageBox().ShowMessage(kAskInitNormalize, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  for (CCapParamBasler* p : {&m_param, m_pSettings != nullptr ? &m_pSettings->m_baslerParam : nullptr}) {
    if (p == nullptr) continue;
    p->m_dNormalizeImageColorParamAR = p->m_dNormalizeImageColorParamAG = p->m_dNormalizeImageColorParamAB = 1.0;
    p->m_dNormalizeImageColorParamBR = p->m_dNormalizeImageColorParamBG = p->m_dNormalizeImageColorParamBB = 0.0;
  }
  if (m_pSettings != nullptr) kr_camui::SaveImageOrSay(*m_pSettings, ctx("OnBnClickedButtonInitNormalize"));
  if (CKRCapture* capture = m_capture.Get()) capture->SetNormalizeColorParam(1.0, 1.0, 1.0, 0.0, 0.0, 0.0);
}

// Stores what the camera reports rather than the copy: the camera is read into the capture's set,
// that set goes into the settings, and SetProperties writes it back. The file is written only
// after the camera took it.
void CDlgBaslerCameraSetup::OnSave() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnSave"));
  CKRCapture* capture = m_capture.Get();
  if (m_pSettings == nullptr || capture == nullptr) return;
  capture->GetPropertiesFromCamera();
  const CCapParamBasler stored = m_pSettings->m_baslerParam;
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    if (const CCapParamBasler* p = capture->BaslerParam()) m_pSettings->m_baslerParam = *p;
  }
  const auto nodes = Nodes();
  if (!nodes || !m_pSettings->m_baslerParam.SetProperties(*nodes)) {
    // Nothing was stored: the settings keep what they held.
    m_pSettings->m_baslerParam = stored;
    mv::messageBox().ShowMessage(kSaveRefused, MB_OK | MB_ICONERROR);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
    // Put into the capture's set as well, because that set is copied into m_param just below and
    // the technician's second-shot exposure would be lost. Afterwards m_param matches what was
    // stored, so closing has nothing to ask.
    if (CCapParamBasler* p = capture->BaslerParam()) p->m_dDualShotExposureTime = m_param.m_dDualShotExposureTime;
    m_pSettings->m_baslerParam.m_dDualShotExposureTime = m_param.m_dDualShotExposureTime;
    if (const CCapParamBasler* p = capture->BaslerParam()) m_param = *p;
  }
  if (!m_pSettings->SaveImage()) {
    mv::messageBox().ShowMessage(kFileNotWritten, MB_OK | MB_ICONERROR);
    return;
  }
  info(kSaved);
}

// True lets the dialog close; that includes a missing capture or settings, the answer No and a
// failed file write. The comparison uses m_param, so a changed second-shot exposure counts
// although no camera feature holds it.
bool CDlgBaslerCameraSetup::SaveOnClose() {
  CKRCapture* capture = m_capture.Get();
  if (m_pSettings != nullptr && capture != nullptr) {
    capture->GetPropertiesFromCamera();
    if (m_pSettings->m_baslerParam != m_param) {
      const int answer = mv::messageBox().ShowMessage(kAskSave, MB_YESNOCANCEL | MB_ICONQUESTION);
      if (answer == IDCANCEL) return false;
      if (answer == IDYES) {
        {
          std::lock_guard<std::recursive_mutex> lock(capture->m_csParam);
          if (CCapParamBasler* p = capture->BaslerParam()) {
            p->m_dDualShotExposureTime = m_param.m_dDualShotExposureTime;
            m_pSettings->m_baslerParam = *p;
          }
        }
        // Repeated for the case that the capture has no Basler set and the block above stored
        // nothing.
        m_pSettings->m_baslerParam.m_dDualShotExposureTime = m_param.m_dDualShotExposureTime;
        if (!m_pSettings->SaveImage()) mv::messageBox().ShowMessage(kFileNotWritten, MB_OK | MB_ICONERROR);
      }
    }
  }
  return true;
}

void CDlgBaslerCameraSetup::OnOK() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnOK"));
  if (!IsBusy() && SaveOnClose()) done(IDOK);
}

void CDlgBaslerCameraSetup::OnClose() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnClose"));
  if (!IsBusy() && SaveOnClose()) done(IDOK);
}

void CDlgBaslerCameraSetup::closeEvent(QCloseEvent* event) {
  // The close box asks like "閉じる"; Cancel keeps the dialog open.
  KRLogScope scope(KR_LOG_INFO, ctx("OnClose"));
  if (IsBusy() || !SaveOnClose()) {
    // Ignoring the event keeps the window open, during a white balance as well as after Cancel.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}
