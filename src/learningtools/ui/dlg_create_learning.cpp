/*
 * Loads the recognition samples of one terminal and month range, lets staff flag, move or delete
 * them in memory, and then saves them, exchanges them as CSV, summarises them or trains a learner
 * on them. The commands work on m_results, a map from item code to sample list that both list
 * controls paint from, so code that replaces it must detach or re-point them. LoadResultList
 * records which terminal, months and keys the map came from, and the save refuses to run when
 * these no longer match the choice. Long work mostly goes through RunWaiting.
 * KRPrepareCreateLearning must run before OnInitDialog.
 */
#include "learningtools/ui/dlg_create_learning.h"

#include "engine/learning.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "learningtools/learners.h"
#include "learningtools/learning_result_ops.h"
#include "learningtools/learning_result_store.h"
#include "learningtools/ui/dlg_item_list.h"
#include "learningtools/ui/dlg_learning.h"
#include "learningtools/ui/lt_ui_support.h"
#include "shell/client_data.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui/dlg_month.h"
#include "shell/ui/kr_list_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <thread>
#include <utility>

namespace {

const QString kCtx = QStringLiteral("CDlgCreateLearning");
const QString kWait = QStringLiteral("しばらくお待ちください ...");
const QString kOwnOnly = QStringLiteral("自身の端末コードを選択してください。");
const QString kUnknownItem = QStringLiteral("未登録の商品");
// "インポートに失敗しました。"
constexpr int kIdsImportFailed = 41111;
// "商品マスタファイルの保存に失敗しました。"
constexpr int kIdsItemMasterNotSaved = 40020;
// "%1 は既に存在します。\n置き換えますか？"
constexpr int kIdsReplaceFile = 41112;
// "次の識別結果ファイルを読み込めないため、保存しませんでした。\n%1": day
// files a save could not read (nothing saved).
constexpr int kIdsSaveRefusedUnreadable = 40500;
// "次のファイルを読み込めませんでした。\n%1"
constexpr int kIdsFilesNotRead = 40502;
// Day files another program (a child terminal selling) kept writing to
// during the save (nothing saved; a later save will do).
constexpr int kIdsSaveRefusedChanging = 40505;
// "次の識別結果ファイルに書き込めなかったため、保存しませんでした。\n%1": a
// day file the save could not write or remove (what it had placed is put
// back).
constexpr int kIdsSaveNotWritten = 40506;
// "次の識別結果ファイルは保存前の内容に戻せませんでした（保存した内容のままです）。\n%1"
constexpr int kIdsSaveNotPutBack = 40507;

// The save's failure, naming the day files that stopped it.
QString SaveFailureText(const KRFileSaveRefusals& refused) {
  // Each non-empty list adds its own paragraph, so one message can name both the files that
  // stopped the save and those that could not be put back. With all lists empty, as after a
  // database save, only the first sentence remains.
  QString text = QStringLiteral("識別結果の保存に失敗しました。");
  if (!refused.unreadable.isEmpty())
    text += QStringLiteral("\n\n") + LoadKRString(kIdsSaveRefusedUnreadable).arg(refused.unreadable.join(u'\n'));
  if (!refused.changing.isEmpty())
    text += QStringLiteral("\n\n") + LoadKRString(kIdsSaveRefusedChanging).arg(refused.changing.join(u'\n'));
  if (!refused.notWritten.isEmpty())
    text += QStringLiteral("\n\n") + LoadKRString(kIdsSaveNotWritten).arg(refused.notWritten.join(u'\n'));
  if (!refused.notPutBack.isEmpty())
    text += QStringLiteral("\n\n") + LoadKRString(kIdsSaveNotPutBack).arg(refused.notPutBack.join(u'\n'));
  return text;
}

// Logs START when built and END when destroyed, so a command that returns early still logs its
// end. It must be a named local: a temporary would log both at once.
struct Trace {
  explicit Trace(const char* name) : m_name(kCtx + QStringLiteral("::") + QString::fromUtf8(name)) {
    CKRLogManager::Write(KR_LOG_DEBUG, m_name, QStringLiteral("START"));
  }
  ~Trace() { CKRLogManager::Write(KR_LOG_DEBUG, m_name, QStringLiteral("END")); }
  QString m_name;
};

}  // namespace

