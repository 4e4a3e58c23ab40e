// mvtool demo-root DIR [--kinds N] [--per-kind M] [--trays T] [--items I --samples S]
//
// Prepares a demonstration data root in DIR: the data folders and default
// settings (as init-root), the synthetic bread kinds as items with names,
// prices and pictures, sample files and a model trained on synthetic trays of
// those kinds,
// a scene of synthetic trays for the simulated camera, and DIR/KRData.ini
// pointing the program at DIR with the simulated devices. No POS link: the
// account button hands sales to the terminal's own sale records.
//
// --items I --samples S grow the sample archive to a shop's size for speed
// measurements: every kind gets S samples, and I items in all, the kinds
// beyond the breads of the scene being stand-ins. The rows added are drawn
// around the real samples' own means and spreads, so the model learns feature
// clouds of a real scale; the breads of the scene are still recognised.
//
//   MIRAVEL_SYSTEM_INI=DIR/KRData.ini Miravel
//
// starts the program there without touching the user's data root or the
// "KRData.ini" beside the program.

#include "subcommand.h"

#include "checkout/recognize_rules.h"
#include "foundation/kr_utility.h"
#include "foundation/learn_param.h"
#include "foundation/settings.h"
#include "model/item.h"
#include "model/result_list_map.h"
#include "platform/ini_file.h"
#include "testsupport/synth_random.h"
#include "testsupport/synthetic_tray.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

