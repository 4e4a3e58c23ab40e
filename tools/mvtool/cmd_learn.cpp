// mvtool samples-from-images, train, recognize and eval: the recognition
// engine from a shell, the way a shop registers and tests its breads.
//
//   samples-from-images LABELLED_DIR OUT_DIR [--whole-image] [--ini FILE]
//       every image in LABELLED_DIR/<item code>/ is a photo of one kind of
//       bread; its regions become samples of that item, written as sample
//       files (and region images under OUT_DIR/images/<item code>/).
//   train SAMPLES_DIR MODEL [--mode 0|3] [--ini FILE]
//       loads the sample files under SAMPLES_DIR, trains, saves the model.
//   recognize MODEL IMAGE [--json] [--whole-image] [--repeat N] [--ini FILE]
//       every region with its top-5 candidates, chosen item and flags.
//   eval MODEL LABELLED_DIR [--json] [--whole-image] [--threads N] [--ini FILE]
//       top-1 and top-5 accuracy per item and overall, confusion pairs.
//
// The parameter sets are the defaults of a fresh installation, or those of
// the sections REGION and LEARNING of a settings file given with --ini.

#include "subcommand.h"
#include "tray_note.h"

#include "engine/learning_minor.h"
#include "engine/learning_nearest.h"
#include "engine/region_mask.h"
#include "foundation/extract_region_param.h"
#include "foundation/learn_param.h"
#include "foundation/split_region_param.h"
#include "model/file_name_part.h"
#include "model/item.h"
#include "model/result_list.h"
#include "model/result_list_map.h"
#include "platform/ini_file.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// QDir matches name filters without regard to case unless told otherwise, so "a.Jpg" is taken as
// well, and a file that fits two patterns is still listed once.
const QStringList kImageFilters = {"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.tif", "*.tiff",
                                   "*.PNG", "*.JPG", "*.JPEG", "*.BMP", "*.TIF", "*.TIFF"};
const QString kTerminal = QStringLiteral("mvtool");

// The parameter sets a tray list points to.
struct Params {
  // Result lists keep the addresses of these members, so a Params object must outlive every list
  // that regionsOf filled from it.
  CExtractRegionParam extract;
  CSplitRegionParam split;
  CLearnParam learn;
  Params() {
    extract.Init();
    split.Init();
    learn.Init();
    learn.UpdateFeatureLayout();
  }
};

// Takes "--ini FILE" out of args: the parameter sets of its REGION and
// LEARNING sections. False (said why) when the file cannot be read.
bool takeParams(QStringList& args, Params& params) {
  // The option and its value leave args here, so this has to run before positional counts what is
  // left. Without --ini the sets stay as the caller built them.
  const QString path = mvtool::takeOption(args, "--ini");
  if (path.isEmpty()) return true;
  mv::IniFile ini(path);
  if (!ini.exists() || !ini.load()) {
    mvtool::err("mvtool: cannot read " + path + "\n");
    return false;
  }
  // Extraction and splitting share the section REGION. Nothing is read into params until the file
  // has loaded, so a failed load leaves the defaults whole.
  params.extract.ReadIni(ini, "REGION");
  params.split.ReadIni(ini, "REGION");
  params.learn.ReadIni(ini, "LEARNING");
  return true;
}

// One image of a labelled folder.
struct LabelledImage {
  // The plain folder name, which serves as the true answer in eval and as the label in
  // samples-from-images.
  QString code;
  QString path;
};

// LABELLED_DIR/<item code>/<image>, folders and images in name order.
std::vector<LabelledImage> labelledImages(const QString& root) {
  // Exactly one folder level is read: ROOT/101/a.jpg gives {"101", ".../101/a.jpg"}, while images
  // directly in ROOT or deeper than that are passed over. A missing root gives an empty list,
  // which the callers report. The name order keeps the tray numbers of the samples the same from
  // run to run.
  std::vector<LabelledImage> out;
  const QDir dir(root);
  for (const QString& code : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QDir sub(dir.filePath(code));
    for (const QString& name : sub.entryList(kImageFilters, QDir::Files, QDir::Name)) {
      out.push_back({code, sub.filePath(name)});
    }
  }
  return out;
}

