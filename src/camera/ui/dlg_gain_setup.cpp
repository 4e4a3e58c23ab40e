/*
 * Builds the full sensor panel and turns clicks on its switches and options into chains of camera
 * calls. The constructor creates and connects the controls; OnInitDialog sets the ranges and ends
 * in Refresh, which fills the controls from a copy of the capture's set. A click passes through
 * RunSwitch or RunWith, or goes straight to RunChain, and the chain then runs on a worker under
 * the parameter lock. Handlers that ask for a refresh get the enabling rules applied again
 * afterwards. The reference value stays outside that path: it lives in m_nReferenceValue and
 * reaches the settings through StoreExtra.
 */
#include "camera/ui/dlg_gain_setup.h"

#include "camera/capture.h"
#include "foundation/cap_param_mcm4302.h"
#include "foundation/log_manager.h"
#include "foundation/mcm4302u.h"
#include "foundation/settings.h"
#include "shell/shell_seams.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

using kr_camdlg::McmSlider;
using kr_camui::Named;
namespace cd = kr_camdlg;

namespace {
mv::Mcm4302U& lib() { return mv::mcm4302u(); }
}  // namespace

CDlgGainSetup::CDlgGainSetup(QWidget* parent) : CDlgMcmPanel(parent, QStringLiteral("CDlgGainSetup")) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgGainSetup::CDlgGainSetup"));
  setWindowTitle(QStringLiteral("GainSetup"));
  auto* layout = new QHBoxLayout(this);

  auto* left = new QGridLayout;
  layout->addLayout(left);
  // These eleven sliders take grid rows 0 to 10, so the reference row below starts at 11; adding a
  // slider here means moving that row too. ApplyEnabling dereferences Row() for several of them
  // without a null check, so those must stay in this list.
  AddSliders(left, 0,
             {McmSlider::Brightness, McmSlider::Saturation, McmSlider::Sharpness, McmSlider::Gamma,
              McmSlider::Contrast, McmSlider::Red, McmSlider::Green, McmSlider::Blue, McmSlider::Shutter,
              McmSlider::Gain, McmSlider::Flicker});
  // This row is created directly and not through AddSliders, so the base class neither sets its
  // range, nor refreshes it, nor sends its changes to the camera. OnInitDialog, Refresh and
  // OnReferenceChanged here do that work instead.
  const kr_camui::SliderRow ref = kr_camui::AddSliderRow(left, 11, QStringLiteral("基準値"), 0, 1066, 0, 1098);
  m_pReference = ref.slider;
  m_pReferenceEdit = ref.edit;
  connect(m_pReference, &QSlider::valueChanged, this, [this](int p) { OnReferenceChanged(p); });

  auto* right = new QGridLayout;
  layout->addLayout(right);
  // Only the last control of a grid line advances the counter, so a control added at the end of a
  // line must take over the increment.
  int row = 0;
  m_pDeviceNo = Named(new QLabel(this), 1067);
  right->addWidget(m_pDeviceNo, row++, 0, 1, 6);
  m_pBacklight = AddCheck(right, row, 0, 1090, QStringLiteral("ﾊﾞｯｸﾗｲﾄ"));
  m_pFlip = AddCheck(right, row, 1, 1091, QStringLiteral("回転"));
  m_pMirror = AddCheck(right, row, 2, 1092, QStringLiteral("反転"));
  m_pPrivacy = AddCheck(right, row++, 3, 1093, QStringLiteral("ﾌﾟﾗｲﾊﾞｼｰ"));
  m_pEffect = AddOptions(right, row++, 0, {1094, 1095, 1096, 1097},
                         {QStringLiteral("通常"), QStringLiteral("ﾓﾉｸﾛ"), QStringLiteral("ｾﾋﾟｱ"), QStringLiteral("ﾈｶﾞ")});
  right->addWidget(new QLabel(QStringLiteral("ホワイトバランス"), this), row++, 0, 1, 6);
  m_pWbAuto = AddCheck(right, row, 0, 1053, QStringLiteral("オート"));
  m_pWbLock = AddCheck(right, row++, 1, 1054, QStringLiteral("ロック"));
  m_pWbPattern = AddOptions(right, row++, 0, {1048, 1049, 1050, 1051, 1052},
                            {QStringLiteral("ﾕｰｻﾞｰ"), QStringLiteral("6500K"), QStringLiteral("5500K"),
                             QStringLiteral("4500K"), QStringLiteral("2800K")});
  right->addWidget(new QLabel(QStringLiteral("露出"), this), row++, 0, 1, 6);
  m_pExpAuto = AddCheck(right, row, 0, 1061, QStringLiteral("オート"));
  m_pFpsFix = AddCheck(right, row, 1, 1062, QStringLiteral("フレームオート"));
  m_pExpLock = AddCheck(right, row++, 2, 1063, QStringLiteral("ロック"));
  right->addWidget(new QLabel(QStringLiteral("フリッカー"), this), row++, 0, 1, 6);
  m_pFlickerAuto = AddCheck(right, row, 0, 1073, QStringLiteral("オート"));
  m_pFlickerMode = AddOptions(right, row++, 1, {1070, 1071, 1072},
                              {QStringLiteral("60Hz"), QStringLiteral("50Hz"), QStringLiteral("Off")});
  const QString rowNames[3] = {QStringLiteral("X>800"), QStringLiteral("X=800"), QStringLiteral("X<800")};
  // The entries pair up by position with the texts below, and that position becomes the button id
  // handed to the frame-rate chain. In the third row "15" is index 3, while in the second row it
  // is index 1.
  const std::vector<int> fpsIds[3] = {{1078, 1079, 1080}, {1082, 1083, 1084}, {1085, 1086, 1087, 1088, 1089}};
  const QStringList fpsTexts[3] = {{"5.7", "3.75", "3.125"}, {"22", "15", "12.5"}, {"29.3", "25", "22", "15", "12.5"}};
  for (int r = 0; r < 3; ++r) {
    right->addWidget(new QLabel(rowNames[r], this), row, 0);
    m_pFps[r] = AddOptions(right, row++, 1, fpsIds[r], fpsTexts[r]);
    connect(m_pFps[r], &QButtonGroup::idClicked, this, [this, r](int) { OnBnClickedRadioFps(r); });
  }
  auto* buttons = new QHBoxLayout;
  auto* defaults = Named(new QPushButton(QStringLiteral("読み込み"), this), 1099);
  auto* init = Named(new QPushButton(QStringLiteral("センサー初期化"), this), 1108);
  auto* close = Named(new QPushButton(QStringLiteral("閉じる"), this), IDOK);
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one of
  // them, for example while a read-only value has the focus.
  for (QPushButton* b : {defaults, init, close}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  right->addLayout(buttons, row, 0, 1, 6);
  connect(defaults, &QPushButton::clicked, this, [this] { OnBnClickedBtnDefault(); });
  connect(init, &QPushButton::clicked, this, [this] { OnBnClickedBtnInitSensor(); });
  connect(close, &QPushButton::clicked, this, [this] { OnOK(); });

  // The handlers hang on clicked and idClicked, which setChecked does not emit. Filling the
  // controls in Refresh therefore cannot start a camera chain.
  connect(m_pBacklight, &QCheckBox::clicked, this, [this] { OnBnClickedCheckBacklight(); });
  connect(m_pFlip, &QCheckBox::clicked, this, [this] { OnBnClickedCheckFlip(); });
  connect(m_pMirror, &QCheckBox::clicked, this, [this] { OnBnClickedCheckMirror(); });
  connect(m_pPrivacy, &QCheckBox::clicked, this, [this] { OnBnClickedCheckPrivacy(); });
  connect(m_pEffect, &QButtonGroup::idClicked, this, [this](int i) { OnBnClickedRadioSpecialEffect(i); });
  connect(m_pWbAuto, &QCheckBox::clicked, this, [this] { OnBnClickedCheckWhitebalanceAuto(); });
  connect(m_pWbLock, &QCheckBox::clicked, this, [this] { OnBnClickedCheckWhitebalanceLock(); });
  connect(m_pWbPattern, &QButtonGroup::idClicked, this, [this](int i) { OnBnClickedRadioWhitebalance(i); });
  connect(m_pExpAuto, &QCheckBox::clicked, this, [this] { OnBnClickedCheckExposureAuto(); });
  connect(m_pFpsFix, &QCheckBox::clicked, this, [this] { OnBnClickedCheckExposureFpsFix(); });
  connect(m_pExpLock, &QCheckBox::clicked, this, [this] { OnBnClickedCheckExposureLock(); });
  connect(m_pFlickerAuto, &QCheckBox::clicked, this, [this] { OnBnClickedCheckFlickerAuto(); });
  connect(m_pFlickerMode, &QButtonGroup::idClicked, this, [this](int i) { OnBnClickedRadioUserFlicker(i); });
}

