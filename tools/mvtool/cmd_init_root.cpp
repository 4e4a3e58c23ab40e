// mvtool init-root DIR [--language N]
//
// Does what the program's start-up does with the settings store when
// "KRData.ini" points ROOT_DIR at DIR: creates the data folders, empties the
// temporary folder, writes "Miravel.ini" with every default when it is
// missing and loads it, and writes the shape-match list when it is missing.
// The bootstrap ini is a temporary one beside a stand-in program folder, so
// nothing outside DIR is touched.

#include "subcommand.h"

#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/number_text.h"

#include <QDir>
#include <QFileInfo>

namespace {

int run(const QStringList& arguments) {
  QStringList args = arguments;
  const QString languageText = mvtool::takeOption(args, QStringLiteral("--language"), QStringLiteral("0"));
  if (args.size() != 1 || args.first().startsWith(QStringLiteral("--"))) {
    mvtool::err(QStringLiteral("usage: mvtool init-root DIR [--language N]\n"));
    return 2;
  }
  long long language = 0;
  if (!mv::parseInt(languageText, language) || language < 0 || language > 1000) {
    mvtool::err(QStringLiteral("mvtool init-root: --language takes a number (0 Japanese, 1 English, 2 Korean)\n"));
    return 2;
  }
  const QString root = QDir::cleanPath(QFileInfo(args.first()).absoluteFilePath());

  QString ini;
  QString list;
  {
    const mvtool::DataRootScope scope(root, language);
    if (!scope.ok()) {
      mvtool::err(QStringLiteral("mvtool init-root: ") + scope.error() + u'\n');
      return 1;
    }
    CKRSettings settings(1);
    ini = settings.GetIniPath();
    list = CKRUtility::GetShapeMatchFile();
  }

  bool ok = true;
  for (const QString& path : {ini, list}) {
    if (!QFileInfo(path).isFile()) {
      mvtool::err(QStringLiteral("mvtool init-root: not created: ") + path + u'\n');
      ok = false;
    }
  }
  if (!ok) return 1;
  mvtool::out(QStringLiteral("data root ready: ") + root + QStringLiteral(" (language ") + mv::formatInt(language) +
              QStringLiteral(")\n"));
  return 0;
}

const mvtool::Registration reg{QStringLiteral("init-root"), QStringLiteral("init-root DIR [--language N]"), &run};

}  // namespace
