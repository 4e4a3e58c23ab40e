/*
 * Keeps each sale that still owes something as files in one folder, so that a later start can
 * finish it after a kill or a power cut. The files of a sale share a base name made of its day and
 * first number; the one ending in ".dat" is the record, and the sale counts as owed while that
 * file is there. Writing puts the pictures beside the record first and the record last; reading
 * checks the frame, parses the stream in the order it was written, then loads the pictures and
 * cuts the regions again. Serial output, the handled mark and the commands seen before a result
 * are small files of their own, removed with the sale. Records that cannot be read are renamed
 * aside, and notices collect in a text file until they are removed.
 */
#include "poslink/owed_sale_store.h"

#include "engine/extract_region.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "model/tray_picture_file.h"
#include "platform/durable_file.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <opencv2/imgcodecs.hpp>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <unistd.h>

namespace {

const QString kContext = QStringLiteral("OwedSaleStore");
// Also opens the ".serial" files, so the ending of the name, not the magic, tells the two kinds
// apart.
constexpr quint32 kMagic = 0x4D56534A;  // "MVSJ"
// 3: the folder the result was put into; 2 (still read): the result's mark,
// and a checksum of the whole record at its end; 1 (still read): neither.
constexpr qint32 kVersion = 3;
constexpr qint32 kSerialVersion = 2;  // 2: the write under way
const QString kNotices = QStringLiteral("Notices.txt");
// A record is the trays of one sale: far below this, whatever the camera.
constexpr qint64 kMaxRecordBytes = qint64(1) << 31;
// ReadMat tests the stored size against this before it allocates; the limit also fits an int, the
// length type readRawData is called with there.
constexpr qint64 kMaxImageBytes = qint64(400) << 20;

// The names of a sale's files start so; the record's own name ends in
// ".dat". The earlier naming had no day.
QString Base(const OwedSaleId& id) {
  // Ten digits hold every non-negative int, and the patterns in List and RemoveLeftovers count on
  // that width. Day "20260314" and number 42 give "Sale_20260314_0000000042"; with an empty day it
  // is "Sale_0000000042".
  const QString number = QStringLiteral("%1").arg(id.firstNumber, 10, 10, QLatin1Char('0'));
  return id.day.isEmpty() ? QStringLiteral("Sale_") + number : QStringLiteral("Sale_%1_%2").arg(id.day, number);
}

// ----- the pictures kept beside the record -----

// A record written again from what it kept keeps it as it is.
bool IsItself(const QString& from, const QString& to) {
  // Read points the trays at the files in the store's own folder, so a Rewrite gets source and
  // target alike. The paths are compared as text, and symbolic links are not resolved.
  return QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath();
}

// A copy of its own, durably: the record must not change with a file that
// somebody may rewrite in place.
bool CopyFile(const QString& from, const QString& to, QString* error) {
  if (IsItself(from, to)) return true;
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(from, source.errorString());
    return false;
  }
  mv::DurableWriteOptions options;
  options.takeOverLeftoverTemp = true;  // one sale worker writes a sale's record
  return mv::writeFileDurably(to, source.readAll(), options, error);
}

// For a file nobody rewrites in place (written once under a name of its
// own): a hard link costs no copy and keeps the picture whatever empties its
// own folder; a copy where links are not possible (another file system).
bool LinkFile(const QString& from, const QString& to, QString* error) {
  // This must come before the removal below, which would otherwise delete the one kept picture
  // while trying to link it to itself.
  if (IsItself(from, to)) return true;
  // link() refuses a target that exists, such as one left by an earlier attempt at the same
  // record.
  QFile::remove(to);
  if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  return CopyFile(from, to, error);
}

// ----- the stream -----

void WriteMat(QDataStream& out, const cv::Mat& image) {
  // A picture that is a cut-out of a larger one has gaps between its rows; the clone packs them,
  // because the pixels go out as a single block.
  const cv::Mat whole = image.empty() || image.isContinuous() ? image : image.clone();
  out << qint32(whole.rows) << qint32(whole.cols) << qint32(whole.type());
  const qint64 bytes = whole.empty() ? 0 : static_cast<qint64>(whole.total() * whole.elemSize());
  out << bytes;
  if (bytes > 0) out.writeRawData(reinterpret_cast<const char*>(whole.data), static_cast<int>(bytes));
}

// Reads what WriteMat wrote. The sizes come from a file, so they must agree with each other: 480
// rows of 640 three-byte pixels must announce 921600 bytes, or the picture is refused.
bool ReadMat(QDataStream& in, cv::Mat& image) {
  qint32 rows = 0, cols = 0, type = 0;
  qint64 bytes = 0;
  in >> rows >> cols >> type >> bytes;
  if (in.status() != QDataStream::Ok || rows < 0 || cols < 0 || bytes < 0 || bytes > kMaxImageBytes) return false;
  image.release();
  // An empty picture has no pixels, so a size of zero beside real rows and columns is a
  // contradiction and fails.
  if (bytes == 0) return rows == 0 || cols == 0;
  if (CV_MAT_DEPTH(type) > CV_16F) return false;
  image.create(rows, cols, type);
  if (static_cast<qint64>(image.total() * image.elemSize()) != bytes) return false;
  return in.readRawData(reinterpret_cast<char*>(image.data), static_cast<int>(bytes)) == bytes;
}

// The count goes first, then x and y of each point as 32-bit values; ReadPoints relies on exactly
// this layout.
void WritePoints(QDataStream& out, const KRPoints& points) {
  out << qint32(points.size());
  for (const cv::Point& p : points) out << qint32(p.x) << qint32(p.y);
}

// The count is not used to reserve memory. A count that is too large ends the loop when the stream
// runs out, and the status check then rejects the outline.
bool ReadPoints(QDataStream& in, KRPoints& points) {
  qint32 count = 0;
  in >> count;
  if (in.status() != QDataStream::Ok || count < 0) return false;
  points.clear();
  for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
    qint32 x = 0, y = 0;
    in >> x >> y;
    points.emplace_back(x, y);
  }
  return in.status() == QDataStream::Ok;
}

