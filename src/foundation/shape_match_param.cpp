/*
 * Keeps shape matching templates in a CSV list with one image file per template beside it, and
 * four switches in an ini section. LoadList turns each line into a template through ParseLine and
 * then fetches the images; SaveList goes the other way through FormatLine and writes the images
 * last. The list's own folder is the base for the image names in both directions. Templates own
 * their pixels, so copying one clones its image while moving one does not.
 */
#include "foundation/shape_match_param.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings_values.h"
#include "platform/ini_file.h"
#include "platform/text_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <unistd.h>

namespace {

// Only written, not compared: LoadList drops the first line whatever it says.
const QString kHeader = QStringLiteral("商品コード,画像ファイル名,閾値,データ種別");
const QString kOpenError = QStringLiteral("Can not open shape match file.");

// A field as the list writes it: as is, unless a comma or quote in it would
// split the line differently when read back; then it is quoted with inner
// quotes doubled.
QString csvField(const QString& text) {
  // For example A,1 is written as "A,1" in quotes, while 4901 stays bare.
  if (!text.contains(u',') && !text.contains(u'"')) return text;
  return CKRUtility::QuoteCsvField(text);
}

// An empty folder means the list path had no folder part; adding the slash then would point at the
// root of the file system.
QString joinPath(const QString& folder, const QString& name) {
  return folder.isEmpty() ? name : folder + u'/' + name;
}

// RemoveFileSpec edits its argument, so it gets a copy of the path.
QString listFolder(const QString& listPath) {
  QString folder = listPath;
  CKRUtility::RemoveFileSpec(folder);
  return folder;
}

// Makes the renamed file's contents durable before it replaces the old one.
bool syncFile(const QString& path) {
  // ReadWrite without Truncate keeps the contents. The sync acts on the file and not on one
  // handle, so it also covers what was written through the TextFile closed earlier.
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite)) return false;
  const bool ok = ::fsync(f.handle()) == 0;
  f.close();
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// CShapeMatchParam

CShapeMatchParam::CShapeMatchParam(const CShapeMatchParam& other)
    : tagSHAPE_MATCH_PARAMS(other),
      m_strItemCode(other.m_strItemCode),
      m_strFileName(other.m_strFileName),
      m_imgTemplate(other.m_imgTemplate.clone()),
      m_nDataKind(other.m_nDataKind) {}

// Assigning a cv::Mat only shares its pixels, hence the clone. A new member must be added both
// here and in the copy constructor, as neither is generated.
CShapeMatchParam& CShapeMatchParam::operator=(const CShapeMatchParam& other) {
  if (this == &other) return *this;
  tagSHAPE_MATCH_PARAMS::operator=(other);
  m_strItemCode = other.m_strItemCode;
  m_strFileName = other.m_strFileName;
  m_imgTemplate = other.m_imgTemplate.clone();
  m_nDataKind = other.m_nDataKind;
  return *this;
}

// Only the whole name is compared with the dot names, so "a..b.png" passes. A zero character is
// refused because C-style path calls would end the name there.
bool IsSafeTemplateFileName(const QString& name) {
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (const QChar c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c.unicode() == 0) return false;
  }
  return true;
}

// Every refusal comes before the first assignment, which is what leaves the template unchanged on
// false.
bool CShapeMatchParam::ParseLine(const QString& line) {
  QStringList fields;
  CKRUtility::SplitCsvLine(line, fields, QStringLiteral(","), QStringLiteral("\""));
  if (fields.size() != 4) return false;
  // An empty name only means "no image"; any other name must stay in the
  // list's folder.
  if (!fields[1].isEmpty() && !IsSafeTemplateFileName(fields[1])) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CShapeMatchParam::ParseLine"),
                         QStringLiteral("refused template file name: ") + fields[1]);
    return false;
  }
  m_strItemCode = fields[0];
  m_strFileName = fields[1];
  double threshold = 0.0;
  // Text that is no number keeps the threshold the object had, 0.85 in a new one.
  if (krini::scanReal(fields[2], threshold)) this->threshold = threshold;
  // Starting at 1 means an unreadable kind switches the template on. Thus "x" gives 1, "5" gives 1
  // and "-3" gives 0.
  int kind = 1;
  krini::scanInts(fields[3], &kind, 1);
  m_nDataKind = kind > 0 ? 1 : 0;
  return true;
}

