// mvtool demo-root DIR [--kinds N] [--per-kind M] [--trays T]
//
// Prepares a demonstration data root in DIR: the data folders and default
// settings (as init-root), the synthetic bread kinds as items with names and
// prices, sample files and a model trained on synthetic trays of those kinds,
// a scene of synthetic trays for the simulated camera, and DIR/KRData.ini
// pointing the program at DIR with the simulated devices. No POS link: the
// account button hands sales to the terminal's own sale records.
//
//   MIRAVEL_SYSTEM_INI=DIR/KRData.ini Miravel
//
// starts the program there without touching the user's data root or the
// "KRData.ini" beside the program.

#include "subcommand.h"

#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "model/item.h"
#include "platform/ini_file.h"
#include "testsupport/synth_random.h"
#include "testsupport/synthetic_tray.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

namespace {

int runSub(const QString& name, const QStringList& args) {
  const auto it = mvtool::subcommands().find(name);
  if (it == mvtool::subcommands().end()) {
    mvtool::err(QStringLiteral("mvtool demo-root: subcommand missing: ") + name + u'\n');
    return 1;
  }
  return it->second.run(args);
}

// Trays of mixed kinds for the simulated camera; a new one appears after
// every tray capture.
bool writeScene(const QString& dir, const std::vector<QString>& kinds, int trays) {
  if (!QDir().mkpath(dir)) return false;
  for (int t = 0; t < trays; ++t) {
    mv::SynthTrayOptions o;
    o.kinds = kinds;
    o.breadCount = 3 + t % 4;
    o.touchingPairs = 0;
    o.ringCount = 0;
    o.seed = mv::MixSeed(20261213, static_cast<uint64_t>(t));
    const mv::SynthTray tray = mv::RenderSyntheticTray(o);
    const QString path = dir + QStringLiteral("/tray_%1.png").arg(t, 3, 10, QLatin1Char('0'));
    if (!cv::imwrite(QFile::encodeName(path).toStdString(), tray.image)) return false;
  }
  return true;
}

int run(const QStringList& arguments) {
  QStringList args = arguments;
  int kinds = 8, perKind = 12, trays = 12;
  if (!mvtool::takeCount(args, QStringLiteral("--kinds"), kinds, 1, static_cast<int>(mv::SynthKinds().size())) ||
      !mvtool::takeCount(args, QStringLiteral("--per-kind"), perKind, 2, 1000) ||
      !mvtool::takeCount(args, QStringLiteral("--trays"), trays, 1, 1000)) {
    return 2;
  }
  if (args.size() != 1 || args.first().startsWith(QStringLiteral("--"))) {
    mvtool::err(QStringLiteral("usage: mvtool demo-root DIR [--kinds N] [--per-kind M] [--trays T]\n"));
    return 2;
  }
  const QString root = QDir::cleanPath(QFileInfo(args.first()).absoluteFilePath());
  const QString work = root + QStringLiteral("/Demo");
  if (int rc = runSub(QStringLiteral("init-root"), {root}); rc != 0) return rc;

  // Synthetic trays of one kind each, their samples and the model.
  const QString dataset = work + QStringLiteral("/dataset");
  const QString samples = work + QStringLiteral("/samples");
  if (int rc = runSub(QStringLiteral("synth-dataset"),
                      {QStringLiteral("--out"), dataset, QStringLiteral("--kinds"), QString::number(kinds),
                       QStringLiteral("--per-kind"), QString::number(perKind)});
      rc != 0) {
    return rc;
  }
  // The masks beside the trays are no photos of breads.
  for (const QString& code : mv::SynthKindCodes(kinds)) QDir(dataset + u'/' + code + QStringLiteral("/masks")).removeRecursively();
  if (int rc = runSub(QStringLiteral("samples-from-images"), {dataset, samples}); rc != 0) return rc;

  const std::vector<QString> codes = mv::SynthKindCodes(kinds);
  bool ok = true;
  {
    const mvtool::DataRootScope scope(root);
    if (!scope.ok()) {
      mvtool::err(QStringLiteral("mvtool demo-root: ") + scope.error() + u'\n');
      return 1;
    }
    CKRSettings settings(1);
    const int mode = settings.m_learnParam.LEARNING_RECOGNIZE_MODE;
    const QString model = CKRUtility::GetLearningResultFile(mode);
    QDir().mkpath(QFileInfo(model).absolutePath());
    if (int rc = runSub(QStringLiteral("train"), {samples, model, QStringLiteral("--mode"), QString::number(mode)});
        rc != 0) {
      return rc;
    }
    // The sample files where the program keeps its own (realtime learning).
    const QString recogData = CKRUtility::GetRecogDataDir();
    QDir().mkpath(recogData);
    QDirIterator it(samples, {QStringLiteral("RecogItem_*.csv")}, QDir::Files);
    while (it.hasNext()) {
      const QString file = it.next();
      const QString target = recogData + u'/' + QFileInfo(file).fileName();
      QFile::remove(target);
      ok = QFile::copy(file, target) && ok;
    }
    // The kinds as items with names and prices.
    CKRItemList master;
    for (size_t k = 0; k < codes.size(); ++k) {
      CKRItem item;
      item.SetItemCode(codes[k]);
      item.SetItemName(mv::FindSynthKind(codes[k])->name);
      item.m_dUnitPrice = 120.0 + 20.0 * static_cast<double>(k);
      master.push_back(item);
    }
    ok = master.SaveCsv(CKRUtility::GetItemMasterFile()) && ok;
    // The simulated Basler camera, both recognise buttons, no POS link,
    // one account button, no backup on the user's backup folder.
    settings.CAMERA_TYPE = 1;
    settings.SHOW_RECOGNIZE_CAMERA_BUTTON = 1;
    settings.SHOW_RECOGNIZE_FILE_BUTTON = 1;
    settings.LINK_POS = 0;
    settings.PLU_EXPORT_TYPE = 1;
    settings.IS_BACKUP = 0;
    settings.DB_USED = 0;
    ok = settings.Save() && ok;
  }
  if (!writeScene(work + QStringLiteral("/scene"), codes, trays)) {
    mvtool::err(QStringLiteral("mvtool demo-root: cannot write the scene\n"));
    return 1;
  }
  mv::IniFile bootstrap(root + QStringLiteral("/KRData.ini"));
  bootstrap.writeString(QStringLiteral("SYSTEM"), QStringLiteral("LANGUAGE"), QStringLiteral("0"));
  bootstrap.writeString(QStringLiteral("SYSTEM"), QStringLiteral("SIMULATED_DEVICES"), QStringLiteral("1"));
  bootstrap.writeString(QStringLiteral("SYSTEM"), QStringLiteral("SIM_SCENE_DIR"), work + QStringLiteral("/scene"));
  bootstrap.writeString(QStringLiteral("DIRECTORY"), QStringLiteral("ROOT_DIR"), root);
  if (!bootstrap.save()) {
    mvtool::err(QStringLiteral("mvtool demo-root: ") + bootstrap.errorText() + u'\n');
    return 1;
  }
  if (!ok) {
    mvtool::err(QStringLiteral("mvtool demo-root: some files could not be written\n"));
    return 1;
  }
  mvtool::out(QStringLiteral("demonstration root ready: %1 (%2 kinds; start with MIRAVEL_SYSTEM_INI=%1/KRData.ini)\n")
                  .arg(root)
                  .arg(codes.size()));
  return 0;
}

const mvtool::Registration reg{QStringLiteral("demo-root"),
                               QStringLiteral("demo-root DIR [--kinds N] [--per-kind M] [--trays T]"), &run};

}  // namespace