// Builds and wires the controls but loads nothing; data, settings and terminals arrive later
// through KRPrepareCreateLearning.
CDlgCreateLearning::CDlgCreateLearning(QWidget* parent)
    : QDialog(parent), m_pWorker(std::make_unique<KRJobThread>()) {
  setWindowTitle(QStringLiteral("学習結果の作成"));
  setObjectName(QStringLiteral("316"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  // Adds one button to the bar and returns it, so the caller can keep or hide it. Auto default is
  // off, because Qt would otherwise let Enter click a button of the dialog.
  auto button = [this, bar](const char* text, int id, std::function<void()> fn) {
    auto* b = KRNamed(new QPushButton(QString::fromUtf8(text), this), id);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, fn);
    bar->addWidget(b);
    return b;
  };
  button("再読込", 1014, [this] { OnBnClickedBtnOpen(); });
  // ImportResultList returns true only after it has reloaded the samples, so the lists are
  // refilled just then.
  m_pImport = button("ｲﾝﾎﾟｰﾄ", IDC_CL_IMPORT, [this] {
    if (ImportResultList()) UpdateControlDisp();
  });
  button("ｴｸｽﾎﾟｰﾄ", 1030, [this] { ExportResultList(); });
  button("自動選択", 1015, [this] { OnBnClickedBtnAutoSelect(); });
  button("リセット", 1016, [this] { OnBnClickedBtnReset(); });
  button("訂正", 1017, [this] { OnBnClickedBtnIncludeResult(); });
  button("訂正\n解除", 1021, [this] { OnBnClickedBtnIncludeResultRev(); });
  button("除外", 1022, [this] { OnBnClickedBtnExcludeResult(); });
  button("除外\n解除", 1027, [this] { OnBnClickedBtnExcludeResultRev(); });
  button("変更", 1024, [this] { OnBnClickedBtnMoveResult(); });
  button("削除", 1023, [this] { OnBnClickedBtnDeleteResult(); });
  button("保存", 1025, [this] { OnBnClickedBtnSaveResult(); });
  button("集計", 1028, [this] { OnBnClickedBtnSaveSummary(); });
  auto* monthColumn = new QVBoxLayout;
  m_pTerminal = KRNamed(new QComboBox(this), IDC_CL_TERMINAL);
  // A start text only: OnInitDialog replaces it with the chosen month range.
  m_pMonth = KRNamed(new QPushButton(QStringLiteral("2014/04"), this), IDC_CL_MONTH);
  m_pMonth->setAutoDefault(false);
  monthColumn->addWidget(m_pTerminal);
  monthColumn->addWidget(m_pMonth);
  bar->addLayout(monthColumn);
  button("学習", 1029, [this] { OnBnClickedBtnLearningResultFile(); });
  // Hidden at once, so the handler stays wired while the button takes no room in the bar.
  button("設定", 1018, [this] { OnBnClickedBtnSetup(); })->hide();
  button("閉じる", 2, [this] { OnCancel(); });
  layout->addLayout(bar);

  auto* splitter = new QSplitter(this);
  m_pItemList = KRNamed(new CResultItemListBox(splitter), IDC_CL_ITEMS);
  m_pItemList->SetDlgCtrlID(IDC_CL_ITEMS);
  m_pResultList = KRNamed(new CResultListCtrl(splitter), IDC_CL_RESULTS);
  // Lets eventFilter see the Delete key before the list handles it.
  m_pResultList->installEventFilter(this);
  m_pResultList->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scroll area the point arrives in viewport coordinates, while the menu needs screen
  // coordinates.
  connect(m_pResultList, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    ShowResultListMenu(m_pResultList->viewport()->mapToGlobal(p));
  });
  splitter->addWidget(m_pItemList);
  splitter->addWidget(m_pResultList);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);
  // The activated signal comes from a choice by the user, not from setCurrentIndex, so filling the
  // box in OnInitDialog does not start another load.
  connect(m_pTerminal, &QComboBox::activated, this, [this](int i) { OnCbnSelchangeComboTerminalCode(i); });
  connect(m_pMonth, &QPushButton::clicked, this, [this] { OnBnClickedButtonMonth(); });
  resize(1100, 600);
}

// The list controls are child widgets, which the base class deletes after the members, m_results
// included, are gone. Detaching them here keeps them from holding pointers into a destroyed map.
CDlgCreateLearning::~CDlgCreateLearning() {
  m_pResultList->SetResultList(nullptr, 0);
  m_pItemList->SetResultListMap(nullptr);
}

// Sets up the state that OnInitDialog reads. Data and settings are kept as pointers, so they must
// stay alive while the dialog is used. Without settings the function stops after clearing the
// samples, and the terminal and months keep what they had.
void KRPrepareCreateLearning(CDlgCreateLearning& dlg, CKRClientData* data, CKRSettings* settings, int ownerTarget) {
  dlg.m_pData = data;
  dlg.m_pSettings = settings;
  dlg.m_nOwnerTarget = ownerTarget;
  dlg.m_nRestartFlags = 3;
  dlg.m_results.Clear();
  if (!settings) return;
  dlg.SetTerminalCode(settings->TERMINAL_CODE);
  // The own terminal comes first; children follow only on a parent terminal and only while their
  // host is alive. The loop checks the index against both the count and the length of the code
  // list, since the two are stored separately.
  dlg.m_terminals = {settings->TERMINAL_CODE};
  if (settings->IS_PARENT && settings->CHILD_COUNT > 0)
    for (int i = 0; i < settings->CHILD_COUNT && i < settings->CHILD_TERMINAL_CODE.size(); ++i)
      if (settings->IsChildHostAlive(i)) dlg.m_terminals << settings->CHILD_TERMINAL_CODE[i];
  // Both ends start at the current month as year and month digits, for example 201404 for April
  // 2014.
  dlg.m_strStartMonth = dlg.m_strEndMonth = QDate::currentDate().toString(QStringLiteral("yyyyMM"));
}

void CDlgCreateLearning::OnInitDialog() {
  // Must come first: both lists take their row height from the width of the first column, which is
  // set here.
  SetFeatureItem();
  const int height = m_columns.empty() ? 100 : m_columns.front().width;
  m_pResultList->SetRowHeight(height);
  m_pItemList->SetItemHeight(height);
  if (m_pData) m_pItemList->SetItemList(&m_pData->m_ItemMaster);
  m_pItemList->SetResultListMap(&m_results);
  m_pTerminal->clear();
  // The star marks the terminal chosen at the start. Entries keep the order of m_terminals,
  // because the selection handler looks the code up by index and not by this text.
  for (const QString& code : m_terminals)
    m_pTerminal->addItem(code == m_strTerminal ? code + QStringLiteral(" *") : code);
  m_pTerminal->setCurrentIndex(static_cast<int>(m_terminals.indexOf(m_strTerminal)));
  const QString range = KRMonthRangeText(m_strStartMonth, m_strEndMonth);
  if (!range.isEmpty()) m_pMonth->setText(range);
  UpdateResultListHeader();
  m_pImport->setEnabled(m_pSettings && m_pSettings->DB_USED != 0);
  // Calls the load directly rather than through the button's handler, so that UpdateControlDisp
  // below runs exactly once, also when the load fails.
  if (m_pData && m_pSettings) {
    Trace trace("OnBnClickedBtnOpen");
    LoadResultList();
  }
  UpdateControlDisp();
}