// imread reports some failures with an empty matrix and others with an exception; both end as an
// empty matrix here, so callers need to test only empty(). IMREAD_COLOR turns grey files into
// three channels too.
cv::Mat readImage(const QString& path) {
  try {
    return cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return {};
  }
}

// The regions of a tray image with their feature vectors: the tray pipeline,
// or with wholeImage one region that fills the frame. Regions whose features
// could not be computed are dropped. False with error when the image gives
// nothing to recognise.
bool regionsOf(const cv::Mat& image, bool wholeImage, Params& params, CKRResultList& list, QString& error) {
  // The list gets pointers into the caller's params, not copies, and callers go on to use the list
  // after this returns, so params has to stay alive and in place until then.
  list.Clear();
  list.m_pExtractRegionParam = &params.extract;
  list.m_pSplitRegionParam = &params.split;
  list.m_pShapeMatchParam = nullptr;
  list.m_pLearnParam = &params.learn;
  if (!list.SetImage(image, image)) {
    error = QStringLiteral("not a colour image");
    return false;
  }
  // ExtractRegion is not run in this mode. The corners go round from the top left and name the
  // last pixels, not the size: a 640x480 image gives (0,0), (639,0), (639,479), (0,479).
  if (wholeImage) {
    CKRResult region;
    const int w = image.cols, h = image.rows;
    region.m_ptArr.m_points = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    list.push_back(region);
  } else if (!list.ExtractRegion()) {
    error = QStringLiteral("no region found");
    // The mask is computed once more only on this failure path, to find out whether the settings
    // saw no tray at all. Only then does the error get the hint about calibrating or
    // --whole-image.
    const cv::Mat mask = ExtractRegionMask(params.extract, image, cv::Mat(), cv::Rect(0, 0, image.cols, image.rows));
    if (!mvtool::noTrayNote(params.extract, image, mask).isEmpty()) {
      error += QStringLiteral(": the REGION settings take nothing of the picture as tray (calibrate them and give "
                              "--ini FILE, or take photos of one bread whole with --whole-image)");
    }
    return false;
  }
  // Features are computed in place by index, then the good regions are moved out and back into the
  // same list, which keeps the image and parameters set above. The indexes close up: if region 1
  // of 0, 1, 2 fails, the old region 2 becomes region 1, and the numbers printed later count kept
  // regions only.
  CKRResultList kept;
  for (int n = 0; n < static_cast<int>(list.size()); ++n) {
    if (list.ExtractFeature(n)) kept.push_back(std::move(list[static_cast<size_t>(n)]));
  }
  list.clear();
  for (CKRResult& r : kept) list.push_back(std::move(r));
  if (list.empty()) {
    error = QStringLiteral("no region with features");
    return false;
  }
  return true;
}

// Mode 3 gives the nearest-neighbour learner and any other value the minor-component one, so
// callers must check the range themselves. The kind and the mode inside the parameters are set
// together and have to agree.
std::unique_ptr<CKRLearning> makeLearner(int mode) {
  std::unique_ptr<CKRLearning> learner;
  if (mode == 3) learner = std::make_unique<CKRLearningNearestNeighbor>();
  else learner = std::make_unique<CKRLearningMinor>();
  learner->m_nLearnerKind = mode;
  learner->m_learnParam.LEARNING_RECOGNIZE_MODE = mode;
  return learner;
}