// The outer points come first, then the number of holes and each hole in the same form as the
// outer points.
void WriteOutline(QDataStream& out, const CPointArr& outline) {
  WritePoints(out, outline.m_points);
  out << qint32(outline.m_holes.size());
  for (const KRPoints& hole : outline.m_holes) WritePoints(out, hole);
}

// A wrong number of holes stops at the first one that cannot be read whole, since ReadPoints then
// returns false.
bool ReadOutline(QDataStream& in, CPointArr& outline) {
  if (!ReadPoints(in, outline.m_points)) return false;
  qint32 holes = 0;
  in >> holes;
  if (in.status() != QDataStream::Ok || holes < 0) return false;
  outline.m_holes.clear();
  for (qint32 i = 0; i < holes; ++i) {
    outline.m_holes.emplace_back();
    if (!ReadPoints(in, outline.m_holes.back())) return false;
  }
  return true;
}

// Serialize writes when its flag is true and reads when it is false, and is not const, hence the
// cast. What follows it here must stay in step with ReadResult, field by field: the stream carries
// no names, so a change in order or type needs a new record version.
void WriteResult(QDataStream& out, const CKRResult& result) {
  const_cast<CKRResult&>(result).Serialize(out, true);
  out << qint32(result.m_listCandidate.size());
  for (const CKRResultData& c : result.m_listCandidate) out << c.m_strItemCode << c.m_dDistance;
  WriteOutline(out, result.m_ptArr);
  WriteOutline(out, result.m_ptArrTurned);
  out << qint32(result.m_nStage) << qint32(result.m_nSynced) << result.m_tRegist << result.m_tUpdate
      << result.m_strLabelItemCode;
  // A region is cut from the tray picture again by its outline; one without
  // an outline keeps its own pictures.
  const bool own = result.m_ptArr.m_points.size() < 3 && !result.m_imgRegion.empty();
  // The flag tells ReadResult whether two pictures follow. The limit of three points is the
  // counterpart of the one in Read, which cuts regions for outlines of three points or more.
  out << own;
  if (own) {
    WriteMat(out, result.m_imgRegion);
    WriteMat(out, result.m_imgMask);
  }
}

// Mirrors WriteResult. The pictures stay empty here for a region with a real outline; Read fills
// them in once the tray picture is loaded.
bool ReadResult(QDataStream& in, CKRResult& result) {
  result.Serialize(in, false);
  qint32 candidates = 0;
  in >> candidates;
  if (in.status() != QDataStream::Ok || candidates < 0) return false;
  for (qint32 i = 0; i < candidates && in.status() == QDataStream::Ok; ++i) {
    CKRResultData c;
    in >> c.m_strItemCode >> c.m_dDistance;
    result.m_listCandidate.insert(c);
  }
  if (!ReadOutline(in, result.m_ptArr) || !ReadOutline(in, result.m_ptArrTurned)) return false;
  qint32 stage = 0, synced = 0;
  bool own = false;
  in >> stage >> synced >> result.m_tRegist >> result.m_tUpdate >> result.m_strLabelItemCode >> own;
  result.m_nStage = stage;
  result.m_nSynced = synced;
  if (own && (!ReadMat(in, result.m_imgRegion) || !ReadMat(in, result.m_imgMask))) return false;
  return in.status() == QDataStream::Ok;
}

// What is kept of a tray beside the record: names relative to the store's
// folder, empty when nothing is.
struct KeptPictures {
  // Named after the record and the tray's place in the sale, counted from 1:
  // "Sale_20260314_0000000042_1.jpg" for the first tray.
  QString checkout;
  // Lies in a subfolder per tray, so that the picture can keep its own file name.
  QString source;
  QString tray;  // the camera's picture, raw
};

// Stores the tray's own fields, the names of the pictures kept beside the record, the tray picture
// itself if neither of its files was kept, and then the results. ReadTray must take them in the
// same order.
void WriteTray(QDataStream& out, const CKRResultList& tray, const KeptPictures& kept) {
  out << quint64(tray.m_nTrayId) << tray.m_tmRecog << tray.m_tmCheckout << tray.m_strImageFile
      << tray.m_strCheckoutImageFile << tray.m_strImageName << qint32(tray.m_nSource) << qint32(tray.m_nMaskFlag)
      << qint32(tray.m_rcInput.x) << qint32(tray.m_rcInput.y) << qint32(tray.m_rcInput.width)
      << qint32(tray.m_rcInput.height) << tray.m_dAmount << tray.m_dTax << qint32(tray.m_nStage)
      << qint32(tray.m_nRecognize) << kept.checkout << kept.source << kept.tray;
  // A tray picture kept in a file is read from it again.
  WriteMat(out, kept.source.isEmpty() && kept.tray.isEmpty() ? tray.m_imgTray : cv::Mat());
  out << qint32(tray.size());
  for (const CKRResult& result : tray) WriteResult(out, result);
}

// Only parses the stream: file names are handed back in kept and the files are not opened here.
// The version decides which fields are expected, so that older records still line up.
bool ReadTray(QDataStream& in, qint32 version, CKRResultList& tray, KeptPictures& kept) {
  quint64 id = 0;
  qint32 source = 0, maskFlag = 0, x = 0, y = 0, w = 0, h = 0, stage = 0, recognize = 0;
  in >> id >> tray.m_tmRecog >> tray.m_tmCheckout >> tray.m_strImageFile >> tray.m_strCheckoutImageFile >>
      tray.m_strImageName >> source >> maskFlag >> x >> y >> w >> h >> tray.m_dAmount >> tray.m_dTax >> stage >>
      recognize >> kept.checkout >> kept.source;
  if (version >= 2) in >> kept.tray;  // a record of version 1 kept no raw tray picture
  if (in.status() != QDataStream::Ok) return false;
  tray.m_nTrayId = id;
  tray.m_nSource = source;
  tray.m_nMaskFlag = maskFlag;
  tray.m_rcInput = cv::Rect(x, y, w, h);
  tray.m_nStage = stage;
  tray.m_nRecognize = recognize;
  // This is empty when the picture was kept in a file; Read loads that file afterwards.
  if (!ReadMat(in, tray.m_imgTray)) return false;
  qint32 results = 0;
  in >> results;
  if (in.status() != QDataStream::Ok || results < 0) return false;
  for (qint32 i = 0; i < results; ++i) {
    CKRResult result;
    if (!ReadResult(in, result)) return false;
    tray.push_back(std::move(result));
  }
  return true;
}