// The width of the first column comes from the settings, or is 100 without them, and also serves
// as the row height in OnInitDialog. The columns reach the list only through
// UpdateResultListHeader.
void CDlgCreateLearning::SetFeatureItem() {
  const int first = m_pSettings ? m_pSettings->CREATE_LEARNING_ITEM_HEIGHT : 100;
  m_columns = {{"画像", 2, first},       {"No.", 2, 40},      {"端末コード", 2, 40}, {"登録日付時刻", 2, 100},
               {"識別番号", 2, 40},      {"枝番", 2, 30},     {"データ区分", 2, 30}, {"信頼度", 2, 30},
               {"訂正", 2, 30},          {"改番", 2, 30},     {"候補順位", 2, 30},   {"類似度", 1, 72}};
}

void CDlgCreateLearning::UpdateResultListHeader() { m_pResultList->SetColumns(m_columns); }

// Switches the terminal and the image folder together, but does not load. Until a load succeeds,
// m_loadedTerminal differs from a newly chosen code and the save refuses to write.
void CDlgCreateLearning::SetTerminalCode(const QString& code) {
  m_strTerminal = code;
  m_strImageFolder = m_pSettings ? KRSampleImageFolder(*m_pSettings, code) : CKRUtility::GetRecogItemImagesDir();
  m_pResultList->Model().m_strImageFolder = m_strImageFolder;
}

bool CDlgCreateLearning::OwnTerminal() const { return m_pSettings && m_strTerminal == m_pSettings->TERMINAL_CODE; }

bool CDlgCreateLearning::CheckTerminal() {
  // Only the success of the lookup matters here; the resolved source is dropped. Without settings
  // there is nothing to look up, and the answer is true.
  KRSampleSource source;
  QString why;
  if (!m_pSettings || KRResolveSampleSource(*m_pSettings, m_strTerminal, source, &why)) return true;
  const QString text = QStringLiteral("有効な端末コードではありません。端末コード：%1").arg(m_strTerminal);
  CKRLogManager::Write(KR_LOG_ERROR, kCtx, text);
  KRBox(text, MB_ICONERROR);
  return false;
}

// Guards the commands limited to the own terminal: reset, automatic selection, import and export.
// It is also false without settings, as OwnTerminal then has nothing to compare with.
bool CDlgCreateLearning::RequireOwnTerminal() {
  if (OwnTerminal()) return true;
  KRBox(kOwnOnly, MB_ICONWARNING);
  return false;
}

// Runs the work on the worker thread and returns only when it has ended, so callers can capture
// their locals by reference. The work must not touch widgets. An exception is logged and goes no
// further, so the caller learns the outcome only from variables the work sets.
void CDlgCreateLearning::RunWaiting(const std::function<void(mv::ProgressSink&)>& work, int range) {
  mv::ProgressDialogSeam& wait = mv::progressDialog();
  wait.SetMsg(kWait);
  wait.SetRange(0, range);
  wait.SetPos(0);
  wait.Show(true);
  // Keeps staff from starting a second command while the worker uses the same samples.
  setEnabled(false);
  // Positions the work sets on the worker reach the bar on this thread.
  mv::ProgressSinkAdapter progress(wait);
  // Shared, because the posted job may still exist for a moment after the flag was seen and this
  // function has returned. The work and the progress adapter are held by reference only, and the
  // job does not touch them once the flag is set.
  auto done = std::make_shared<std::atomic<bool>>(false);
  m_pWorker->Post([&work, &progress, done] {
    try {
      work(progress);
    } catch (const std::exception& e) {
      CKRLogManager::Write(KR_LOG_ERROR, kCtx, QString::fromUtf8(e.what()).left(255));
    } catch (...) {
      CKRLogManager::Write(KR_LOG_ERROR, kCtx, QStringLiteral("エラー"));
    }
    *done = true;
  });
  // The user-interface thread keeps painting while the work runs.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (*done) loop.quit();
  });
  // The loop is left by polling every 5 ms. Work that has already ended skips the loop; if it ends
  // between the check and exec, the next tick quits it.
  poll.start(5);
  if (!*done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The last position may still be on its way: show where the work ended.
  if (progress.usable() && wait.GetPos() != progress.position()) wait.SetPos(progress.position());
  setEnabled(true);
  wait.Show(false);
}

// Moves the shown samples out to the caller and leaves the dialog empty but usable. The order
// matters: the lists are detached or emptied, then the map is moved, then the item list is pointed
// at the cleared map.
void CDlgCreateLearning::ReleaseSamples(CKRResultListMap& into) {
  // Neither list may paint from the samples once they are gone.
  m_pResultList->SetResultList(nullptr, 0);
  // UpdateItemList returns to this row after the reload. When the list is already empty, as after
  // a failed load, the row remembered earlier is kept.
  if (m_pItemList->count() > 0) m_nItemRowToKeep = m_pItemList->currentRow();
  m_pItemList->clear();
  m_strItemCode.clear();
  into = std::move(m_results);
  // A moved-from container has no promised content, so it is cleared explicitly.
  m_results.Clear();
  m_pItemList->SetResultListMap(&m_results);
  m_pResultList->Model().Reload();
  // What the lists held is gone: nothing may be saved over its range.
  m_bLoaded = false;
  m_loadedTerminal.clear();
  m_loadedStartMonth.clear();
  m_loadedEndMonth.clear();
  m_loadedKeys.clear();
}

