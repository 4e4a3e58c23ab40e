/*
 * Turns a command line into a call of one subcommand and holds the helpers that subcommands share.
 * The table is filled by registrations before main looks a name up; main then passes on the
 * remaining arguments and returns the subcommand's exit code. The option helpers remove what they
 * find from the list, so a subcommand can check what is left over.
 */
#include "subcommand.h"

#include "foundation/kr_utility.h"
#include "platform/image_memory.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

#include <QCoreApplication>

#include <cstdio>

namespace mvtool {

// Being local to the function, the table is built on first use, so registrations in other source
// files can reach it in whatever order they are initialised.
std::map<QString, Subcommand>& subcommands() {
  static std::map<QString, Subcommand> table;
  return table;
}

QString takeOption(QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype i = args.indexOf(name);
  // An option at the very end has no value: it stays in the list, where a leftover check can find
  // it.
  if (i < 0 || i + 1 >= args.size()) return fallback;
  const QString value = args.at(i + 1);
  args.remove(i, 2);
  return value;
}

bool takeCount(QStringList& args, const QString& name, int& value, int lo, int hi) {
  const QString text = takeOption(args, name);
  if (text.isEmpty()) return true;
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || v < lo || v > hi) {
    err(QStringLiteral("mvtool: %1 needs a whole number from %2 to %3\n").arg(name).arg(lo).arg(hi));
    return false;
  }
  value = v;
  return true;
}

bool takeFlag(QStringList& args, const QString& name) { return args.removeAll(name) > 0; }

void out(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void err(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

// Points CKRUtility at root through a KRData.ini in a temporary folder. On failure error_ is set
// and the module folder is left as it was.
DataRootScope::DataRootScope(const QString& root, long long language) {
  if (!programDir_.isValid()) {
    error_ = QStringLiteral("cannot create a temporary folder");
    return;
  }
  mv::IniFile bootstrap(programDir_.path() + QStringLiteral("/KRData.ini"));
  bootstrap.writeString(QStringLiteral("SYSTEM"), QStringLiteral("LANGUAGE"), mv::formatInt(language));
  bootstrap.writeString(QStringLiteral("DIRECTORY"), QStringLiteral("ROOT_DIR"), root);
  if (!bootstrap.save()) {
    error_ = bootstrap.errorText();
    return;
  }
  CKRUtility::SetModuleDir(programDir_.path());
  CKRUtility::ResetBootstrapCacheForTest();
}

DataRootScope::~DataRootScope() {
  // This sets an empty folder, not the earlier one, so two scopes must not overlap.
  CKRUtility::SetModuleDir(QString());
  CKRUtility::ResetBootstrapCacheForTest();
}

}  // namespace mvtool

namespace {
void printUsage() {
  mvtool::err("usage: mvtool <subcommand> [arguments]\n\nsubcommands:\n");
  for (const auto& [name, cmd] : mvtool::subcommands()) mvtool::err("  " + cmd.usage + "\n");
}
}  // namespace

int main(int argc, char** argv) {
  // Frames are made and freed all the time: their pages stay mapped.
  mv::KeepFreedImageMemory();
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
    printUsage();
    return args.isEmpty() ? 2 : 0;
  }
  const QString name = args.takeFirst();
  const auto it = mvtool::subcommands().find(name);
  if (it == mvtool::subcommands().end()) {
    mvtool::err("mvtool: unknown subcommand '" + name + "'\n");
    printUsage();
    return 2;
  }
  return it->second.run(args);
}
