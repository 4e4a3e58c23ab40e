/*
 * Lets the user build a list of parameter sets and runs a recognition test over the marked ones on
 * a second thread. m_arrParam and the rows of m_pParams run in parallel, so a change to one must
 * be matched in the other at the same index. OnOK checks the inputs, gathers them into m_pTest and
 * starts m_runner; the runner reports through the sink and the progress bar, which reach the
 * widgets by way of the UI dispatcher. OnTestEnded then joins the thread, unlocks the controls and
 * lists the results. OnInitDialog needs m_pSettings set beforehand if the store's set is to be
 * used.
 */
#include "learningtools/ui/dlg_recog_test.h"

#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "learningtools/recog_rate.h"
#include "learningtools/recog_test_sets.h"
#include "learningtools/recog_test_thread.h"
#include "learningtools/ui/dlg_learning.h"
#include "learningtools/ui/lt_ui_support.h"
#include "learningtools/worker_owner_sink.h"
#include "shell/ui_dispatcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const QString kGroup = QStringLiteral("Settings");
const QString kKeyDirs = QStringLiteral("TestRecogImageDir");
const QString kKeyMaster = QStringLiteral("TestItemMasterFile");
const QString kKeyResult = QStringLiteral("TestLeaningResultFile");  // spelled so in the profile

// Fills the box with from to to, so a reader gets the number back as currentIndex() + from. With 1
// to 8 and 1 selected the index is 0, which is why OnOK adds 1 to the worker index.
QComboBox* numberCombo(QWidget* parent, int id, int from, int to, int selected) {
  auto* c = KRNamed(new QComboBox(parent), id);
  for (int n = from; n <= to; ++n) c->addItem(QString::number(n));
  c->setCurrentIndex(selected - from);
  return c;
}
}  // namespace

// The worker's calls on the dialog, applied on the user-interface thread.
class KRDialogOwnerSink : public KRWorkerOwnerSink {
 public:
  KRDialogOwnerSink(int id, QPointer<CDlgRecogTest> dlg) : m_id(id), m_dlg(dlg) {}
  void SetText(const QString& text) override {
    run([text](CDlgRecogTest& d) { d.StatusText()->setText(text); });
  }
  void ShowButton(KROwnerButton, bool) override {}
  // Controls are found by object name, which is the id in decimal digits; an id with no widget is
  // ignored.
  void EnableControl(int controlId, bool enable) override {
    run([controlId, enable](CDlgRecogTest& d) {
      if (auto* w = d.findChild<QWidget*>(QString::number(controlId))) w->setEnabled(enable);
    });
  }
  void ShowMessageBox(const QString& text, int type) override {
    run([text, type](CDlgRecogTest&) { KRBox(text, type); });
  }
  void ClickBackButton() override {}

 private:
  // The worker calls this, so fn is wrapped and handed to the UI thread. Texts are captured by
  // value because the caller's strings may be gone by the time fn runs, and the dialog pointer is
  // tested there, just before use, since the dialog may have closed in between.
  void run(std::function<void(CDlgRecogTest&)> fn) {
    QPointer<CDlgRecogTest> dlg = m_dlg;
    mv::UiDispatcher::RunOnUi(m_id, [dlg, fn] {
      if (dlg) fn(*dlg);
    });
  }
  int m_id;
  QPointer<CDlgRecogTest> m_dlg;
};

