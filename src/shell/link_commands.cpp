#include "shell/link_commands.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_messages.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "model/kr_database.h"
#include "platform/clock.h"
#include "shell/client_app_data.h"
#include "shell/client_doc.h"
#include "shell/frame_port.h"
#include "shell/link_command_file.h"
#include "shell/link_files.h"
#include "shell/main_screen_port.h"
#include "shell/shell_seams.h"
#include "shell/string_table.h"
#include "shell/ui_dispatcher.h"

#include <algorithm>
#include <exception>
#include <type_traits>

namespace mv {

namespace {

// Workers the main screen stops before a capture: live capture, live region
// extraction, camera adjustment.
constexpr int kLiveWorkers = KR_THREAD_CAPTURE | KR_THREAD_EXTRACT_REGION | KR_THREAD_AUTO_CAMERA_PROPERTY;

QString Ctx(const char* handler) { return QStringLiteral("CMainFrame::") + QLatin1String(handler); }

// A text of a command file as the log shows it: a POS that writes garbage, or
// a file that is no text at all, must not fill the log with it.
QString LoggedText(const QString& text) {
  constexpr qsizetype kShown = 200;
  if (text.size() <= kShown) return text;
  return text.left(kShown) + QStringLiteral("... (%1 characters)").arg(text.size());
}

QString CommandFilePath(const CKRSettings& s, int mask) {
  const LinkCommandFile* files = LinkCommandFiles();
  for (int i = 0; i < kLinkCommandFileCount; ++i) {
    if (files[i].mask == mask) return s.GetLinkPath() + QLatin1Char('/') + *files[i].name;
  }
  return {};
}

}  // namespace

LinkCommandHandlers::LinkCommandHandlers(CKRClientAppData& app, CKRClientDoc& doc, FramePort& frame,
                                         MainScreenPort& mainScreen)
    : m_app(app), m_doc(doc), m_frame(frame), m_main(mainScreen) {}

LinkCommandHandlers::~LinkCommandHandlers() {
  if (m_nId != 0) UiDispatcher::Unregister(m_nId);
}

int LinkCommandHandlers::Register() {
  if (m_nId == 0) {
    m_nId = UiDispatcher::Register([this](int msg, qintptr learned, qintptr) { OnMessage(msg, learned); });
    m_app.SetLinkCommandTarget(m_nId);
  }
  return m_nId;
}

LinkCommandSnapshot LinkCommandHandlers::Arrived(int msg) const {
  if (LinkCommandFileMaskOf(msg) == 0) return {};
  return m_app.LinkCommandFilesNow();
}

void LinkCommandHandlers::OnMessage(int msg, qintptr learned) {
  Message message{msg, learned, Arrived(msg)};
  if (m_bBusy) {
    m_pending.push_back(std::move(message));
    return;
  }
  m_bBusy = true;
  Handle(message);
  while (!m_pending.empty()) {
    Message next = std::move(m_pending.front());
    m_pending.pop_front();
    Handle(next);
  }
  m_bBusy = false;
}

void LinkCommandHandlers::Handle(const Message& message) {
  const int msg = message.msg;
  if (LinkCommandFileMaskOf(msg) == 0) {
    // The parent's start file: not one of the POS's commands.
    Serve(msg, message.arrived);
    return;
  }
  switch (Enqueue(message)) {
    case Arrival::AlreadyServed:
      CKRLogManager::Write(KR_LOG_DEBUG, QStringLiteral("CMainFrame"),
                           QStringLiteral("link message %1: its command was served already").arg(msg));
      return;
    case Arrival::Wake:
      ServeQueue();
      return;
    case Arrival::Queued:
      if (m_queue.front().msg == m_nWaitingMsg) {
        CKRLogManager::Write(KR_LOG_INFO, QStringLiteral("CMainFrame"),
                             QStringLiteral("link message %1: an earlier command still waits; the command waits "
                                            "behind it")
                                 .arg(msg));
        return;
      }
      ServeQueue();
      return;
  }
}

LinkCommandHandlers::Arrival LinkCommandHandlers::Enqueue(const Message& message) {
  const int msg = message.msg;
  const int mask = LinkCommandFileMaskOf(msg);
  const std::optional<LinkFileIdentity> file = message.arrived.Seen(mask);
  const bool wake = message.learned == kLinkCommandWake;
  const auto queued = std::find_if(m_queue.begin(), m_queue.end(), [msg](const Queued& q) { return q.msg == msg; });
  if (queued != m_queue.end()) {
    // Its message again, its text landing, or the file gone: the same
    // command.
    const std::optional<LinkFileIdentity> queuedFile = queued->arrived.Seen(mask);
    if (!file || (queuedFile && file->SameFile(*queuedFile))) return Arrival::Wake;
    // A file made anew under its name is another command of the POS: the
    // one queued is gone with its file, and the new one takes the place its
    // own message gives it (a wake only lets the queue go on: the watcher
    // posts the new file in its turn).
    if (msg == m_nWaitingMsg) m_nWaitingMsg = 0;
    m_queue.erase(queued);
    if (wake) return Arrival::Wake;
  } else if (wake) {
    return Arrival::AlreadyServed;
  } else if (file && m_app.ServedCommands().IsServed(mask, *file)) {
    // The command served already: its message again, or its text landing
    // while it is served (noted, so that what answers it takes it whole).
    m_app.ServeLinkCommand(mask, *file);
    return Arrival::AlreadyServed;
  }
  Insert(Queued{msg, message.arrived, LearnedNow(message.learned)});
  return Arrival::Queued;
}

LinkCommandHandlers::Learned LinkCommandHandlers::LearnedNow(qintptr learned) {
  if (learned > 0) m_nLastLearned = std::max(m_nLastLearned, learned);
  return Learned{learned > 0 ? learned : m_nLastLearned, ++m_nArrivals};
}

bool LinkCommandHandlers::GoesBefore(const Queued& a, const Queued& b) {
  const std::optional<LinkFileIdentity> fileA = a.arrived.Seen(LinkCommandFileMaskOf(a.msg));
  const std::optional<LinkFileIdentity> fileB = b.arrived.Seen(LinkCommandFileMaskOf(b.msg));
  // A message whose file is gone serves nothing: its place does not matter.
  if (!fileA.has_value()) return false;
  if (!fileB.has_value()) return true;
  return a.learned < b.learned;
}

void LinkCommandHandlers::Insert(Queued command) {
  const auto at =
      std::find_if(m_queue.begin(), m_queue.end(), [&](const Queued& q) { return GoesBefore(command, q); });
  m_queue.insert(at, std::move(command));
}

void LinkCommandHandlers::ServeQueue() {
  while (!m_queue.empty()) {
    const Queued next = m_queue.front();
    const int mask = LinkCommandFileMaskOf(next.msg);
    // It consumes what was there when it first came, and its own file as it
    // is now (the POS may have written it again meanwhile: one command, one
    // message).
    Serve(next.msg, next.arrived.WithFileOf(mask, Arrived(next.msg)));
    if (m_bWaits) {
      m_nWaitingMsg = next.msg;
      return;
    }
    m_nWaitingMsg = 0;
    const auto served =
        std::find_if(m_queue.begin(), m_queue.end(), [&](const Queued& q) { return q.msg == next.msg; });
    if (served != m_queue.end()) m_queue.erase(served);
  }
}

void LinkCommandHandlers::Serve(int msg, const LinkCommandSnapshot& arrived) {
  const int mask = LinkCommandFileMaskOf(msg);
  m_bWaits = false;
  m_arrived = arrived;
  // Of the other commands' files only those already served are this one's: a
  // file whose message was not served yet is a command of its own (the POS
  // may have written it right after this one, before this one's message
  // came); its message follows.
  m_consumed = m_arrived.OwnAndServed(mask, m_app.ServedLinkCommands());
  if (m_frame.IsClosing()) {
    // The screens a command would drive are going: the POS finds its file
    // unserved and asks the next start.
    CKRLogManager::Write(KR_LOG_WARNING, QStringLiteral("CMainFrame"),
                         QStringLiteral("link message %1 dropped: the program is closing").arg(msg));
    return;
  }
  // Served from here on, before its handler answers it (and may remove it):
  // its message again, or its text landing meanwhile, serves nothing more.
  if (mask != 0) {
    if (const std::optional<LinkFileIdentity> own = m_consumed.Seen(mask)) m_app.ServeLinkCommand(mask, *own);
    // A command of the POS after a result it read and left means it has
    // handled that result: decided before the command is answered (an
    // exit.txt ends the session, and its file goes with it).
    if (mask != KR_LINK_FILE_CANCEL && m_doc.m_steps.KeepResultsThePosHandled) {
      m_doc.m_steps.KeepResultsThePosHandled(m_doc, m_arrived);
    }
  }
  try {
    switch (msg) {
      case WM_KR_LINK_START: OnStartFileCreated(); break;
      case WM_KR_LINK_MASTER: OnStartMasterFileCreated(); break;
      case WM_KR_LINK_CAPTURE: OnStartCaptureFileCreated(); break;
      case WM_KR_LINK_MAINTENANCE: OnStartMaintenanceFileCreated(); break;
      case WM_KR_LINK_CAMERA: OnStartCameraFileCreated(); break;
      case WM_KR_LINK_CANCEL: OnCancelFileCreated(); break;
      case WM_KR_LINK_EXIT: OnExitFileCreated(); break;
      case WM_KR_LINK_SHUTDOWN: OnShutdownFileCreated(); break;
      case WM_KR_LINK_SYNC_PARENT_CHILD: OnStartSyncParentChildFileCreated(); break;
      default: break;
    }
  } catch (const std::exception& e) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CMainFrame"),
                         QStringLiteral("link message %1 failed: %2").arg(msg).arg(QString::fromUtf8(e.what())));
  } catch (...) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CMainFrame"), QStringLiteral("link message %1 failed").arg(msg));
  }
}

