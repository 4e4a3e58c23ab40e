// mvtool background IMAGE [--ini FILE] [--json] [--out-ini FILE]
//   The background reference the automatic background setting would store
//   for a picture of the empty tray: with EXTRACT_REGION_TYPE 4 (the default)
//   WATERSHED_TRAY_REGION_AVG_L, the mean lightness of the bright part of the
//   darkest large region, and the WATERSHED_TRAY_REGION_TOLERANCE_L that keeps
//   the tray's darkest parts inside the window; with any other type
//   BACK_COLOR_LAB, the mean Lab colour of the picture's centre. With type 4
//   or 5 a dark tray gets type 5 and its THRESHOLD, a bright one type 4. The
//   settings come from section REGION of
//   --ini, else of the --out-ini file when it exists, else the defaults.
//   --out-ini writes that section with the measured value into FILE, which
//   mask, regions, recognize and eval then take with --ini: a shop's tray is
//   calibrated from one picture.

#include "subcommand.h"

#include "camera/calib_background.h"
#include "foundation/extract_region_param.h"
#include "platform/ini_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgcodecs.hpp>

namespace {

const QString kUsage = QStringLiteral("background IMAGE [--ini FILE] [--json] [--out-ini FILE]");
const QString kRegion = QStringLiteral("REGION");

bool readRegion(const QString& path, CExtractRegionParam& param) {
  mv::IniFile file(path);
  if (!file.exists() || !file.load()) {
    mvtool::err(QStringLiteral("mvtool: cannot read %1\n").arg(path));
    return false;
  }
  param.ReadIni(file, kRegion);
  return true;
}

// The values --out-ini stores, in the order of the file.
QList<QPair<QString, QString>> storedValues(const KRBackgroundValues& v) {
  QList<QPair<QString, QString>> out;
  out.append({QStringLiteral("EXTRACT_REGION_TYPE"), QString::number(v.storedType)});
  if (v.hasTray && v.storedType == 5) out.append({QStringLiteral("THRESHOLD"), QString::number(v.threshold)});
  if (v.hasCentreColour) {
    out.append({QStringLiteral("BACK_COLOR_LAB"),
                QStringLiteral("%1, %2, %3").arg(v.backColorLab[0]).arg(v.backColorLab[1]).arg(v.backColorLab[2])});
  }
  if (v.hasTray) out.append({QStringLiteral("WATERSHED_TRAY_REGION_AVG_L"), QString::number(v.tray.avgL)});
  if (v.hasTray && v.storedType == 4) {
    out.append({QStringLiteral("WATERSHED_TRAY_REGION_TOLERANCE_L"), QString::number(v.tolerance)});
  }
  return out;
}

QString describe(const KRBackgroundValues& v, bool json) {
  const QList<QPair<QString, QString>> values = storedValues(v);
  if (json) {
    QJsonObject o;
    for (const auto& [key, value] : values) {
      bool number = false;
      const int n = value.toInt(&number);
      o[key] = number ? QJsonValue(n) : QJsonValue(value);
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
  }
  QString text;
  for (const auto& [key, value] : values) text += key + QLatin1Char('=') + value + QLatin1Char('\n');
  return text;
}

int run(const QStringList& argsIn) {
  QStringList args = argsIn;
  const QString ini = mvtool::takeOption(args, QStringLiteral("--ini"));
  const QString outIni = mvtool::takeOption(args, QStringLiteral("--out-ini"));
  const bool json = mvtool::takeFlag(args, QStringLiteral("--json"));
  if (args.size() != 1 || args.first().startsWith(QStringLiteral("--"))) {
    mvtool::err(QStringLiteral("usage: mvtool %1\n").arg(kUsage));
    return 2;
  }
  CExtractRegionParam param;
  if (!ini.isEmpty()) {
    if (!readRegion(ini, param)) return 1;
  } else if (!outIni.isEmpty() && QFile::exists(outIni)) {
    if (!readRegion(outIni, param)) return 1;
  }
  cv::Mat image;
  try {
    image = cv::imread(QFile::encodeName(args.first()).toStdString(), cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
  }
  if (image.empty()) {
    mvtool::err(QStringLiteral("mvtool: cannot read image %1\n").arg(args.first()));
    return 1;
  }

  const KRBackgroundValues values = KRMeasureBackground(image, cv::Mat(), param);
  if (!values.ok) {
    mvtool::err(QStringLiteral("mvtool: no tray region larger than WATERSHED_TRAY_MIN_REGION_AREA (%1 pixels) in %2\n")
                    .arg(param.WatershedParams.WATERSHED_TRAY_MIN_REGION_AREA)
                    .arg(args.first()));
    return 1;
  }
  mvtool::out(describe(values, json));
  if (outIni.isEmpty()) return 0;

  KRStoreBackground(values, param);
  mv::IniFile out(outIni);
  if (!out.load()) {
    mvtool::err(QStringLiteral("mvtool: cannot read %1\n").arg(outIni));
    return 1;
  }
  param.WriteIni(out, kRegion);
  if (!out.save()) {
    mvtool::err(QStringLiteral("mvtool: cannot write %1\n").arg(outIni));
    return 1;
  }
  return 0;
}

const mvtool::Registration reg{QStringLiteral("background"),
                               kUsage + QStringLiteral("   the tray's background reference from a picture"), &run};

}  // namespace
