// mvtool recogtest: the recognition-rate test of the learning tools from a
// shell: a leave-one-out test of every stored sample for one or more
// learning parameter sets.
//
//   recogtest DATA_DIR [--items FILE] [--ini FILE] [--set SWITCHES]...
//             [--workers N] [--out DIR] [--json] [--min-top1 PCT]
//
// The parameter sets are the LEARNING section of --ini (or the defaults of a
// fresh installation), once per --set with its fourteen feature switches, or
// once as they are without --set. Without --items every item code of the
// samples is an enabled item. The candidate and summary files go to --out
// (default DATA_DIR). Exit 1 when a set's strict top-1 rate (hits of all
// tested samples) is below --min-top1, 2 on a refused set or an error.

#include "subcommand.h"

#include "foundation/learn_param.h"
#include "learningtools/recog_rate.h"
#include "learningtools/recog_test_thread.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QString kUsage = QStringLiteral(
    "recogtest DATA_DIR [--items FILE] [--ini FILE] [--set SWITCHES]... [--workers N] [--out DIR] [--json] "
    "[--min-top1 PCT]");

int Refuse(const QString& text) {
  mvtool::err("mvtool: " + text + "\n");
  return 2;
}

QString Percent(double v) { return QString::number(v, 'f', 2); }

QJsonObject SetJson(const KRRecogTestSetResult& r) {
  return QJsonObject{{"name", r.name},
                     {"complete", r.complete},
                     {"tested", r.tested},
                     {"judged", r.judged},
                     {"excluded", r.excluded},
                     {"absent", r.absent},
                     {"top1", r.top[0]},
                     {"top2", r.top[1]},
                     {"top3", r.top[2]},
                     {"top4", r.top[3]},
                     {"strict_top1", r.strictTop1},
                     {"seconds", std::round(r.seconds * 1000.0) / 1000.0}};
}

QString SetText(const KRRecogTestSetResult& r) {
  return QStringLiteral("%1: %2 tested, %3 judged, %4 excluded, %5 absent\n"
                        "  top-1 %6 %, top-2 %7 %, top-3 %8 %, top-4 %9 %; strict top-1 %10 % (%11 s)\n")
      .arg(r.name)
      .arg(r.tested)
      .arg(r.judged)
      .arg(r.excluded)
      .arg(r.absent)
      .arg(Percent(r.top[0]), Percent(r.top[1]), Percent(r.top[2]), Percent(r.top[3]), Percent(r.strictTop1))
      .arg(r.seconds, 0, 'f', 2);
}

int Run(QStringList args) {
  const bool json = mvtool::takeFlag(args, QStringLiteral("--json"));
  const QString items = mvtool::takeOption(args, QStringLiteral("--items"));
  const QString ini = mvtool::takeOption(args, QStringLiteral("--ini"));
  const QString out = mvtool::takeOption(args, QStringLiteral("--out"));
  const QString workersText = mvtool::takeOption(args, QStringLiteral("--workers"), QStringLiteral("1"));
  const QString gateText = mvtool::takeOption(args, QStringLiteral("--min-top1"));
  QStringList switches;
  for (QString s = mvtool::takeOption(args, QStringLiteral("--set")); !s.isEmpty();
       s = mvtool::takeOption(args, QStringLiteral("--set"))) {
    switches << s;
  }
  if (args.size() != 1 || args[0].startsWith(QStringLiteral("--"))) return Refuse("usage: mvtool " + kUsage);
  const QString data = args[0];
  if (!QFileInfo(data).isDir()) return Refuse("not a folder: " + data);
  bool ok = false;
  const int workers = workersText.toInt(&ok);
  if (!ok) return Refuse("--workers needs a whole number");
  double gate = -1.0;
  if (!gateText.isEmpty()) {
    gate = gateText.toDouble(&ok);
    if (!ok || gate < 0 || gate > 100) return Refuse("--min-top1 needs a percentage from 0 to 100");
  }

  KRRecogTest test;
  test.m_strDataDir = data;
  test.m_strItemMasterFile = items;
  test.m_nWorkers = workers;
  if (!ini.isEmpty()) {
    mv::IniFile file(ini);
    if (!file.exists() || !file.load()) return Refuse("cannot read " + ini);
    test.m_storeParam.ReadIni(file, QStringLiteral("LEARNING"));
  }
  if (!out.isEmpty()) {
    if (!QDir().mkpath(out)) return Refuse("cannot create folder " + out);
    test.m_strOutputDir = out;
  }
  if (switches.isEmpty()) test.m_arrParam.push_back(test.m_storeParam);
  for (const QString& s : switches) {
    CLearnParam p = test.m_storeParam;
    if (!KRApplyFeatureSwitches(p, s)) return Refuse("--set needs 14 switch characters: " + s);
    test.m_arrParam.push_back(p);
  }
  const QStringList refused = test.CheckSets();
  if (!refused.isEmpty()) return Refuse("refused:\n  " + refused.join(QStringLiteral("\n  ")));

  KRRunRecogTest(test, nullptr, nullptr);
  if (test.Failed()) return Refuse(test.ErrorText());

  const std::vector<KRRecogTestSetResult> results = test.Results();
  bool below = false;
  for (const KRRecogTestSetResult& r : results) below = below || (gate >= 0 && r.strictTop1 < gate);
  if (json) {
    QJsonArray sets;
    for (const KRRecogTestSetResult& r : results) sets.append(SetJson(r));
    const QJsonObject o{{"samples", test.SampleCount()}, {"skipped_rows", test.SkippedRows()}, {"sets", sets}};
    mvtool::out(QString::fromUtf8(QJsonDocument(o).toJson()));
  } else {
    QString text = QStringLiteral("%1 samples (%2 rows skipped), %3 sets on %4 workers; files in %5\n")
                       .arg(test.SampleCount())
                       .arg(test.SkippedRows())
                       .arg(results.size())
                       .arg(workers)
                       .arg(QDir::toNativeSeparators(out.isEmpty() ? data : out));
    for (const KRRecogTestSetResult& r : results) text += SetText(r);
    mvtool::out(text);
  }
  if (below) {
    mvtool::err(QStringLiteral("mvtool: a strict top-1 rate is below %1 %\n").arg(Percent(gate)));
    return 1;
  }
  return 0;
}

const mvtool::Registration reg{
    QStringLiteral("recogtest"),
    kUsage + QStringLiteral(
                 "\n      leave-one-out recognition-rate test of the sample files in DATA_DIR, one set per --set\n"
                 "      (the LEARNING section of --ini, or the defaults, with those 14 feature switches);\n"
                 "      candidate and summary files in --out; exit 1 below --min-top1 (strict top-1 %)"),
    &Run};

}  // namespace