// ----- common steps -----

bool LinkCommandHandlers::Prologue(const QString& context, int mask, bool clearTraining, const QString& logText,
                                   bool acceptShutdownTest) {
  if (clearTraining) m_app.m_bTrainingMode.store(0);
  const CKRSettings& s = *m_app.m_pSettings;
  const bool linked = s.IsLinkMode() || (acceptShutdownTest && CKRUtility::IsShutdownTest());
  if (!linked || !CKRUtility::IsFileExist(CommandFilePath(s, mask))) return false;
  CKRLogManager::Write(KR_LOG_INFO, context, logText);
  m_app.DeleteLinkErrorFile();
  return true;
}

void LinkCommandHandlers::Fail(int code, int mask) {
  m_app.SetLinkErrorFile(code);
  m_app.StartLinkPos(false, false, mask, &m_consumed);
}

bool LinkCommandHandlers::CameraCheck(int mask) {
  if (m_main.HasCapture() && m_main.IsBaslerCameraClosed()) {
    m_main.InitCamera();
    const int wait = m_main.GetLargeLoopSleepTime();
    if (wait >= 0) sleeper().sleepMs(wait);
  }
  if ((m_main.HasCapture() && m_main.IsCameraAvailable()) || m_app.m_pSettings->SHOW_RECOGNIZE_FILE_BUTTON != 0) {
    return true;
  }
  CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CMainFrame"), QStringLiteral("The camera is not available. "));
  Fail(KR_LINK_ERROR_CAMERA, mask);
  return false;
}

