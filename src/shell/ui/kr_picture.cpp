/*
 * Finds pictures, by number among the built-in ones or by path among the files, and prepares and
 * draws them. File pictures share one table behind a mutex, which keeps folder listings and
 * results, misses included; built-in pictures have a table of their own without a lock. Keying
 * turns one exact colour transparent, and drawing stretches a picture with smoothing switched off.
 */
#include "shell/ui/kr_picture.h"

#include "foundation/kr_utility.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QSet>

#include <mutex>

namespace {

QString ResourceFile(int id) {
  switch (id) {
    case IDR_MAINFRAME: return QStringLiteral(":/pictures/program_icon.png");
    case IDB_CHECK_ON: return QStringLiteral(":/pictures/check_on.png");
    case IDB_CHECK_OFF: return QStringLiteral(":/pictures/check_off.png");
    case IDB_RADIO_OFF: return QStringLiteral(":/pictures/radio_off.png");
    case IDB_RADIO_ON: return QStringLiteral(":/pictures/radio_on.png");
    case IDB_LEVEL_1: return QStringLiteral(":/pictures/level_1.png");
    case IDB_CORRECTED_MARK: return QStringLiteral(":/pictures/corrected_mark.png");
    case IDB_LEVEL_3: return QStringLiteral(":/pictures/level_3.png");
    case IDB_LEVEL_2: return QStringLiteral(":/pictures/level_2.png");
    case IDB_MSG_ERROR: return QStringLiteral(":/pictures/message_error.png");
    case IDB_MSG_INFORMATION: return QStringLiteral(":/pictures/message_information.png");
    case IDB_MSG_QUESTION: return QStringLiteral(":/pictures/message_question.png");
    case IDB_MSG_WARNING: return QStringLiteral(":/pictures/message_warning.png");
    case IDB_SPLASH: return QStringLiteral(":/pictures/splash.png");
    case IDB_SUB_WALLPAPER: return QStringLiteral(":/pictures/sub_wallpaper.png");
    default: return {};
  }
}

struct ProgramPictures {
  std::mutex mutex;
  QHash<QString, QSet<QString>> folders;  // folder -> the names of its files
  QHash<QString, QImage> pictures;        // path -> picture, null when missing
};

ProgramPictures& Pictures() {
  static ProgramPictures pictures;
  return pictures;
}

QSet<QString> FileNames(const QString& folder) {
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  return QSet<QString>(names.begin(), names.end());
}

}  // namespace

QImage KRProgramPicture(const QString& path) {
  // Paths that differ only in doubled separators or dot segments share one entry.
  const QString clean = QDir::cleanPath(path);
  ProgramPictures& p = Pictures();
  // Held while a folder is listed and a picture decoded, so two threads asking for the same path
  // do not both load it; the second waits.
  std::lock_guard<std::mutex> lock(p.mutex);
  const auto known = p.pictures.constFind(clean);
  if (known != p.pictures.cend()) return *known;
  const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
  // A bare name belongs to the current folder, and a file directly under the root keeps "/" as its
  // folder. "a/b.png" splits into "a" and "b.png".
  const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : clean.left(slash);
  auto names = p.folders.find(folder);
  if (names == p.folders.end()) names = p.folders.insert(folder, FileNames(folder));
  QImage picture;
  // The comparison with the listing is case-sensitive, even where the file system is not.
  if (names->contains(clean.mid(slash + 1))) picture.load(clean);
  p.pictures.insert(clean, picture);
  return picture;
}

QImage KRButtonPicture(int pictureId, int state) {
  return KRProgramPicture(CKRUtility::GetModuleDir() + CKRUtility::GetButtonImageFile(pictureId, state));
}

const QImage& KRBuiltInPicture(int resourceId) {
  // User-interface thread only, like every widget.
  static QHash<int, QImage> loaded;
  auto it = loaded.find(resourceId);
  if (it == loaded.end()) {
    const QString file = ResourceFile(resourceId);
    // An unknown number is stored as a null picture. RGB32 has no alpha channel, so transparency
    // is left to the key colour.
    QImage picture = file.isEmpty() ? QImage() : QImage(file).convertToFormat(QImage::Format_RGB32);
    it = loaded.insert(resourceId, picture);
  }
  return *it;
}

QImage KRKeyPicture(const QImage& source, KRColor key) {
  if (source.isNull()) return {};
  // Works on a copy with an alpha channel; the source is not changed.
  QImage keyed = source.convertToFormat(QImage::Format_ARGB32);
  const QRgb keyRgb = qRgb(KRRed(key), KRGreen(key), KRBlue(key));
  for (int y = 0; y < keyed.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) {
      // The alpha bits are set for the comparison only, so red, green and blue alone decide and
      // must match exactly. The value 0 is fully transparent.
      if ((row[x] | 0xFF000000u) == keyRgb) row[x] = 0;
    }
  }
  return keyed;
}

const QImage& KRKeyedPicture::Get(const QImage* source, KRColor key) {
  if (source == nullptr || source->isNull()) {
    m_keyed = QImage();
    m_sourceKey = 0;
    return m_keyed;
  }
  // A QImage's cacheKey changes when its content is modified, so a replaced or edited picture is
  // noticed without comparing pixels.
  if (m_keyed.isNull() || m_sourceKey != source->cacheKey() || m_key != key) {
    m_keyed = KRKeyPicture(*source, key);
    m_sourceKey = source->cacheKey();
    m_key = key;
  }
  return m_keyed;
}

void KRDrawPicture(QPainter& painter, const QImage& picture, const mv::Rect& target) {
  if (picture.isNull() || target.IsEmpty()) return;
  // The caller goes on using this painter, so its own hint is put back afterwards.
  const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(target.ToQRect(), picture);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// Both sides give way, so a rectangle 20 wide deflated by 2 is 16 wide, and one 4 wide has no
// width left.
mv::Rect KRDeflate(const mv::Rect& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy}; }

mv::Rect KRFitRect(const mv::Rect& target, int width, int height) {
  return mv::Rect::FromQRect(CKRUtility::CalcFitRect(target.ToQRect(), width, height));
}