// Loads a model file, choosing the learner by its keys: subspaces mean the
// minor-component learner.
std::unique_ptr<CKRLearning> loadModel(const QString& path, const Params& params) {
  if (!QFileInfo(path).isFile()) {
    mvtool::err("mvtool: no model file " + path + "\n");
    return nullptr;
  }
  // Nearest mean is assumed until the keys say otherwise. A file with item_count 12 and no
  // feature_eigen_vector_0000 stays at 3; one with that vector, or with item_count absent or 0,
  // becomes 0. A file that does not open also stays at 3, and Load below then decides about it.
  int mode = 3;
  try {
    // Opened only to look at the keys; the storage is closed at the end of the try block, before
    // Load reads the file again.
    cv::FileStorage fs(QFile::encodeName(path).toStdString(), cv::FileStorage::READ);
    if (fs.isOpened() && (!fs["feature_eigen_vector_0000"].empty() || fs["item_count"].empty() ||
                          static_cast<int>(fs["item_count"]) == 0))
      mode = 0;
  } catch (const cv::Exception&) {
    mode = 0;  // Load reports the damage
  }
  std::unique_ptr<CKRLearning> learner = makeLearner(mode);
  learner->m_learnParam = params.learn;
  // Copying the whole parameter set has just overwritten the mode that makeLearner put there, so
  // it must be set again or it could disagree with the learner's class.
  learner->m_learnParam.LEARNING_RECOGNIZE_MODE = mode;
  if (learner->Load(path) != 1) {
    mvtool::err("mvtool: cannot use the model " + path + ": " + learner->GetLastError() + "\n");
    return nullptr;
  }
  // A model can load and still be empty. It is refused here, so callers that get a learner know it
  // has at least one item.
  if (learner->GetItemCount() == 0) {
    mvtool::err("mvtool: the model " + path + " has no items\n");
    return nullptr;
  }
  return learner;
}

// Every learned item, on sale.
CKRItemList itemsOf(const CKRLearning& learner) {
  // The list is in the learner's own index order, and the code doubles as the name. Recognize gets
  // the address of this list, so the callers keep it for as long as they recognise.
  CKRItemList items;
  for (int i = 0; i < learner.GetItemCount(); ++i) {
    CKRItem item;
    item.m_strItemCode = learner.GetItemCode(i);
    item.m_strItemName = item.m_strItemCode;
    items.push_back(item);
  }
  return items;
}

// The bits are tested one by one, so a word can give several names or none, in this fixed order;
// other bits are ignored.
QJsonArray flagNames(int word) {
  QJsonArray flags;
  if (word & DATA_TYPE_EXCLUDED) flags.append("excluded");
  if (word & DATA_TYPE_CORRECTED) flags.append("corrected");
  if (word & DATA_TYPE_HIGH_RELIABILITY) flags.append("high_reliability");
  if (word & DATA_TYPE_LOW_RELIABILITY) flags.append("low_reliability");
  return flags;
}

// Used for the text output only; the JSON of recognize carries the raw number even when the
// distance is unset.
QString distanceText(double d) { return d >= KR_DISTANCE_UNSET ? QStringLiteral("-") : QString::number(d, 'g', 6); }

// Call it after every takeFlag, takeOption and takeCount: what still starts with "--" by then is
// an unknown option and is refused, even if the count is right. A path that begins with "--"
// therefore cannot be given.
bool positional(const QStringList& args, int count, const QString& usage) {
  if (args.size() == count && std::none_of(args.begin(), args.end(), [](const QString& a) { return a.startsWith("--"); }))
    return true;
  mvtool::err("usage: mvtool " + usage + "\n");
  return false;
}

// ----- samples-from-images -----

