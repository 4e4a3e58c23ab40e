#pragma once
// Small helpers shared by the model tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include "platform/clock.h"

namespace mvtest {

inline QByteArray utf16le(const QString& text, bool bom = true) {
  QByteArray out;
  if (bom) out.append("\xFF\xFE", 2);
  QByteArray body(text.size() * 2, Qt::Uninitialized);
  qToLittleEndian<quint16>(text.utf16(), text.size(), body.data());
  out.append(body);
  return out;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Pauses return at once (and are recorded) while it lives.
struct InstantSleeper {
  mv::RecordingSleeper sleeper;
  InstantSleeper() { mv::setSleeper(&sleeper); }
  ~InstantSleeper() { mv::setSleeper(nullptr); }
};

}  // namespace mvtest
