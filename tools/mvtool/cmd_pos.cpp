// mvtool pos-sale and pos-watch: what a sale hands over to a POS, and the
// messages the link-folder watcher posts.

#include "subcommand.h"

#include "foundation/kr_messages.h"
#include "poslink/file_change_notify_thread.h"
#include "poslink/sale_records.h"
#include "poslink/serial_line.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Call it after the options have been taken out of args: what is left then is unknown, and the
// first such argument is named.
bool noneLeft(const QStringList& args) {
  if (args.isEmpty()) return true;
  mvtool::err("mvtool: unexpected argument '" + args.first() + "'\n");
  return false;
}

// An absent option succeeds and leaves value alone, so the caller's initial value is the default.
// Value is written only after the range check, and false comes with its message already printed.
bool takeInt(QStringList& args, const QString& name, int& value, int lo, int hi) {
  const QString text = mvtool::takeOption(args, name);
  if (text.isEmpty()) return true;
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || v < lo || v > hi) {
    mvtool::err(QString("mvtool: %1 needs a whole number from %2 to %3\n").arg(name).arg(lo).arg(hi));
    return false;
  }
  value = v;
  return true;
}

// "C1,!C2/C3": trays separated by "/", regions by ","; "!" marks an
// excluded region.
std::vector<CKRResultList> traysFromCodes(const QString& text) {
  std::vector<CKRResultList> trays;
  // Empty trays are kept while empty codes are skipped: "C1//C2" gives three trays, the middle one
  // without regions. "C1,!C2/C3" gives two trays, and the second region of the first is excluded.
  for (const QString& trayText : text.split(u'/')) {
    CKRResultList tray;
    for (const QString& spec : trayText.split(u',', Qt::SkipEmptyParts)) {
      CKRResult region;
      const bool excluded = spec.startsWith(u'!');
      region.m_resultData.m_strItemCode = excluded ? spec.mid(1) : spec;
      if (excluded) region.m_nDataType |= DATA_TYPE_EXCLUDED;
      tray.push_back(region);
    }
    trays.push_back(std::move(tray));
  }
  return trays;
}

// "2400,7E1": speed, then data bits, parity (N, O, E, M, S) and stop bits.
bool parseLine(const QString& text, SerialLineSettings& s) {
  // Fills s as it goes, so after false s may be partly changed and must not be used. "2400,7E1"
  // gives baudRate 2400, byteSize 7, parity 2 and stopBits 0.
  const QStringList parts = text.split(u',');
  if (parts.size() != 2 || parts[1].size() != 3) return false;
  bool ok = false;
  s.baudRate = parts[0].toInt(&ok);
  if (!ok || s.baudRate <= 0) return false;
  // digitValue is -1 for anything but a digit, which the range check at the end refuses.
  s.byteSize = parts[1].at(0).digitValue();
  // The position in the string is the parity value: N 0, O 1, E 2, M 3, S 4, and -1 for another
  // letter. Lower case is accepted.
  s.parity = QStringLiteral("NOEMS").indexOf(parts[1].at(1).toUpper());
  const int stop = parts[1].at(2).digitValue();
  // One stop bit is stored as 0 and two as 2. Other digits also give 0 here, so the return tests
  // stop itself.
  s.stopBits = stop == 2 ? 2 : 0;
  return s.byteSize >= 5 && s.byteSize <= 8 && s.parity >= 0 && (stop == 1 || stop == 2);
}

int failWith(const PosFailure& failure) {
  mvtool::err("mvtool: " + PosLinkText(failure.messageId) + failure.detail + "\n");
  return 1;
}

