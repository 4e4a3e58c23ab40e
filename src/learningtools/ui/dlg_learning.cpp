/*
 * Edits the learning parameters, with a nested dialog for entering the feature switches as text.
 * The widgets hold pending edits that reach m_param mainly through ValidateAndGetValue, run before
 * saving and before the nested dialog opens. UpdateFeatureCountEach rebuilds the feature rows and
 * UpdateControlDisp then loads values into them, so they run in that order. m_bShowing mutes the
 * change handlers during both.
 */
#include "learningtools/ui/dlg_learning.h"

#include "foundation/settings.h"
#include "learningtools/recog_test_sets.h"
#include "learningtools/ui/lt_ui_support.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QComboBox* combo(QWidget* parent, int id, const QStringList& entries) {
  auto* c = KRNamed(new QComboBox(parent), id);
  c->addItems(entries);
  return c;
}

// Builds the button row shared by both dialogs. The dialog is passed as the connection context, so
// the callbacks are dropped when it is destroyed. The returned layout has no parent until the
// caller adds it to its own.
QHBoxLayout* okCancel(QDialog* dlg, const std::function<void()>& ok, const std::function<void()>& cancel) {
  auto* okButton = KRNamed(new QPushButton(QStringLiteral("OK"), dlg), 1);
  auto* cancelButton = KRNamed(new QPushButton(QStringLiteral("キャンセル"), dlg), 2);
  okButton->setDefault(true);
  QObject::connect(okButton, &QPushButton::clicked, dlg, ok);
  QObject::connect(cancelButton, &QPushButton::clicked, dlg, cancel);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(okButton);
  row->addWidget(cancelButton);
  return row;
}
}  // namespace

CDlgLearning::CDlgLearning(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("学習の設定"));
  setObjectName(QStringLiteral("325"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  m_pMode = combo(this, 1037,
                  {"マイナー部分空間法", "ランダムツリー", "ランダムツリー（候補あり）", "最近傍法", "ブースティング"});
  m_pColor = combo(this, 1038, {"HSV", "LAB", "RGB"});
  m_pStatistic = combo(this, 1041, {"平均・分散", "中央値・四分位数範囲"});
  m_pRegionType = combo(this, 1040, {"同心領域", "色相ヒストグラム", "色相の均一化"});
  m_pRegionCount = combo(this, 1039, {"3", "4", "5"});
  form->addRow(QStringLiteral("学習方法"), m_pMode);
  form->addRow(QStringLiteral("色の種類"), m_pColor);
  form->addRow(QStringLiteral("色の統計量の種類"), m_pStatistic);
  form->addRow(QStringLiteral("領域の種類"), m_pRegionType);
  form->addRow(QStringLiteral("領域の分割数"), m_pRegionCount);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("学習に使用する特徴量"), this));
  m_pFeatures = KRNamed(new QListWidget(this), IDC_LEARNING_FEATURES);
  layout->addWidget(m_pFeatures);
  auto* totalRow = new QHBoxLayout;
  m_pTotal = KRNamed(new QLabel(this), IDC_LEARNING_TOTAL);
  auto* setup = KRNamed(new QPushButton(QStringLiteral("設定"), this), IDC_LEARNING_SETUP);
  totalRow->addWidget(m_pTotal);
  totalRow->addStretch();
  totalRow->addWidget(setup);
  layout->addLayout(totalRow);
  layout->addLayout(okCancel(this, [this] { OnOK(); }, [this] { OnCancel(); }));

  connect(m_pFeatures, &QListWidget::itemChanged, this, [this] {
    if (!m_bShowing) UpdateFeatureCount();
  });
  connect(m_pRegionCount, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_bShowing) OnCbnSelchangeComboRegionCount();
  });
  connect(setup, &QPushButton::clicked, this, [this] { OnBnClickedBtnSetup(); });
  UpdateFeatureCountEach();
  UpdateControlDisp();
}

// Looks a combo up by its object name, compared with the id in decimal; an id outside these five
// gives nullptr.
QComboBox* CDlgLearning::Combo(int id) const {
  for (QComboBox* c : {m_pMode, m_pColor, m_pStatistic, m_pRegionType, m_pRegionCount})
    if (c->objectName() == QString::number(id)) return c;
  return nullptr;
}

// A null store leaves m_param as it is, and the widgets are still refreshed from it.
void CDlgLearning::SetIniFile(CKRSettings* settings) {
  m_pSettings = settings;
  if (settings) m_param = settings->m_learnParam;
  UpdateFeatureCountEach();
  UpdateControlDisp();
}

// One flag per feature row, in row order, read from the widgets and not from m_param.
std::vector<bool> CDlgLearning::Marks() const {
  std::vector<bool> marks;
  for (int i = 0; i < m_pFeatures->count(); ++i) marks.push_back(m_pFeatures->item(i)->checkState() == Qt::Checked);
  return marks;
}

void CDlgLearning::UpdateFeatureCountEach() {
  // Ticks are read before the list is cleared and put back by position. If three rows grow to
  // five, rows 3 and 4 start unticked; if the list shrinks, the surplus ticks are dropped.
  const std::vector<bool> marks = Marks();
  m_bShowing = true;
  m_pFeatures->clear();
  const QStringList texts = KRFeatureListTexts(m_param);
  for (int i = 0; i < texts.size(); ++i) {
    auto* item = new QListWidgetItem(texts[i], m_pFeatures);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(i < static_cast<int>(marks.size()) && marks[i] ? Qt::Checked : Qt::Unchecked);
  }
  m_bShowing = false;
}

