#pragma once
// A writer of small LHA archives for tests, fixtures and fuzz seeds: level-0
// headers, stored data ("-lh0-"), a fixed time stamp. liblhasa only reads, so
// the archives the unpacker is tested with are made here.
//
// Entries may carry any name bytes (".." elements, absolute paths, CP932),
// and may be folders ("-lhd-"), symbolic links or devices (through the Unix
// extended area of level-0 headers), so that the unpacker's refusals can be
// shown.

#include <QByteArray>
#include <QList>

namespace mvtest {

struct LhaEntry {
  enum class Kind { File, Directory, Symlink, CharDevice };
  QByteArray name;    // stored name bytes ("\" or "/" separate folders)
  QByteArray data;    // file contents
  Kind kind = Kind::File;
  QByteArray target;  // link target (Symlink)
};

// The archive bytes, ending with the end mark 0.
QByteArray WriteLh0Archive(const QList<LhaEntry>& entries);

// The archiver's CRC-16 (polynomial 0xA001, start 0).
quint16 LhaCrc16(const QByteArray& data);

}  // namespace mvtest
