// mvtool regions IMAGE [--out overlay.png] [--json] [--truth DIR] [--ini FILE]
//   Runs the tray region extraction on IMAGE with the default settings (or
//   those of section REGION of a settings file) and prints every region found
//   (place, bounding box, area, holes; with --json one JSON object with the
//   outlines). --out draws the outlines over the image. --truth DIR (a folder
//   written by synth-tray) also counts how many breads were found exactly
//   once, merged with another, or split. When the settings leave no tray in
//   the picture, it says so on stderr (with --json also as "note").

#include "subcommand.h"
#include "tray_note.h"

#include "foundation/extract_region_param.h"
#include "foundation/split_region_param.h"
#include "engine/region_mask.h"
#include "platform/ini_file.h"
#include "model/result_list.h"
#include "testsupport/region_truth.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

cv::Mat readImage(const QString& path, int flags) {
  try {
    return cv::imread(QFile::encodeName(path).toStdString(), flags);
  } catch (const cv::Exception&) {
    return {};
  }
}

// The breads of a synth-tray folder: truth.csv gives each bread's box,
// mask_<i>.png its pixels. False with a message when something is missing.
bool readTruth(const QString& dir, std::vector<mv::BoxedMask>& breads) {
  QFile f(dir + "/truth.csv");
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    mvtool::err("mvtool: cannot read " + f.fileName() + "\n");
    return false;
  }
  QTextStream in(&f);
  in.readLine();  // header
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty()) continue;
    const QStringList fields = line.split(',');
    bool ok[5] = {};
    const int index = fields.value(0).toInt(&ok[0]);
    const cv::Rect box(fields.value(2).toInt(&ok[1]), fields.value(3).toInt(&ok[2]), fields.value(4).toInt(&ok[3]),
                       fields.value(5).toInt(&ok[4]));
    if (fields.size() < 6 || !(ok[0] && ok[1] && ok[2] && ok[3] && ok[4])) {
      mvtool::err("mvtool: bad line in truth.csv: " + line + "\n");
      return false;
    }
    const QString maskPath = QString("%1/mask_%2.png").arg(dir).arg(index);
    const cv::Mat full = readImage(maskPath, cv::IMREAD_GRAYSCALE);
    if (full.empty() || (box & cv::Rect(0, 0, full.cols, full.rows)) != box) {
      mvtool::err("mvtool: cannot use " + maskPath + "\n");
      return false;
    }
    breads.push_back({box, full(box).clone()});
  }
  return true;
}

void drawOverlay(cv::Mat& image, const CKRResultList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const CPointArr& a = list[i].m_ptArr;
    if (a.m_points.empty()) continue;
    std::vector<std::vector<cv::Point>> polys{a.m_points};
    cv::polylines(image, polys, true, cv::Scalar(0, 200, 0), 2, cv::LINE_AA);
    std::vector<std::vector<cv::Point>> holes;
    for (const KRPoints& h : a.m_holes) {
      if (!h.empty()) holes.push_back(h);
    }
    if (!holes.empty()) cv::polylines(image, holes, true, cv::Scalar(0, 0, 230), 2, cv::LINE_AA);
    const cv::Rect box = cv::boundingRect(a.m_points);
    const cv::Point at(box.x + box.width / 2 - 8, box.y + box.height / 2 + 8);
    cv::putText(image, std::to_string(i + 1), at, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(255, 255, 255), 4);
    cv::putText(image, std::to_string(i + 1), at, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(0, 0, 0), 2);
  }
}