void LinkCommandHandlers::BringForward(int view) {
  m_frame.ShowFrame();
  if (view >= 0) m_frame.SwitchView(view);
  m_frame.SetFullScreen(true);
  m_frame.SetForeground(true);
}

bool LinkCommandHandlers::ReadLines(const QString& context, int mask, const QString& failText, QStringList* lines) {
  const QString path = CommandFilePath(*m_app.m_pSettings, mask);
  LinkCommandText text;
  if (!ReadLinkCommandFile(path, context, &text)) {
    CKRLogManager::Write(KR_LOG_ERROR, context, failText.arg(path));
    Fail(KR_LINK_ERROR_OPEN, mask);
    return false;
  }
  // A POS that writes without a byte-order mark in another encoding shows
  // here as a garbled line.
  CKRLogManager::Write(KR_LOG_INFO, context,
                       QStringLiteral("%1 (%2): line 1 \"%3\"")
                           .arg(path, LinkFileEncodingName(text.encoding), LoggedText(text.lines.value(0))));
  *lines = text.lines;
  return true;
}

void LinkCommandHandlers::PostToMainScreen(int bits) {
  const int id = m_main.DispatcherId();
  if (id != 0) UiDispatcher::Post(id, WM_KR_START_THREAD, bits);
}

bool LinkCommandHandlers::IsSaleBeingFinished() const {
  return m_frame.IsSaleBeingFinished() || m_main.IsSaleBeingFinished();
}