// Replaces m_results with the samples of the chosen terminal and months. The source is resolved
// before anything is released, so a terminal that cannot be resolved leaves the lists as they
// were, while a failed read leaves them empty and m_bLoaded false. Refilling the controls is left
// to the caller, through UpdateControlDisp.
bool CDlgCreateLearning::LoadResultList() {
  if (!m_pSettings) return false;
  KRSampleSource source;
  QString why;
  if (!KRResolveSampleSource(*m_pSettings, m_strTerminal, source, &why)) {
    CKRLogManager::Write(KR_LOG_ERROR, kCtx, why);
    KRBox(why, MB_ICONERROR);
    return false;
  }
  const int dim = m_pSettings->m_learnParam.GetFeatureLength();
  // The same copies are read by the worker and recorded below, so the recorded range is the one
  // that was loaded.
  const QString start = m_strStartMonth, end = m_strEndMonth;
  // The new samples are parsed into the storage of those on show (on the
  // worker): holding two ranges at once made the load fault in fresh pages
  // for the second one, and freeing the first let the allocator hand its
  // pages back, which cost a reload as much as the reading itself.
  CKRResultListMap old, loaded;
  ReleaseSamples(old);
  bool ok = false;
  RunWaiting([&](mv::ProgressSink& progress) {
    // Takes over the old samples on the worker, so that storage the load does not reuse is freed
    // there and not on the user-interface thread.
    KRSpareSamples spare(std::move(old));
    ok = KRLoadSamples(source, start, end, dim, loaded, &progress, &spare);
    if (!ok) loaded.Clear();
  });
  if (!ok) return false;
  // Exchanges the contents only: m_results keeps its address, so the pointer held by the item list
  // stays right.
  std::swap(m_results, loaded);
  m_pResultList->Model().m_strImageFolder = source.imageFolder;
  m_loadedTerminal = m_strTerminal;
  m_loadedStartMonth = start;
  m_loadedEndMonth = end;
  // The keys as they stand in the store, taken before any edit. The save needs them to replace the
  // rows of samples that have since been moved or deleted.
  m_loadedKeys = KRSampleKeysOf(m_results);
  m_bLoaded = true;
  return true;
}

// The item list goes first, because the result list is filled from its current row.
void CDlgCreateLearning::UpdateControlDisp() {
  UpdateItemList();
  OnLbnSelchangeListItems();
}

// Empty both for an unknown code and for an item without a name; callers that must tell them apart
// ask FindItem as well.
QString CDlgCreateLearning::ItemName(const QString& code) const {
  const CKRItem* item = m_pData ? m_pData->m_ItemMaster.FindItem(code) : nullptr;
  return item ? item->m_strItemName : QString();
}

void CDlgCreateLearning::UpdateItemList() {
  if (!m_pData) return;
  // A reload emptied the list: the row chosen before it.
  const int remembered = m_pItemList->count() > 0 ? m_pItemList->currentRow() : std::exchange(m_nItemRowToKeep, -1);
  m_pItemList->SetResultListMap(&m_results);
  m_pItemList->clear();
  // One row per map entry, in map order. OnLbnSelchangeListItems turns the row number back into a
  // map position, so rows must not be sorted or left out here.
  for (const auto& [code, list] : m_results) m_pItemList->addItem(KRItemEntryText(code, ItemName(code)));
  const int n = m_pItemList->count();
  // A remembered row is limited to the last one: row 7 with 5 items left selects row 4. Without a
  // remembered row (-1) the first is selected.
  if (n > 0) m_pItemList->setCurrentRow(remembered > 0 ? std::min(remembered, n - 1) : 0);
}

void CDlgCreateLearning::OnLbnSelchangeListItems() {
  const int row = m_pItemList->currentRow();
  // Covers an empty list, whose current row is -1, as well as a row beyond the map.
  if (row < 0 || row >= static_cast<int>(m_results.size())) {
    m_strItemCode.clear();
    m_pResultList->SetResultList(nullptr, 0);
    return;
  }
  auto it = std::next(m_results.begin(), row);
  m_strItemCode = it->first;
  // Passes a pointer to the list inside the map, so it has to be set again or detached before that
  // entry goes away.
  m_pResultList->SetResultList(&it->second, static_cast<int>(it->second.size()));
  m_pResultList->clearSelection();
  m_pResultList->scrollToTop();
}

// Handles the item list's notifications: a changed selection refills the result list, a right
// click opens the menu. The notification carries no position, so the menu opens at the cursor.
void CDlgCreateLearning::OnCommand(int id, int code) {
  if (id != IDC_CL_ITEMS) return;
  if (code == LBN_SELCHANGE) OnLbnSelchangeListItems();
  if (code == LBN_KR_RCLICK) ShowItemListMenu(QCursor::pos());
}

// Acts on the selected samples through the same handlers as the buttons of the bar.
void CDlgCreateLearning::ShowResultListMenu(const QPoint& at) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("対象(&I)"), this, [this] { OnBnClickedBtnIncludeResult(); });
  menu.addAction(QStringLiteral("除外(&E)"), this, [this] { OnBnClickedBtnExcludeResult(); });
  menu.addAction(QStringLiteral("変更(&M)"), this, [this] { OnBnClickedBtnMoveResult(); });
  menu.addAction(QStringLiteral("削除(D)"), this, [this] { OnBnClickedBtnDeleteResult(); });
  menu.exec(at);
}

// Acts on the whole item. Here the first two entries change the item's enable flag in the master,
// whereas those of the sample menu set flags on the samples.
void CDlgCreateLearning::ShowItemListMenu(const QPoint& at) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("対象(&I)"), this, [this] { OnIncludeItems(); });
  menu.addAction(QStringLiteral("除外(&E)"), this, [this] { OnExcludeItems(); });
  menu.addAction(QStringLiteral("変更(&M)"), this, [this] { OnMoveItems(); });
  menu.addAction(QStringLiteral("削除(&D)"), this, [this] { OnDeleteItems(); });
  menu.exec(at);
}

void CDlgCreateLearning::keyPressEvent(QKeyEvent* event) {
  // Enter does not close the dialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

bool CDlgCreateLearning::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pResultList && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    OnBnClickedBtnDeleteResult();
    // Reports the key as handled, so the list does not act on it too.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CDlgCreateLearning::OnCancel() {
  // Target and flags are those set by KRPrepareCreateLearning. Nothing is written here: sample
  // edits reach the store only through the save command.
  KRPostStartThread(m_nOwnerTarget, m_nRestartFlags);
  hide();
  QDialog::done(QDialog::Rejected);
}

// ----- Loading -----

void CDlgCreateLearning::OnBnClickedBtnOpen() {
  Trace trace("OnBnClickedBtnOpen");
  // The controls are refilled only after a successful load. A failed read has already emptied
  // them, and an unresolved terminal leaves the earlier samples on show.
  if (m_pData && m_pSettings && LoadResultList()) UpdateControlDisp();
}