int runSamplesFromImages(QStringList args) {
  // Returns 2 for a usage error, 1 when no sample came out or the sample files could not be
  // written, and 0 as soon as there is one sample, even if other images failed.
  const bool whole = mvtool::takeFlag(args, "--whole-image");
  Params params;
  if (!takeParams(args, params)) return 2;
  if (!positional(args, 2, "samples-from-images LABELLED_DIR OUT_DIR [--whole-image] [--ini FILE]")) return 2;
  const QString root = args[0], outDir = args[1];
  if (!QFileInfo(root).isDir()) {
    mvtool::err("mvtool: not a folder: " + root + "\n");
    return 2;
  }
  // Looked up before the output folder is made, so a source without images leaves no empty folder
  // behind.
  const std::vector<LabelledImage> images = labelledImages(root);
  if (images.empty()) {
    mvtool::err("mvtool: no images in " + root + "/<item code>/\n");
    return 1;
  }
  if (!QDir().mkpath(outDir)) {
    mvtool::err("mvtool: cannot create folder " + outDir + "\n");
    return 1;
  }
  CKRResultListMap archive;
  // Taken once, so all samples of a run carry the same time, and it is the tray number that tells
  // the images apart.
  const QString when = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  int trays = 0, failed = 0, samples = 0;
  for (const LabelledImage& li : images) {
    const cv::Mat image = readImage(li.path);
    CKRResultList list;
    QString error;
    // regionsOf is skipped for an empty image and would not fill in the reason, so it is set
    // first.
    if (image.empty()) error = QStringLiteral("cannot read the image");
    if (image.empty() || !regionsOf(image, whole, params, list, error)) {
      mvtool::err(QStringLiteral("mvtool: %1: %2\n").arg(li.path, error));
      ++failed;
      continue;
    }
    // Counts usable images only, so the recognition numbers have no gaps: the third region of the
    // second usable image gets recognition number 2 and item number 3, whatever failed before it.
    ++trays;
    const QString imageDir = outDir + "/images/" + KREscapeFileNamePart(li.code);
    QDir().mkpath(imageDir);
    const QString base = QFileInfo(li.path).completeBaseName();
    for (size_t i = 0; i < list.size(); ++i) {
      CKRResult& r = list[i];
      // The item comes from the folder, not from a recognition, so -1.0 stands in the place of a
      // distance.
      r.m_resultData = CKRResultData(li.code, -1.0);
      r.m_nDataType = DATA_TYPE_LEARNING;
      r.m_strTerminalCode = kTerminal;
      r.m_strRecogDateTime = when;
      r.m_nRecogNumber = trays;
      r.m_nItemNumber = static_cast<int>(i) + 1;
      r.m_nStage = RESULT_STAGE_FEATURE;
      r.m_strLabelItemCode = li.code;
      const QString name =
          imageDir + u'/' + KRRegionMaskFileName(KREscapeFileNamePart(base), static_cast<int>(i) + 1, li.code);
      // A picture that cannot be written is reported, but its sample is still kept and counted,
      // and the exit code does not change.
      if (!r.SaveImageWithBackground(name, 0)) mvtool::err("mvtool: cannot write " + name + "\n");
      // Released only after the picture is saved. The archive holds the samples of all images
      // until the end, and without this it would hold their pixels as well.
      r.m_imgRegion.release();
      r.m_imgMask.release();
      archive[li.code].push_back(std::move(r));
      ++samples;
    }
  }
  if (samples > 0 && !archive.SaveCsv(outDir)) {
    mvtool::err("mvtool: cannot write the sample files in " + outDir + "\n");
    return 1;
  }
  mvtool::out(QStringLiteral("%1 samples of %2 items from %3 images written to %4\n")
                  .arg(samples)
                  .arg(archive.size())
                  .arg(trays)
                  .arg(outDir));
  if (failed > 0) mvtool::err(QStringLiteral("mvtool: %1 images gave no samples\n").arg(failed));
  return samples > 0 ? 0 : 1;
}

// ----- train -----

