// mvtool synth-tray and synth-dataset: synthetic trays with ground truth.

#include "subcommand.h"

#include "testsupport/synth_random.h"
#include "testsupport/synthetic_photo.h"
#include "testsupport/synthetic_tray.h"

#include <QDir>
#include <QFile>

#include <opencv2/imgcodecs.hpp>


namespace {

using mv::SynthTrayOptions;

// An absent option returns true and leaves value alone, so the caller's initial value is the
// default. Both bounds are allowed: with 0 to 200, "200" is stored, while "201" or "abc" prints
// the message and returns false without touching value.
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

// The seed may use the whole unsigned 64-bit range, which takeInt could not hold. Without --seed
// the caller's seed stays.
bool takeSeed(QStringList& args, uint64_t& seed) {
  const QString text = mvtool::takeOption(args, "--seed");
  if (text.isEmpty()) return true;
  bool ok = false;
  const qulonglong v = text.toULongLong(&ok);
  if (!ok) {
    mvtool::err("mvtool: --seed needs a non-negative whole number\n");
    return false;
  }
  seed = v;
  return true;
}

// Unlike the other take functions, an absent --tray does not keep the value passed in: the
// fallback text sets Light. The match is case-sensitive, so "Dark" is refused.
bool takeTray(QStringList& args, mv::TrayKind& tray) {
  const QString text = mvtool::takeOption(args, "--tray", "light");
  if (text == "light") tray = mv::TrayKind::Light;
  else if (text == "dark") tray = mv::TrayKind::Dark;
  else if (text == "bright") tray = mv::TrayKind::Bright;
  else if (text == "blue") tray = mv::TrayKind::Blue;
  else {
    mvtool::err("mvtool: --tray is light, dark, bright or blue\n");
    return false;
  }
  return true;
}

bool takeSize(QStringList& args, SynthTrayOptions& o) {
  const QString text = mvtool::takeOption(args, "--size");
  if (text.isEmpty()) return true;
  const QStringList parts = text.split('x');
  bool okW = false, okH = false;
  // Without exactly two parts the ok flags stay false, so "640" and "640x480x3" fail the same
  // check as a bad number; "640x480" gives 640 and 480.
  const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
  const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
  if (!okW || !okH || w < 64 || h < 64 || w > 8000 || h > 8000) {
    mvtool::err("mvtool: --size is WIDTHxHEIGHT, each from 64 to 8000\n");
    return false;
  }
  o.width = w;
  o.height = h;
  return true;
}

// Must run after the take calls, which remove what they recognise. What remains is an unknown
// word, the second copy of a repeated option, or an option at the end without its value, which
// takeOption leaves in place.
bool noneLeft(const QStringList& args) {
  if (args.isEmpty()) return true;
  mvtool::err("mvtool: unexpected argument '" + args.first() + "'\n");
  return false;
}

bool makeDir(const QString& dir) {
  if (QDir().mkpath(dir)) return true;
  mvtool::err("mvtool: cannot create folder " + dir + "\n");
  return false;
}

bool writePng(const QString& path, const cv::Mat& image) {
  bool ok = false;
  try {
    ok = cv::imwrite(QFile::encodeName(path).toStdString(), image);
  } catch (const cv::Exception&) {
    ok = false;
  }
  if (!ok) mvtool::err("mvtool: cannot write " + path + "\n");
  return ok;
}

bool writeText(const QString& path, const QString& text) {
  QFile f(path);
  const QByteArray bytes = text.toUtf8();
  // The write may only reach a buffer, so flush is checked too: a full disk can show up there
  // first, and closing the file in the destructor would not report it.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
    mvtool::err("mvtool: cannot write " + path + "\n");
    return false;
  }
  return true;
}