QCheckBox* CDlgGainSetup::AddCheck(QGridLayout* grid, int row, int col, int id, const QString& text) {
  auto* box = Named(new QCheckBox(text, this), id);
  grid->addWidget(box, row, col);
  return box;
}

// Each radio button gets its position in ids as its group id, not its control id, because
// CheckOption and the chains work with that index. The texts list must be at least as long as ids.
QButtonGroup* CDlgGainSetup::AddOptions(QGridLayout* grid, int row, int firstCol, const std::vector<int>& ids,
                                        const QStringList& texts) {
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
    auto* option = Named(new QRadioButton(texts[i], this), ids[i]);
    group->addButton(option, i);
    grid->addWidget(option, row, firstCol + i);
  }
  return group;
}

// Selects the button whose group id equals index. An exclusive group refuses to uncheck its
// current button, so exclusivity is lifted during the loop; an index without a button, such as -1,
// then leaves the whole group unchecked instead of keeping a stale choice.
void CDlgGainSetup::CheckOption(QButtonGroup* group, int index) {
  const QSignalBlocker block(group);
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(group->id(b) == index);
  group->setExclusive(true);
}

void CDlgGainSetup::OnInitDialog() {
  {
    // Blocked so that a value clamped by the new range cannot reach OnReferenceChanged and
    // overwrite the reference value.
    const QSignalBlocker block(m_pReference);
    m_pReference->setRange(0, 255);
    m_pReference->setPageStep(1);
  }
  // The board number counts from zero: board 0 is shown as 1, and the initial -1 would appear as
  // 0.
  m_pDeviceNo->setText(QStringLiteral("Device No. %1").arg(m_nBoardNo + 1));
  // Comes last because the base call ends in the virtual Refresh, which sets the reference slider.
  // With QSlider's default range of 0 to 99 still in force, a reference of 200 would be cut to 99.
  CDlgMcmPanel::OnInitDialog();
}