// The link type picks a family, and the family picks the exporter. The serial family is dealt with
// first because it needs a device and no folder; the others share the checks of --out. Returns 2
// for wrong arguments, 1 when reading the master or handing over fails.
int runPosSale(QStringList args) {
  const QString linkType = mvtool::takeOption(args, "--link-type");
  const QString masterFile = mvtool::takeOption(args, "--master");
  const QString codes = mvtool::takeOption(args, "--codes");
  const QString out = mvtool::takeOption(args, "--out");
  const QString device = mvtool::takeOption(args, "--device");
  const QString stamp = mvtool::takeOption(args, "--stamp", MakeRcvPluStamp(QDateTime::currentDateTime()));
  const QString lineText = mvtool::takeOption(args, "--line", "2400,7E1");
  int number = 0;
  int decimals = 0;
  // The order matters: noneLeft comes last, when the options are out of args. The first check that
  // fails ends the chain, so one message is printed.
  if (!takeInt(args, "--number", number, 0, 1000000000) || !takeInt(args, "--decimals", decimals, 0, 2) ||
      !noneLeft(args)) {
    return 2;
  }
  if (masterFile.isEmpty() || codes.isEmpty()) {
    mvtool::err("mvtool: pos-sale needs --master and --codes\n");
    return 2;
  }
  CKRItemList master;
  if (!master.LoadCsv(masterFile)) {
    mvtool::err("mvtool: cannot read the item master " + masterFile + "\n");
    return 1;
  }
  const std::vector<CKRResultList> trays = traysFromCodes(codes);
  const SaleFamily family = SaleFamilyOf(linkType);
  PosFailure failure;
  if (family == SaleFamily::Serial) {
    SerialLineSettings line;
    line.device = device;
    if (device.isEmpty() || !parseLine(lineText, line)) {
      mvtool::err("mvtool: CASIO needs --device DEV and a --line like 2400,7E1\n");
      return 2;
    }
    if (!ExportAccountDataCasio(trays, master, line, &failure)) return failWith(failure);
    // The count comes from building the stream again from the same trays, master and line
    // settings, not from the port.
    mvtool::out(QString("sent %1 bytes to %2\n").arg(SerialSaleStream(trays, master, line).size()).arg(device));
    return 0;
  }
  if (out.isEmpty() || !QDir(out).exists()) {
    mvtool::err("mvtool: --out must name an existing folder\n");
    return 2;
  }
  // Asked before a path is made or a file written. A link type that takes no part is a normal
  // outcome and returns 0.
  if ((family == SaleFamily::Tec || family == SaleFamily::AccountRecords) && !AccountFamilyTakesPart(linkType, out)) {
    mvtool::out("link type " + linkType + " hands nothing over\n");
    return 0;
  }
  QString path;
  bool written = false;
  switch (family) {
    case SaleFamily::OwnLink:
      // This exporter takes the folder, not the path; path serves only for the line printed at the
      // end, so the two must agree on the file name.
      path = MakeResultTextFilePath(out);
      written = ExportResultText(trays, master, out, &failure);
      break;
    case SaleFamily::Teraoka:
      path = MakeRcvPluFilePath(out, stamp);
      written = ExportAccountDataTeraoka(trays, master, path, &failure);
      break;
    case SaleFamily::Tec:
      // The file number is one above --number, so the default 0 gives file 1.
      path = MakeTm01FilePath(out, number + 1);
      written = ExportAccountDataTec(KR_RECORD_ENCODING_ANSI, trays, master, path, decimals, &failure);
      break;
    // Takes AccountRecords and every family without a case above. The argument order differs from
    // the TEC call: here the trays come before the encoding.
    default:
      path = GetTm01FilePath(out, number + 1);
      written = ExportAccountDataStandard(trays, KR_RECORD_ENCODING_ANSI, master, path, decimals, &failure);
      break;
  }
  if (!written) return failWith(failure);
  mvtool::out(path + "\n");
  return 0;
}

// This list and the two after it are matched by index: entry i is the file, its message and the
// message's printed name. A new command file needs an entry at the same position in all three.
const QStringList kLinkFiles{"start.txt",  "master.txt", "capture.txt", "maintenance.txt",
                             "camera.txt", "cancel.txt", "exit.txt",    "shutdown.txt"};
const std::vector<unsigned> kLinkMessages{WM_KR_LINK_START,       WM_KR_LINK_MASTER, WM_KR_LINK_CAPTURE,
                                          WM_KR_LINK_MAINTENANCE, WM_KR_LINK_CAMERA, WM_KR_LINK_CANCEL,
                                          WM_KR_LINK_EXIT,        WM_KR_LINK_SHUTDOWN};
