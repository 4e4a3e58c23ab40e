#pragma once
// Test support of the POS link tests: file helpers, a text lookup that
// names the message id, and a sandbox of the folders an import uses.

#include "poslink/pos_import.h"

#include "platform/durable_file.h"
#include "platform/text_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace mvtest {

inline bool PutBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

inline QByteArray BytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QByteArray Utf16Bytes(const QString& text, bool bom) {
  QByteArray out = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
  QByteArray body(text.size() * 2, Qt::Uninitialized);
  qToLittleEndian<quint16>(text.utf16(), text.size(), body.data());
  return out + body;
}

inline QByteArray Cp932(const QString& text) { return mv::toAnsi(text); }

// "<40262>": tests see which message was given without the string table.
inline QString IdText(int id) { return QStringLiteral("<%1>").arg(id); }

// Fails every rename onto a path that contains `target` (the last step of a
// durable write), as a full or broken disk would.
class FailRenameOnto : public mv::FileOps {
 public:
  explicit FailRenameOnto(const char* target) : target_(target) {}
  int rename(const char* from, const char* to) override {
    if (std::strstr(to, target_) != nullptr) {
      errno = ENOSPC;
      return -1;
    }
    return FileOps::rename(from, to);
  }

 private:
  const char* target_;
};

// An item with the fields tests look at.
inline CKRItem MakeItem(const QString& code, const QString& name, double price, const QString& group = {},
                        int enable = 1) {
  CKRItem item;
  item.m_strItemCode = code;
  item.m_strItemName = name;
  item.m_strSortString = name;
  item.m_dUnitPrice = price;
  item.m_strGroupCode = group;
  item.m_nEnableFlag = enable;
  return item;
}

inline QStringList CodesOf(const CKRItemList& list) {
  QStringList codes;
  for (const CKRItem& item : list) codes << item.m_strItemCode;
  return codes;
}

// The folders of one import in a temporary directory: root (generations and
// the item master file), link folder, temporary folder, import archive,
// item pictures.
class ImportSandbox {
 public:
  ImportSandbox() {
    root = dir.path() + QStringLiteral("/root");
    link = dir.path() + QStringLiteral("/link");
    for (const QString& d : {root, link, root + QStringLiteral("/Tmp"), root + QStringLiteral("/Log/Import"),
                             root + QStringLiteral("/ItemImages")}) {
      QDir().mkpath(d);
    }
    env.tmpDir = root + QStringLiteral("/Tmp");
    env.importArchiveDir = root + QStringLiteral("/Log/Import");
    env.store.root = root;
    env.store.masterFile = root + QStringLiteral("/ItemMaster.csv");
    env.itemImageFile = [this](const QString& code) {
      return code.contains(u'/') ? QString() : root + QStringLiteral("/ItemImages/") + code + QStringLiteral(".jpg");
    };
    env.text = &IdText;
  }
  QString Link(const QString& name) const { return link + u'/' + name; }
  QString Root(const QString& name) const { return root + u'/' + name; }
  QString Generation(int n) const { return root + QStringLiteral("/#ItemMaster_%1.csv").arg(n, 2, 10, QLatin1Char('0')); }
  // Saves list as the current item master file.
  void SaveMaster(const CKRItemList& list) const { ASSERT_TRUE(PutBytes(env.store.masterFile, list.CsvBytes())); }
  // Names of the files in a folder, sorted.
  static QStringList Files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  QTemporaryDir dir;
  QString root;
  QString link;
  mv::pos::ImportEnv env;
};

}  // namespace mvtest