// Without a capture or a set, the panel keeps showing what it had. The checks and options come
// from this copy, while the base Refresh at the end takes its own copy for the sliders and the
// enabling rules.
void CDlgGainSetup::Refresh() {
  CCapParamMCM4302 p;
  if (!Snapshot(p)) return;
  const auto check = [](QCheckBox* box, int value) {
    const QSignalBlocker block(box);
    box->setChecked(value != 0);
  };
  check(m_pBacklight, p.m_nBacklight);
  check(m_pFlip, p.m_nFlip);
  check(m_pMirror, p.m_nMirror);
  check(m_pPrivacy, p.m_nPrivacy);
  check(m_pWbAuto, p.m_nWhiteBalanceAuto);
  check(m_pWbLock, p.m_nWhiteBalanceLock);
  check(m_pExpAuto, p.m_nExposureAuto);
  check(m_pFpsFix, p.m_nExposureFpsFix);
  check(m_pExpLock, p.m_nExposureLock);
  check(m_pFlickerAuto, p.m_nFlickerAuto);
  CheckOption(m_pEffect, p.m_nSpecialEffect);
  CheckOption(m_pWbPattern, p.m_nWhiteBalancePattern);
  CheckOption(m_pFlickerMode, p.m_nFlickerMode);
  CheckOption(m_pFps[0], p.m_nFpsA);
  CheckOption(m_pFps[1], p.m_nFpsB);
  CheckOption(m_pFps[2], p.m_nFpsC);
  // The reference is not part of the camera's set, so it comes from the member, which must be
  // filled before the panel is initialised.
  kr_camui::SetSliderQuietly(m_pReference, m_nReferenceValue);
  m_pReferenceEdit->setText(QString::number(m_nReferenceValue));
  CDlgMcmPanel::Refresh();
}

// Called from the base Refresh with the set just shown, so the enabling follows the set and not
// the state of the boxes. Controls not named here keep their state.
void CDlgGainSetup::ApplyEnabling(const CCapParamMCM4302& p) {
  const cd::McmEnabling e = cd::McmEnablingOf(p);
  Row(McmSlider::Brightness)->setEnabled(e.brightness);
  m_pBacklight->setEnabled(e.brightness);
  m_pWbAuto->setEnabled(e.wbAuto);
  m_pWbLock->setEnabled(e.wbLock);
  // QButtonGroup is no widget and cannot be disabled as a whole, so each of its buttons is.
  for (QAbstractButton* b : m_pWbPattern->buttons()) b->setEnabled(e.wbManual);
  for (McmSlider s : {McmSlider::Red, McmSlider::Green, McmSlider::Blue}) Row(s)->setEnabled(e.wbManual);
  Row(McmSlider::Shutter)->setEnabled(e.shutterGain);
  Row(McmSlider::Gain)->setEnabled(e.shutterGain);
  m_pFpsFix->setEnabled(e.frameAuto);
  m_pExpAuto->setEnabled(e.exposureAuto);
  m_pExpLock->setEnabled(e.exposureLock);
  for (QAbstractButton* b : m_pFlickerMode->buttons()) b->setEnabled(e.flickerModes);
  Row(McmSlider::Flicker)->setEnabled(e.flickerDat);
}

// OnOK calls this once it has checked m_pSettings and copied the set, and before it saves, so both
// go into the same save.
void CDlgGainSetup::StoreExtra() { m_pSettings->TARGET_CHESSBOARD_COLOR = m_nReferenceValue; }