CDlgRecogTest::CDlgRecogTest(QWidget* parent, QSettings* profile) : QDialog(parent), m_pProfile(profile) {
  // A profile passed in stays the caller's and must outlive the dialog; without one the dialog
  // makes and owns its own.
  if (!m_pProfile) {
    m_ownProfile = std::make_unique<QSettings>(QStringLiteral("VANTO"), QStringLiteral("Miravel"));
    m_pProfile = m_ownProfile.get();
  }
  setWindowTitle(QStringLiteral("識別率テスト"));
  setObjectName(QStringLiteral("322"));
  auto* layout = new QGridLayout(this);
  auto button = [this](const char* text, int id, std::function<void()> fn) {
    auto* b = KRNamed(new QPushButton(QString::fromUtf8(text), this), id);
    connect(b, &QPushButton::clicked, this, fn);
    return b;
  };
  // Files.
  auto* files = new QGridLayout;
  m_pFolders = KRNamed(new QListWidget(this), IDC_RT_FOLDERS);
  files->addWidget(button("識別画像フォルダ選択", 1025, [this] { OnBnClickedBtnAddImageDir(); }), 0, 0);
  files->addWidget(button("削除", 1031, [this] { OnBnClickedBtnDeleteImageDir(); }), 1, 0);
  files->addWidget(m_pFolders, 0, 1, 2, 1);
  m_pItemMaster = KRNamed(new QLineEdit(this), 1026);
  m_pLearningResult = KRNamed(new QLineEdit(this), 1028);
  m_pItemMaster->setReadOnly(true);
  m_pLearningResult->setReadOnly(true);
  files->addWidget(button("商品マスタ選択", 1027, [this] { OnBnClickedBtnItemMaster(); }), 2, 0);
  files->addWidget(m_pItemMaster, 2, 1);
  files->addWidget(button("学習結果選択", 1029, [this] { OnBnClickedBtnLearningResult(); }), 3, 0);
  files->addWidget(m_pLearningResult, 3, 1);
  layout->addLayout(files, 0, 0, 1, 2);
  // Options.
  auto* options = new QGridLayout;
  const char* optionTexts[4] = {"マスク読み込み", "識別結果出力", "学習結果出力", "識別テスト出力"};
  for (int i = 0; i < 4; ++i) {
    m_pOptions[i] = KRNamed(new QCheckBox(QString::fromUtf8(optionTexts[i]), this), 1157 + i);
    // The first two boxes start checked, ids 1157 and 1158.
    m_pOptions[i]->setChecked(i < 2);
    options->addWidget(m_pOptions[i], 0, i);
  }
  m_pRange[0] = numberCombo(this, 1039, 0, 100, 15);
  m_pRange[1] = numberCombo(this, 1040, 0, 100, 15);
  m_pRange[2] = numberCombo(this, 1044, 0, 100, 0);
  m_pRange[3] = numberCombo(this, 1045, 0, 100, 0);
  m_pStep = numberCombo(this, 1041, 1, 10, 1);
  m_pWorkers = numberCombo(this, 1043, 1, 8, 1);
  options->addWidget(new QLabel(QStringLiteral("除外する次元数"), this), 1, 0);
  options->addWidget(m_pRange[0], 1, 1);
  options->addWidget(m_pRange[1], 1, 2);
  options->addWidget(m_pRange[2], 2, 1);
  options->addWidget(m_pRange[3], 2, 2);
  options->addWidget(new QLabel(QStringLiteral("step"), this), 1, 3);
  options->addWidget(m_pStep, 1, 4);
  options->addWidget(new QLabel(QStringLiteral("計算スレッド数"), this), 2, 3);
  options->addWidget(m_pWorkers, 2, 4);
  layout->addLayout(options, 1, 0, 1, 2);
  // Parameter sets.
  m_pParams = KRNamed(new QListWidget(this), IDC_RT_PARAMS);
  connect(m_pParams, &QListWidget::itemDoubleClicked, this, [this] { OnBnClickedBtnParamSetup(); });
  layout->addWidget(m_pParams, 2, 0);
  auto* params = new QGridLayout;
  m_pFlips = numberCombo(this, 1042, 1, 3, 2);
  m_pOnlyOn = KRNamed(new QCheckBox(QStringLiteral("差分のみ"), this), 1178);
  m_pOnlyOn->setChecked(true);
  m_pCount = KRNamed(new QLabel(this), IDC_RT_COUNT);
  int r = 0;
  params->addWidget(button("設定", 1192, [this] { OnBnClickedBtnParamSetup(); }), r, 0);
  params->addWidget(button("反転", 1203, [this] { OnBnClickedBtnParamInvert(); }), r++, 1);
  params->addWidget(button("SORT", 1195, [this] { OnBnClickedBtnParamSort(); }), r, 0);
  params->addWidget(button("＋", 1196, [this] { OnBnClickedBtnParamAdd(); }), r, 1);
  params->addWidget(button("－", 1197, [this] { OnBnClickedBtnParamDelete(); }), r, 2);
  params->addWidget(button("CLR", 1198, [this] { OnBnClickedBtnParamClear(); }), r++, 3);
  params->addWidget(button("AT", 1193, [this] { AddFlippedParams(0, 14); }), r, 0);
  params->addWidget(button("形状", 1199, [this] { AddFlippedParams(0, 7); }), r, 1);
  params->addWidget(button("色", 1202, [this] { AddFlippedParams(8, 14); }), r, 2);
  params->addWidget(m_pFlips, r, 3);
  params->addWidget(m_pOnlyOn, r++, 4);
  params->addWidget(button("統計量", 1200, [this] { OnBnClickedBtnParamStatistic(); }), r, 0);
  params->addWidget(button("領域", 1201, [this] { OnBnClickedBtnParamRegion(); }), r, 1);
  params->addWidget(button("AT", 1204, [this] { OnBnClickedBtnParamAllType(); }), r++, 2);
  params->addWidget(m_pCount, r++, 0);
  layout->addLayout(params, 2, 1);
  // Run.
  m_pStatus = KRNamed(new QLabel(this), IDC_RT_STATUS);
  m_pProgress = KRNamed(new QProgressBar(this), 1030);
  m_pResults = KRNamed(new QListWidget(this), IDC_RT_RESULTS);
  layout->addWidget(m_pStatus, 3, 0, 1, 2);
  layout->addWidget(m_pProgress, 4, 0, 1, 2);
  layout->addWidget(m_pResults, 5, 0, 1, 2);
  auto* start = button("開始", 1, [this] { OnOK(); });
  start->setDefault(true);
  auto* cancel = button("キャンセル", 2, [this] { OnCancel(); });
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(start);
  row->addWidget(cancel);
  layout->addLayout(row, 6, 0, 1, 2);
  // This lookup has to come after all controls are made, because an id that is not found is
  // skipped silently and would stay enabled during a run.
  for (int id : CKRRecogTestThread::LockedControls())
    if (auto* w = findChild<QWidget*>(QString::number(id))) m_lockedWhileRunning.push_back(w);
  // The handler is empty: the id serves only as the address for RunOnUi calls and the progress
  // bar.
  m_nDispatcherId = mv::UiDispatcher::Register([](int, qintptr, qintptr) {});
}