void WriteItem(QDataStream& out, const CKRItem& item) {
  out << item.m_strItemCode << item.m_strItemName << item.m_strSortString << item.m_dUnitPrice << item.m_strGroupCode
      << qint32(item.m_nEnableFlag);
}

bool ReadItem(QDataStream& in, CKRItem& item) {
  qint32 enable = 0;
  in >> item.m_strItemCode >> item.m_strItemName >> item.m_strSortString >> item.m_dUnitPrice >> item.m_strGroupCode >>
      enable;
  item.m_nEnableFlag = enable;
  return in.status() == QDataStream::Ok;
}

// The items the trays name: a sale's record never needs the rest of the
// master.
CKRItemList SoldItems(SaleTrays trays, const CKRItemList& prices) {
  // Each code is taken once, however many trays hold it: results 4901, 4901 and 4902 give two
  // items. Results without a code, and codes the master does not know, add nothing.
  CKRItemList items;
  for (const CKRResultList& tray : trays) {
    for (const CKRResult& result : tray) {
      const QString code = result.GetItemCode();
      if (code.isEmpty() || items.FindItem(code) != nullptr) continue;
      if (const CKRItem* item = prices.FindItem(code)) {
        CKRItem copy;
        copy.Copy(*item, false);
        items.push_back(std::move(copy));
      }
    }
  }
  return items;
}

// Serves to reserve the buffer in WriteUnder. It counts pictures that may end up in files of their
// own, so it is an estimate and not the record's size.
qint64 ImageBytes(SaleTrays trays) {
  qint64 bytes = 0;
  for (const CKRResultList& tray : trays) bytes += static_cast<qint64>(tray.m_imgTray.total() * tray.m_imgTray.elemSize());
  return bytes;
}

// ----- the record's frame -----

quint32 Checksum(const char* data, qsizetype size) {
  // zlib takes the length as a 32-bit number, so the data goes in pieces of at most 1 GiB, each
  // continuing the sum of the one before. A record of 1.5 GiB takes two calls.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt chunk = static_cast<uInt>(std::min<qsizetype>(size, qsizetype(1) << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<quint32>(crc);
}

// The fields are written even when there is no folder, as defaults behind a false flag, so the
// block has the same length either way.
void WriteFolder(QDataStream& out, const std::optional<mv::FolderIdentity>& folder) {
  const mv::FolderIdentity f = folder.value_or(mv::FolderIdentity{});
  out << folder.has_value() << quint64(f.device) << quint64(f.inode) << f.hasBirth << qint64(f.bornSec)
      << qint64(f.bornNsec);
}

bool ReadFolder(QDataStream& in, std::optional<mv::FolderIdentity>& folder) {
  bool known = false;
  mv::FolderIdentity f;
  quint64 device = 0, inode = 0;
  qint64 bornSec = 0, bornNsec = 0;
  in >> known >> device >> inode >> f.hasBirth >> bornSec >> bornNsec;
  if (in.status() != QDataStream::Ok) return false;
  f.device = device;
  f.inode = inode;
  f.bornSec = bornSec;
  f.bornNsec = bornNsec;
  // The fields have been consumed whether or not they mean anything; only the flag decides if the
  // caller gets an identity.
  folder.reset();
  if (known) folder = f;
  return true;
}

void WriteHeader(QDataStream& out, const OwedSaleInfo& sale) {
  // The current version is written in every case, so a Rewrite of an older record brings it to the
  // present layout. A new field needs a higher version here and a matching condition in
  // ReadHeader.
  out << kMagic << kVersion << qint32(sale.firstNumber) << sale.terminalCode << sale.runStamp << sale.samplesDateTime
      << sale.handsOver << qint32(sale.captureMode) << sale.trainingMode << sale.makeSamples << sale.linkType
      << sale.handedOver << sale.recordPath << sale.recordTemp;
  const bool marked = sale.resultMark.has_value();
  // As in WriteFolder, a flag and then the fields, defaults when the result has no mark, so that
  // ReadHeader can read them without branching.
  out << marked;
  const ResultTextMark mark = sale.resultMark.value_or(ResultTextMark{});
  out << quint64(mark.device) << quint64(mark.inode) << qint64(mark.size) << qint64(mark.modifiedSec)
      << qint64(mark.modifiedNsec);
  WriteFolder(out, mark.folder);
}

// The header after the magic and the version.
bool ReadHeader(QDataStream& in, qint32 version, int firstNumber, OwedSaleInfo& sale) {
  qint32 first = 0, captureMode = 0;
  in >> first >> sale.terminalCode >> sale.runStamp >> sale.samplesDateTime >> sale.handsOver >> captureMode >>
      sale.trainingMode >> sale.makeSamples >> sale.linkType >> sale.handedOver >> sale.recordPath >> sale.recordTemp;
  sale.resultMark.reset();
  if (version >= 2) {
    bool marked = false;
    quint64 device = 0, inode = 0;
    qint64 size = 0, sec = 0, nsec = 0;
    in >> marked >> device >> inode >> size >> sec >> nsec;
    std::optional<mv::FolderIdentity> folder;
    // A version 2 record ends its mark before the folder; its mark is kept with no folder known.
    if (version >= 3 && !ReadFolder(in, folder)) return false;
    if (marked) sale.resultMark = ResultTextMark{device, inode, size, sec, nsec, folder};
  }
  // The number inside must be the one in the file's name, which catches a record lying under
  // another sale's number. The day is not compared, because records of the earlier naming have
  // none in their name.
  if (in.status() != QDataStream::Ok || first != firstNumber) return false;
  sale.firstNumber = first;
  sale.captureMode = captureMode;
  return true;
}

