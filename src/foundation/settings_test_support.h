#pragma once
// Helpers for the tests of the settings store and its parameter sets.

#include "platform/ini_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <clocale>
#include <memory>
#include <ostream>
#include <string>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace settings_test {

// Writes text as an ini file (UTF-16LE with BOM, CR LF) and loads it.
inline QByteArray utf16File(const QString& text) {
  QString crlf = text;
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : crlf) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool ok = f.write(bytes) == bytes.size();
  f.close();
  return ok;
}

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Decodes a UTF-16LE file with BOM (for readable failure messages).
inline QString decodeUtf16(const QByteArray& bytes) {
  if (bytes.size() < 2) return {};
  QString text;
  for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
    text.append(QChar(static_cast<char16_t>(static_cast<uchar>(bytes[i]) | (static_cast<uchar>(bytes[i + 1]) << 8))));
  }
  return text;
}

// An ini loaded from the given text, kept in a temporary folder.
class TempIni {
 public:
  explicit TempIni(const QString& text = {}) {
    path_ = dir_.path() + QStringLiteral("/test.ini");
    if (!text.isNull()) writeBytes(path_, utf16File(text));
    ini_ = std::make_unique<mv::IniFile>(path_);
    ini_->load();
  }
  mv::IniFile& ini() { return *ini_; }
  const QString& path() const { return path_; }

 private:
  QTemporaryDir dir_;
  QString path_;
  std::unique_ptr<mv::IniFile> ini_;
};

// Switches the process to a comma-decimal locale for its lifetime.
class CommaLocale {
 public:
  CommaLocale() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    old_ = old != nullptr ? old : "C";
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

}  // namespace settings_test