// The cancel flag goes up before the join so that the runner can stop early. The join itself is
// required: the runner uses m_pTest, m_pSink, m_pBar and m_bCancel, and a std::thread destroyed
// while joinable ends the program.
CDlgRecogTest::~CDlgRecogTest() {
  m_bCancel = true;
  mv::UiDispatcher::Unregister(m_nDispatcherId);
  if (m_runner.joinable()) m_runner.join();
}

void CDlgRecogTest::OnInitDialog() {
  m_pProfile->beginGroup(kGroup);
  const QString dirs = m_pProfile->value(kKeyDirs, CKRUtility::GetRecogImagesDir()).toString();
  m_pItemMaster->setText(m_pProfile->value(kKeyMaster, CKRUtility::GetItemMasterFile()).toString());
  // The default result file depends on the learner kind in the store; without a store, kind 0 is
  // used.
  const int kind = m_pSettings ? m_pSettings->m_learnParam.LEARNING_RECOGNIZE_MODE : 0;
  m_pLearningResult->setText(m_pProfile->value(kKeyResult, CKRUtility::GetLearningResultFile(kind)).toString());
  m_pProfile->endGroup();
  QStringList fields;
  CKRUtility::SplitCsvLine(dirs, fields, QStringLiteral(";"));
  m_pFolders->clear();
  // WriteFolders ends the value with a separator, so the split can yield an empty last field,
  // which must not become a folder.
  for (const QString& f : fields)
    if (!f.isEmpty()) m_pFolders->addItem(f);
  m_pFolders->setCurrentRow(0);
  m_pStatus->clear();
  m_pResults->clear();
  m_arrParam.clear();
  m_arrParam.push_back(m_pSettings ? m_pSettings->m_learnParam : CLearnParam());
  // Emptying the rows first leaves UpdateParamList no old marks to carry over, so the store's set
  // comes up marked.
  m_pParams->clear();
  UpdateParamList();
  m_pParams->setCurrentRow(0);
}

