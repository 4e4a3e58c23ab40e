#pragma once
// Helpers of the camera parameter set tests: ini files from text and the
// saved text of one section.

#include "platform/ini_file.h"
#include "platform/text_file.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace captest {

// A temporary folder with an ini file in it.
class IniFixture {
 public:
  IniFixture() : path_(dir_.filePath(QStringLiteral("Miravel.ini"))) {}

  // An ini loaded from the given (ASCII) text.
  mv::IniFile load(const QString& text) {
    QFile f(path_);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toLatin1());
    f.close();
    mv::IniFile ini(path_);
    EXPECT_TRUE(ini.load());
    return ini;
  }

  // An ini of one section holding the given "KEY=value" lines.
  mv::IniFile section(const QString& name, const QStringList& lines) {
    return load(QStringLiteral("[%1]\r\n%2\r\n").arg(name, lines.join(QStringLiteral("\r\n"))));
  }

  // A new, empty ini at the fixture's path.
  mv::IniFile fresh() {
    QFile::remove(path_);
    return mv::IniFile(path_);
  }

  // Saves ini and returns the non-empty lines of one section as the file
  // holds them, the section's header included.
  QStringList savedSection(mv::IniFile& ini, const QString& name) {
    EXPECT_TRUE(ini.save()) << ini.errorText().toStdString();
    mv::TextFile file;
    EXPECT_TRUE(file.open(ini.path(), mv::TextMode::Read, mv::TextEncoding::Utf16LE));
    QStringList out;
    QString line;
    bool inside = false;
    while (file.readLine(line)) {
      if (line.startsWith(u'[')) inside = line.compare(QStringLiteral("[%1]").arg(name), Qt::CaseInsensitive) == 0;
      if (inside && !line.trimmed().isEmpty()) out << line;
    }
    file.close();
    return out;
  }

 private:
  QTemporaryDir dir_;
  QString path_;
};

// Switches the process to a locale whose decimal character is the comma for
// one scope; ok() is false when the system has none.
class CommaLocale {
 public:
  CommaLocale() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    old_ = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_ALL, name)) {
        ok_ = true;
        break;
      }
    }
  }
  ~CommaLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

}  // namespace captest
