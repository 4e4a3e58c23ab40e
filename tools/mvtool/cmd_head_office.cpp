// mvtool ho-stub DIR [--tls CERT KEY] [--port N] [--delay MS]
//   Serves a stand-in head office on 127.0.0.1 from the data folder DIR
//   (company.txt, forced.txt, features/<code>.json, images/Item_<code>.jpg;
//   uploads land in uploads/<code>/) until it is interrupted, each answer
//   --delay milliseconds late (a slow head office; none by default). Prints its
//   address, then the method and path of every request.
// mvtool ho check [ITEM] | forced [--since STAMP] | download CODE... --out DIR |
//        upload CODE NAME FILE [--picture FILE]
//        --url URL [--company CODE] [--ca FILE] [--features N] [--deadline SECONDS]
//   Talks to a head office as the terminal does; the whole command ends after
//   --deadline seconds (300 by default, as the terminal's operations). The
//   company password is read from the environment variable MV_HO_PASSWORD,
//   never from the command line. download fills a DIR that does not exist
//   or is empty, and only once everything came; stopped by SIGINT, SIGTERM or
//   SIGHUP it leaves nothing behind and then ends by that signal.

#include "subcommand.h"

#include "housekeeping/head_office_answers.h"
#include "housekeeping/provide_service_manager.h"
#include "model/result_list_map.h"
#include "testsupport/head_office_stub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace {

std::atomic<bool> g_interrupted{false};

void onSignal(int) { g_interrupted = true; }

// The signal that stopped a download (0: none).
std::atomic<int> g_stopSignal{0};

void onStopSignal(int signal) { g_stopSignal = signal; }

// While a download runs, SIGINT, SIGTERM and SIGHUP (its terminal closed,
// its session ended) stop it instead of ending the process where it stands,
// so that its partial folder is removed as after any other failure; Finish
// then ends the process by that signal, as it would have ended without the
// download. A signal the process was started ignoring (SIGHUP under nohup)
// stays ignored.
class DownloadSignals {
 public:
  DownloadSignals() : previousInt_(take(SIGINT)), previousTerm_(take(SIGTERM)), previousHup_(take(SIGHUP)) {}
  ~DownloadSignals() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
    std::signal(SIGHUP, previousHup_);
  }
  DownloadSignals(const DownloadSignals&) = delete;
  DownloadSignals& operator=(const DownloadSignals&) = delete;

  static bool Stopped() { return g_stopSignal.load() != 0; }
  // The download's exit code, unless a signal stopped it: the process then
  // ends by that signal.
  static int Finish(int code) {
    if (const int signal = g_stopSignal.load(); signal != 0) {
      std::fflush(nullptr);
      std::signal(signal, SIG_DFL);
      std::raise(signal);
    }
    return code;
  }

 private:
  using Handler = void (*)(int);
  static Handler take(int signal) {
    const Handler previous = std::signal(signal, onStopSignal);
    if (previous == SIG_IGN) std::signal(signal, SIG_IGN);
    return previous;
  }
  Handler previousInt_;
  Handler previousTerm_;
  Handler previousHup_;
};