void CDlgGainSetup::OnReferenceChanged(int position) {
  if (position == m_nReferenceValue) return;
  m_nReferenceValue = position;
  m_pReferenceEdit->setText(QString::number(position));
}

// Reads the box here on the user-interface thread and hands the worker plain copies, since the
// chain must not touch widgets. No refresh follows, so after a failed chain the box still shows
// the state clicked.
void CDlgGainSetup::RunSwitch(const char* handler, QCheckBox* box, int which) {
  KRLogScope scope(KR_LOG_INFO, Ctx(handler));
  const bool on = box->isChecked();
  const auto s = static_cast<cd::McmSwitch>(which);
  RunChain([on, s](CCapParamMCM4302& p) { return cd::ChainSwitch(p, lib(), s, on); }, false);
}

// V is deduced from the value and from the chain's last parameter, so both must have the same
// type: bool for the boxes, int for the options. The value is copied into the chain, which runs
// after this method has returned.
template <class V>
void CDlgGainSetup::RunWith(const char* handler, V value, int (*chain)(CCapParamMCM4302&, mv::Mcm4302U&, V),
                            bool refresh) {
  KRLogScope scope(KR_LOG_INFO, Ctx(handler));
  RunChain([value, chain](CCapParamMCM4302& p) { return chain(p, lib(), value); }, refresh);
}

void CDlgGainSetup::OnBnClickedCheckBacklight() {
  RunSwitch("OnBnClickedCheckBacklight", m_pBacklight, static_cast<int>(cd::McmSwitch::BackLight));
}
void CDlgGainSetup::OnBnClickedCheckFlip() {
  RunSwitch("OnBnClickedCheckFlip", m_pFlip, static_cast<int>(cd::McmSwitch::Flip));
}
void CDlgGainSetup::OnBnClickedCheckMirror() {
  RunSwitch("OnBnClickedCheckMirror", m_pMirror, static_cast<int>(cd::McmSwitch::Mirror));
}
void CDlgGainSetup::OnBnClickedCheckPrivacy() {
  RunSwitch("OnBnClickedCheckPrivacy", m_pPrivacy, static_cast<int>(cd::McmSwitch::Privacy));
}
void CDlgGainSetup::OnBnClickedRadioSpecialEffect(int effect) {
  RunWith("OnBnClickedRadioSpecialEffect", effect, &cd::ChainSpecialEffect, false);
}
// Asks for a refresh because the set decides which white-balance controls are enabled; without it
// they would keep their old state until the next Refresh.
void CDlgGainSetup::OnBnClickedCheckWhitebalanceAuto() {
  RunWith("OnBnClickedCheckWhitebalanceAuto", m_pWbAuto->isChecked(), &cd::ChainWhiteBalanceAuto, true);
}
void CDlgGainSetup::OnBnClickedCheckWhitebalanceLock() {
  RunWith("OnBnClickedCheckWhitebalanceLock", m_pWbLock->isChecked(), &cd::ChainWhiteBalanceLock, true);
}
void CDlgGainSetup::OnBnClickedRadioWhitebalance(int pattern) {
  RunWith("OnBnClickedRadioWhitebalance", pattern, &cd::ChainWhiteBalancePattern, true);
}
void CDlgGainSetup::OnBnClickedCheckExposureAuto() {
  RunWith("OnBnClickedCheckExposureAuto", m_pExpAuto->isChecked(), &cd::ChainExposureAuto, true);
}
void CDlgGainSetup::OnBnClickedCheckExposureFpsFix() {
  RunWith("OnBnClickedCheckExposureFpsFix", m_pFpsFix->isChecked(), &cd::ChainFrameAuto, true);
}
void CDlgGainSetup::OnBnClickedCheckExposureLock() {
  RunWith("OnBnClickedCheckExposureLock", m_pExpLock->isChecked(), &cd::ChainExposureLock, true);
}
void CDlgGainSetup::OnBnClickedCheckFlickerAuto() {
  RunWith("OnBnClickedCheckFlickerAuto", m_pFlickerAuto->isChecked(), &cd::ChainFlickerAuto, true);
}
void CDlgGainSetup::OnBnClickedRadioUserFlicker(int mode) {
  RunWith("OnBnClickedRadioUserFlicker", mode, &cd::ChainFlickerMode, true);
}

// The row (0 to 2) selects the button group, and the checked id is the position within it: "25" in
// the last row gives row 2, index 1. The group has already checked the clicked button when
// idClicked arrives, so checkedId is the new choice.
void CDlgGainSetup::OnBnClickedRadioFps(int row) {
  KRLogScope scope(KR_LOG_INFO, Ctx("OnBnClickedRadioFps"));
  const int index = m_pFps[row]->checkedId();
  RunChain([row, index](CCapParamMCM4302& p) { return cd::ChainFrameRateRow(p, lib(), row, index); }, false);
}