bool LinkCommandHandlers::WaitFor(int msg, bool blocked, const char* what) {
  if (!blocked) return false;
  // A POS writes its command once and waits: it is served as soon as what
  // holds it up lets go (whoever lets go posts it again), and then consumes
  // only what it found when it came.
  m_bWaits = true;
  m_app.DeferLinkCommand(msg);
  CKRLogManager::Write(KR_LOG_INFO, Ctx("StartCapture"),
                       QLatin1String(what) + QStringLiteral("; the command waits for it"));
  return true;
}

bool LinkCommandHandlers::WaitsForSale(int msg) {
  if (!WaitFor(msg, IsSaleBeingFinished(), "the previous sale is still being finished")) return false;
  // Its worker may have let go meanwhile (from its own thread).
  if (!IsSaleBeingFinished()) m_app.ResumeDeferredLinkCommand();
  return true;
}

void LinkCommandHandlers::StartCapture(int msg, int captureMode, int masterMode, int linkState) {
  // The POS saw the last sale acknowledged and already starts the next tray:
  // served once the terminal is back at its waiting screen.
  if (WaitsForSale(msg)) return;
  if (m_frame.IsRecognitionBusy()) {
    BringForward(-1);
    return;
  }
  // A tray the camera is still taking belongs to the customer before: it is
  // dropped as the main screen's 取消 drops it (its picture would land in the
  // emptied trays), and this command is served once its grabs have ended.
  m_main.DropTrayCapture();
  if (WaitFor(msg, m_main.IsTrayCaptureEnding(), "a dropped tray capture is still ending")) return;
  // The live workers read the capture mode: stopped before it changes.
  m_main.StopThread(kLiveWorkers, true);
  CaptureModeRequest request;
  request.captureMode = captureMode;
  request.masterMode = masterMode;
  request.exitScreen = KR_VIEW_LINK_WAIT;
  request.backScreen = KR_VIEW_LINK_WAIT;
  m_main.SetCaptureMode(request);
  m_app.m_nLinkState.store(linkState);
  BringForward(KR_VIEW_MAIN);
  // Each start is a new customer: nothing of the one before stays on the
  // screen to be counted or sold with this one (a held sale is finished from
  // its copy).
  const QString notice = m_doc.DropTrays();
  if (!notice.isEmpty()) m_main.ShowNotice(notice);
  sound().PlaySoundFile(CKRUtility::GetModuleDir() + QLatin1Char('/') + KR_SOUND_CAPTURE, true);
  m_main.RecognizeCamera();
}

// ----- the POS commands -----