// Rewrites the whole folder list under the key that OnInitDialog reads inside the group. Two
// folders C:/a and C:/b are stored as C:/a;C:/b; with a separator after the last one too.
void CDlgRecogTest::WriteFolders() {
  QString value;
  // A folder holding ";" is quoted so that it reads back whole.
  for (int i = 0; i < m_pFolders->count(); ++i) {
    const QString f = m_pFolders->item(i)->text();
    value += (f.contains(u';') || f.contains(u'"') ? CKRUtility::QuoteCsvField(f) : f) + u';';
  }
  m_pProfile->setValue(kGroup + u'/' + kKeyDirs, value);
  m_pProfile->sync();
}

QString CDlgRecogTest::ChooseFolder(const QString& initial) {
  return QFileDialog::getExistingDirectory(this, QStringLiteral("画像フォルダを選択してください。"), initial);
}

// An empty path, as from a cancelled browser, is ignored. Duplicates are found by exact text, so
// the same folder spelled in another letter case counts as a new one.
void CDlgRecogTest::AddImageDir(const QString& path) {
  if (path.isEmpty()) return;
  for (int i = 0; i < m_pFolders->count(); ++i)
    if (m_pFolders->item(i)->text() == path) {
      KRBox(QStringLiteral("識別画像フォルダが重複しています。\n\n%1").arg(path), MB_ICONWARNING);
      return;
    }
  m_pFolders->addItem(path);
  WriteFolders();
}

void CDlgRecogTest::OnBnClickedBtnAddImageDir() {
  const QString initial = m_pFolders->currentItem() ? m_pFolders->currentItem()->text() : QString();
  AddImageDir(ChooseFolder(initial));
}

void CDlgRecogTest::OnBnClickedBtnDeleteImageDir() {
  if (m_pFolders->count() == 0) return;
  const int row = m_pFolders->currentRow();
  if (row >= 0) {
    // takeItem hands the item over to the caller, so it has to be deleted here. The selection
    // stays on the same row or moves up at the end: removing row 2 of three selects row 1, and
    // removing the only row gives -1, no selection.
    delete m_pFolders->takeItem(row);
    m_pFolders->setCurrentRow(std::min(row, m_pFolders->count() - 1));
  }
  WriteFolders();
}

void CDlgRecogTest::OnBnClickedBtnItemMaster() {
  mv::FileDialogRequest request;
  request.filter = QStringLiteral("item master file (*.csv)|*.csv|all files (*.*)|*.*||");
  request.initialDir = QFileInfo(m_pItemMaster->text()).path();
  QStringList paths;
  // A cancelled dialog leaves both the field and the profile as they were.
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return;
  m_pItemMaster->setText(paths.front());
  m_pProfile->setValue(kGroup + u'/' + kKeyMaster, paths.front());
}

void CDlgRecogTest::OnBnClickedBtnLearningResult() {
  // The kind in the store picks the filter, extension and default name, so the dialog offers files
  // of the kind that the store's learner uses.
  const int kind = m_pSettings ? m_pSettings->m_learnParam.LEARNING_RECOGNIZE_MODE : 0;
  mv::FileDialogRequest request;
  request.filter = CKRUtility::GetLearningResultFilter(kind);
  request.defaultExt = CKRUtility::GetLearningResultExt(kind);
  request.defaultName = CKRUtility::GetLearningResultName(kind);
  request.initialDir = QFileInfo(m_pLearningResult->text()).path();
  QStringList paths;
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return;
  m_pLearningResult->setText(paths.front());
  m_pProfile->setValue(kGroup + u'/' + kKeyResult, paths.front());
}

