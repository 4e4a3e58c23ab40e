// mvtool lha-extract ARCHIVE
//   Unpacks an LHA archive into its own folder as the TEC FSC XML import does
//   (plain files only, each under the last element of its name) and prints
//   the names written.
// mvtool lha-pack FILE.lzh FILES...
//   Writes a level-0 archive of stored ("-lh0-") entries, one per file, each
//   named as given on the command line (in CP932), for fixtures and tests.

#include "subcommand.h"

#include "platform/durable_file.h"
#include "platform/text_file.h"
#include "poslink/un_lha.h"
#include "testsupport/lha_writer.h"

#include <QFile>

namespace {

int runExtract(const QStringList& args) {
  if (args.size() != 1) {
    mvtool::err(QStringLiteral("usage: mvtool lha-extract ARCHIVE\n"));
    return 2;
  }
  CUnLha lha;
  const int result = lha.Extract(args.first());
  for (const QString& name : lha.ExtractedNames()) mvtool::out(name + u'\n');
  if (result != CUnLha::LHA_OK) {
    mvtool::err(QStringLiteral("mvtool: unpacking %1 failed (%2)\n").arg(args.first()).arg(result));
    return 1;
  }
  return 0;
}

int runPack(const QStringList& args) {
  if (args.size() < 2) {
    mvtool::err(QStringLiteral("usage: mvtool lha-pack FILE.lzh FILES...\n"));
    return 2;
  }
  QList<mvtest::LhaEntry> entries;
  for (const QString& path : args.mid(1)) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      mvtool::err(QStringLiteral("mvtool: cannot read %1\n").arg(path));
      return 1;
    }
    const QByteArray name = mv::toAnsi(path);
    if (name.size() > 200) {
      mvtool::err(QStringLiteral("mvtool: name too long for a level-0 header: %1\n").arg(path));
      return 1;
    }
    entries.append({name, file.readAll(), mvtest::LhaEntry::Kind::File, {}});
  }
  QString error;
  if (!mv::writeFileDurably(args.first(), mvtest::WriteLh0Archive(entries), {}, &error)) {
    mvtool::err(QStringLiteral("mvtool: %1\n").arg(error));
    return 1;
  }
  return 0;
}

const mvtool::Registration extractReg{QStringLiteral("lha-extract"), QStringLiteral("lha-extract ARCHIVE"),
                                      &runExtract};
const mvtool::Registration packReg{QStringLiteral("lha-pack"), QStringLiteral("lha-pack FILE.lzh FILES..."),
                                   &runPack};

}  // namespace