void CDlgCreateLearning::OnCbnSelchangeComboTerminalCode(int index) {
  // The signal also comes when the current entry is chosen again. Returning then avoids a reload,
  // which would drop edits not yet saved.
  if (index < 0 || index >= m_terminals.size() || m_terminals[index] == m_strTerminal) return;
  SetTerminalCode(m_terminals[index]);
  OnBnClickedBtnOpen();
}

void CDlgCreateLearning::OnBnClickedButtonMonth() {
  Trace trace("OnBnClickedButtonMonth");
  // When m_pickMonth is set it takes the place of the month dialog. Either way a false answer
  // means cancelled.
  auto pick = m_pickMonth ? m_pickMonth : [this](QString& month, const QString& title) {
    CDlgMonth dlg(this);
    dlg.m_strMonth = month;
    dlg.m_strTitle = title;
    if (dlg.exec() != QDialog::Accepted) return false;
    month = dlg.m_strMonth;
    return true;
  };
  // Both choices are made on copies, so cancelling the second one leaves the old range whole.
  QString start = m_strStartMonth, end = m_strEndMonth;
  if (!pick(start, QStringLiteral("開始月を選択してください。"))) return;
  if (!pick(end, QStringLiteral("続いて終了月を選択してください。"))) return;
  m_strStartMonth = start;
  m_strEndMonth = end;
  const QString range = KRMonthRangeText(start, end);
  if (!range.isEmpty()) m_pMonth->setText(range);
  OnBnClickedBtnOpen();
}

// ----- Sample commands -----

CKRResultList* CDlgCreateLearning::SelectedList() {
  // Null when no item or no row is selected, or when the code is not in the map; the sample
  // commands use this as their guard. It looks up with find, since the index operator would add an
  // empty entry for a missing code.
  if (m_strItemCode.isEmpty() || m_pResultList->SelectedRows().empty()) return nullptr;
  auto it = m_results.find(m_strItemCode);
  return it == m_results.end() ? nullptr : &it->second;
}

void CDlgCreateLearning::FlagCommand(int command) {
  CKRResultList* list = SelectedList();
  if (!list || !CheckTerminal()) return;
  KRApplySampleFlags(*list, m_pResultList->SelectedRows(), static_cast<KRSampleFlagCommand>(command));
  // The flags are changed in place in the list already on show, so a repaint is enough.
  m_pResultList->viewport()->update();
}

void CDlgCreateLearning::OnBnClickedBtnIncludeResult() { FlagCommand(static_cast<int>(KRSampleFlagCommand::Include)); }
void CDlgCreateLearning::OnBnClickedBtnIncludeResultRev() {
  FlagCommand(static_cast<int>(KRSampleFlagCommand::IncludeRev));
}
void CDlgCreateLearning::OnBnClickedBtnExcludeResult() { FlagCommand(static_cast<int>(KRSampleFlagCommand::Exclude)); }
void CDlgCreateLearning::OnBnClickedBtnExcludeResultRev() {
  FlagCommand(static_cast<int>(KRSampleFlagCommand::ExcludeRev));
}

QString CDlgCreateLearning::PickItem() {
  // Returns the chosen item code, or an empty string when there is no data, the dialog is
  // cancelled or no row is chosen. When m_pickItem is set it answers instead of the dialog.
  if (!m_pData) return {};
  if (m_pickItem) return m_pickItem(m_pData->m_ItemMaster);
  CDlgItemList dlg(this);
  {
    // The list is copied under the lock, so the master is not locked while staff make their
    // choice.
    std::lock_guard<std::recursive_mutex> lock(m_pData->m_ItemMaster.m_lock);
    dlg.m_itemList.Copy(m_pData->m_ItemMaster);
  }
  // Never below 100: a setting of 60 gives 100, a setting of 150 stays 150.
  dlg.ListBox()->SetItemHeight(std::max(m_pSettings ? m_pSettings->CREATE_LEARNING_ITEM_HEIGHT : 100, 100));
  dlg.OnInitDialog();
  if (dlg.exec() != QDialog::Accepted || dlg.m_nIndex < 0) return {};
  return dlg.m_item.m_strItemCode;
}

void CDlgCreateLearning::OnBnClickedBtnMoveResult() {
  if (!SelectedList()) return;
  Trace trace("OnBnClickedBtnMoveResult");
  const QString target = PickItem();
  if (target.isEmpty() || !CheckTerminal()) return;
  const std::vector<int> rows = m_pResultList->SelectedRows();
  // Copied, because rebuilding the item list below can change m_strItemCode.
  const QString from = m_strItemCode;
  bool isNew = false;
  try {
    // True when the target had no entry in the map, in which case the item list needs another row.
    isNew = KRMoveSamples(m_results, from, rows, target);
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, kCtx, QString::fromUtf8(e.what()).left(255));
  }
  // The map may have grown: point the list at the item's list again.
  const int selected = m_pItemList->currentRow();
  if (isNew) UpdateItemList();
  // A new entry can shift the row of the source item, so its row is worked out from the map
  // position instead of reusing the old number.
  if (isNew) m_pItemList->setCurrentRow(static_cast<int>(std::distance(m_results.begin(), m_results.find(from))));
  else m_pItemList->setCurrentRow(selected);
  auto it = m_results.find(from);
  m_pResultList->SetResultList(&it->second, static_cast<int>(it->second.size()));
}

void CDlgCreateLearning::OnBnClickedBtnDeleteResult() {
  CKRResultList* list = SelectedList();
  if (!list || !CheckTerminal()) return;
  Trace trace("OnBnClickedBtnDeleteResult");
  // Removes the samples from memory only and returns the row to select next. The list is set again
  // before that selection, because its row count has changed.
  const int select = KRDeleteSamples(*list, m_pResultList->SelectedRows());
  m_pResultList->SetResultList(list, static_cast<int>(list->size()));
  m_pResultList->SelectRow(select);
}

// ----- Item commands -----