// The record's bytes as far as they are checked: the whole of a version 1
// record, all but the checksum of a later one. Empty (with *error) when the
// file cannot be read or its checksum does not match.
QByteArray CheckedBody(const QString& path, qint32* version, QString* error) {
  // An empty result can stand for failure, because a body that passes holds at least the eight
  // bytes of magic and version.
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return QByteArray();
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
  // Tested before the file is read into memory.
  if (file.size() > kMaxRecordBytes) return fail(QStringLiteral("%1 is too large").arg(path));
  QByteArray bytes = file.readAll();
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  in >> magic >> *version;
  // A version above the present one is refused too, as its layout cannot be known here.
  if (in.status() != QDataStream::Ok || magic != kMagic || *version < 1 || *version > kVersion) {
    return fail(QStringLiteral("%1 is not a sale record of this program").arg(path));
  }
  // There is no checksum to test, so damage in such a record shows only where the parsing fails.
  if (*version == 1) return bytes;
  // Four bytes each for the magic, the version and the checksum are the least a later record can
  // have.
  if (bytes.size() < 12) return fail(path + QStringLiteral(" is damaged"));
  const qsizetype body = bytes.size() - 4;
  // QDataStream writes big-endian unless told otherwise, and the checksum was the last value put
  // into the stream.
  const quint32 stored = qFromBigEndian<quint32>(bytes.constData() + body);
  if (Checksum(bytes.constData(), body) != stored) return fail(path + QStringLiteral(" is damaged (checksum)"));
  // Without this a body that is too short in its fields could read on into the checksum as if it
  // were data.
  bytes.truncate(body);
  return bytes;
}

// A notice on one line: backslashes and line breaks escaped.
QByteArray NoticeLine(const QString& text) {
  QString line = text;
  // Backslashes must be doubled first; done after the line breaks, the step would also double the
  // one in each new "\n". Carriage returns are dropped and do not come back on reading.
  line.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).remove(u'\r');
  return line.toUtf8() + '\n';
}

QString NoticeText(const QByteArray& line) {
  const QString text = QString::fromUtf8(line);
  QString out;
  out.reserve(text.size());
  // Undoes NoticeLine from left to right, taking a backslash and the character after it together.
  // A doubled backslash followed by n therefore becomes one backslash and the letter n, not a line
  // break. A single backslash at the very end stays as it is.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == u'n' ? QChar(u'\n') : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// Null means the real store. The pointer is not owned.
std::atomic<OwedSaleStore*> g_store{nullptr};

}  // namespace

// A stamp "20260314-100003" with number 42 gives day "20260314". The numbers repeat from day to
// day, so the day keeps two sales apart. A stamp that does not begin with eight digits gives an
// empty day and so a name in the earlier form.
OwedSaleId OwedSaleId::Of(const QString& runStamp, int firstNumber) {
  static const QRegularExpression day(QStringLiteral("^\\d{8}"));
  const QRegularExpressionMatch m = day.match(runStamp);
  return OwedSaleId{m.hasMatch() ? m.captured(0) : QString(), firstNumber};
}

bool OwedSaleId::operator<(const OwedSaleId& other) const {
  // Eight-digit days sort as text in the order of the calendar. An empty day sorts before them, so
  // records of the earlier naming come first in List.
  if (day != other.day) return day < other.day;
  return firstNumber < other.firstNumber;
}

OwedSaleStore::OwedSaleStore(const QString& folder) : fixed_(folder) {}

QString OwedSaleStore::Folder() const {
  // Without a fixed folder the path is worked out anew at each call and follows a change of the
  // root directory.
  return fixed_.isEmpty() ? CKRUtility::GetRootDir() + QStringLiteral("/SaleJournal") : fixed_;
}

// Not a folder but the start of the sale's file paths; callers add ".dat", ".serial", ".damaged"
// and so on.
QString OwedSaleStore::SaleFolder(const OwedSaleId& id) const { return Folder() + QLatin1Char('/') + Base(id); }

bool OwedSaleStore::MakeFolder(const QString& folder, QString* error) const {
  if (QFileInfo::exists(folder)) return true;
  if (!QDir().mkpath(folder)) {
    if (error) *error = QStringLiteral("cannot make the folder %1").arg(folder);
    return false;
  }
  // A new folder is an entry in its parent; until that is synced, a power cut could take the
  // folder away together with a record already synced inside it.
  return mv::syncParentFolder(folder);
}

bool OwedSaleStore::Write(const OwedSaleInfo& sale, SaleTrays trays, const CKRItemList& prices, QString* error) {
  return WriteUnder(OwedSaleId::Of(sale.runStamp, sale.firstNumber), sale, trays, prices, error);
}

// Keeps the name the record was found under. A sale stamped "20260313-180000" that lies in
// "Sale_0000000042.dat" is replaced there; a name derived from the stamp would leave two records
// of one sale.
bool OwedSaleStore::Rewrite(const OwedSaleId& id, const OwedSale& sale, QString* error) {
  return WriteUnder(id, sale, sale.trays, sale.prices, error);
}

