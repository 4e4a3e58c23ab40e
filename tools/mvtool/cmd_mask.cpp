// mvtool mask IMAGE OUT.png [--type N] [--ini FILE]: the foreground mask of a
// tray image by the region extraction variant of the default parameters, of
// section REGION of a settings file, or the one given.

#include "subcommand.h"
#include "tray_note.h"

#include "engine/region_mask.h"
#include "foundation/extract_region_param.h"
#include "platform/ini_file.h"

#include <QFile>

#include <opencv2/imgcodecs.hpp>

namespace {

// Parameters are layered: the defaults, then the REGION section of --ini, then --type, which
// therefore wins over the file. Returns 2 for wrong arguments, 1 when a file cannot be read or
// written.
int run(const QStringList& argsIn) {
  QStringList args = argsIn;
  const QString type = mvtool::takeOption(args, QStringLiteral("--type"));
  const QString ini = mvtool::takeOption(args, QStringLiteral("--ini"));
  if (args.size() != 2) {
    mvtool::err(QStringLiteral("usage: mvtool mask IMAGE OUT.png [--type N] [--ini FILE]\n"));
    return 2;
  }
  CExtractRegionParam param;
  if (!ini.isEmpty()) {
    mv::IniFile file(ini);
    // A missing file is an error here; otherwise a mistyped name could pass for a run with the
    // defaults.
    if (!file.exists() || !file.load()) {
      mvtool::err(QStringLiteral("cannot read %1\n").arg(ini));
      return 1;
    }
    param.ReadIni(file, QStringLiteral("REGION"));
  }
  if (!type.isEmpty()) {
    bool ok = false;
    param.EXTRACT_REGION_TYPE = type.toInt(&ok);
    // toInt gives 0 for text that is no number, so ok decides, not the value.
    if (!ok) {
      mvtool::err(QStringLiteral("--type needs a number\n"));
      return 2;
    }
  }
  // imread reports failure through an empty matrix. IMREAD_COLOR gives three channels even for a
  // grey file.
  const cv::Mat image = cv::imread(QFile::encodeName(args.at(0)).toStdString(), cv::IMREAD_COLOR);
  if (image.empty()) {
    mvtool::err(QStringLiteral("cannot read image %1\n").arg(args.at(0)));
    return 1;
  }
  const cv::Mat mask = ExtractRegionMask(param, image, cv::Mat(), cv::Rect(0, 0, image.cols, image.rows));
  bool written = false;
  // imwrite throws when it has no encoder for the file extension and can also return false. Either
  // way written stays false and the common message below follows.
  try {
    written = cv::imwrite(QFile::encodeName(args.at(1)).toStdString(), mask);
  } catch (const cv::Exception& e) {
    mvtool::err(QString::fromUtf8(e.what()) + QStringLiteral("\n"));
  }
  if (!written) {
    mvtool::err(QStringLiteral("cannot write %1\n").arg(args.at(1)));
    return 1;
  }
  // A 640 x 480 mask with 76800 non-zero pixels reads "76800 of 307200".
  mvtool::out(QStringLiteral("type %1: %2 of %3 pixels foreground\n")
                  .arg(param.EXTRACT_REGION_TYPE)
                  .arg(cv::countNonZero(mask))
                  .arg(static_cast<qlonglong>(mask.total())) +
              mvtool::noTrayNote(param, image, mask));
  return 0;
}

const mvtool::Registration reg{QStringLiteral("mask"),
                               QStringLiteral("mask IMAGE OUT.png [--type N] [--ini FILE]   foreground mask of a tray image"),
                               &run};

}  // namespace