int stub(const QStringList& arguments) {
  QStringList args = arguments;
  QString cert, key;
  const qsizetype tls = args.indexOf(QStringLiteral("--tls"));
  if (tls >= 0) {
    if (tls + 2 >= args.size()) {
      mvtool::err(QStringLiteral("mvtool ho-stub: --tls takes CERT and KEY\n"));
      return 2;
    }
    cert = args[tls + 1];
    key = args[tls + 2];
    args.remove(tls, 3);
  }
  const int port = mvtool::takeOption(args, QStringLiteral("--port"), QStringLiteral("0")).toInt();
  int delayMs = 0;
  if (!mvtool::takeCount(args, QStringLiteral("--delay"), delayMs, 0, 600000)) return 2;
  if (args.size() != 1 || !QFileInfo(args[0]).isDir() || port < 0 || port > 65535) {
    mvtool::err(QStringLiteral("usage: mvtool ho-stub DIR [--tls CERT KEY] [--port N] [--delay MS]\n"));
    return 2;
  }
  const QString folder = QDir::cleanPath(QFileInfo(args[0]).absoluteFilePath());
  mv::HeadOfficeStub server;
  server.SetHandler([folder, delayMs](const mv::StubRequest& r) {
    // The path only: the query carries the company password.
    mvtool::out(QString::fromLatin1(r.method + ' ' + r.path) + u'\n');
    std::fflush(stdout);
    mv::StubAnswer answer = mv::DirectoryAnswer(folder, r);
    answer.delayMs = delayMs;
    return answer;
  });
  QString error;
  if (!server.Start(static_cast<quint16>(port), cert, key, &error)) {
    mvtool::err(QStringLiteral("mvtool ho-stub: ") + error + u'\n');
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  mvtool::out(QStringLiteral("listening on %1\n").arg(server.BaseUrl()));
  std::fflush(stdout);
  while (!g_interrupted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  return 0;
}

// The client from the common options; false after a usage error.
bool makeClient(QStringList& args, CProvideServiceManager& client) {
  const QString url = mvtool::takeOption(args, QStringLiteral("--url"));
  const QString company = mvtool::takeOption(args, QStringLiteral("--company"));
  const QString features = mvtool::takeOption(args, QStringLiteral("--features"), QStringLiteral("111"));
  bool deadlineOk = false;
  const int deadline = mvtool::takeOption(args, QStringLiteral("--deadline"), QStringLiteral("300")).toInt(&deadlineOk);
  if (!deadlineOk || deadline < 1) {
    mvtool::err(QStringLiteral("mvtool ho: --deadline takes a number of seconds (at least 1)\n"));
    return false;
  }
  CProvideServiceManager::Options options;
  options.operationDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline);
  options.caFile = mvtool::takeOption(args, QStringLiteral("--ca"));
  options.cancelled = &DownloadSignals::Stopped;
  if (args.contains(QStringLiteral("--password"))) {
    mvtool::err(QStringLiteral("mvtool ho: the password is read from MV_HO_PASSWORD, never from the command line\n"));
    return false;
  }
  if (url.isEmpty()) {
    mvtool::err(QStringLiteral("mvtool ho: --url is required\n"));
    return false;
  }
  client.SetOptions(options);
  client.SetUrl(url);
  client.SetCompanyCode(company);
  client.SetCompanyPassword(qEnvironmentVariable("MV_HO_PASSWORD"));
  client.SetFeatureCount(features.toInt());
  return true;
}

int failed(const CProvideServiceManager& client) {
  mvtool::err(client.GetErrorText() + u'\n');
  return 1;
}

// The samples and pictures of codes into folder; false with the client's
// text or the reason on stderr.
bool downloadInto(CProvideServiceManager& client, const QStringList& codes, const QString& folder) {
  CKRResultListMap samples;
  if (!client.DownloadFeatures(std::vector<QString>(codes.begin(), codes.end()), &samples)) {
    failed(client);
    return false;
  }
  if (!QDir().mkpath(folder + QStringLiteral("/LearningData")) || !QDir().mkpath(folder + QStringLiteral("/ItemImages")) ||
      (samples.GetResultCount() > 0 && !samples.SaveCsv(folder + QStringLiteral("/LearningData")))) {
    mvtool::err(QStringLiteral("mvtool ho: cannot write the samples into %1\n").arg(folder));
    return false;
  }
  int pictures = 0;
  for (const auto& [code, list] : samples) {
    if (list.empty() || !mv::ho::IsValidCode(code)) continue;
    const QString file = folder + QStringLiteral("/ItemImages/Item_") + code + QStringLiteral(".jpg");
    if (!client.DownloadItemImages(code, file)) {
      failed(client);
      return false;
    }
    if (QFileInfo::exists(file)) ++pictures;
  }
  mvtool::out(QStringLiteral("%1 samples of %2 items, %3 pictures\n")
                  .arg(samples.GetResultCount())
                  .arg(samples.size())
                  .arg(pictures));
  return true;
}

// Saving samples appends to the day files of the folder, so a download goes
// into a fresh folder beside out and is moved into place only when whole; an
// out that holds anything is refused before the head office is asked (and
// the move does not replace one filled meanwhile).
int download(CProvideServiceManager& client, const QStringList& codes, const QString& out) {
  const QFileInfo target(QDir::cleanPath(QFileInfo(out).absoluteFilePath()));
  const QDir::Filters anything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
  if (target.exists() && (!target.isDir() || !QDir(target.filePath()).isEmpty(anything))) {
    mvtool::err(QStringLiteral("mvtool ho: %1 is not an empty folder\n").arg(out));
    return 1;
  }
  QDir().mkpath(target.absolutePath());
  QTemporaryDir staging(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".partial-XXXXXX"));
  if (!staging.isValid()) {
    mvtool::err(QStringLiteral("mvtool ho: cannot make a folder beside %1\n").arg(out));
    return 1;
  }
  if (!downloadInto(client, codes, staging.path()) || DownloadSignals::Stopped()) return 1;
  // A temporary folder is the owner's alone; the result is an ordinary one.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::filesystem::path from = QFile::encodeName(staging.path()).toStdString();
  std::error_code error;
  std::filesystem::permissions(from, static_cast<std::filesystem::perms>(0777 & ~mask), error);
  if (!error) std::filesystem::rename(from, QFile::encodeName(target.filePath()).toStdString(), error);
  if (error) {
    mvtool::err(QStringLiteral("mvtool ho: cannot move the download into %1: %2\n")
                    .arg(out, QString::fromStdString(error.message())));
    return 1;
  }
  staging.setAutoRemove(false);
  return 0;
}

