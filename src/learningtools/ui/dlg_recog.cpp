/*
 * Edits one KRRecogValues copy through sliders and check boxes and writes it to the settings store
 * only on OK. SetIniFile fills m_values from the store and ShowValues pushes them into the
 * controls, while the toggle handlers carry box changes back the other way. The opener must set
 * the notify fields, and the learner if there is one, before the dialog closes, since the closing
 * methods read them.
 */
#include "learningtools/ui/dlg_recog.h"

#include "engine/learning.h"
#include "foundation/settings.h"
#include "learningtools/ui/lt_ui_support.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>

namespace {
const char* const kTypeTexts[6] = {"マスタ", "訂正", "高信頼度", "低信頼度", "システム", "すべて"};
}

CDlgRecog::CDlgRecog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("識別の設定"));
  setObjectName(QStringLiteral("326"));
  auto* grid = new QGridLayout(this);
  m_pGrid = std::make_unique<KRSliderGrid<KRRecogValues>>(this, grid, KRRecogSliderRows(), &m_values);
  int row = static_cast<int>(KRRecogSliderRows().size());
  m_pRealtime = KRNamed(new QCheckBox(QStringLiteral("リアルタイム学習を行う"), this), IDC_RECOG_REALTIME);
  grid->addWidget(m_pRealtime, row++, 0, 1, 3);
  connect(m_pRealtime, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_bShowing) m_values.IS_REALTIME_LEARNING = on ? 1 : 0;
  });
  auto* types = new QGridLayout;
  for (int i = 0; i < 6; ++i) {
    m_pType[i] = KRNamed(new QCheckBox(QString::fromUtf8(kTypeTexts[i]), this), IDC_RECOG_TYPE_MASTER + i);
    types->addWidget(m_pType[i], i / 3, i % 3);
    // A toggle of one box recomputes the whole data type from all six, so m_values holds one
    // combined number and no state per box.
    connect(m_pType[i], &QCheckBox::toggled, this, [this] {
      if (!m_bShowing) m_values.LEARNING_DATA_TYPE = GetLearningDataType();
    });
  }
  grid->addLayout(types, row++, 0, 1, 3);
  auto* init = KRNamed(new QPushButton(QStringLiteral("初期化"), this), IDC_RECOG_INIT);
  auto* ok = KRNamed(new QPushButton(QStringLiteral("OK"), this), 1);
  auto* cancel = KRNamed(new QPushButton(QStringLiteral("キャンセル"), this), 2);
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(init);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, row, 0, 1, 3);
  connect(init, &QPushButton::clicked, this, [this] { OnBnClickedBtnInit(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  ShowValues();
}

CDlgRecog::~CDlgRecog() = default;

// Ids run on from IDC_RECOG_TYPE_MASTER: 1196 gives index 4, the system box. An id outside 1192 to
// 1197 gives null.
QCheckBox* CDlgRecog::TypeBox(int id) const {
  const int i = id - IDC_RECOG_TYPE_MASTER;
  return i >= 0 && i < 6 ? m_pType[i] : nullptr;
}

void CDlgRecog::SetIniFile(CKRSettings* settings) {
  m_pSettings = settings;
  if (settings) m_values.ReadFrom(*settings);
  ShowValues();
}

void CDlgRecog::ShowValues() {
  // setChecked fires toggled, and without this flag the handlers would read half-updated boxes
  // back into m_values while the loop still runs.
  m_bShowing = true;
  m_pGrid->Show();
  m_pRealtime->setChecked(m_values.IS_REALTIME_LEARNING != 0);
  const KRDataTypeBoxes b = KRDataTypeToBoxes(m_values.LEARNING_DATA_TYPE);
  const bool marks[6] = {b.master, b.corrected, b.high, b.low, b.system, b.all};
  for (int i = 0; i < 6; ++i) m_pType[i]->setChecked(marks[i]);
  m_bShowing = false;
}

int CDlgRecog::GetLearningDataType() const {
  KRDataTypeBoxes b;
  b.master = m_pType[0]->isChecked();
  b.corrected = m_pType[1]->isChecked();
  b.high = m_pType[2]->isChecked();
  b.low = m_pType[3]->isChecked();
  b.system = m_pType[4]->isChecked();
  b.all = m_pType[5]->isChecked();
  return KRDataTypeFromBoxes(b);
}

// Resets only m_values and the controls. The store keeps its set until OK, so a cancel after this
// changes nothing there.
void CDlgRecog::OnBnClickedBtnInit() {
  m_values = KRRecogValues();
  ShowValues();
}

void CDlgRecog::OnOK() {
  if (m_pSettings) {
    m_values.WriteTo(*m_pSettings);
    m_pSettings->Save();
    // The learner takes its set from the store after WriteTo, so it gets the whole stored set and
    // not just the values edited here.
    if (m_pLearning) m_pLearning->m_learnParam = m_pSettings->m_learnParam;
  }
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  QDialog::done(QDialog::Accepted);
}

void CDlgRecog::OnCancel() {
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  QDialog::done(QDialog::Rejected);
}