// Exit 2 means bad arguments, 1 a failed write or too few breads. All arguments are checked before
// the folder is made, so a usage error leaves nothing on disk.
int runTray(const QStringList& argsIn) {
  QStringList args = argsIn;
  SynthTrayOptions o;
  const QString out = mvtool::takeOption(args, "--out");
  if (!takeSeed(args, o.seed) || !takeInt(args, "--breads", o.breadCount, 0, 200) ||
      !takeInt(args, "--touching", o.touchingPairs, 0, 100) || !takeInt(args, "--rings", o.ringCount, 0, 200) ||
      !takeInt(args, "--margin", o.trayMargin, 0, 2000) || !takeTray(args, o.tray) || !takeSize(args, o))
    return 2;
  int kinds = 10;
  if (!takeInt(args, "--kinds", kinds, 1, static_cast<int>(mv::SynthKinds().size()))) return 2;
  o.kinds = mv::SynthKindCodes(kinds);
  if (!noneLeft(args)) return 2;
  if (out.isEmpty()) {
    mvtool::err("mvtool: synth-tray needs --out DIR\n");
    return 2;
  }
  if (!makeDir(out)) return 1;

  const mv::SynthTray tray = mv::RenderSyntheticTray(o);
  if (!writePng(out + "/tray.png", tray.image) || !writePng(out + "/mask.png", tray.foreground)) return 1;
  // mvtool regions --truth reads this table by position: field 0 is the index and fields 2 to 5
  // are the box. New columns can go at the end, but those must keep their places.
  QString truth = "index,item_code,x,y,width,height,area,ring,touching\n";
  for (size_t i = 0; i < tray.breads.size(); ++i) {
    const mv::SynthBread& b = tray.breads[i];
    // The number in the file name equals the index column, by which the reader finds the mask. The
    // mask is made at the size of the whole tray because the reader cuts the box out of it in tray
    // coordinates.
    if (!writePng(out + QString("/mask_%1.png").arg(i), mv::SynthBreadFullMask(b, tray.image.size()))) return 1;
    truth += QString("%1,%2,%3,%4,%5,%6,%7,%8,%9\n")
                 .arg(i)
                 .arg(b.itemCode)
                 .arg(b.bbox.x)
                 .arg(b.bbox.y)
                 .arg(b.bbox.width)
                 .arg(b.bbox.height)
                 .arg(b.area)
                 .arg(b.ring ? 1 : 0)
                 .arg(b.touching);
  }
  if (!writeText(out + "/truth.csv", truth)) return 1;
  mvtool::out(QString("%1 breads written to %2\n").arg(tray.breads.size()).arg(out));
  // The files are already written and stay there when fewer breads were placed: asking for 10 and
  // getting 8 still ends with exit 1.
  if (static_cast<int>(tray.breads.size()) == o.breadCount) return 0;
  mvtool::err(QString("mvtool: only %1 of %2 breads fit on the tray\n").arg(tray.breads.size()).arg(o.breadCount));
  return 1;
}

int runDataset(const QStringList& argsIn) {
  QStringList args = argsIn;
  SynthTrayOptions o;
  // No option of this command changes touching pairs or rings, so their zeros hold for the whole
  // data set; the 3 is just the default for --breads.
  o.breadCount = 3;
  o.touchingPairs = 0;
  o.ringCount = 0;
  int kinds = 10, perKind = 20;
  const QString out = mvtool::takeOption(args, "--out");
  if (!takeSeed(args, o.seed) || !takeInt(args, "--kinds", kinds, 1, static_cast<int>(mv::SynthKinds().size())) ||
      !takeInt(args, "--per-kind", perKind, 1, 100000) || !takeInt(args, "--breads", o.breadCount, 1, 50) ||
      !takeTray(args, o.tray) || !takeSize(args, o) || !noneLeft(args))
    return 2;
  if (out.isEmpty()) {
    mvtool::err("mvtool: synth-dataset needs --out DIR\n");
    return 2;
  }
  // Kept apart because the loop overwrites o.seed for each tray; mixing from that value would make
  // a tray depend on the ones drawn before it.
  const uint64_t seed = o.seed;
  QString index = "item_code,name,trays\n";
  int short_ = 0;
  const std::vector<QString> codes = mv::SynthKindCodes(kinds);
  for (size_t k = 0; k < codes.size(); ++k) {
    const QString dir = out + "/" + codes[k];
    if (!makeDir(dir + "/masks")) return 1;
    // One kind per tray, so the folder name labels all breads on it.
    o.kinds = {codes[k]};
    for (int t = 0; t < perKind; ++t) {
      // One seed per (kind, tray): a data set with more kinds or trays keeps
      // the trays of a smaller one.
      o.seed = mv::MixSeed(mv::MixSeed(seed, k), static_cast<uint64_t>(t));
      const mv::SynthTray tray = mv::RenderSyntheticTray(o);
      if (static_cast<int>(tray.breads.size()) < o.breadCount) ++short_;
      // The number is padded to four digits, as in 0007; from 10000 on it gets longer. Tray and
      // mask share the name, which is what pairs them.
      const QString name = QString("%1_%2.png").arg(codes[k]).arg(t, 4, 10, QChar('0'));
      if (!writePng(dir + "/" + name, tray.image) || !writePng(dir + "/masks/" + name, tray.foreground)) return 1;
    }
    index += QString("%1,%2,%3\n").arg(codes[k], mv::FindSynthKind(codes[k])->name).arg(perKind);
  }
  if (!writeText(out + "/kinds.csv", index)) return 1;
  mvtool::out(QString("%1 kinds x %2 trays written to %3\n").arg(codes.size()).arg(perKind).arg(out));
  // A short tray is only a warning here and the exit code stays 0, whereas synth-tray returns 1
  // for it.
  if (short_ > 0) mvtool::err(QString("mvtool: %1 trays hold fewer breads than asked (no room)\n").arg(short_));
  return 0;
}