int runTrain(QStringList args) {
  int mode = 0;
  if (!mvtool::takeCount(args, "--mode", mode, 0, 3)) return 2;
  // takeCount checks only the range 0 to 3, so 1 and 2 get through it and are turned away here.
  if (mode != 0 && mode != 3) {
    mvtool::err("mvtool: --mode is 0 (minor components) or 3 (nearest mean)\n");
    return 2;
  }
  Params params;
  if (!takeParams(args, params)) return 2;
  if (!positional(args, 2, "train SAMPLES_DIR MODEL [--mode 0|3] [--ini FILE]")) return 2;
  const QString dir = args[0], modelPath = args[1];
  QStringList files;
  QDirIterator it(dir, {QStringLiteral("RecogItem_*.csv")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // QDirIterator promises no order; sorting makes the samples load in the same order on every run
  // and machine with the same paths.
  files.sort();
  if (files.isEmpty()) {
    mvtool::err("mvtool: no sample files (RecogItem_*.csv) under " + dir + "\n");
    return 1;
  }
  QElapsedTimer timer;
  timer.start();
  CKRResultListMap archive;
  // The feature length comes from the settings of this run, not from the sample files, so --ini
  // has to fit the settings the samples were made with.
  archive.LoadCsv(files, params.learn.GetFeatureLength(), 0);
  // restart returns the time so far and begins again, so loading and training are timed apart.
  // Saving happens after the second reading and is in neither figure.
  const qint64 loadMs = timer.restart();
  std::unique_ptr<CKRLearning> learner = makeLearner(mode);
  learner->m_learnParam = params.learn;
  learner->m_learnParam.LEARNING_RECOGNIZE_MODE = mode;
  // Train may report success with no item learned; such a model is not saved, since loadModel
  // would refuse it.
  if (learner->Train(archive, nullptr) != 1 || learner->GetItemCount() == 0) {
    mvtool::err("mvtool: nothing learned from " + dir + "\n");
    return 1;
  }
  const qint64 trainMs = timer.restart();
  if (learner->Save(modelPath) != 1) {
    mvtool::err("mvtool: cannot write " + modelPath + ": " + learner->GetLastError() + "\n");
    return 1;
  }
  mvtool::out(QStringLiteral("%1 items, %2 samples learned (%3 rows skipped, %4 short vectors); "
                             "load %5 ms, training %6 ms; model written to %7\n")
                  .arg(learner->GetItemCount())
                  .arg(learner->m_nDataCount)
                  .arg(archive.m_loadStats.skipped)
                  .arg(learner->GetSkippedSampleCount())
                  .arg(loadMs)
                  .arg(trainMs)
                  .arg(modelPath));
  return 0;
}

// ----- recognize -----

int runRecognize(QStringList args) {
  const bool json = mvtool::takeFlag(args, "--json");
  const bool whole = mvtool::takeFlag(args, "--whole-image");
  int repeat = 1;
  if (!mvtool::takeCount(args, "--repeat", repeat, 1, 1000)) return 2;
  Params params;
  if (!takeParams(args, params)) return 2;
  if (!positional(args, 2, "recognize MODEL IMAGE [--json] [--whole-image] [--repeat N] [--ini FILE]")) return 2;
  QElapsedTimer timer;
  timer.start();
  std::unique_ptr<CKRLearning> learner = loadModel(args[0], params);
  if (!learner) return 1;
  const qint64 loadMs = timer.elapsed();
  const CKRItemList items = itemsOf(*learner);
  // Decoded once, outside the passes, so tray_ms covers regions, features and recognition but not
  // reading the file.
  const cv::Mat image = readImage(args[1]);
  if (image.empty()) {
    mvtool::err("mvtool: cannot read the image " + args[1] + "\n");
    return 1;
  }
  // The whole tray as the engine sees it: regions, features, candidates.
  // The first pass is the one a fresh process makes (its buffers new to
  // the memory, its tables built); the passes after it are those of a
  // process that has recognised trays before.
  CKRResultList list;
  QString error;
  qint64 trayMs = 0;
  std::vector<qint64> warmMs;
  for (int pass = 0; pass < repeat; ++pass) {
    timer.restart();
    // Each pass starts from a fresh list, so no regions carry over. After the loop the list holds
    // the last pass, and that is the one printed.
    list = CKRResultList();
    if (!regionsOf(image, whole, params, list, error)) {
      mvtool::err("mvtool: " + args[1] + ": " + error + "\n");
      return 1;
    }
    for (int n = 0; n < static_cast<int>(list.size()); ++n) list.Recognize(0, n, learner.get(), nullptr, nullptr, &items);
    const qint64 ms = timer.elapsed();
    if (pass == 0) {
      trayMs = ms;
    } else {
      warmMs.push_back(ms);
    }
  }
  // Sorted for the median, which is the upper of the two middle values for an even count: --repeat
  // 5 gives four warm times and takes the third smallest. With one pass there are none, and the
  // first time stands in.
  std::sort(warmMs.begin(), warmMs.end());
  const qint64 warmTrayMs = warmMs.empty() ? trayMs : warmMs[warmMs.size() / 2];
  QJsonArray regions;
  QString text;
  for (int n = 0; n < static_cast<int>(list.size()); ++n) {
    CKRResult& r = list[static_cast<size_t>(n)];
    cv::Rect box;
    r.m_ptArr.GetBoundingRect(box);
    QJsonArray candidates;
    QString candidateText;
    int k = 0;
    for (const CKRResultData& c : r.m_listCandidate) {
      // The test comes before the increment, so five candidates pass and the sixth ends the loop.
      if (k++ == 5) break;
      candidates.append(QJsonObject{{"item", c.m_strItemCode}, {"distance", c.m_dDistance}});
      candidateText += QStringLiteral("    %1  %2\n").arg(c.m_strItemCode, distanceText(c.m_dDistance));
    }
    regions.append(QJsonObject{{"index", n},
                               {"bbox", QJsonArray{box.x, box.y, box.width, box.height}},
                               {"item", r.m_resultData.m_strItemCode},
                               {"distance", r.m_resultData.m_dDistance},
                               {"flags", flagNames(r.m_nDataType)},
                               {"candidates", candidates}});
    QStringList flags;
    for (const auto& f : flagNames(r.m_nDataType)) flags << f.toString();
    text += QStringLiteral("region %1 at %2,%3 %4x%5: %6 (distance %7) %8\n")
                .arg(n)
                .arg(box.x)
                .arg(box.y)
                .arg(box.width)
                .arg(box.height)
                .arg(r.m_resultData.m_strItemCode, distanceText(r.m_resultData.m_dDistance), flags.join(' '));
    text += candidateText;
  }
  if (json) {
    const QJsonObject o{
        {"regions", regions}, {"model_load_ms", loadMs}, {"tray_ms", trayMs}, {"warm_tray_ms", warmTrayMs}};
    mvtool::out(QString::fromUtf8(QJsonDocument(o).toJson()));
  } else {
    text += QStringLiteral("model loaded in %1 ms, tray recognised in %2 ms").arg(loadMs).arg(trayMs);
    // The text names the warm time only if there were further passes; the JSON has warm_tray_ms in
    // any case, equal to tray_ms for a single pass.
    if (repeat > 1) text += QStringLiteral(" (again: %1 ms, the median of %2)").arg(warmTrayMs).arg(warmMs.size());
    mvtool::out(text + QStringLiteral("\n"));
  }
  return 0;
}

// ----- eval -----

struct ItemScore {
  // Counted per region, not per image. top1 looks at the chosen item and top5 at the candidate
  // list, so the two are scored independently.
  int regions = 0;
  int top1 = 0;
  int top5 = 0;
};

int runEval(QStringList args) {
  const bool json = mvtool::takeFlag(args, "--json");
  const bool whole = mvtool::takeFlag(args, "--whole-image");
  int threads = 1;
  if (!mvtool::takeCount(args, "--threads", threads, 1, 64)) return 2;
  Params base;
  if (!takeParams(args, base)) return 2;
  if (!positional(args, 2, "eval MODEL LABELLED_DIR [--json] [--whole-image] [--threads N] [--ini FILE]")) return 2;
  std::unique_ptr<CKRLearning> learner = loadModel(args[0], base);
  if (!learner) return 1;
  const CKRItemList items = itemsOf(*learner);
  const std::vector<LabelledImage> images = labelledImages(args[1]);
  if (images.empty()) {
    mvtool::err("mvtool: no images in " + args[1] + "/<item code>/\n");
    return 1;
  }

  // Guards perItem, confusions, failed and the error output while the workers run.
  std::mutex mutex;
  std::map<QString, ItemScore> perItem;
  std::map<std::pair<QString, QString>, int> confusions;
  int failed = 0;
  std::atomic<size_t> next{0};
  QElapsedTimer timer;
  timer.start();
  // Each thread gets a copy of this lambda, but the captures are references, so all copies work on
  // the same counters and the same image list.
  auto work = [&]() {
    Params params = base;  // each worker its own parameter sets and lists
    // The atomic increment hands each index to exactly one worker, so a slow image does not hold
    // up the others. Every worker stops at its first index past the end.
    for (size_t i = next++; i < images.size(); i = next++) {
      const LabelledImage& li = images[i];
      const cv::Mat image = readImage(li.path);
      CKRResultList list;
      QString error;
      if (image.empty() || !regionsOf(image, whole, params, list, error)) {
        std::lock_guard<std::mutex> lock(mutex);
        mvtool::err(QStringLiteral("mvtool: %1: %2\n").arg(li.path, image.empty() ? "cannot read the image" : error));
        ++failed;
        continue;
      }
      std::vector<std::pair<QString, bool>> outcome;  // chosen item, within the top 5
      for (int n = 0; n < static_cast<int>(list.size()); ++n) {
        // The one learner and the item list are shared by all workers and used outside the mutex,
        // so whatever Recognize does with them has to stand concurrent calls.
        list.Recognize(0, n, learner.get(), nullptr, nullptr, &items);
        const CKRResult& r = list[static_cast<size_t>(n)];
        const int place = r.m_listCandidate.IndexOf(li.code);
        outcome.emplace_back(r.m_resultData.m_strItemCode, place >= 0 && place < 5);
      }
      // The results of an image are gathered first and added under one lock, which keeps
      // recognition itself parallel.
      std::lock_guard<std::mutex> lock(mutex);
      // The entry is made only once an image has given regions, so an item whose images all failed
      // is absent from the table and does not lower the rates; it shows only in the failed count.
      ItemScore& score = perItem[li.code];
      for (const auto& [chosen, inTop5] : outcome) {
        ++score.regions;
        // A region with no chosen item is a miss too, and enters the confusions with an empty
        // code, printed as "(none)".
        if (chosen == li.code) ++score.top1;
        else ++confusions[{li.code, chosen}];
        if (inTop5) ++score.top5;
      }
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works as well: --threads 4 starts three threads, and
  // --threads 1 none.
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // From here on the totals are read without the mutex, which is right only once every worker has
  // ended.
  for (std::thread& t : pool) t.join();
  const qint64 ms = timer.elapsed();

  // The overall rates weigh items by their regions: 90 of 100 and 1 of 2 give 91/102, about 89.2
  // %, not the 70 % that averaging the two items would give.
  ItemScore all;
  for (const auto& [code, s] : perItem) {
    all.regions += s.regions;
    all.top1 += s.top1;
    all.top5 += s.top5;
  }
  auto rate = [](int part, int whole) { return whole > 0 ? static_cast<double>(part) / whole : 0.0; };
  std::vector<std::pair<std::pair<QString, QString>, int>> pairs(confusions.begin(), confusions.end());
  // The pairs arrive in map order, by item and then chosen code, and the stable sort keeps that
  // order among equal counts, so the output does not depend on which thread finished first.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  if (json) {
    QJsonObject itemsJson;
    for (const auto& [code, s] : perItem) {
      itemsJson.insert(code, QJsonObject{{"regions", s.regions},
                                         {"top1", rate(s.top1, s.regions)},
                                         {"top5", rate(s.top5, s.regions)}});
    }
    QJsonArray confusionJson;
    for (const auto& [key, count] : pairs) {
      confusionJson.append(QJsonObject{{"item", key.first}, {"chosen", key.second}, {"count", count}});
    }
    // Rates in the JSON are fractions from 0 to 1; the text output multiplies the same values by
    // 100.
    const QJsonObject o{{"top1", rate(all.top1, all.regions)},
                        {"top5", rate(all.top5, all.regions)},
                        {"regions", all.regions},
                        {"images", static_cast<int>(images.size())},
                        {"failed_images", failed},
                        {"time_ms", ms},
                        {"per_item", itemsJson},
                        {"confusions", confusionJson}};
    mvtool::out(QString::fromUtf8(QJsonDocument(o).toJson()));
  } else {
    QString text = QStringLiteral("%1 regions of %2 images (%3 without regions) in %4 ms\n"
                                  "top-1 %5 %, top-5 %6 %\n\nitem        regions   top-1 %   top-5 %\n")
                       .arg(all.regions)
                       .arg(images.size())
                       .arg(failed)
                       .arg(ms)
                       .arg(100.0 * rate(all.top1, all.regions), 0, 'f', 2)
                       .arg(100.0 * rate(all.top5, all.regions), 0, 'f', 2);
    for (const auto& [code, s] : perItem) {
      text += QStringLiteral("%1 %2 %3 %4\n")
                  .arg(code, -10)
                  .arg(s.regions, 8)
                  .arg(100.0 * rate(s.top1, s.regions), 9, 'f', 2)
                  .arg(100.0 * rate(s.top5, s.regions), 9, 'f', 2);
    }
    if (!pairs.empty()) text += QStringLiteral("\nconfusions (item -> chosen: regions)\n");
    for (const auto& [key, count] : pairs) {
      text += QStringLiteral("  %1 -> %2: %3\n").arg(key.first, key.second.isEmpty() ? "(none)" : key.second).arg(count);
    }
    mvtool::out(text);
  }
  // Success means that something could be scored, not that the score was good; a script that wants
  // a threshold has to read the rates.
  return all.regions > 0 ? 0 : 1;
}

// The option lists in these texts repeat the usage strings passed to positional in the handlers,
// so a new or changed option has to be written in both places.
const mvtool::Registration samplesReg{
    "samples-from-images",
    "samples-from-images LABELLED_DIR OUT_DIR [--whole-image] [--ini FILE]\n"
    "      the regions of every image in LABELLED_DIR/<item code>/ become samples of that item:\n"
    "      sample files in OUT_DIR, region images in OUT_DIR/images/<item code>/",
    &runSamplesFromImages};
const mvtool::Registration trainReg{
    "train", "train SAMPLES_DIR MODEL [--mode 0|3] [--ini FILE]   train a learner (0 minor components, 3 nearest mean)",
    &runTrain};
const mvtool::Registration recognizeReg{
    "recognize", "recognize MODEL IMAGE [--json] [--whole-image] [--repeat N] [--ini FILE]   regions with their top-5 candidates",
    &runRecognize};
const mvtool::Registration evalReg{
    "eval",
    "eval MODEL LABELLED_DIR [--json] [--whole-image] [--threads N] [--ini FILE]\n"
    "      top-1 and top-5 accuracy per item and overall, and the confusion pairs;\n"
    "      --ini FILE (all four commands): the REGION and LEARNING sections of a settings file",
    &runEval};

}  // namespace