const char* const kMessageNames[] = {"WM_KR_LINK_START",  "WM_KR_LINK_MASTER", "WM_KR_LINK_CAPTURE",
                                     "WM_KR_LINK_MAINTENANCE", "WM_KR_LINK_CAMERA", "WM_KR_LINK_CANCEL",
                                     "WM_KR_LINK_EXIT",   "WM_KR_LINK_SHUTDOWN"};

// At namespace scope because the signal handlers must be lambdas without captures to convert to
// function pointers.
std::atomic<bool> g_interrupted{false};

int runPosWatch(QStringList args) {
  const bool poll = mvtool::takeFlag(args, "--poll");
  int seconds = 0;
  if (!takeInt(args, "--seconds", seconds, 0, 86400)) return 2;
  if (args.size() != 1) {
    mvtool::err("mvtool: pos-watch needs one folder\n");
    return 2;
  }
  const QString folder = args.first();
  std::mutex printing;
  // Captures locals by reference, so it must not be called once this function has returned. The
  // watcher is declared after them and is thus destroyed first.
  auto poster = [&](int message, long, long) {
    // An unknown message gives i equal to the list size, 8, and is printed as its number.
    const qsizetype i = std::find(kLinkMessages.begin(), kLinkMessages.end(), static_cast<unsigned>(message)) -
                        kLinkMessages.begin();
    const QString name = i < kLinkFiles.size() ? kLinkFiles[i] + " " + kMessageNames[i] : QString::number(message);
    std::lock_guard<std::mutex> lock(printing);
    mvtool::out(QDateTime::currentDateTime().toString("HH:mm:ss.zzz") + " " + name + "\n");
    // A piped stdout is buffered in blocks; without the flush, messages would show up late.
    std::fflush(stdout);
  };
  CKRFileChangeNotifyThread watcher;
  watcher.SetWatch(folder, kLinkFiles, kLinkMessages, poster,
                   poll ? CKRFileChangeNotifyThread::WatchMode::Poll : CKRFileChangeNotifyThread::WatchMode::Auto);
  if (!watcher.Start()) {
    mvtool::err("mvtool: cannot start the watcher\n");
    return 1;
  }
  std::signal(SIGINT, [](int) { g_interrupted = true; });
  std::signal(SIGTERM, [](int) { g_interrupted = true; });
  // Announced once the watch is set up (or after 2 s: a missing folder is
  // reported below and watched once it is there).
  for (int i = 0; i < 200 && watcher.ArmCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  mvtool::err(QString("watching %1 (%2); Ctrl+C ends\n").arg(folder, watcher.IsPolling() ? "polling" : "inotify"));
  QElapsedTimer timer;
  timer.start();
  QString lastError;
  // With --seconds 0 there is no time limit and only a signal ends the loop. The short sleep
  // bounds how long a signal or a new error waits to be noticed.
  while (!g_interrupted && (seconds == 0 || timer.elapsed() < seconds * 1000LL)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const QString error = watcher.GetErrorText();
    if (error != lastError && !error.isEmpty()) mvtool::err(error + "\n");
    // Stored even when empty, so an error that clears and comes back is printed again, while a
    // lasting one is printed once.
    lastError = error;
  }
  watcher.Stop(2000);
  return 0;
}

const mvtool::Registration saleReg{
    "pos-sale",
    "pos-sale --link-type T --master FILE --codes C1,C2 --out DIR [--number N] [--device DEV] [--decimals D] "
    "[--stamp YYYYMMDDhhmmss] [--line 2400,7E1]\n"
    "      writes (or sends) what the sale hand-over of link type T would: result.txt (MVPOS), RCVPLU<stamp>.csv\n"
    "      (TERAOKA), the serial line to DEV (CASIO) or TM01<N+1>.TXT; FILE is an ItemMaster.csv; codes of several\n"
    "      trays are separated by \"/\", an excluded region is marked \"!\"",
    &runPosSale};
// runPosWatch has internal linkage, so it is reached through the pointer registered here.
const mvtool::Registration watchReg{
    "pos-watch", "pos-watch DIR [--poll] [--seconds S]\n      prints the link-folder watcher's messages", &runPosWatch};

}  // namespace