// Close-up photos of single breads, as a shop would take them to register
// its breads: DIR/<item code>/<item code>_<n>.jpg.
int runPhotos(const QStringList& argsIn) {
  QStringList args = argsIn;
  int kinds = 3, perKind = 20, size = 150, quality = 85;
  uint64_t seed = 1;
  const QString out = mvtool::takeOption(args, "--out");
  if (!takeSeed(args, seed) || !takeInt(args, "--kinds", kinds, 1, static_cast<int>(mv::SynthKinds().size())) ||
      !takeInt(args, "--per-kind", perKind, 1, 100000) || !takeInt(args, "--size", size, 32, 2000) ||
      !takeInt(args, "--quality", quality, 1, 100) || !noneLeft(args))
    return 2;
  if (out.isEmpty()) {
    mvtool::err("mvtool: synth-photos needs --out DIR\n");
    return 2;
  }
  const std::vector<QString> codes = mv::SynthKindCodes(kinds);
  for (size_t k = 0; k < codes.size(); ++k) {
    const QString dir = out + "/" + codes[k];
    if (!makeDir(dir)) return 1;
    for (int n = 0; n < perKind; ++n) {
      mv::SynthPhotoOptions o;
      o.size = size;
      o.jpegQuality = 0;  // compressed once, by the writer
      // Only the kind and photo numbers vary the base seed, so raising --per-kind from 20 to 50
      // leaves the seeds of photos 0 to 19 as they were.
      o.seed = mv::MixSeed(mv::MixSeed(seed, k), static_cast<uint64_t>(n));
      const cv::Mat photo = mv::RenderSynthPhoto(codes[k], o);
      const QString path = dir + QString("/%1_%2.jpg").arg(codes[k]).arg(n, 4, 10, QChar('0'));
      bool ok = false;
      try {
        ok = cv::imwrite(QFile::encodeName(path).toStdString(), photo, {cv::IMWRITE_JPEG_QUALITY, quality});
      } catch (const cv::Exception&) {
        ok = false;
      }
      if (!ok) {
        mvtool::err("mvtool: cannot write " + path + "\n");
        return 1;
      }
    }
  }
  mvtool::out(QString("%1 kinds x %2 photos written to %3\n").arg(codes.size()).arg(perKind).arg(out));
  return 0;
}

// printUsage indents just the first line, by two spaces, so continuation lines carry their own
// six.
const mvtool::Registration trayReg{
    "synth-tray",
    "synth-tray --out DIR [--seed N] [--breads K] [--touching P] [--rings R] [--kinds K] "
    "[--tray light|dark|bright|blue] [--size WxH] [--margin PX]\n"
    "      writes tray.png, mask.png (all breads), mask_<i>.png and truth.csv",
    &runTray};

const mvtool::Registration datasetReg{
    "synth-dataset",
    "synth-dataset --out DIR [--kinds K] [--per-kind N] [--seed S] [--breads B] "
    "[--tray light|dark|bright|blue] [--size WxH]\n"
    "      writes N trays of B breads per kind: DIR/<item code>/<item code>_<n>.png, their\n"
    "      foreground masks in DIR/<item code>/masks/, and DIR/kinds.csv",
    &runDataset};

// The defaults this text leaves out are 3 kinds, 20 photos of each, size 150 and quality 85.
const mvtool::Registration photosReg{
    "synth-photos",
    "synth-photos --out DIR [--kinds K] [--per-kind N] [--seed S] [--size PX] [--quality Q]\n"
    "      close-up JPEG photos of single breads on varied backgrounds: DIR/<item code>/<item code>_<n>.jpg",
    &runPhotos};

}  // namespace