// Rebuilds the rows from m_arrParam and puts marks back by row number; rows past the old count
// come up marked. With marks on, off, on and two sets appended, the result is on, off, on, on, on.
// This is right only if the existing sets kept their positions, so callers that move sets must
// handle the rows themselves or clear them first.
void CDlgRecogTest::UpdateParamList() {
  std::vector<bool> marks;
  for (int i = 0; i < m_pParams->count(); ++i) marks.push_back(m_pParams->item(i)->checkState() == Qt::Checked);
  // Read before clear(), which drops the current row.
  const int selected = m_pParams->currentRow();
  m_pParams->clear();
  for (size_t i = 0; i < m_arrParam.size(); ++i) {
    auto* item = new QListWidgetItem(m_arrParam[i].GetParamName(), m_pParams);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(i >= marks.size() || marks[i] ? Qt::Checked : Qt::Unchecked);
  }
  if (selected < m_pParams->count()) m_pParams->setCurrentRow(selected);
  UpdateParamCount();
}

void CDlgRecogTest::UpdateParamCount() { m_pCount->setText(QStringLiteral("%1 個").arg(m_arrParam.size())); }

// Guards the methods that index m_arrParam with the current row; after true, currentRow() is a
// valid index. An empty list and a missing selection get different messages.
bool CDlgRecogTest::CheckSelected() {
  if (m_pParams->count() == 0) {
    KRBox(QStringLiteral("学習パラメータを追加してください。"), MB_ICONERROR);
    return false;
  }
  const int row = m_pParams->currentRow();
  if (row < 0 || row >= static_cast<int>(m_arrParam.size())) {
    KRBox(QStringLiteral("学習パラメータを選択してください。"), MB_ICONERROR);
    return false;
  }
  return true;
}

bool CDlgRecogTest::EditParam(CLearnParam& param) {
  // This dialog gets no settings store, so its OK changes only its own m_param. The controls are
  // refreshed after m_param is set and before exec, and param is written only after OK.
  CDlgLearning dlg(this);
  dlg.m_param = param;
  dlg.UpdateFeatureCountEach();
  dlg.UpdateControlDisp();
  if (dlg.exec() != QDialog::Accepted) return false;
  param = dlg.m_param;
  return true;
}

void CDlgRecogTest::OnBnClickedBtnParamSetup() {
  if (!CheckSelected()) return;
  const int row = m_pParams->currentRow();
  // Editing a copy lets a cancel, or an OK without changes, leave the set and its row untouched.
  CLearnParam copy = m_arrParam[row];
  if (EditParam(copy) && copy != m_arrParam[row]) {
    m_arrParam[row] = copy;
    UpdateParamList();
  }
}

void CDlgRecogTest::OnBnClickedBtnParamInvert() {
  if (!CheckSelected()) return;
  KRInvertSwitches(m_arrParam[m_pParams->currentRow()]);
  UpdateParamList();
}

// Inserts a copy of the selected set at its own row, pushing the original down one; with no
// selection, the store's set goes to the end. The row is inserted by hand because UpdateParamList
// restores marks by position: after an insert at row 1, the marks from there on would sit one row
// too high.
void CDlgRecogTest::OnBnClickedBtnParamAdd() {
  const int row = m_pParams->currentRow();
  int at;
  if (row >= 0 && row < static_cast<int>(m_arrParam.size())) {
    at = row;
    m_arrParam.insert(m_arrParam.begin() + row, CLearnParam(m_arrParam[row]));
  } else {
    at = static_cast<int>(m_arrParam.size());
    m_arrParam.push_back(m_pSettings ? m_pSettings->m_learnParam : CLearnParam());
  }
  auto* item = new QListWidgetItem(m_arrParam[at].GetParamName());
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  m_pParams->insertItem(at, item);
  m_pParams->setCurrentRow(at);
  UpdateParamCount();
}

void CDlgRecogTest::OnBnClickedBtnParamDelete() {
  if (!CheckSelected()) return;
  const int row = m_pParams->currentRow();
  m_arrParam.erase(m_arrParam.begin() + row);
  // Removing the matching row directly keeps the marks of the other rows with their sets, which a
  // rebuild by row number would not.
  delete m_pParams->takeItem(row);
  m_pParams->setCurrentRow(std::max(0, std::min(row, m_pParams->count() - 1)));
  UpdateParamCount();
}