namespace {

int runSub(const QString& name, const QStringList& args) {
  const auto it = mvtool::subcommands().find(name);
  if (it == mvtool::subcommands().end()) {
    mvtool::err(QStringLiteral("mvtool demo-root: subcommand missing: ") + name + u'\n');
    return 1;
  }
  return it->second.run(args);
}

QString standInCode(int n) { return QString::number(5001 + n); }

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

// Each kind's item picture, cut from a tray with that bread alone the way a
// technician cuts one through the item list (the bread's box grown and sized
// by the item picture rule, written through the program's temporary picture
// into the item's picture file, where the item grids read it). A stand-in
// item shows the picture of the kind it is drawn after. False, with a
// message, when a picture cannot be made or written.
bool writeItemPictures(const std::vector<QString>& codes, int items, int minItemImageSize) {
  if (!QDir().mkpath(CKRUtility::GetItemImagesDir())) {
    mvtool::err(QStringLiteral("mvtool demo-root: cannot create %1\n").arg(CKRUtility::GetItemImagesDir()));
    return false;
  }
  const QString tmp = CKRUtility::GetItemImageTmpFile();
  for (size_t k = 0; k < codes.size(); ++k) {
    mv::SynthTrayOptions o;
    o.kinds = {codes[k]};
    o.breadCount = 1;
    o.touchingPairs = 0;
    o.ringCount = 0;
    o.seed = mv::MixSeed(20261215, static_cast<uint64_t>(k));
    const mv::SynthTray tray = mv::RenderSyntheticTray(o);
    if (tray.breads.empty()) {
      mvtool::err(QStringLiteral("mvtool demo-root: no bread of kind %1 fits a tray\n").arg(codes[k]));
      return false;
    }
    const cv::Rect& b = tray.breads.front().bbox;
    const QRect cut = KRItemPictureRect(QRect(b.x, b.y, b.width, b.height), minItemImageSize,
                                        QSize(tray.image.cols, tray.image.rows));
    cv::Mat picture = tray.image(cv::Rect(cut.x(), cut.y(), cut.width(), cut.height())).clone();
    const QSize fitted = KRItemPictureSize(cut.size(), minItemImageSize);
    if (fitted != cut.size()) cv::resize(picture, picture, cv::Size(fitted.width(), fitted.height()), 0, 0, cv::INTER_LINEAR);
    const QString target = CKRUtility::GetItemImageFile(codes[k]);
    if (!cv::imwrite(QFile::encodeName(tmp).toStdString(), picture) || !CKRUtility::CopyFileRetry(tmp, target)) {
      mvtool::err(QStringLiteral("mvtool demo-root: cannot write the item picture %1\n").arg(target));
      return false;
    }
  }
  QFile::remove(tmp);
  for (int n = static_cast<int>(codes.size()); n < items; ++n) {
    const QString target = CKRUtility::GetItemImageFile(standInCode(n));
    if (!CKRUtility::CopyFileRetry(CKRUtility::GetItemImageFile(codes[static_cast<size_t>(n) % codes.size()]), target)) {
      mvtool::err(QStringLiteral("mvtool demo-root: cannot write the item picture %1\n").arg(target));
      return false;
    }
  }
  return true;
}

// Mean and spread per feature of one kind's real samples.
struct FeatureCloud {
  std::vector<double> mean, spread;
};

FeatureCloud cloudOf(const CKRResultList& samples, size_t length) {
  FeatureCloud c{std::vector<double>(length, 0.0), std::vector<double>(length, 0.0)};
  for (const CKRResult& r : samples) {
    for (size_t d = 0; d < length; ++d) c.mean[d] += r.m_arrFeature[d];
  }
  for (double& m : c.mean) m /= static_cast<double>(samples.size());
  for (const CKRResult& r : samples) {
    for (size_t d = 0; d < length; ++d) c.spread[d] += std::pow(r.m_arrFeature[d] - c.mean[d], 2);
  }
  for (size_t d = 0; d < length; ++d) {
    c.spread[d] = std::sqrt(c.spread[d] / static_cast<double>(samples.size()));
    if (c.spread[d] == 0.0) c.spread[d] = std::abs(c.mean[d]) * 0.01 + 1e-6;
  }
  return c;
}

// Grows the sample files in dir to `items` items of `perItem` samples each
// (see the head of the file). Rows are spread over 50 days, as a shop's
// files are.
bool padArchive(const QString& dir, const std::vector<QString>& codes, int items, int perItem) {
  QStringList files;
  QDirIterator it(dir, {QStringLiteral("RecogItem_*.csv")}, QDir::Files);
  while (it.hasNext()) files << it.next();
  CLearnParam learn;
  learn.Init();
  learn.UpdateFeatureLayout();
  const size_t length = static_cast<size_t>(learn.GetFeatureLength());
  CKRResultListMap archive;
  if (!archive.LoadCsv(files, static_cast<int>(length), 0)) return false;
  std::vector<FeatureCloud> clouds;
  std::vector<const CKRResult*> templates;
  for (const QString& code : codes) {
    const auto found = archive.find(code);
    if (found == archive.end() || found->second.empty()) continue;
    clouds.push_back(cloudOf(found->second, length));
    templates.push_back(&found->second.front());
  }
  if (clouds.empty()) return false;
  std::mt19937 rng(20261214);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<int> side(0, 1);
  const QDate today = QDate::currentDate();
  CKRResultListMap grown;
  int number = 100000;
  for (int n = 0; n < items; ++n) {
    const size_t kind = static_cast<size_t>(n) % clouds.size();
    const bool real = n < static_cast<int>(clouds.size());
    const QString code = real ? templates[kind]->m_resultData.m_strItemCode : standInCode(n);
    FeatureCloud cloud = clouds[kind];
    // A stand-in lies a few spreads away from the kind it is drawn after.
    if (!real) {
      for (size_t d = 0; d < length; ++d) cloud.mean[d] += (side(rng) ? 4.0 : -4.0) * cloud.spread[d];
    }
    CKRResultList& list = grown[code];
    const auto existing = archive.find(code);
    if (real && existing != archive.end()) list = existing->second;
    while (static_cast<int>(list.size()) < perItem) {
      CKRResult r = *templates[kind];
      r.m_resultData.m_strItemCode = code;
      r.m_nRecogNumber = number++;
      r.m_nItemNumber = 1;
      r.m_strRecogDateTime = today.addDays(-(number % 50)).toString(QStringLiteral("yyyyMMdd")) +
                             QStringLiteral("-120000");
      for (size_t d = 0; d < length; ++d) r.m_arrFeature[d] = cloud.mean[d] + cloud.spread[d] * normal(rng);
      list.push_back(std::move(r));
    }
  }
  for (const QString& file : files) QFile::remove(file);
  return grown.SaveCsv(dir);
}

int run(const QStringList& arguments) {
  QStringList args = arguments;
  int kinds = 8, perKind = 12, trays = 12, items = 0, samplesPerItem = 0;
  if (!mvtool::takeCount(args, QStringLiteral("--kinds"), kinds, 1, static_cast<int>(mv::SynthKinds().size())) ||
      !mvtool::takeCount(args, QStringLiteral("--per-kind"), perKind, 2, 1000) ||
      !mvtool::takeCount(args, QStringLiteral("--trays"), trays, 1, 1000) ||
      !mvtool::takeCount(args, QStringLiteral("--items"), items, 1, 5000) ||
      !mvtool::takeCount(args, QStringLiteral("--samples"), samplesPerItem, 1, 100000)) {
    return 2;
  }
  if (args.size() != 1 || args.first().startsWith(QStringLiteral("--")) || (items > 0) != (samplesPerItem > 0) ||
      (items > 0 && items < kinds)) {
    mvtool::err(QStringLiteral("usage: mvtool demo-root DIR [--kinds N] [--per-kind M] [--trays T] "
                               "[--items I --samples S] (I at least N)\n"));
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
  if (items > 0 && !padArchive(samples, codes, items, samplesPerItem)) {
    mvtool::err(QStringLiteral("mvtool demo-root: cannot grow the sample archive\n"));
    return 1;
  }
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
    for (int n = static_cast<int>(codes.size()); n < items; ++n) {
      CKRItem item;
      item.SetItemCode(standInCode(n));
      item.SetItemName(QStringLiteral("試験品%1").arg(n + 1));
      item.m_dUnitPrice = 100.0 + 10.0 * (n % 30);
      master.push_back(item);
    }
    ok = master.SaveCsv(CKRUtility::GetItemMasterFile()) && ok;
    if (!writeItemPictures(codes, items, settings.MIN_ITEM_IMAGE_SIZE)) return 1;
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
                               QStringLiteral("demo-root DIR [--kinds N] [--per-kind M] [--trays T] [--items I --samples S]"),
                               &run};

}  // namespace