int run(const QStringList& argsIn) {
  QStringList args = argsIn;
  const QString out = mvtool::takeOption(args, "--out");
  const QString truthDir = mvtool::takeOption(args, "--truth");
  const QString ini = mvtool::takeOption(args, "--ini");
  const bool json = mvtool::takeFlag(args, "--json");
  if (args.size() != 1 || args.first().startsWith("--")) {
    mvtool::err("usage: mvtool regions IMAGE [--out overlay.png] [--json] [--truth DIR] [--ini FILE]\n");
    return 2;
  }
  const QString path = args.first();
  const cv::Mat image = readImage(path, cv::IMREAD_COLOR);
  if (image.empty()) {
    mvtool::err("mvtool: cannot read image " + path + "\n");
    return 1;
  }
  std::vector<mv::BoxedMask> breads;
  if (!truthDir.isEmpty() && !readTruth(truthDir, breads)) return 1;

  CExtractRegionParam extractParam;
  CSplitRegionParam splitParam;
  if (!ini.isEmpty()) {
    mv::IniFile file(ini);
    if (!file.exists() || !file.load()) {
      mvtool::err("mvtool: cannot read " + ini + "\n");
      return 1;
    }
    extractParam.ReadIni(file, "REGION");
    splitParam.ReadIni(file, "REGION");
  }
  CKRResultList list;
  list.m_imgWork = image;
  list.m_imgTray = image;
  list.m_pExtractRegionParam = &extractParam;
  list.m_pSplitRegionParam = &splitParam;
  list.ExtractRegion();

  std::vector<mv::BoxedMask> regions;
  for (const CKRResult& r : list) regions.push_back(mv::BoxedMaskFromOutline(r.m_ptArr.m_points, r.m_ptArr.m_holes));

  QJsonObject doc;
  QJsonArray items;
  QString text = QString("%1: %2 regions\n").arg(path).arg(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const CPointArr& a = list[i].m_ptArr;
    const cv::Rect box = regions[i].bbox;
    const int area = regions[i].mask.empty() ? 0 : cv::countNonZero(regions[i].mask);
    const int holes = static_cast<int>(a.m_holes.size());
    text += QString("  %1: bbox %2,%3 %4x%5  area %6  holes %7\n")
                .arg(i + 1)
                .arg(box.x)
                .arg(box.y)
                .arg(box.width)
                .arg(box.height)
                .arg(area)
                .arg(holes);
    QJsonArray outline;
    for (const cv::Point& p : a.m_points) outline.append(QJsonArray{p.x, p.y});
    items.append(QJsonObject{{"index", static_cast<int>(i)},
                             {"bbox", QJsonArray{box.x, box.y, box.width, box.height}},
                             {"area", area},
                             {"holes", holes},
                             {"outline", outline}});
  }
  doc["image"] = path;
  doc["regions"] = items;

  // No region, or one that fills the picture: the mask may have left no tray.
  const double imageArea = static_cast<double>(image.total());
  const bool suspicious =
      regions.empty() || std::any_of(regions.begin(), regions.end(), [imageArea](const mv::BoxedMask& r) {
        return r.bbox.area() >= 0.9 * imageArea;
      });
  // The hint goes to stderr in both forms, so that it reaches whoever runs
  // the command while stdout stays the report (the JSON keeps it as well).
  QString note;
  if (suspicious) {
    note = mvtool::noTrayNote(
        extractParam, image, ExtractRegionMask(extractParam, image, cv::Mat(), cv::Rect(0, 0, image.cols, image.rows)));
    if (!note.isEmpty()) doc["note"] = note.trimmed();
  }

  if (!truthDir.isEmpty()) {
    const mv::RegionTruthCounts c = mv::CompareRegionsWithTruth(breads, regions);
    text += QString("breads %1: found once %2, merged %3, split %4, missed %5; regions on no bread %6\n")
                .arg(c.breads)
                .arg(c.foundOnce)
                .arg(c.merged)
                .arg(c.split)
                .arg(c.missed)
                .arg(c.extra);
    doc["truth"] = QJsonObject{{"breads", c.breads}, {"found_once", c.foundOnce}, {"merged", c.merged},
                               {"split", c.split},   {"missed", c.missed},       {"extra", c.extra}};
  }

  if (!out.isEmpty()) {
    cv::Mat overlay = image.clone();
    drawOverlay(overlay, list);
    bool written = false;
    try {
      written = cv::imwrite(QFile::encodeName(out).toStdString(), overlay);
    } catch (const cv::Exception&) {
      written = false;
    }
    if (!written) {
      mvtool::err("mvtool: cannot write " + out + "\n");
      return 1;
    }
  }
  mvtool::out(json ? QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact)) + "\n" : text);
  if (!note.isEmpty()) mvtool::err(note);
  return 0;
}

const mvtool::Registration reg{
    "regions",
    "regions IMAGE [--out overlay.png] [--json] [--truth DIR] [--ini FILE]\n"
    "      finds the regions of a tray image with the default settings (or section REGION of FILE)\n"
    "      and prints them;\n"
    "      --truth DIR (from synth-tray) counts breads found once, merged or split",
    &run};

}  // namespace