void CDlgRecogTest::OnBnClickedBtnParamClear() {
  m_arrParam.clear();
  m_pParams->clear();
  // With both lists empty this only brings the count text to 0.
  UpdateParamList();
}

void CDlgRecogTest::OnBnClickedBtnParamSort() {
  if (m_pParams->count() == 0) {
    KRBox(QStringLiteral("学習パラメータを追加してください。"), MB_ICONERROR);
    return;
  }
  if (m_pParams->currentRow() < 0) return;
  m_arrParam = KRSortParams(m_arrParam);
  // Sorting moves sets to other rows, so the old marks no longer belong to them and are dropped
  // before the rebuild.
  m_pParams->clear();
  UpdateParamList();  // every line marked
  // With nothing selected, a second sort returns without a message, and adding a set takes the
  // store's set instead of a copy.
  m_pParams->setCurrentRow(-1);
}

// Appends only at the end, so existing rows keep their marks and the new sets come up marked,
// ready to test.
void CDlgRecogTest::AppendSets(const std::vector<CLearnParam>& sets) {
  m_arrParam.insert(m_arrParam.end(), sets.begin(), sets.end());
  UpdateParamList();
}

// Makes variants of the selected set by flipping feature switches in the range given by first and
// end. The flip box lists 1 to 3, so index 1, the initial choice, means 2. The variants are
// complete before AppendSets grows m_arrParam, so the reference to the selected set is no longer
// needed when the vector may reallocate.
void CDlgRecogTest::AddFlippedParams(int first, int end) {
  if (!CheckSelected()) return;
  const KRVariantOptions options{m_pOnlyOn->isChecked(), m_pFlips->currentIndex() + 1};
  AppendSets(KRFlippedParams(m_arrParam[m_pParams->currentRow()], first, end, options));
}

void CDlgRecogTest::OnBnClickedBtnParamStatistic() {
  if (CheckSelected()) AppendSets(KRStatisticParams(m_arrParam[m_pParams->currentRow()]));
}

void CDlgRecogTest::OnBnClickedBtnParamRegion() {
  if (CheckSelected()) AppendSets(KRRegionParams(m_arrParam[m_pParams->currentRow()]));
}

void CDlgRecogTest::OnBnClickedBtnParamAllType() {
  if (CheckSelected()) AppendSets(KRAllTypeParams(m_arrParam[m_pParams->currentRow()]));
}

// Copies the marked sets in list order; the double bound keeps the index inside both the rows and
// the vector.
std::vector<CLearnParam> CDlgRecogTest::MarkedSets() const {
  std::vector<CLearnParam> out;
  for (int i = 0; i < m_pParams->count() && i < static_cast<int>(m_arrParam.size()); ++i)
    if (m_pParams->item(i)->checkState() == Qt::Checked) out.push_back(m_arrParam[i]);
  return out;
}

void CDlgRecogTest::SetControlsEnabled(bool enable) {
  for (QWidget* w : m_lockedWhileRunning) w->setEnabled(enable);
}