// The pictures go to disk before the record that names them. A kill in between, on a first write,
// leaves files without a ".dat", which RemoveLeftovers clears at the next start.
bool OwedSaleStore::WriteUnder(const OwedSaleId& id, const OwedSaleInfo& sale, SaleTrays trays,
                               const CKRItemList& prices, QString* error) {
  const QString folder = Folder();
  const QString base = Base(id);
  if (!MakeFolder(folder, error)) return false;
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(ImageBytes(trays) + 64 * 1024));
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  WriteHeader(out, sale);
  out << qint32(trays.size());
  for (size_t i = 0; i < trays.size(); ++i) {
    const CKRResultList& tray = trays[i];
    KeptPictures kept;
    const QString checkout = tray.m_strCheckoutImageFile;
    // A checkout picture that no longer exists is passed over and the sale is still recorded, but
    // one that exists and cannot be kept fails the write: unlike the tray picture, it has no place
    // inside the record.
    if (!checkout.isEmpty() && QFileInfo::exists(checkout)) {
      kept.checkout = QStringLiteral("%1_%2.%3").arg(base).arg(i + 1).arg(QFileInfo(checkout).suffix());
      // Saved once under a name of its own, never written again.
      if (!LinkFile(checkout, folder + QLatin1Char('/') + kept.checkout, error)) return false;
    }
    if (tray.m_nSource == 0 && !tray.m_strImageFile.isEmpty() && QFileInfo::exists(tray.m_strImageFile)) {
      // Under its own name: the stored masks are named after it. A copy: the
      // file is the user's, who may write another picture into it.
      const QString sub = QStringLiteral("%1_%2").arg(base).arg(i + 1);
      QDir().mkpath(folder + QLatin1Char('/') + sub);
      kept.source = sub + QLatin1Char('/') + QFileInfo(tray.m_strImageFile).fileName();
      // A failure is no error here: with the name cleared, the picture is kept as the camera's raw
      // file below or goes into the record.
      if (!CopyFile(tray.m_strImageFile, folder + QLatin1Char('/') + kept.source, nullptr)) kept.source.clear();
    }
    // The camera's picture, synced when the tray was taken; written into
    // the record when its file is not complete (yet).
    const std::shared_ptr<const KRTrayPictureFile>& taken = tray.m_pTrayPictureFile;
    // Holds must confirm that the file has this very picture, since the record will then carry no
    // pixels of its own for the tray.
    if (kept.source.isEmpty() && taken && taken->Holds(tray.m_imgTray)) {
      kept.tray = QStringLiteral("%1_%2_tray.raw").arg(base).arg(i + 1);
      if (!LinkFile(taken->Path(), folder + QLatin1Char('/') + kept.tray, nullptr)) kept.tray.clear();
    }
    WriteTray(out, tray, kept);
  }
  const CKRItemList items = SoldItems(trays, prices);
  out << qint32(items.size());
  for (const CKRItem& item : items) WriteItem(out, item);
  // The sum covers everything written so far, magic and version included. It is computed before
  // the stream appends it, so it does not include itself, and nothing may be written after it.
  out << Checksum(bytes.constData(), bytes.size());
  if (out.status() != QDataStream::Ok) {
    if (error) *error = QStringLiteral("the record of the sale could not be put together");
    return false;
  }
  mv::DurableWriteOptions options;
  options.takeOverLeftoverTemp = true;  // one sale worker writes a sale's record
  // Until this succeeds, whatever stood under the record's name before is still the valid record.
  return mv::writeFileDurably(folder + QLatin1Char('/') + base + QStringLiteral(".dat"), bytes, options, error);
}

// Says that the record is there, not that it can be read. A record set aside as damaged no longer
// counts.
bool OwedSaleStore::Exists(const OwedSaleId& id) const {
  return QFileInfo::exists(SaleFolder(id) + QStringLiteral(".dat"));
}

bool OwedSaleStore::WriteSerial(const OwedSaleId& id, const OwedSerial& serial, QString* error) {
  const QString folder = Folder();
  if (!MakeFolder(folder, error)) return false;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  const SerialLineSettings& l = serial.line;
  // The same order is expected by ReadSerial. The sending flag comes last because version 1 files
  // end before it.
  out << kMagic << kSerialVersion << l.device << qint32(l.portNumber) << qint32(l.baudRate) << qint32(l.byteSize)
      << qint32(l.parity) << qint32(l.stopBits) << qint32(l.ctsFlow) << qint32(l.rtsControl) << qint32(l.codeDigits)
      << l.prefix << l.newLine << qint32(l.sendUnit) << serial.bytes << serial.whole << serial.sending;
  out << Checksum(bytes.constData(), bytes.size());
  mv::DurableWriteOptions options;
  options.takeOverLeftoverTemp = true;
  return mv::writeFileDurably(SaleFolder(id) + QStringLiteral(".serial"), bytes, options, error);
}

// The file's presence is the whole message; IsResultHandled does not look at its content. Remove
// deletes it with the sale's other files. Unlike Write, this does not make the folder.
bool OwedSaleStore::MarkResultHandled(const OwedSaleId& id, QString* error) {
  mv::DurableWriteOptions options;
  options.takeOverLeftoverTemp = true;
  return mv::writeFileDurably(SaleFolder(id) + QStringLiteral(".handled"), QByteArrayLiteral("handled\n"), options,
                              error);
}

bool OwedSaleStore::IsResultHandled(const OwedSaleId& id) const {
  return QFileInfo::exists(SaleFolder(id) + QStringLiteral(".handled"));
}