int ho(const QStringList& arguments) {
  QStringList args = arguments;
  const QString usage = QStringLiteral(
      "usage: mvtool ho check [ITEM] | forced [--since STAMP] | download CODE... --out DIR | "
      "upload CODE NAME FILE [--picture FILE]  --url URL [--company CODE] [--ca FILE] [--features N] "
      "[--deadline SECONDS]\n");
  if (args.isEmpty()) {
    mvtool::err(usage);
    return 2;
  }
  const QString action = args.takeFirst();
  const QString since = mvtool::takeOption(args, QStringLiteral("--since"));
  const QString out = mvtool::takeOption(args, QStringLiteral("--out"));
  const QString picture = mvtool::takeOption(args, QStringLiteral("--picture"));
  CProvideServiceManager client;
  if (!makeClient(args, client)) return 2;
  if (!client.Open()) return failed(client);

  if (action == QLatin1String("check") && args.size() <= 1) {
    int count = 0;
    if (!client.CheckFeatures(args.value(0, QStringLiteral("00002")), &count)) return failed(client);
    mvtool::out(QStringLiteral("count %1\n").arg(count));
  } else if (action == QLatin1String("forced") && args.isEmpty()) {
    std::vector<QString> codes;
    if (!client.ForcedItemCheck(since, &codes)) return failed(client);
    for (const QString& c : codes) mvtool::out(c + u'\n');
  } else if (action == QLatin1String("download") && !args.isEmpty() && !out.isEmpty()) {
    int code = 0;
    {
      const DownloadSignals stopSignals;
      code = download(client, args, out);
    }
    if (code != 0) return DownloadSignals::Finish(code);
  } else if (action == QLatin1String("upload") && args.size() == 3) {
    if (!client.UploadFeatures(args[0], args[1], args[2])) return failed(client);
    if (!picture.isEmpty() && !client.UploadItemImages(args[0], args[1], picture)) return failed(client);
    mvtool::out(QStringLiteral("uploaded\n"));
  } else {
    mvtool::err(usage);
    return 2;
  }
  client.Close();
  return 0;
}

const mvtool::Registration regStub{QStringLiteral("ho-stub"),
                                   QStringLiteral("ho-stub DIR [--tls CERT KEY] [--port N] [--delay MS]"), &stub};
const mvtool::Registration regHo{
    QStringLiteral("ho"),
    QStringLiteral("ho check [ITEM] | forced [--since STAMP] | download CODE... --out DIR | upload CODE NAME FILE "
                   "[--picture FILE]  --url URL [--company CODE] [--ca FILE] [--features N] [--deadline SECONDS]  "
                   "(password: MV_HO_PASSWORD)"),
    &ho};

}  // namespace