void CDlgLearning::UpdateControlDisp() {
  m_bShowing = true;
  m_pMode->setCurrentIndex(m_param.LEARNING_RECOGNIZE_MODE);
  m_pColor->setCurrentIndex(m_param.COLOR_TYPE);
  m_pStatistic->setCurrentIndex(m_param.COLOR_STATISTIC_TYPE);
  m_pRegionType->setCurrentIndex(m_param.REGION_TYPE);
  // Entries 3, 4 and 5 sit at indexes 0 to 2, so a count of 5 selects index 2, and a stored 9 is
  // clamped to 2 as well.
  m_pRegionCount->setCurrentIndex(std::clamp(m_param.REGION_COUNT - 3, 0, 2));
  // Replaces the ticks with the switches stored in m_param, so pending ticks are lost unless they
  // were copied there first. The smaller of the two sizes bounds the loop.
  const std::vector<bool> on = KRFeatureSwitches(m_param);
  for (int i = 0; i < m_pFeatures->count() && i < static_cast<int>(on.size()); ++i)
    m_pFeatures->item(i)->setCheckState(on[i] ? Qt::Checked : Qt::Unchecked);
  m_bShowing = false;
  // Called explicitly because the item handler was muted while the ticks were set.
  UpdateFeatureCount();
}

void CDlgLearning::UpdateFeatureCount() { m_pTotal->setText(KRFeatureTotalText(m_param, Marks())); }

// The count changes the feature texts, so the rows are rebuilt. UpdateControlDisp is left out on
// purpose of keeping edits: it would overwrite the pending ticks and combo choices with older
// values from m_param.
void CDlgLearning::OnCbnSelchangeComboRegionCount() {
  KRSetRegionCount(m_param, m_pRegionCount->currentIndex() + 3);
  UpdateFeatureCountEach();
  UpdateFeatureCount();
}

bool CDlgLearning::ValidateAndGetValue() {
  m_param.LEARNING_RECOGNIZE_MODE = m_pMode->currentIndex();
  m_param.COLOR_TYPE = m_pColor->currentIndex();
  m_param.COLOR_STATISTIC_TYPE = m_pStatistic->currentIndex();
  m_param.REGION_TYPE = m_pRegionType->currentIndex();
  // Index 0 stands for 3 regions, the reverse of the mapping in UpdateControlDisp.
  KRSetRegionCount(m_param, m_pRegionCount->currentIndex() + 3);
  const std::vector<bool> marks = Marks();
  KRSetFeatureSwitches(m_param, marks);
  // At least one feature must be ticked; an empty list fails too. The check follows the copying,
  // so m_param already holds the new values when false is returned, but the store does not.
  if (std::none_of(marks.begin(), marks.end(), [](bool b) { return b; })) {
    KRBox(QString::fromUtf8(kNoFeatureText), MB_ICONERROR);
    return false;
  }
  return true;
}

void CDlgLearning::OnOK() {
  if (!ValidateAndGetValue()) return;
  // Without a store the dialog still notifies and closes as accepted; only the saving is skipped.
  if (m_pSettings) {
    m_pSettings->m_learnParam = m_param;
    m_pSettings->Save();
  }
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  QDialog::done(QDialog::Accepted);
}

void CDlgLearning::OnCancel() {
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  QDialog::done(QDialog::Rejected);
}

int CDlgLearning::RunFeatureDialog(CDlgLearningFeature& dialog) { return dialog.exec(); }

void CDlgLearning::OnBnClickedBtnSetup() {
  // Moves the pending edits into m_param first, so the nested dialog starts from what is on
  // screen. With no feature ticked it does not open.
  if (!ValidateAndGetValue()) return;
  CDlgLearningFeature dlg(this);
  dlg.m_param = m_param;
  dlg.OnInitDialog();
  // The nested dialog edits its own copy, so cancelling it changes nothing here. Accepted values
  // return to m_param but reach the store only through OnOK.
  if (RunFeatureDialog(dlg) != QDialog::Accepted) return;
  m_param = dlg.m_param;
  UpdateFeatureCountEach();
  UpdateControlDisp();
}

CDlgLearningFeature::CDlgLearningFeature(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("特徴量設定"));
  setObjectName(QStringLiteral("327"));
  auto* layout = new QVBoxLayout(this);
  m_pEdit = KRNamed(new QLineEdit(this), IDC_LEARNING_FEATURE_TEXT);
  // Limits typing to FEATURE_KIND_COUNT characters; the content is checked in OnOK.
  m_pEdit->setMaxLength(FEATURE_KIND_COUNT);
  layout->addWidget(m_pEdit);
  layout->addLayout(okCancel(this, [this] { OnOK(); }, [this] { reject(); }));
}

// Must run after the opener has filled m_param, since the text is taken from it.
void CDlgLearningFeature::OnInitDialog() { m_pEdit->setText(m_param.GetFeatureSwitchText()); }

void CDlgLearningFeature::OnOK() {
  // A non-empty result is the error text to show, and the dialog then stays open for correction.
  const QString why = KRApplyFeatureSwitchString(m_param, m_pEdit->text());
  if (!why.isEmpty()) {
    KRBox(why, MB_ICONERROR);
    return;
  }
  QDialog::done(QDialog::Accepted);
}