void LinkCommandHandlers::OnStartFileCreated() {
  const QString context = Ctx("OnStartFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  if (!Prologue(context, KR_LINK_FILE_START, true, QStringLiteral("start link : recognize"))) return;
  if (!CameraCheck(KR_LINK_FILE_START)) return;
  m_app.SetLinkStartFile(QString());
  QStringList lines;
  if (!ReadLines(context, KR_LINK_FILE_START, QStringLiteral("The file '%1' was not opened. "), &lines)) return;

  const QString exportPath = lines.value(0);
  if (!exportPath.isEmpty()) {
    const LinkPathVerdict verdict = CheckLinkFilePath(exportPath, LinkFileRoots(*m_app.m_pSettings));
    if (verdict.accepted) {
      m_app.SetLinkStartFile(verdict.path);
    } else {
      // The tray is still recognised; only the file the POS named is not used.
      CKRLogManager::Write(KR_LOG_ERROR, context,
                           QStringLiteral("the path in start.txt is refused (%1): %2")
                               .arg(verdict.reason, LoggedText(exportPath)));
    }
  }
  if (lines.value(1) == QLatin1String("1")) m_app.m_bTrainingMode.store(1);
  StartCapture(WM_KR_LINK_START, 0, -1, KR_LINK_STATE_RECOGNIZE);
}

void LinkCommandHandlers::OnStartMasterFileCreated() {
  const QString context = Ctx("OnStartMasterFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  if (!Prologue(context, KR_LINK_FILE_MASTER, true, QStringLiteral("start link : master"))) return;
  if (!CameraCheck(KR_LINK_FILE_MASTER)) return;
  const CKRSettings& s = *m_app.m_pSettings;

  QString failure;
  {
    auto lock = LockBothItemLists(m_doc);
    if (s.DB_USED != 0) {
      // The table is the POS's: read anew, in the terminal's unit.
      CKRItemList list;
      if (CKRClientData::LoadItemTable(list, KRDatabase::FromSettings(s), m_doc.PosPricesInHundredths())) {
        m_doc.m_ItemMaster.Clear();
        m_doc.m_ItemMaster.Copy(list);
        m_doc.m_bItemMasterUnread.store(0);
        m_doc.RecalcItemListForSale();
      } else {
        failure = LoadKRString(40015);
      }
    } else {
      // The import converts the POS's rows to the terminal's unit and stores
      // the master itself; the items it leaves alone are already in it.
      QString error;
      bool imported = false;
      if (m_doc.m_steps.ImportItemMaster) {
        imported = m_doc.m_steps.ImportItemMaster(m_doc, error);
      } else {
        error = QStringLiteral("ImportItemMaster is not available in this program");
      }
      if (!imported && !error.contains(LoadKRString(40262))) {  // no export file is no failure
        failure = LoadKRString(40258) + (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error);
      }
    }
  }
  if (!failure.isEmpty()) {
    CKRLogManager::Write(KR_LOG_ERROR, context, failure);
    Fail(KR_LINK_ERROR_MASTER, KR_LINK_FILE_MASTER);
    return;
  }
  // A master that changed drew the trays again at its prices
  // (RecalcItemListForSale).

  QStringList lines;
  if (!ReadLines(context, KR_LINK_FILE_MASTER, QStringLiteral("The file '%1' was not opened."), &lines)) return;
  const QString code = lines.value(0);
  if (code.isEmpty()) {
    m_app.StartLinkPos(false, false, KR_LINK_FILE_MASTER, &m_consumed);
    return;
  }
  bool known = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_doc.m_ItemMaster.m_lock);
    CKRItem* item = m_doc.m_ItemMaster.FindItem(code);
    known = item != nullptr;
    if (known && item->m_imgItem.empty()) item->LoadImage(CKRUtility::GetItemImageFile(code));
  }
  if (!known) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("the item code is not exist. code : %1").arg(LoggedText(code)));
    Fail(KR_LINK_ERROR_NOT_FOUND, KR_LINK_FILE_MASTER);
    return;
  }
  // Stopped with no list lock held: a worker may need one to finish.
  m_main.StopThread(kLiveWorkers, true);
  {
    std::lock_guard<std::recursive_mutex> lock(m_doc.m_ItemMaster.m_lock);
    CKRItem* item = m_doc.m_ItemMaster.FindItem(code);
    CaptureModeRequest request;
    request.captureMode = 1;
    request.masterMode = 1;
    request.exitScreen = KR_VIEW_LINK_WAIT;
    request.backScreen = KR_VIEW_LINK_WAIT;
    request.item = item;
    m_main.SetCaptureMode(request);
  }
  m_doc.m_nLearnCount.store(0);
  m_app.m_nLinkState.store(KR_LINK_STATE_MASTER);
  BringForward(KR_VIEW_MAIN);
}

void LinkCommandHandlers::OnStartCaptureFileCreated() {
  const QString context = Ctx("OnStartCaptureFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  if (!Prologue(context, KR_LINK_FILE_CAPTURE, true, QStringLiteral("link start : capture"))) return;
  if (!CameraCheck(KR_LINK_FILE_CAPTURE)) return;
  m_app.SetLinkCaptureFile(QString());
  QStringList lines;
  if (!ReadLines(context, KR_LINK_FILE_CAPTURE, QStringLiteral("The file '%1' was not opened. "), &lines)) return;
  const QString picture = lines.value(0);
  if (picture.isEmpty()) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("there is no capture image file path in the link file."));
    Fail(KR_LINK_ERROR_NOT_FOUND, KR_LINK_FILE_CAPTURE);
    return;
  }
  // The picture is written there later: a path that cannot take one names
  // no image file.
  QString target, reason;
  if (!KRCheckCaptureTarget(picture, LinkFileRoots(*m_app.m_pSettings), &target, &reason)) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("the path in capture.txt is refused (%1): %2").arg(reason, LoggedText(picture)));
    Fail(KR_LINK_ERROR_NOT_FOUND, KR_LINK_FILE_CAPTURE);
    return;
  }
  m_app.SetLinkCaptureFile(target);
  StartCapture(WM_KR_LINK_CAPTURE, 2, 1, KR_LINK_STATE_CAPTURE);
}