// Two decimals are all that survive a save: 0.851 is written as 0.85. The resize factors and angle
// divisions of the base struct are not part of the line.
void CShapeMatchParam::FormatLine(QString& line) const {
  line = csvField(m_strItemCode) + u',' + csvField(m_strFileName) + u',' +
         krini::formatReal(threshold, 2) + u',' + (m_nDataKind > 0 ? u'1' : u'0');
}

// True only says that a file was there, so callers must also test m_imgTemplate for being empty.
// When no file is found the previous image stays.
bool CShapeMatchParam::LoadImage(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  m_imgTemplate.release();
  try {
    m_imgTemplate = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_GRAYSCALE);
  } catch (const cv::Exception&) {
    m_imgTemplate.release();
  }
  return true;
}

// The clone cuts the tie to the caller's buffer, which may be changed or reused afterwards. A
// refused image leaves the old one in place.
bool CShapeMatchParam::SetImage(const cv::Mat& image) {
  if (image.empty() || image.channels() != 1) return false;
  m_imgTemplate = image.clone();
  return true;
}

// OpenCV picks the format from the file extension and throws when it has no encoder for it; that
// ends up as false here.
bool CShapeMatchParam::SaveImage(const QString& path) const {
  if (path.isEmpty() || m_imgTemplate.empty()) return false;
  try {
    return cv::imwrite(QFile::encodeName(path).toStdString(), m_imgTemplate);
  } catch (const cv::Exception&) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// CShapeMatchParamArr

CShapeMatchParamArr& CShapeMatchParamArr::operator=(const CShapeMatchParamArr& other) {
  if (this == &other) return *this;
  m_params = other.m_params;
  SHAPE_MATCH = other.SHAPE_MATCH;
  SHAPE_MATCH_INPUT_RESIZE_RATE = other.SHAPE_MATCH_INPUT_RESIZE_RATE;
  SHAPE_MATCH_TEMPLATE_RESIZE_RATE = other.SHAPE_MATCH_TEMPLATE_RESIZE_RATE;
  SHAPE_MATCH_ANGLE_DIV_NUM = other.SHAPE_MATCH_ANGLE_DIV_NUM;
  return *this;
}

// Values are stored as read, so SHAPE_MATCH=7 stays 7 until WriteIni turns it into 1. The defaults
// repeat the member initialisers and should change together with them.
void CShapeMatchParamArr::ReadIni(const mv::IniFile& ini, const QString& section) {
  SHAPE_MATCH = ini.readInt(section, QStringLiteral("SHAPE_MATCH"), 1);
  SHAPE_MATCH_INPUT_RESIZE_RATE = ini.readInt(section, QStringLiteral("SHAPE_MATCH_INPUT_RESIZE_RATE"), 10);
  SHAPE_MATCH_TEMPLATE_RESIZE_RATE =
      ini.readInt(section, QStringLiteral("SHAPE_MATCH_TEMPLATE_RESIZE_RATE"), 10);
  SHAPE_MATCH_ANGLE_DIV_NUM = ini.readInt(section, QStringLiteral("SHAPE_MATCH_ANGLE_DIV_NUM"), 36);
}

void CShapeMatchParamArr::WriteIni(mv::IniFile& ini, const QString& section) const {
  ini.writeString(section, QStringLiteral("SHAPE_MATCH"), krini::formatSwitch(SHAPE_MATCH));
  ini.writeString(section, QStringLiteral("SHAPE_MATCH_INPUT_RESIZE_RATE"),
                  krini::formatInt(SHAPE_MATCH_INPUT_RESIZE_RATE));
  ini.writeString(section, QStringLiteral("SHAPE_MATCH_TEMPLATE_RESIZE_RATE"),
                  krini::formatInt(SHAPE_MATCH_TEMPLATE_RESIZE_RATE));
  ini.writeString(section, QStringLiteral("SHAPE_MATCH_ANGLE_DIV_NUM"),
                  krini::formatInt(SHAPE_MATCH_ANGLE_DIV_NUM));
}

void CShapeMatchParamArr::RemoveAll() { m_params.clear(); }

void CShapeMatchParamArr::Erase(std::size_t first, std::size_t last) {
  // Clamping last first lets one test cover empty, reversed and out-of-range requests: with 3
  // templates, Erase(5, 9) becomes 5 to 3 and does nothing.
  if (last > m_params.size()) last = m_params.size();
  if (first >= last) return;
  m_params.erase(m_params.begin() + static_cast<std::ptrdiff_t>(first),
                 m_params.begin() + static_cast<std::ptrdiff_t>(last));
}

bool CShapeMatchParamArr::LoadList(const QString& path) {
  const QString context = QStringLiteral("CShapeMatchParamArr::LoadList");
  // Must stay ahead of RemoveAll, since a missing file leaves the templates alone. Failures after
  // that point leave the list empty.
  if (!CKRUtility::IsFileExist(path)) return false;
  RemoveAll();

  mv::TextFile file;
  if (!file.open(path, mv::TextMode::Read, mv::TextEncoding::Utf16LE)) {
    CKRLogManager::Write(KR_LOG_ERROR, context, kOpenError);
    return false;
  }
  QString line;
  if (!file.readLine(line)) {  // the header
    file.close();
    return false;
  }
  while (file.readLine(line)) {
    // A new object for each line, so a threshold that cannot be read falls back to the default and
    // not to the previous line's value.
    CShapeMatchParam param;
    if (param.ParseLine(line.trimmed()) && !param.m_strItemCode.trimmed().isEmpty()) {
      m_params.push_back(std::move(param));
    }
  }
  file.close();

  const QString folder = listFolder(path);
  for (CShapeMatchParam& param : m_params) {
    // A template without a usable image stays in the list, switched off.
    const bool loaded = !param.m_strFileName.isEmpty() &&
                        param.LoadImage(joinPath(folder, param.m_strFileName)) &&
                        !param.m_imgTemplate.empty();
    // This overrides the kind read from the line, and a later SaveList writes the 0.
    if (!loaded) param.m_nDataKind = 0;
  }
  return true;
}

bool CShapeMatchParamArr::SaveList(const QString& path) {
  const QString context = QStringLiteral("CShapeMatchParamArr::SaveList");
  // The list goes to a temporary file beside it that replaces the old list
  // only once it is completely written.
  const QString tmpPath = path + QStringLiteral(".tmp");
  mv::TextFile file;
  if (!file.open(tmpPath, mv::TextMode::Write, mv::TextEncoding::Utf16LE)) {
    CKRLogManager::Write(KR_LOG_ERROR, context, kOpenError + u' ' + file.errorText());
    return false;
  }
  bool ok = file.writeLine(kHeader);
  for (CShapeMatchParam& param : m_params) {
    if (!ok) break;
    // Trims the stored template too, which is why SaveList is not const.
    param.m_strItemCode = param.m_strItemCode.trimmed();
    if (param.m_strItemCode.isEmpty()) continue;
    QString line;
    param.FormatLine(line);
    ok = file.writeLine(line);
  }
  const QString writeError = file.errorText();
  // close() stands first so that it runs even after a failed write.
  ok = file.close() && ok;
  // The sync has to precede the rename; otherwise a crash could leave the list's name on contents
  // that never reached the disk. Any earlier failure skips the rename and the old list stays.
  ok = ok && syncFile(tmpPath) &&
       std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(path).constData()) == 0;
  if (!ok) {
    CKRLogManager::Write(KR_LOG_ERROR, context,
                         QStringLiteral("shape match file not written: ") + path + u' ' + writeError);
    QFile::remove(tmpPath);
    return false;
  }

  const QString folder = listFolder(path);
  // The new list is already in place here, so an image that fails is logged and the result stays
  // true.
  for (const CShapeMatchParam& param : m_params) {
    if (param.m_strFileName.isEmpty() || param.m_imgTemplate.empty()) continue;
    // m_strFileName is public and can be set without ParseLine, so the name is checked again
    // before it becomes a path.
    if (!IsSafeTemplateFileName(param.m_strFileName)) {
      CKRLogManager::Write(KR_LOG_ERROR, context,
                           QStringLiteral("refused template file name: ") + param.m_strFileName);
      continue;
    }
    if (!param.SaveImage(joinPath(folder, param.m_strFileName))) {
      CKRLogManager::Write(KR_LOG_ERROR, context,
                           QStringLiteral("template image not written: ") + param.m_strFileName);
    }
  }
  return true;
}
