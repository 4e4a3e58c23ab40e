// mvtool link-send / link-decode: the POS side of the link folder, and a look
// at a command file as the terminal reads it.

#include "platform/durable_file.h"
#include "shell/link_command_file.h"
#include "shell/link_files.h"
#include "subcommand.h"

#include <QFile>
#include <QFileInfo>

namespace {

// UTF-16LE with byte-order mark, every line ended by CR LF.
QByteArray PosCommandFile(const QStringList& lines) {
  // The mark is U+FEFF with its low byte first, the same byte order the loop below uses for the
  // text.
  QByteArray bytes("\xFF\xFE", 2);
  for (const QString& line : lines) {
    const QString text = line + QStringLiteral("\r\n");
    for (const QChar c : text) {
      // Low byte first, then high: "A" (U+0041) becomes 41 00. A character beyond U+FFFF is two
      // QChars and goes out as its two surrogates, in order.
      bytes.append(static_cast<char>(c.unicode() & 0xFF));
      bytes.append(static_cast<char>(c.unicode() >> 8));
    }
  }
  return bytes;
}

// Whatever follows DIR and NAME is the text, one argument per line; with no LINE the file holds
// only the byte-order mark. Returns 2 for wrong arguments, 1 when the folder is missing or the
// write fails.
int LinkSend(const QStringList& argsIn) {
  QStringList args = argsIn;
  if (args.size() < 2) {
    mvtool::err("usage: mvtool link-send DIR NAME [LINE...]\n");
    return 2;
  }
  const QString dir = args.takeFirst();
  const QString name = args.takeFirst();
  // NAME is joined to DIR below, so a slash or a dot name would lead to another folder or to a
  // folder itself.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
    mvtool::err("link-send: NAME must be a plain file name\n");
    return 2;
  }
  if (!QFileInfo(dir).isDir()) {
    mvtool::err("link-send: no such folder: " + dir + "\n");
    return 1;
  }
  const QString path = dir + QLatin1Char('/') + name;
  // Written beside the target and renamed into place, so that the watcher
  // sees the command file appear whole.
  mv::DurableWriteOptions options;
  options.tempSuffix = QStringLiteral(".sending");
  QString error;
  if (!mv::writeFileDurably(path, PosCommandFile(args), options, &error)) {
    mvtool::err("link-send: " + error + "\n");
    return 1;
  }
  mvtool::out(path + "\n");
  return 0;
}

// The verdict on the path is only printed: a refused path still returns 0. Only wrong arguments
// (2) and a file that cannot be opened (1) count as failures.
int LinkDecode(const QStringList& argsIn) {
  QStringList args = argsIn;
  const QString roots = mvtool::takeOption(args, QStringLiteral("--roots"));
  if (args.size() != 1) {
    mvtool::err("usage: mvtool link-decode FILE [--roots DIR[,DIR...]]\n");
    return 2;
  }
  const QString path = args.first();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    mvtool::err("link-decode: " + file.errorString() + ": " + path + "\n");
    return 1;
  }
  // Reads at most one byte past the cap, however large the file is. The extra byte tells a file
  // that exceeds the cap from one that exactly fills it.
  const mv::LinkCommandText text = mv::DecodeLinkCommandFile(file.read(mv::kLinkCommandFileCap + 1));
  mvtool::out(QStringLiteral("encoding: %1\n").arg(mv::LinkFileEncodingName(text.encoding)));
  mvtool::out(QStringLiteral("lines: %1%2\n").arg(text.lines.size()).arg(text.truncated ? " (cut at 64 KiB)" : ""));
  if (text.replaced > 0) mvtool::out(QStringLiteral("invalid sequences: %1\n").arg(text.replaced));
  for (qsizetype i = 0; i < text.lines.size(); ++i) {
    // The line is inserted last, so a "%1" inside it is printed as it stands.
    mvtool::out(QStringLiteral("%1: \"%2\"\n").arg(i + 1).arg(text.lines[i]));
  }
  // Without --roots the command file's own folder is the one permitted root. Empty parts are
  // dropped, so "/a,,/b" gives two roots.
  const QStringList rootList =
      roots.isEmpty() ? QStringList{QFileInfo(path).absolutePath()} : roots.split(QLatin1Char(','), Qt::SkipEmptyParts);
  // value(0) yields an empty string when there are no lines, so an empty file takes the "no path"
  // branch instead of indexing out of range.
  const QString first = text.lines.value(0);
  if (first.isEmpty()) {
    mvtool::out(QStringLiteral("path verdict: no path in line 1\n"));
  } else {
    const mv::LinkPathVerdict verdict = mv::CheckLinkFilePath(first, rootList);
    mvtool::out(verdict.accepted ? QStringLiteral("path verdict: accepted %1\n").arg(verdict.path)
                                 : QStringLiteral("path verdict: refused (%1)\n").arg(verdict.reason));
  }
  return 0;
}

const mvtool::Registration kSend{QStringLiteral("link-send"),
                                 QStringLiteral("link-send DIR NAME [LINE...]      write a link command file as a POS does"),
                                 &LinkSend};
const mvtool::Registration kDecode{
    QStringLiteral("link-decode"),
    QStringLiteral("link-decode FILE [--roots DIRS]  a command file as the terminal reads it"), &LinkDecode};

}  // namespace