void CDlgRecogTest::OnOK() {
  // Enter also arrives here through accept(), and a second start would replace the test and thread
  // still in use.
  if (m_bRunning) return;
  KRRecogTestInputs in;
  for (int i = 0; i < m_pFolders->count(); ++i) in.folders << m_pFolders->item(i)->text();
  in.itemMasterPath = m_pItemMaster->text();
  in.learningResultPath = m_pLearningResult->text();
  in.markedSets = MarkedSets();
  in.setCount = static_cast<int>(m_arrParam.size());
  const QString why = KRCheckRecogTestStart(in);
  if (!why.isEmpty()) {
    KRBox(why, MB_ICONWARNING);
    return;
  }
  // Built in a local pointer so that a refusal below leaves the last test and its listed results
  // in place.
  auto test = std::make_unique<KRRecogTest>();
  test->m_strDataDir = CKRUtility::GetRecogDataDir();
  test->m_strItemMasterFile = in.itemMasterPath;
  test->m_storeParam = m_pSettings ? m_pSettings->m_learnParam : CLearnParam();
  // Only the marked sets are handed over, as copies, so editing the list cannot affect the test.
  test->m_arrParam = in.markedSets;
  test->m_nWorkers = m_pWorkers->currentIndex() + 1;
  test->m_bCandidateFiles = m_pOptions[1]->isChecked();
  // Sets the engine cannot test on the stored samples are refused by name
  // before anything starts.
  const QStringList refused = test->CheckSets();
  if (!refused.isEmpty()) {
    KRBox(QStringLiteral("学習パラメータを設定してください。\n\n%1").arg(refused.join(u'\n')), MB_ICONWARNING);
    return;
  }
  m_pResults->clear();
  // Replacing the test, bar and sink is possible because no runner is left: m_bRunning goes false
  // only after OnTestEnded has joined it.
  m_pTest = std::move(test);
  QPointer<CDlgRecogTest> self(this);
  m_pBar = std::make_unique<KRDispatchedProgressBar>(m_nDispatcherId, [self](const KRProgressBarState& s) {
    if (!self) return;
    self->m_pProgress->setRange(s.lower, s.upper);
    self->m_pProgress->setValue(s.position);
  });
  m_pSink = std::make_unique<KRDialogOwnerSink>(m_nDispatcherId, self);
  // Cleared before the thread starts, or a cancel from the previous run would still be set when
  // the new one reads it.
  m_bCancel = false;
  m_bRunning = true;
  SetControlsEnabled(false);
  const int id = m_nDispatcherId;
  // The runner reaches the members through this, which holds because the destructor joins it. The
  // end notice uses self instead, as it may be handled after the dialog is gone.
  m_runner = std::thread([this, id, self] {
    const int result = KRRunRecogTest(*m_pTest, m_pSink.get(), m_pBar.get(), &m_bCancel);
    mv::UiDispatcher::RunOnUi(id, [self, result] {
      if (self) self->OnTestEnded(result);
    });
  });
}

void CDlgRecogTest::OnTestEnded(int result) {
  // The end notice is the runner's last act, so this wait is short. Joining is needed before the
  // next start, because assigning to a joinable std::thread ends the program; WaitForEnd may have
  // joined already, hence the test.
  if (m_runner.joinable()) m_runner.join();
  m_bRunning = false;
  SetControlsEnabled(true);
  if (!m_pTest) return;
  for (const KRRecogTestSetResult& r : m_pTest->Results()) {
    // Sets without a complete result are left out, so the list can be shorter than the number of
    // marked sets.
    if (!r.complete) continue;
    // One arg call fills all three places at once, so a percent sign followed by a digit in the
    // set name is not taken for a placeholder.
    m_pResults->addItem(QStringLiteral("%1  %2%  %3%")
                            .arg(r.name, QString::asprintf("%.2lf", r.top[0]), QString::asprintf("%.2lf", r.strictTop1)));
  }
  if (result != 0 && m_pTest->Failed()) m_pStatus->setText(m_pTest->ErrorText());
}

// Joining ends the thread but not the run: OnTestEnded still has to be delivered on this thread.
// Events are therefore processed until it clears m_bRunning, at most 20 times so that the wait
// cannot go on for ever.
void CDlgRecogTest::WaitForEnd() {
  if (m_runner.joinable()) m_runner.join();
  for (int i = 0; i < 20 && m_bRunning; ++i) QCoreApplication::processEvents();
}

void CDlgRecogTest::OnCancel() {
  if (m_bRunning) {
    // During a run this only asks the runner to stop. The dialog stays open until OnTestEnded has
    // unlocked the controls, and a further press then closes it and posts to the opener.
    m_bCancel = true;
    m_pStatus->setText(QStringLiteral("キャンセルしています ..."));
    return;
  }
  KRPostStartThread(m_nNotifyTarget, m_nNotifyFlags);
  hide();
  QDialog::done(QDialog::Rejected);
}