namespace {

// One line per identity: "<index> -" for none, else the fields. The first
// line names the folder ("folder -" when none was there).
QByteArray FolderLine(const std::optional<mv::FolderIdentity>& folder) {
  if (!folder) return QByteArrayLiteral("folder -\n");
  QByteArray line = "folder";
  // Unsigned values are printed as signed ones and cast back on reading. Device 5, inode 9 and a
  // birth at 100 s and 0 ns give "folder 5 9 1 100 0".
  for (long long v : {static_cast<long long>(folder->device), static_cast<long long>(folder->inode),
                      static_cast<long long>(folder->hasBirth), folder->bornSec, folder->bornNsec}) {
    line += ' ' + QByteArray::number(v);
  }
  return line + '\n';
}

bool ParseNumbers(const QList<QByteArray>& fields, qsizetype from, long long* values, qsizetype count) {
  // The count must match exactly, as it is also what tells the line formats apart: after the
  // index, ten numbers are the present form and seven the earlier one.
  if (fields.size() != from + count) return false;
  for (qsizetype k = 0; k < count; ++k) {
    bool ok = false;
    values[k] = fields[from + k].toLongLong(&ok);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool OwedSaleStore::KeepCommandsBeforeResult(const OwedSaleId& id, const mv::LinkCommandSnapshot& commands,
                                             QString* error) {
  // One line for the folder, then one per command file in the order of LinkCommandFiles, including
  // files that were not there. The reader checks both the number of lines and each index.
  QByteArray text = FolderLine(commands.Folder());
  for (int i = 0; i < mv::kLinkCommandFileCount; ++i) {
    text += QByteArray::number(i);
    if (const std::optional<mv::LinkFileIdentity> f = commands.Seen(mv::LinkCommandFiles()[i].mask)) {
      // CommandsBeforeResult assigns these ten values by position, so both places must change
      // together.
      for (long long v : {static_cast<long long>(f->device), static_cast<long long>(f->inode),
                          static_cast<long long>(f->hasBirth), f->bornSec, f->bornNsec, f->size, f->modifiedSec,
                          f->modifiedNsec, f->changedSec, f->changedNsec}) {
        text += ' ' + QByteArray::number(v);
      }
    } else {
      text += " -";
    }
    text += '\n';
  }
  // Durable like the record it belongs to: after a power cut the start must
  // still know which commands came after the result.
  mv::DurableWriteOptions options;
  options.takeOverLeftoverTemp = true;
  return mv::writeFileDurably(SaleFolder(id) + QStringLiteral(".commands"), text, options, error);
}

// No value means that nothing is known about the commands, because the file is missing or not
// whole. That differs from a snapshot without files, which says that no command was there before
// the result.
std::optional<mv::LinkCommandSnapshot> OwedSaleStore::CommandsBeforeResult(const OwedSaleId& id) const {
  QFile file(SaleFolder(id) + QStringLiteral(".commands"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The last piece after splitting is empty just when the text ends in a line break. A file longer
  // than the limit loses its end and fails one of the checks that follow.
  QList<QByteArray> lines = file.read(4096).split('\n');
  // Every line whole, or nothing is known (a kill in the middle of the write
  // of an earlier version, which wrote it in place).
  if (lines.isEmpty() || !lines.last().isEmpty()) return std::nullopt;
  lines.removeLast();
  std::optional<mv::FolderIdentity> folder;
  // Files of an earlier version have no such line; they go on with no folder known.
  if (!lines.isEmpty() && lines.first().startsWith("folder")) {
    const QList<QByteArray> fields = lines.takeFirst().split(' ');
    long long v[5] = {};
    if (fields.size() == 2 && fields[1] == "-") {
      // No folder was there: nothing to compare with.
    } else if (ParseNumbers(fields, 1, v, 5)) {
      folder = mv::FolderIdentity{static_cast<unsigned long long>(v[0]), static_cast<unsigned long long>(v[1]),
                                  v[2] != 0, v[3], v[4]};
    } else {
      return std::nullopt;
    }
  }
  if (lines.size() != mv::kLinkCommandFileCount) return std::nullopt;
  mv::LinkCommandSnapshot commands = mv::LinkCommandSnapshot::InFolder(folder);
  for (int i = 0; i < mv::kLinkCommandFileCount; ++i) {
    const QList<QByteArray> fields = lines[i].split(' ');
    // The lines must come in order, so that a line is not taken for another command's file.
    if (fields.value(0) != QByteArray::number(i)) return std::nullopt;
    if (fields.size() == 2 && fields[1] == "-") continue;
    mv::LinkFileIdentity f;
    // The folder is written once for all files and given back to each identity here.
    f.folder = folder;
    long long v[10] = {};
    if (ParseNumbers(fields, 1, v, 10)) {
      f.device = static_cast<unsigned long long>(v[0]);
      f.inode = static_cast<unsigned long long>(v[1]);
      f.hasBirth = v[2] != 0;
      f.bornSec = v[3];
      f.bornNsec = v[4];
      f.size = v[5];
      f.modifiedSec = v[6];
      f.modifiedNsec = v[7];
      f.changedSec = v[8];
      f.changedNsec = v[9];
    } else if (!folder && ParseNumbers(fields, 1, v, 7)) {
      // An earlier version's line: the device, inode, size and times.
      f.device = static_cast<unsigned long long>(v[0]);
      f.inode = static_cast<unsigned long long>(v[1]);
      f.size = v[2];
      f.modifiedSec = v[3];
      f.modifiedNsec = v[4];
      f.changedSec = v[5];
      f.changedNsec = v[6];
    } else {
      return std::nullopt;
    }
    // WithFile returns a new snapshot, so its result has to be assigned.
    commands = commands.WithFile(mv::LinkCommandFiles()[i].mask, f);
  }
  return commands;
}

// Gives no value both when there is no file and when it is damaged or of an unknown version; the
// caller cannot tell which.
std::optional<OwedSerial> OwedSaleStore::ReadSerial(const OwedSaleId& id) const {
  QFile file(SaleFolder(id) + QStringLiteral(".serial"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.read(64 * 1024);
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  qint32 version = 0;
  in >> magic >> version;
  if (in.status() != QDataStream::Ok || magic != kMagic || version < 1 || version > kSerialVersion) return std::nullopt;
  // Version 1 had neither checksum nor sending flag; for it serial.sending keeps its initial
  // value.
  if (version >= 2) {
    if (bytes.size() < 12) return std::nullopt;
    const qsizetype body = bytes.size() - 4;
    if (Checksum(bytes.constData(), body) != qFromBigEndian<quint32>(bytes.constData() + body)) return std::nullopt;
  }
  OwedSerial serial;
  SerialLineSettings& l = serial.line;
  qint32 port = 0, baud = 0, size = 0, parity = 0, stop = 0, cts = 0, rts = 0, digits = 0, unit = 0;
  in >> l.device >> port >> baud >> size >> parity >> stop >> cts >> rts >> digits >> l.prefix >> l.newLine >> unit >>
      serial.bytes >> serial.whole;
  if (version >= 2) in >> serial.sending;
  if (in.status() != QDataStream::Ok) return std::nullopt;
  l.portNumber = port;
  l.baudRate = baud;
  l.byteSize = size;
  l.parity = parity;
  l.stopBits = stop;
  l.ctsFlow = cts;
  l.rtsControl = rts;
  l.codeDigits = digits;
  l.sendUnit = unit;
  return serial;
}

// With sync the record's removal is made durable before the call returns, for callers whose next
// step relies on it: a taken-back result may only go once the record cannot come back after a
// power cut. The files beside the record are removed without a sync either way.
void OwedSaleStore::Remove(const OwedSaleId& id, bool sync) {
  const QString folder = Folder();
  if (id.firstNumber < 0) return;
  const QString base = Base(id);
  // The record first: without it nothing of the sale is owed any more (what
  // a kill leaves of the rest goes at the next start).
  const QString record = folder + QLatin1Char('/') + base + QStringLiteral(".dat");
  if (sync) {
    mv::removeFileDurably(record);
  } else {
    QFile::remove(record);
  }
  QDir dir(folder);
  // The pattern finds whatever begins with the base name; the checks in the loop then require "."
  // or "_" right after it.
  const QStringList rest = dir.entryList({base + QStringLiteral("*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : rest) {
    if (name == base + QStringLiteral(".damaged")) continue;  // the technician's
    if (!name.startsWith(base + QLatin1Char('.')) && !name.startsWith(base + QLatin1Char('_'))) {
      continue;  // another sale's
    }
    const QString path = folder + QLatin1Char('/') + name;
    if (QFileInfo(path).isDir()) {
      QDir(path).removeRecursively();
    } else {
      QFile::remove(path);
    }
  }
}

std::vector<OwedSaleId> OwedSaleStore::List() const {
  const QString folder = Folder();
  // The day is optional, for the earlier naming, and the end is anchored, so temporary files,
  // pictures and ".damaged" records are not listed. "Sale_20260314_0000000042.dat" gives that day
  // and 42.
  static const QRegularExpression name(QStringLiteral("^Sale_(?:(\\d{8})_)?(\\d{10})\\.dat$"));
  std::vector<OwedSaleId> ids;
  for (const QString& file : QDir(folder).entryList(QDir::Files)) {
    const QRegularExpressionMatch m = name.match(file);
    if (m.hasMatch()) ids.push_back(OwedSaleId{m.captured(1), m.captured(2).toInt()});
  }
  // The folder's own order is not relied on: sales come back oldest day first and by number within
  // a day.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// For callers that need the header and the number of trays alone. The file is still read whole,
// because the checksum covers all of it, but no tray is parsed and no picture is opened.
bool OwedSaleStore::ReadInfo(const OwedSaleId& id, OwedSaleInfo& info, QString* error) const {
  const QString path = SaleFolder(id) + QStringLiteral(".dat");
  qint32 version = 0;
  const QByteArray bytes = CheckedBody(path, &version, error);
  if (bytes.isEmpty()) return false;
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  in.skipRawData(8);  // the magic and the version
  info = OwedSaleInfo();
  qint32 trays = 0;
  // ReadHeader sets the first number only on success, which is why the next check compares it with
  // the id as well as looking at the stream.
  if (ReadHeader(in, version, id.firstNumber, info)) in >> trays;
  if (in.status() != QDataStream::Ok || info.firstNumber != id.firstNumber || trays < 0) {
    if (error) *error = path + QStringLiteral(" is damaged");
    return false;
  }
  info.trayCount = trays;
  return true;
}

// A missing or unreadable picture does not fail the read, so the sale can be finished without it;
// a stream that does not parse does. After a failure sale may hold the trays read so far and must
// not be used.
bool OwedSaleStore::Read(const OwedSaleId& id, OwedSale& sale, QString* error) const {
  const QString folder = Folder();
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QString path = SaleFolder(id) + QStringLiteral(".dat");
  qint32 version = 0;
  const QByteArray bytes = CheckedBody(path, &version, error);
  if (bytes.isEmpty()) return false;
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  in.skipRawData(8);
  sale = OwedSale();
  qint32 trays = 0;
  if (!ReadHeader(in, version, id.firstNumber, sale)) return fail(path + QStringLiteral(" is damaged"));
  in >> trays;
  if (in.status() != QDataStream::Ok || trays < 0) return fail(path + QStringLiteral(" is damaged"));
  sale.trayCount = trays;
  for (qint32 i = 0; i < trays; ++i) {
    CKRResultList tray;
    KeptPictures kept;
    if (!ReadTray(in, version, tray, kept)) return fail(path + QStringLiteral(" is damaged"));
    if (!kept.checkout.isEmpty()) {
      const QString checkout = folder + QLatin1Char('/') + kept.checkout;
      if (QFileInfo::exists(checkout)) {
        // From here on the tray refers to the store's copy, whatever became of the file it was
        // sold with. Remove takes that copy away with the record.
        tray.m_strCheckoutImageFile = checkout;
      } else {
        tray.m_strCheckoutImageFile.clear();
        sale.missingPictures.append(checkout);
      }
    }
    if (!kept.source.isEmpty()) {
      tray.m_strImageFile = folder + QLatin1Char('/') + kept.source;
      if (!tray.LoadImageFile()) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the kept tray picture %1 cannot be read").arg(tray.m_strImageFile));
        // Only a file that is gone is reported as missing; one that is there but cannot be read is
        // just logged.
        if (!QFileInfo::exists(tray.m_strImageFile)) sale.missingPictures.append(tray.m_strImageFile);
      }
    }
    if (!kept.tray.isEmpty()) {
      QString why;
      // The tray's m_pTrayPictureFile is not restored, so a later Rewrite of this sale puts the
      // picture into the record itself.
      tray.m_imgTray = KRReadRawPicture(folder + QLatin1Char('/') + kept.tray, &why);
      if (tray.m_imgTray.empty()) {
        CKRLogManager::Write(KR_LOG_ERROR, kContext, QStringLiteral("the kept tray picture cannot be read: ") + why);
      }
    }
    // The regions' pictures are cut from the tray picture as the feature
    // workers cut them.
    if (!tray.m_imgTray.empty()) {
      // This must follow the loading above, as the regions are cut from that picture. Regions with
      // fewer than three points already have their pictures from the stream.
      for (CKRResult& result : tray) {
        if (result.m_ptArr.m_points.size() >= 3) mv::CutOutRegion(tray.m_imgTray, result.m_ptArr, result.m_imgRegion, result.m_imgMask);
      }
    }
    sale.trays.push_back(std::move(tray));
  }
  qint32 items = 0;
  in >> items;
  if (in.status() != QDataStream::Ok || items < 0) return fail(path + QStringLiteral(" is damaged"));
  for (qint32 i = 0; i < items; ++i) {
    CKRItem item;
    if (!ReadItem(in, item)) return fail(path + QStringLiteral(" is damaged"));
    sale.prices.push_back(std::move(item));
  }
  return true;
}

// Returns the path where the record now lies, to be named to the technician. Once renamed it is no
// longer in List, so later starts pass it by; if the renaming fails, the old path is returned and
// the record stays listed.
QString OwedSaleStore::SetAside(const OwedSaleId& id) {
  const QString from = SaleFolder(id) + QStringLiteral(".dat");
  const QString to = SaleFolder(id) + QStringLiteral(".damaged");
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    CKRLogManager::Write(KR_LOG_ERROR, kContext,
                         QStringLiteral("%1 cannot be set aside: %2").arg(from, QString::fromLocal8Bit(std::strerror(errno))));
    return from;
  }
  mv::syncParentFolder(to);
  return to;
}

// Works in two passes over one listing: the first collects the base names that have a record, the
// second removes what belongs to none. It must run while nothing is being written, since temporary
// files are removed without asking whose they are.
void OwedSaleStore::RemoveLeftovers() {
  const QString folder = Folder();
  // Splits a name into its sale and the rest: "Sale_20260313_0000000042_1.jpg" becomes
  // "Sale_20260313_0000000042" and "_1.jpg". A record of 20260314 with the same number does not
  // keep that picture, as the day is part of the owner.
  static const QRegularExpression sale(QStringLiteral("^(Sale_(?:\\d{8}_)?\\d{10})(.*)$"));
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  std::set<QString> owners;
  for (const QString& name : names) {
    const QRegularExpressionMatch m = sale.match(name);
    // A damaged record counts as an owner too, so its pictures stay with it for the technician.
    if (m.hasMatch() && (m.captured(2) == QStringLiteral(".dat") || m.captured(2) == QStringLiteral(".damaged"))) {
      owners.insert(m.captured(1));
    }
  }
  bool removed = false;
  for (const QString& name : names) {
    const QRegularExpressionMatch m = sale.match(name);
    bool leftover = name.endsWith(QStringLiteral(".tmp"));  // no writer runs before the start's sales
    // Names that are not a sale's, such as the notices file, stay unless they end in ".tmp".
    if (m.hasMatch()) {
      const QString rest = m.captured(2);
      leftover = leftover || (rest != QStringLiteral(".dat") && rest != QStringLiteral(".damaged") &&
                              owners.count(m.captured(1)) == 0);
    }
    if (!leftover) continue;
    const QString path = folder + QLatin1Char('/') + name;
    CKRLogManager::Write(KR_LOG_WARNING, kContext, QStringLiteral("left over by a sale the program did not finish: %1").arg(path));
    if (QFileInfo(path).isDir()) {
      QDir(path).removeRecursively();
    } else {
      QFile::remove(path);
    }
    removed = true;
  }
  // The call syncs the folder that holds the given path, so a made-up name inside the store's
  // folder stands for the folder itself; no file "x" is created.
  if (removed) mv::syncParentFolder(folder + QStringLiteral("/x"));
}

// The text is escaped to a single line, so that one line end marks one complete notice.
bool OwedSaleStore::AppendNotice(const QString& text, QString* error) {
  const QString folder = Folder();
  if (!MakeFolder(folder, error)) return false;
  return mv::appendFileDurably(folder + QLatin1Char('/') + kNotices, NoticeLine(text), error);
}

QStringList OwedSaleStore::Notices() const {
  QFile file(Folder() + QLatin1Char('/') + kNotices);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList notices;
  const QByteArray bytes = file.readAll();
  qsizetype start = 0;
  // A line a kill cut short has no line end: it was never appended whole.
  for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
    // Empty lines are skipped. The rest are returned in the order they were appended.
    if (end > start) notices.append(NoticeText(bytes.mid(start, end - start)));
  }
  return notices;
}

// To be called once the notices were shown: a start killed before that finds them again. The
// folder is synced only if a file was really removed, so that they do not return after a power
// cut.
void OwedSaleStore::RemoveNotices() {
  const QString path = Folder() + QLatin1Char('/') + kNotices;
  if (QFile::remove(path)) mv::syncParentFolder(path);
}

// Returns the store installed by SetOwedSaleStore, or else a shared one that is made on first use
// and has no fixed folder.
OwedSaleStore& DefaultOwedSaleStore() {
  if (OwedSaleStore* installed = g_store.load()) return *installed;
  // On the data root the settings name at the time of each call.
  static OwedSaleStore real;
  return real;
}

// The caller keeps ownership: the store must live until another one or null is set, and null
// brings the real store back.
void SetOwedSaleStore(OwedSaleStore* store) { g_store.store(store); }