void LinkCommandHandlers::OnStartMaintenanceFileCreated() {
  const QString context = Ctx("OnStartMaintenanceFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  if (!Prologue(context, KR_LINK_FILE_MAINTENANCE, true, QStringLiteral("link start : maintenance"))) return;
  // The menu sets the customer's trays aside: never while a sale of them is
  // handed over.
  if (WaitsForSale(WM_KR_LINK_MAINTENANCE)) return;
  const CKRSettings& s = *m_app.m_pSettings;
  if (s.IS_PARENT == 0 && s.IsLinkTypeVinx()) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("Invalid link type for child with maintenance.txt."));
    Fail(KR_LINK_ERROR_LINK_TYPE, KR_LINK_FILE_MAINTENANCE);
    return;
  }
  m_app.m_nLinkState.store(KR_LINK_STATE_MAINTENANCE);
  BringForward(KR_VIEW_MAINTENANCE);
}

void LinkCommandHandlers::OnStartCameraFileCreated() {
  const QString context = Ctx("OnStartCameraFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  if (!Prologue(context, KR_LINK_FILE_CAMERA, true, QStringLiteral("link start : camera"))) return;
  m_frame.StopViewThread(KR_VIEW_CAMERA_PROPERTY_SETTING, KR_THREAD_CAPTURE, true);
  m_frame.ClearCameraPropertyOpenedFromMenu();
  m_app.m_nLinkState.store(KR_LINK_STATE_CAMERA);
  BringForward(KR_VIEW_CAMERA_PROPERTY_SETTING);
}

void LinkCommandHandlers::OnCancelFileCreated() {
  const QString context = Ctx("OnCancelFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  if (!Prologue(context, KR_LINK_FILE_CANCEL, false, QStringLiteral("link start : cancel"))) return;
  // A sale under way is handed over or fails first: what it did stands.
  if (WaitsForSale(WM_KR_LINK_CANCEL)) return;
  m_app.m_nLinkState.store(KR_LINK_STATE_NONE);
  m_frame.SwitchView(KR_VIEW_LINK_WAIT);
  // The customer the POS cancelled leaves nothing behind (the screens have
  // let go of the trays on the switch; a held sale is finished from its copy).
  // The commands that came with or before the cancel go with it; one written
  // since (the next customer's start.txt, while the cancel waited for a
  // sale) is served after it.
  m_doc.DropTrays();
  m_app.StartLinkPos(false, true, KR_LINK_FILE_ALL, &m_consumed);
}

void LinkCommandHandlers::OnExitFileCreated() {
  const QString context = Ctx("OnExitFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  sleeper().sleepMs(500);
  if (!Prologue(context, KR_LINK_FILE_EXIT, false, QStringLiteral("link start : exit"))) return;
  const CKRSettings& s = *m_app.m_pSettings;
  m_doc.m_bExiting.store(1);
  m_app.m_nLinkState.store(KR_LINK_STATE_EXIT);
  CKRClientDoc::ExitDoc(&m_doc);
  if (m_main.HasCapture() && m_main.IsCameraAvailable()) m_main.StopThread(KR_THREAD_CAPTURE, true);
  sleeper().sleepMs(1000);
  m_app.DeleteLinkFilePos(KR_LINK_FILE_EXIT, &m_consumed);
  if (s.IsLinkTypeTeraoka()) {
    CKRUtility::ExitWindowsMV(s.SHUTDOWN_TYPE);
  } else {
    m_frame.Close();
  }
}

void LinkCommandHandlers::OnShutdownFileCreated() {
  const QString context = Ctx("OnShutdownFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  sleeper().sleepMs(500);
  if (!Prologue(context, KR_LINK_FILE_SHUTDOWN, false, QStringLiteral("link start : shutdown"), true)) return;
  const CKRSettings& s = *m_app.m_pSettings;
  m_doc.m_bExiting.store(1);
  m_app.m_nLinkState.store(KR_LINK_STATE_SHUTDOWN);
  CKRClientDoc::ExitDoc(&m_doc);
  if (m_main.HasCapture() && m_main.IsCameraAvailable()) m_main.StopThread(KR_THREAD_CAPTURE, true);
  sleeper().sleepMs(3000);
  m_app.DeleteLinkFilePos(KR_LINK_FILE_SHUTDOWN, &m_consumed);
  CKRLogManager::Write(KR_LOG_INFO, context, QStringLiteral("ExitWindowsMV"));
  CKRUtility::ExitWindowsMV(s.SHUTDOWN_TYPE);
}

// ----- the parent's synchronisation file (child terminals) -----

void LinkCommandHandlers::OnStartSyncParentChildFileCreated() {
  const QString context = Ctx("OnStartSyncParentChildFileCreated");
  KRLogScope scope(KR_LOG_INFO, context);
  const CKRSettings& s = *m_app.m_pSettings;
  if (s.IS_PARENT != 0 || !CKRUtility::IsFileExist(CKRUtility::GetLinkParentStartFile())) return;
  CKRLogManager::Write(KR_LOG_INFO, context, QStringLiteral("link parent start : load item master and learning"));
  if (!s.IsLinkTypeMVPOS()) m_doc.TakeOverParentItemMaster(context);
  TakeDeleteLists(context);
  PostToMainScreen(KR_THREAD_LEARNING);
  m_app.StartLinkParent(false);
}

namespace {

// Reads every "<name>_*.csv" of the folder with load into gathered; files
// that cannot be read are kept and logged. Returns the files read and
// whether any file matched.
template <class List>
QStringList ReadDeleteListFiles(const QString& folder, const QString& name, const QString& context, List* gathered,
                                bool* anyFile) {
  QStringList files;
  CKRUtility::FindFiles(files, folder, name + QStringLiteral("_*.csv"));
  *anyFile = !files.isEmpty();
  QStringList read;
  for (const QString& file : files) {
    List list;
    bool ok = false;
    if constexpr (std::is_same_v<List, CKRItemList>) {
      ok = list.LoadCsv(file);
    } else {
      ok = list.LoadRecogItemCsv(file);
    }
    if (!ok) {
      CKRLogManager::Write(KR_LOG_ERROR, context, LoadKRString(40015) + QStringLiteral("\nPath : ") + file);
      continue;
    }
    gathered->insert(gathered->end(), list.begin(), list.end());
    read.append(file);
  }
  return read;
}

}  // namespace

void LinkCommandHandlers::TakeDeleteLists(const QString& context) {
  const QString folder = CKRUtility::GetLinkParentDir();
  bool anyFile = false;

  // Items whose recognition data are to be deleted.
  CKRItemList items;
  const QStringList itemFiles =
      ReadDeleteListFiles(folder, KR_FILE_DELETE_RECOG_DATA_ITEM_MASTER, context, &items, &anyFile);
  if (!itemFiles.isEmpty()) {
    QStringList codes;
    for (const CKRItem& item : items) codes.append(item.m_strItemCode);
    CKRLogManager::Write(KR_LOG_INFO, context, codes.join(QStringLiteral(", ")));
    {
      std::lock_guard<std::recursive_mutex> lock(m_doc.m_ItemListToDelete.m_lock);
      m_doc.m_ItemListToDelete.insert(m_doc.m_ItemListToDelete.end(), items.begin(), items.end());
    }
    for (const QString& file : itemFiles) CKRUtility::DeleteFileRetry(file);
    PostToMainScreen(KR_THREAD_DELETE_RECOG_DATA_ITEM);
  } else if (anyFile) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("削除用商品マスタの読み込みに失敗しました。"));
  }

  // Recognition results to be deleted.
  CKRResultList results;
  const QStringList resultFiles =
      ReadDeleteListFiles(folder, KR_FILE_DELETE_RECOG_DATA_RESULT_LIST, context, &results, &anyFile);
  if (!resultFiles.isEmpty()) {
    QStringList entries;
    for (const CKRResult& r : results) {
      entries.append(QStringLiteral("%1-%2[%3]%4")
                         .arg(r.GetTerminalCode(), r.GetRecogDateTime())
                         .arg(r.m_nRecogNumber)
                         .arg(r.m_nItemNumber));
    }
    CKRLogManager::Write(KR_LOG_INFO, context, entries.join(QStringLiteral(", ")));
    {
      std::lock_guard<std::recursive_mutex> lock(m_doc.m_ResultListToDelete.m_csDisplay);
      m_doc.m_ResultListToDelete.insert(m_doc.m_ResultListToDelete.end(), results.begin(), results.end());
    }
    for (const QString& file : resultFiles) CKRUtility::DeleteFileRetry(file);
    PostToMainScreen(KR_THREAD_DELETE_RECOG_DATA_RESULT_LIST);
  } else if (anyFile) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("削除用識別結果データの読み込みに失敗しました。"));
  }
}

}  // namespace mv