bool CDlgCreateLearning::SetItemEnable(int enable) {
  // Changes the item's enable flag in the master, not the samples. Returns true only when the flag
  // was changed and stored; an item already in the wanted state gives false without a message.
  if (m_strItemCode.isEmpty() || !m_pData || !m_pSettings) return false;
  if (const QString refusal = m_pData->ItemMasterSaveRefusal(*m_pSettings); !refusal.isEmpty()) {
    KRBox(refusal, MB_ICONERROR);
    return false;
  }
  bool changed = false;
  QString why;
  {
    // The master's lock first, then the list for sale's (RecalcItemListForSale).
    std::lock_guard<std::recursive_mutex> master(m_pData->m_ItemMaster.m_lock);
    std::lock_guard<std::recursive_mutex> sale(m_pData->m_ItemListForSale.m_lock);
    CKRItem* item = m_pData->m_ItemMaster.FindItem(m_strItemCode);
    if (!item) {
      KRBox(QStringLiteral("商品コード %1 は未登録です。").arg(m_strItemCode), MB_ICONWARNING);
      return false;
    }
    // Both locks are held over the change, the storing and a possible undo, so code that takes
    // them does not see a flag that is about to be taken back.
    if (item->m_nEnableFlag != enable) {
      const int before = item->m_nEnableFlag;
      item->m_nEnableFlag = enable;
      CKRItemList& master = m_pData->m_ItemMaster;
      // Through the document's store: the table may keep another unit of
      // price than memory does.
      const bool stored = m_pData->StoreItemMaster(*m_pSettings);
      if (stored) {
        changed = true;
        m_pData->RecalcItemListForSale();
      } else {
        // The master in memory stays what is stored.
        item->m_nEnableFlag = before;
        why = LoadKRString(kIdsItemMasterNotSaved);
        if (m_pSettings->DB_USED && !master.m_strError.isEmpty()) why += QStringLiteral("\n\n") + master.m_strError;
        CKRLogManager::Write(KR_LOG_ERROR, kCtx, why);
      }
    }
  }
  // Shown after the locks are released, since a modal box would otherwise keep other threads
  // waiting for the master.
  if (!why.isEmpty()) KRBox(why, MB_ICONERROR);
  if (changed) m_pItemList->viewport()->update();
  return changed;
}

void CDlgCreateLearning::OnIncludeItems() { SetItemEnable(1); }
void CDlgCreateLearning::OnExcludeItems() { SetItemEnable(0); }

void CDlgCreateLearning::OnMoveItems() {
  if (m_strItemCode.isEmpty()) return;
  Trace trace("OnMoveItems");
  const QString target = PickItem();
  if (target.isEmpty()) return;
  // The substitute text is only for codes missing from the master; a registered item without a
  // name keeps its empty name.
  const auto nameOr = [this](const QString& code) {
    const QString n = ItemName(code);
    return n.isEmpty() && !(m_pData && m_pData->m_ItemMaster.FindItem(code)) ? kUnknownItem : n;
  };
  const QString text = QStringLiteral("%1 (%2) の識別結果を\n%3 (%4) に変更します。\n\nよろしいですか？")
                           .arg(nameOr(m_strItemCode), m_strItemCode, nameOr(target), target);
  if (KRBox(text, MB_OKCANCEL | MB_ICONQUESTION) != IDOK || !CheckTerminal()) return;
  // Copied for the same reason as in the move of single samples: a rebuilt item list can change
  // the current code.
  const QString from = m_strItemCode;
  const bool isNew = KRMoveAllSamples(m_results, from, target);
  // The samples on show have gone to the target, so the result list is detached before the item
  // list may be rebuilt.
  m_pResultList->SetResultList(nullptr, 0);
  if (isNew) UpdateItemList();
}

void CDlgCreateLearning::OnDeleteItems() {
  if (m_strItemCode.isEmpty()) return;
  Trace trace("OnDeleteItems");
  QString name = ItemName(m_strItemCode);
  if (!m_pData || !m_pData->m_ItemMaster.FindItem(m_strItemCode)) name = kUnknownItem;
  const QString text =
      QStringLiteral("%1 (商品コード %2) の識別結果を削除します。\n\nよろしいですか？").arg(name, m_strItemCode);
  if (KRBox(text, MB_OKCANCEL | MB_ICONQUESTION) != IDOK || !CheckTerminal()) return;
  // The entry stays in the map with an empty list, so the rows of the item list still match the
  // map positions. In the store the samples are replaced at the next successful save, through
  // m_loadedKeys.
  m_results[m_strItemCode].clear();
  m_pResultList->SetResultList(nullptr, 0);
}

void CDlgCreateLearning::OnBnClickedBtnReset() {
  if (!RequireOwnTerminal()) return;
  Trace trace("OnBnClickedBtnReset");
  // Works on the samples of all items, not only on those of the item on show.
  const int count = KRResetExclusions(m_results);
  if (count > 0) {
    m_pResultList->viewport()->update();
    KRBox(QStringLiteral("%1個のデータをリセットしました。").arg(count), MB_ICONINFORMATION);
  }
}

void CDlgCreateLearning::OnBnClickedBtnAutoSelect() {
  if (!RequireOwnTerminal() || !m_pData || !m_pSettings) return;
  Trace trace("OnBnClickedBtnAutoSelect");
  int excluded = 0;
  const CLearnParam param = m_pSettings->m_learnParam;
  CKRItemList items;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pData->m_ItemMaster.m_lock);
    // A copy taken under the lock, so the selection can run long without holding the master.
    items.Copy(m_pData->m_ItemMaster);
  }
  // On this thread: the lists paint from the samples it changes.
  mv::ProgressDialogSeam& wait = mv::progressDialog();
  wait.SetMsg(kWait);
  // Allows for two steps per item: with 30 items the bar runs to 60. The callback below moves it
  // on by one each time.
  wait.SetRange(0, 2 * static_cast<int>(m_results.size()));
  wait.SetPos(0);
  wait.Show(true);
  int step = 0;
  excluded = KRAutoSelect(m_results, items, param, [&] { wait.SetPos(++step); });
  wait.Show(false);
  m_pResultList->viewport()->update();
  KRBox(QStringLiteral("%1個のデータを除外しました。").arg(excluded), MB_ICONINFORMATION);
}

