/*
 * Shows the POS link settings in a dialog whose input controls are all disabled. The constructor
 * lays out the controls and shows default values; SetIniFile then derives the terminal number, two
 * host addresses and the link type from the settings and shows them through ShowValues. OK and
 * Cancel both just close the dialog, and neither writes to the settings.
 */
#include "poslink/ui/dlg_setting_pos.h"

#include "poslink/ui/dialog_controls.h"

#include "shell/ui/kr_font.h"

#include "foundation/log_manager.h"
#include "foundation/settings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString kCaption = QStringLiteral("POS連携設定");
const QString kTerminalTexts[5] = {QStringLiteral("【TM１】親機"), QStringLiteral("【TM２】子機"),
                                   QStringLiteral("【TM３】子機"), QStringLiteral("【TM４】子機"),
                                   QStringLiteral("【TM５】子機")};

// The label is owned and deleted by its parent, so no pointer to it is kept.
void AddLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, 200, 28);
}

// Four boxes of one address at (x, y), read-only and disabled.
std::array<QLineEdit*, 4> AddAddressRow(QWidget* parent, int firstId, int x, int y) {
  std::array<QLineEdit*, 4> boxes{};
  for (int i = 0; i < 4; ++i) {
    // The four boxes take consecutive control ids: 1317 gives 1317 to 1320, so the next address
    // row can start at 1321. A fifth box would collide with it.
    auto* box = KRNamedControl(new QLineEdit(parent), firstId + i);
    box->setGeometry(x + i * 62, y, 52, 28);
    box->setAlignment(Qt::AlignRight);
    box->setReadOnly(true);
    box->setEnabled(false);
    boxes[static_cast<size_t>(i)] = box;
  }
  return boxes;
}

void ShowAddress(const std::array<QLineEdit*, 4>& boxes, const mv::pos::HostAddress& address) {
  // Each part of the address goes to the box of the same index, so {192, 0, 2, 20} reads from left
  // to right.
  for (size_t i = 0; i < 4; ++i) boxes[i]->setText(QString::number(address[i]));
}

}  // namespace

CDlgSettingPos::CDlgSettingPos(QWidget* parent) : QDialog(parent) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgSettingPos::CDlgSettingPos"));
  setObjectName(KRControlName(IDD_SETTING_POS));
  setWindowTitle(kCaption);
  setFont(KRMakePointFont(QStringLiteral("メイリオ"), 10));
  resize(470, 370);

  AddLabel(this, QStringLiteral("連携するレジ"), 16, 16);
  m_pLinkType = KRNamedControl(new QComboBox(this), IDC_SETTING_POS_LINK_TYPE);
  m_pLinkType->setGeometry(220, 16, 230, 28);
  AddLabel(this, QStringLiteral("Miravelの台数"), 16, 54);
  m_pTerminalCount = KRNamedControl(new QComboBox(this), IDC_SETTING_POS_TERMINAL_COUNT);
  m_pTerminalCount->setGeometry(220, 54, 230, 28);

  auto* group = new QGroupBox(QStringLiteral("端末"), this);
  group->setGeometry(12, 92, 446, 92);
  for (size_t i = 0; i < m_pTerminal.size(); ++i) {
    // The group box is the parent, which makes the positions relative to it and the radio buttons
    // exclusive among themselves.
    auto* radio = KRNamedControl(new QRadioButton(kTerminalTexts[i], group), IDC_SETTING_POS_TERMINAL[i]);
    // Three buttons per row: index 4 falls in column 1 of row 1, at x = 12 + 144 = 156 and y = 24
    // + 30 = 54.
    radio->setGeometry(12 + static_cast<int>(i % 3) * 144, 24 + static_cast<int>(i / 3) * 30, 140, 26);
    radio->setEnabled(false);
    m_pTerminal[i] = radio;
  }

  AddLabel(this, QStringLiteral("レジIPアドレス"), 16, 196);
  m_pAccountIp = AddAddressRow(this, IDC_SETTING_POS_ACCOUNT_IP, 16, 226);
  AddLabel(this, QStringLiteral("マスタ連携PCのIPアドレス"), 16, 262);
  m_pLinkIp = AddAddressRow(this, IDC_SETTING_POS_LINK_IP, 16, 292);

  m_pLinkType->setEnabled(false);
  m_pTerminalCount->setEnabled(false);

  auto* ok = KRNamedControl(new QPushButton(QStringLiteral("OK"), this), 1);
  ok->setGeometry(252, 330, 96, 30);
  ok->setDefault(true);
  auto* cancel = KRNamedControl(new QPushButton(QStringLiteral("キャンセル"), this), 2);
  cancel->setGeometry(356, 330, 96, 30);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Fills the controls from the member defaults, terminal 1 and zero addresses, so the dialog has
  // something to show even if no settings follow. It must come after all controls exist.
  ShowValues(QString());
}

CDlgSettingPos::~CDlgSettingPos() {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgSettingPos::~CDlgSettingPos"));
}

void CDlgSettingPos::SetIniFile(CKRSettings* settings) {
  KRLogScope scope(KR_LOG_DEBUG, QStringLiteral("CDlgSettingPos::SetIniFile"));
  m_pSettings = settings;
  // Without settings, the values already on display stay.
  if (settings == nullptr) return;
  const mv::pos::PosSettingValues values = mv::pos::ReadPosSettingValues(*settings);
  // The members must be set before ShowValues, which reads them. The link type is not kept in a
  // member and is therefore passed along.
  m_nTerminalNo = values.terminalNumber;
  m_arrAccountIp = values.accountHost;
  m_arrLinkIp = values.linkHost;
  ShowValues(values.linkType);
}

void CDlgSettingPos::ShowValues(const QString& linkType) {
  for (size_t i = 0; i < m_pTerminal.size(); ++i) {
    // Button i stands for terminal i + 1, so number 3 checks index 2. Qt ignores unchecking the
    // checked button of an exclusive group; the old one goes out when the new one is checked.
    m_pTerminal[i]->setChecked(static_cast<int>(i) + 1 == m_nTerminalNo);
  }
  ShowAddress(m_pAccountIp, m_arrAccountIp);
  ShowAddress(m_pLinkIp, m_arrLinkIp);
  // Cleared first so that a second call replaces the entry instead of adding one. An empty link
  // type leaves the list empty.
  m_pLinkType->clear();
  if (!linkType.isEmpty()) m_pLinkType->addItem(linkType);
}

void ShowSettingPosDialog(QWidget* parent, CKRSettings* settings) {
  CDlgSettingPos dialog(parent);
  // The values go in before exec(), which returns only when the dialog is closed.
  dialog.SetIniFile(settings);
  dialog.exec();
}
