#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace mv {
namespace {

void putBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(IniFile, NewFileIsUtf16WithBomAndCrLf) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("new.ini"));
  IniFile ini(p);
  EXPECT_TRUE(ini.load());
  EXPECT_FALSE(ini.exists());
  ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
  ASSERT_TRUE(ini.save()) << ini.errorText().toStdString();
  EXPECT_EQ(bytesOf(p), QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0v\0\r\0\n\0", 22));
  EXPECT_EQ(IniFile::getString(p, QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("v"));
}

TEST(IniFile, AnsiFileIsReadAsCp932AndStaysAnsi) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("ansi.ini"));
  putBytes(p, "[A]\r\nname=\x82\xA0\r\n");
  EXPECT_EQ(IniFile::getString(p, QStringLiteral("A"), QStringLiteral("name")), QStringLiteral("\u3042"));
  ASSERT_TRUE(IniFile::writeStringTo(p, QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("\u30A2")));
  EXPECT_EQ(bytesOf(p), QByteArray("[A]\r\nname=\x82\xA0\r\nx=\x83\x41\r\n"));
}

}  // namespace
}  // namespace mv