// ----- Saving, exchange, summary -----

void CDlgCreateLearning::OnBnClickedBtnSaveResult() {
  if (!m_pData || !m_pSettings) return;
  Trace trace("OnBnClickedBtnSaveResult");
  KRSampleSource source;
  QString why;
  if (!KRResolveSampleSource(*m_pSettings, m_strTerminal, source, &why)) {
    CKRLogManager::Write(KR_LOG_ERROR, kCtx, why);
    KRBox(why, MB_ICONERROR);
    return;
  }
  // After a failed load the lists still hold another range's samples (or
  // none): saving them over the chosen range would delete its rows.
  if (!m_bLoaded || m_loadedTerminal != m_strTerminal || m_loadedStartMonth != m_strStartMonth ||
      m_loadedEndMonth != m_strEndMonth) {
    CKRLogManager::Write(KR_LOG_ERROR, kCtx,
                         QStringLiteral("the samples on show were not loaded from %1 %2-%3; nothing saved")
                             .arg(m_strTerminal, m_strStartMonth, m_strEndMonth));
    KRBox(QStringLiteral("識別結果の保存に失敗しました。"), MB_ICONERROR);
    return;
  }
  QDate from, to;
  // Only the answer counts: an invalid month range skips the save and ends in the failure message.
  bool ok = KRMonthRangeBounds(m_strStartMonth, m_strEndMonth, from, to);
  const int dim = m_pSettings->m_learnParam.GetFeatureLength();
  const QStringList months = KRMonthList(m_strStartMonth, m_strEndMonth);
  KRFileSaveRefusals refused;
  if (ok) {
    RunWaiting([&](mv::ProgressSink&) {
      // Database and day files are alternatives. Both get the keys recorded at load time, so rows
      // of samples that were moved or deleted since are replaced too. Only the save to files can
      // fill refused, which is why a database failure shows no file names.
      ok = source.useDb ? KRSaveSamplesToDb(source.database, m_loadedKeys, m_results, dim, &why)
                        : KRSaveSamplesToFiles(source.folder, months, m_loadedKeys, m_results, dim, &why,
                                               m_saveHooks, &refused);
    });
  }
  // The store now holds what the dialog shows. After a failed save the
  // loaded keys stay: a later save still replaces their rows wherever they
  // stand.
  if (ok) m_loadedKeys = KRSampleKeysOf(m_results);
  if (ok) KRBox(QStringLiteral("識別結果を保存しました。"), MB_ICONINFORMATION);
  else KRBox(SaveFailureText(refused), MB_ICONERROR);
}

bool CDlgCreateLearning::ImportResultList() {
  // The samples go into the database and not into m_results; the reload at the end brings them on
  // show if they fall into the chosen range. Hence the need for a database and for the own
  // terminal.
  if (!m_pSettings || !m_pSettings->DB_USED) return false;
  if (!RequireOwnTerminal()) return false;
  Trace trace("ImportResultList");
  mv::FileDialogRequest request;
  request.multiSelect = true;
  request.filter = QStringLiteral("recog result file (*.csv)|*.csv||");
  QStringList paths;
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return false;
  const int dim = m_pSettings->m_learnParam.GetFeatureLength();
  const KRDatabase database = KRDatabase::FromSettings(*m_pSettings);
  bool read = false, written = false;
  int updated = 0, inserted = 0;
  QString why;
  QStringList unreadable;
  RunWaiting([&](mv::ProgressSink&) {
    CKRResultListMap samples;
    read = samples.LoadCsv(paths, dim, -1);
    unreadable = samples.m_loadStats.unreadable;
    for (const QString& path : paths)
      if (!QFileInfo::exists(path)) unreadable << path;  // gone since it was chosen
    // The files that were read are imported; the others are named below.
    read = read && unreadable.size() < paths.size();
    // With three files chosen and one unreadable, 1 < 3 and the other two are imported; with all
    // three unreadable, read turns false and the database is not touched.
    if (read) written = KRImportSamples(database, samples, dim, &updated, &inserted, &why);
  });
  const QString notRead =
      unreadable.isEmpty() ? QString() : QStringLiteral("\n\n") + LoadKRString(kIdsFilesNotRead).arg(unreadable.join(u'\n'));
  if (!read || !written) {
    // Nothing was kept: the database's reason below the program's own text.
    QString text = LoadKRString(kIdsImportFailed);
    if (!why.isEmpty()) text += QStringLiteral("\n\n") + why;
    KRBox(text + notRead, MB_ICONERROR);
    return false;
  }
  // Reads the store anew, so edits that were not saved before the import are dropped here.
  if (!LoadResultList()) return false;
  // The total is the sum of both counts: 2 updated and 3 new are reported as 5. Files that could
  // not be read are listed below it, and the icon then becomes a warning.
  KRBox(QStringLiteral("%1 件をインポートしました。\n\n更新 : %2 件\n新規 : %3 件")
                .arg(updated + inserted)
                .arg(updated)
                .arg(inserted) +
            notRead,
        unreadable.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING);
  return true;
}

