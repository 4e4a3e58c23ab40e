/*
 * Builds the colour panel and turns its button presses into changes of public fields. The move,
 * size and reset handlers update no control; the owner reads the offset and half size when it next
 * places the box. Numbers reach the labels through UpdateControlDisp, which the owner calls after
 * filling the means and deviations. Changing the colour space renews just the captions, so the
 * numbers of the previous space stay visible until that call.
 */
#include "camera/ui/dlg_color.h"

#include "camera/camera_dialog_logic.h"
#include "camera/ui/camera_ui_support.h"
#include "foundation/log_manager.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using kr_camui::Named;
namespace cd = kr_camdlg;

namespace {
QString ctx(const char* method) { return QStringLiteral("CDlgColor::") + QLatin1String(method); }
}  // namespace

CDlgColor::CDlgColor(QWidget* owner) : QDialog(owner) {
  KRLogScope scope(KR_LOG_DEBUG, ctx("CDlgColor"));
  setWindowTitle(QStringLiteral("色情報"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* values = new QGridLayout;
  layout->addLayout(values);
  values->addWidget(new QLabel(QStringLiteral("平均"), this), 0, 1);
  values->addWidget(new QLabel(QStringLiteral("標準偏差"), this), 0, 2);
  const int captionIds[3] = {1334, 1335, 1336};
  const int meanIds[3] = {1288, 1289, 1290};
  const int sdIds[3] = {1291, 1292, 1293};
  for (int r = 0; r < 3; ++r) {
    m_pCaption[r] = Named(new QLabel(this), captionIds[r]);
    // The text 255 does not last: the UpdateControlDisp at the end of the constructor replaces it
    // with the initial 0.0.
    m_pMean[r] = Named(new QLabel(QStringLiteral("255"), this), meanIds[r]);
    m_pStdDev[r] = Named(new QLabel(QStringLiteral("255"), this), sdIds[r]);
    values->addWidget(m_pCaption[r], r + 1, 0);
    values->addWidget(m_pMean[r], r + 1, 1);
    values->addWidget(m_pStdDev[r], r + 1, 2);
  }
  const auto button = [this](int id, const QString& text, void (CDlgColor::*handler)()) {
    auto* b = Named(new QPushButton(text, this), id);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one of them, for example move the box.
    b->setAutoDefault(false);
    // The handler pointer is captured by value because the parameter is gone once the lambda that
    // made the button returns.
    connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return b;
  };
  auto* position = new QGroupBox(QStringLiteral("位置"), this);
  auto* pos = new QGridLayout(position);
  pos->addWidget(button(1283, QStringLiteral("↑"), &CDlgColor::OnBnClickedButtonCursorUp), 0, 1);
  pos->addWidget(button(1282, QStringLiteral("←"), &CDlgColor::OnBnClickedButtonCursorLeft), 1, 0);
  pos->addWidget(button(1285, QStringLiteral("→"), &CDlgColor::OnBnClickedButtonCursorRight), 1, 2);
  pos->addWidget(button(1284, QStringLiteral("↓"), &CDlgColor::OnBnClickedButtonCursorDown), 2, 1);
  layout->addWidget(position);
  auto* size = new QGroupBox(QStringLiteral("大きさ"), this);
  auto* sz = new QGridLayout(size);
  sz->addWidget(button(1286, QStringLiteral("＋"), &CDlgColor::OnBnClickedButtonCursorSizeUp), 0, 0);
  sz->addWidget(button(1287, QStringLiteral("－"), &CDlgColor::OnBnClickedButtonCursorSizeDown), 0, 1);
  layout->addWidget(size);
  layout->addWidget(button(1306, QStringLiteral("初期化"), &CDlgColor::OnBnClickedButtonCursorInit));
  m_pColorType = button(1295, QStringLiteral("RGB"), &CDlgColor::OnBnClickedButtonColorType);
  layout->addWidget(m_pColorType);
  // Both calls write to labels and to the colour space button, so they must come after all of
  // these have been created.
  UpdateCaptions();
  UpdateControlDisp();
}

CDlgColor::~CDlgColor() { KRLogScope scope(KR_LOG_DEBUG, ctx("~CDlgColor")); }

void CDlgColor::UpdateControlDisp() {
  for (int r = 0; r < 3; ++r) {
    // The row order is not always the channel order: in RGB row 0 reads channel 2, in HSV it reads
    // channel 0. Mean and deviation must use the same channel.
    const int c = cd::ColorRowChannel(m_nColorType, r);
    m_pMean[r]->setText(QString::number(m_dMean[c], 'f', 1));
    m_pStdDev[r]->setText(QString::number(m_dStdDev[c], 'f', 1));
  }
}

void CDlgColor::UpdateCaptions() {
  m_pColorType->setText(cd::ColorSpaceName(m_nColorType));
  for (int r = 0; r < 3; ++r) m_pCaption[r]->setText(cd::ColorChannelCaption(m_nColorType, r));
}

void CDlgColor::OnBnClickedButtonCursorLeft() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonCursorLeft"));
  // Left and up count as negative. The offset is not limited here.
  m_nCursorOffsetX -= cd::kCursorMove;
}

void CDlgColor::OnBnClickedButtonCursorRight() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonCursorRight"));
  m_nCursorOffsetX += cd::kCursorMove;
}

void CDlgColor::OnBnClickedButtonCursorUp() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonCursorUp"));
  m_nCursorOffsetY -= cd::kCursorMove;
}

void CDlgColor::OnBnClickedButtonCursorDown() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonCursorDown"));
  m_nCursorOffsetY += cd::kCursorMove;
}

void CDlgColor::OnBnClickedButtonCursorSizeUp() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonCursorSizeUp"));
  // The limit is tested before the step, so the size stops exactly on it only if the distance is a
  // whole number of steps. Keep that in mind when changing the step, the limits or the initial
  // size.
  if (m_nCursorSize < cd::kCursorHalfMax) m_nCursorSize += cd::kCursorHalfStep;
}

void CDlgColor::OnBnClickedButtonCursorSizeDown() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonCursorSizeDown"));
  if (m_nCursorSize > cd::kCursorHalfMin) m_nCursorSize -= cd::kCursorHalfStep;
}

void CDlgColor::OnBnClickedButtonCursorInit() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonCursorInit"));
  // Resets the box but leaves the colour space and the last statistics as they are.
  m_nCursorSize = cd::kCursorHalfInit;
  m_nCursorOffsetX = 0;
  m_nCursorOffsetY = 0;
}

void CDlgColor::OnBnClickedButtonColorType() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnBnClickedButtonColorType"));
  m_nColorType = cd::NextColorSpace(m_nColorType);
  // UpdateControlDisp is left out because the arrays still hold statistics of the previous space.
  // Coming from RGB, it would put the old channel 0 into the H row.
  UpdateCaptions();
}

// Without a call to done the panel stays open; accept() leads here, so Enter has no effect beyond
// the log entry.
void CDlgColor::OnOK() { KRLogScope scope(KR_LOG_INFO, ctx("OnOK")); }

void CDlgColor::OnCancel() {
  KRLogScope scope(KR_LOG_INFO, ctx("OnCancel"));
  // done hides the panel without deleting it, so box and colour space are kept for the next show.
  // Calling reject() here would recurse, since it is overridden to call OnCancel.
  done(0);
}
