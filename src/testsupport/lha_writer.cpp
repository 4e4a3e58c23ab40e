#include "testsupport/lha_writer.h"

namespace mvtest {

namespace {

void PutLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// 2020-01-02 03:04:06 as an MS-DOS date and time.
constexpr quint32 kDosTime = ((2020u - 1980u) << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 3u;

QByteArray Header(const LhaEntry& e) {
  const bool plain = e.kind == LhaEntry::Kind::File || e.kind == LhaEntry::Kind::CharDevice;
  QByteArray name = e.name;
  if (e.kind == LhaEntry::Kind::Symlink) name += '|' + e.target;
  const QByteArray data = plain ? e.data : QByteArray();
  quint16 mode = 0100644;
  if (e.kind == LhaEntry::Kind::Directory) mode = 040755;
  if (e.kind == LhaEntry::Kind::Symlink) mode = 0120777;
  if (e.kind == LhaEntry::Kind::CharDevice) mode = 020644;

  QByteArray body;  // everything after the size and checksum bytes
  body.append(plain ? "-lh0-" : "-lhd-", 5);
  PutLe(body, static_cast<quint32>(data.size()), 4);  // compressed size
  PutLe(body, static_cast<quint32>(data.size()), 4);  // original size
  PutLe(body, kDosTime, 4);
  body.append('\x20');  // attribute: archive
  body.append('\x00');  // header level 0
  body.append(static_cast<char>(name.size()));
  body.append(name);
  PutLe(body, LhaCrc16(data), 2);
  // Plain files are written as an MS-DOS archiver writes them; the others
  // need the Unix extended area ('U', version 0, time, mode, uid, gid).
  if (e.kind != LhaEntry::Kind::File) {
    body.append('U');
    body.append('\x00');
    PutLe(body, 1577934246u, 4);
    PutLe(body, mode, 2);
    PutLe(body, 1000, 2);
    PutLe(body, 1000, 2);
  }

  quint32 sum = 0;
  for (char c : body) sum += static_cast<quint8>(c);
  QByteArray out;
  out.append(static_cast<char>(body.size()));
  out.append(static_cast<char>(sum & 0xFF));
  out.append(body);
  out.append(data);
  return out;
}

}  // namespace

quint16 LhaCrc16(const QByteArray& data) {
  quint16 crc = 0;
  for (char c : data) {
    crc ^= static_cast<quint8>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

QByteArray WriteLh0Archive(const QList<LhaEntry>& entries) {
  QByteArray out;
  for (const LhaEntry& e : entries) out.append(Header(e));
  out.append('\x00');
  return out;
}

}  // namespace mvtest