bool CDlgCreateLearning::ExportResultList() {
  // Writes the samples as they stand in memory, including edits not yet saved.
  if (!m_pSettings) return false;
  if (!RequireOwnTerminal()) return false;
  Trace trace("ExportResultList");
  mv::FileDialogRequest request;
  request.save = true;
  request.defaultExt = QStringLiteral("csv");
  request.defaultName = KRExportFileName(m_strTerminal, QDate::currentDate());
  request.filter = QStringLiteral("recog result file (*.csv)|*.csv||");
  request.filterIndex = 1;
  QStringList paths;
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return false;
  const QString path = paths.front();
  // A file of the chosen name is replaced only when staff say so (also one
  // that appears while writing).
  const auto mayReplace = [&path] {
    return KRBox(LoadKRString(kIdsReplaceFile).arg(path), MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  // Records the answer given before writing. Without it the export must not overwrite, and it
  // reports through exists when a file has turned up in the meantime.
  const bool replace = QFileInfo::exists(path);
  if (replace && !mayReplace()) return false;
  const int dim = m_pSettings->m_learnParam.GetFeatureLength();
  bool ok = false, exists = false;
  RunWaiting([&](mv::ProgressSink&) { ok = KRExportSamples(m_results, dim, path, nullptr, replace, &exists); });
  // The second attempt is made only when such a file was the obstacle and staff agree to replace
  // it; other failures are not retried.
  if (!ok && exists && mayReplace()) {
    RunWaiting([&](mv::ProgressSink&) { ok = KRExportSamples(m_results, dim, path, nullptr, true); });
  }
  if (ok) KRBox(QStringLiteral("エクスポートしました。"), MB_ICONINFORMATION);
  return ok;
}

void CDlgCreateLearning::OnBnClickedBtnSaveSummary() {
  if (!m_pData || !m_pSettings || m_results.GetResultCount() == 0) return;
  Trace trace("OnBnClickedBtnSaveSummary");
  if (!CheckTerminal()) return;
  const QString path = KRSummaryFilePath(CKRUtility::GetRecogDataDir(), QDateTime::currentDateTime());
  // The worker gets its own copy of the master, so the lock is not held while the file is written.
  CKRItemList items;
  {
    std::lock_guard<std::recursive_mutex> lock(m_pData->m_ItemMaster.m_lock);
    items.Copy(m_pData->m_ItemMaster);
  }
  bool ok = false;
  RunWaiting([&](mv::ProgressSink&) { ok = m_results.SaveSummary(&items, path); });
  if (ok) KRBox(QStringLiteral("識別結果の集計ファイルを作成しました。"), MB_ICONINFORMATION);
  else KRBox(QStringLiteral("識別結果の集計ファイルの保存に失敗しました。"), MB_ICONERROR);
}

// ----- Learning result -----

void CDlgCreateLearning::OnBnClickedBtnLearningResultFile() {
  if (!m_pData || !m_pSettings) return;
  Trace trace("OnBnClickedBtnLearningResultFile");
  // Copied once, so that training, installing and the file names all go by the same parameters.
  const CLearnParam param = m_pSettings->m_learnParam;
  const int kind = param.LEARNING_RECOGNIZE_MODE;
  // A fresh learner trains; the running one is replaced only by a model that
  // trained, and only through the install under its lock.
  std::shared_ptr<CKRLearning> trained = CKRClientData::CreateLearning(kind, 0);
  trained->m_learnParam = param;
  // The folder is deleted when this function returns. The model file in it only hands the trained
  // result to the install and must not be referred to later.
  QTemporaryDir temp;
  const QString modelFile = temp.filePath(CKRUtility::GetLearningResultName(kind) + u'.' +
                                          CKRUtility::GetLearningResultExt(kind));
  bool ok = false;
  RunWaiting([&](mv::ProgressSink&) {
    // Both calls report failure with 0, and the save is skipped when the training failed.
    ok = trained->Train(m_results, nullptr) != 0 && trained->Save(modelFile) != 0;
  });
  if (!ok) {
    KRBox(QStringLiteral("学習結果ファイルの作成に失敗しました。"), MB_ICONERROR);
    return;
  }
  QString why;
  KRTakeLearners(*m_pData, param);
  bool installed = false;
  {
    // Taken for the install alone and not for the training, so others wait for it only briefly.
    std::lock_guard<std::mutex> lock(KRLearningInstallLock());
    installed = KRInstallTrainedLearner(*m_pData, 0, *trained, modelFile, &why);
  }
  if (!installed) {
    CKRLogManager::Write(KR_LOG_ERROR, kCtx, why);
    KRBox(QStringLiteral("学習結果ファイルの作成に失敗しました。"), MB_ICONERROR);
    return;
  }
  mv::FileDialogRequest request;
  request.save = true;
  request.defaultExt = CKRUtility::GetLearningResultExt(kind);
  request.defaultName = CKRUtility::GetLearningResultName(kind);
  request.filter = CKRUtility::GetLearningResultFilter(kind);
  request.filterIndex = 1;
  request.initialDir = m_pData->m_strLearningResultDir;
  QStringList paths;
  // The trained learner is already installed at this point. Cancelling only means that no further
  // copy is written to a place of the user's choice.
  if (!mv::fileDialog().GetFileNames(request, &paths) || paths.isEmpty()) return;
  if (trained->Save(paths.front()) != 0) {
    // Name and folder are remembered only after a successful save; the folder is where the next
    // file dialog opens.
    m_pData->m_strLearningResultName = QFileInfo(paths.front()).fileName();
    m_pData->m_strLearningResultDir = QFileInfo(paths.front()).path();
    KRBox(QStringLiteral("学習結果ファイルを作成しました。"), MB_ICONINFORMATION);
  } else {
    KRBox(QStringLiteral("学習結果ファイルの保存に失敗しました。"), MB_ICONERROR);
  }
}

void CDlgCreateLearning::OnBnClickedBtnSetup() {
  if (!m_pSettings) return;
  CDlgLearning dlg(this);
  // The dialog edits a copy, so cancelling leaves the settings as they are, and accepting without
  // a change writes nothing.
  dlg.m_param = m_pSettings->m_learnParam;
  dlg.UpdateFeatureCountEach();
  dlg.UpdateControlDisp();
  if (dlg.exec() != QDialog::Accepted || dlg.m_param == m_pSettings->m_learnParam) return;
  m_pSettings->m_learnParam = dlg.m_param;
  m_pSettings->Save();
  // Rebuilds the columns first, because UpdateResultListHeader passes on whatever m_columns holds.
  SetFeatureItem();
  UpdateResultListHeader();
}
