// mvtool pos-import --root DIR --link DIR --link-type T [--mode M] [--classes C] [--language N]
//   Imports the POS item master the link folder holds into the data root DIR
//   as a terminal of link type T does (folder checks, archive trim, the
//   importer of the link type, generation backup, staged save) and prints the
//   messages, the importer's count lines and the items new to the master.
//   The tool has no learner, so every item whose code the master did not
//   hold is listed.
// mvtool plu-export --root DIR --out DIR [--yes] [--language N]
//   Writes the item master of the data root DIR as the TEC SW "Plu.txt" into
//   the folder --out. Names longer than 16 bytes are cut only with --yes;
//   without it the first one stops the export and the old file stays.
//
// --language is the terminal's (0 Japanese, 1 English, 2 Korean). Without
// it the data root's settings tell: a terminal's first start writes the money
// unit of its language into its "Miravel.ini" ("￥" Japanese and Korean, "＄"
// English). A root without "Miravel.ini" (never started), or a unit the
// program never writes (edited by hand, or removed), tells nothing, and the
// command is refused until --language says it; nothing is written then. The
// language taken and what told it are printed on stderr. An English MVPOS
// terminal's item table keeps the POS's hundredths, and the master is read
// and written in the terminal's unit as the program does.

#include "subcommand.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/settings.h"
#include "platform/ini_file.h"
#include "poslink/import_dispatch.h"
#include "poslink/pos_import.h"
#include "shell/client_data.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The data root's item master (the database with DB_USED, in the terminal's
// unit whatever the table keeps); empty before the first import.
bool LoadMaster(const CKRSettings& settings, CKRItemList& master) {
  if (settings.DB_USED != 0) {
    if (CKRClientData::LoadItemTable(master, KRDatabase::FromSettings(settings),
                                     CKRClientData::PosPricesInHundredths(settings))) {
      return true;
    }
    mvtool::err(QStringLiteral("mvtool: the item master table could not be read: %1\n").arg(master.m_strError));
    return false;
  }
  const QString file = CKRUtility::GetItemMasterFile();
  if (!QFileInfo::exists(file) || master.LoadCsv(file)) return true;
  mvtool::err(QStringLiteral("mvtool: the item master %1 could not be read\n").arg(file));
  return false;
}

// The language the command runs the data root as, said on stderr with what
// told it: the one given, else the one the root's money unit records (the
// root records its language only so; only English changes what these
// commands do: the unit of an MVPOS terminal's prices). -1, said why, when the
// root has no settings file, or one without a unit the program writes:
// guessing Japanese would import an English terminal's prices a hundred
// times too high (and write a Japanese terminal's settings into its root).
int TakeLanguage(const QString& command, const QString& root, int given) {
  static const char* const kNames[] = {"Japanese", "English", "Korean"};
  const auto taken = [&command](int language, const QString& from) {
    mvtool::err(QStringLiteral("mvtool %1: language %2 (%3), %4\n")
                    .arg(command)
                    .arg(language)
                    .arg(QLatin1String(kNames[language]), from));
    return language;
  };
  if (given >= 0) return taken(given, QStringLiteral("from --language"));
  const QString file = root + u'/' + KR_SETTINGS_INI_NAME;
  const bool there = QFileInfo::exists(file);
  mv::IniFile settings(file);
  const bool read = there && settings.load();
  const bool hasUnit = read && settings.hasKey(QStringLiteral("MASTER"), QStringLiteral("MONETARY_UNIT"));
  const QString unit =
      hasUnit ? settings.readString(QStringLiteral("MASTER"), QStringLiteral("MONETARY_UNIT")).trimmed() : QString();
  // The units the program writes: a first start's, by its language.
  if (unit == QStringLiteral("￥")) return taken(0, QStringLiteral("from the money unit \"￥\" in %1").arg(file));
  if (unit == QStringLiteral("＄")) return taken(1, QStringLiteral("from the money unit \"＄\" in %1").arg(file));
  const QString found =
      !there     ? QStringLiteral("is not there (the terminal's first start writes it)")
      : !read    ? QStringLiteral("cannot be read")
      : !hasUnit ? QStringLiteral("has no money unit (MASTER MONETARY_UNIT)")
                 : QStringLiteral("has the money unit \"%1\", which the program never writes (\"￥\" Japanese or "
                                  "Korean, \"＄\" English)")
                       .arg(unit);
  mvtool::err(QStringLiteral("mvtool %1: %2 %3; it does not tell the terminal's language: give it with --language N "
                             "(0 Japanese, 1 English, 2 Korean)\n")
                  .arg(command, file, found));
  return -1;
}

// Runs work on the data root DIR with its settings loaded, as a terminal of
// the language given (-1: the root's own).
int OnRoot(const QString& command, const QString& root, int language, const std::function<int(CKRSettings&)>& work) {
  if (root.isEmpty() || !QFileInfo(root).isDir()) {
    mvtool::err(QStringLiteral("mvtool %1: --root must name an existing data root\n").arg(command));
    return 2;
  }
  language = TakeLanguage(command, QDir::cleanPath(QFileInfo(root).absoluteFilePath()), language);
  if (language < 0) return 2;
  const mvtool::DataRootScope scope(QDir::cleanPath(QFileInfo(root).absoluteFilePath()), language);
  if (!scope.ok()) {
    mvtool::err(QStringLiteral("mvtool %1: %2\n").arg(command, scope.error()));
    return 1;
  }
  CKRSettings settings(0);
  settings.Load();
  return work(settings);
}

int PosImport(const QStringList& arguments) {
  QStringList args = arguments;
  const QString root = mvtool::takeOption(args, QStringLiteral("--root"));
  const QString link = mvtool::takeOption(args, QStringLiteral("--link"));
  const QString type = mvtool::takeOption(args, QStringLiteral("--link-type"));
  const QString mode = mvtool::takeOption(args, QStringLiteral("--mode"), QStringLiteral("0"));
  const QString classes = mvtool::takeOption(args, QStringLiteral("--classes"));
  int language = -1;  // the root's own unless given
  if (!mvtool::takeCount(args, QStringLiteral("--language"), language, 0, 2)) return 2;
  bool modeOk = false;
  const int importMode = mode.toInt(&modeOk);
  if (!args.isEmpty() || link.isEmpty() || !modeOk || importMode < 0 || importMode > 3) {
    mvtool::err(QStringLiteral("usage: mvtool pos-import --root DIR --link DIR --link-type T [--mode 0-3] "
                               "[--classes C] [--language N]\n"));
    return 2;
  }
  return OnRoot(QStringLiteral("pos-import"), root, language, [&](CKRSettings& settings) {
    // The terminal imports from the POS it is linked to: the link type also
    // decides the unit of its prices.
    settings.LINK_TYPE = type.toUpper();
    settings.IMPORT_ITEM_MASTER_MODE = importMode;
    settings.IMPORT_ITEM_MASTER_CLASS_CODE = classes;
    CKRItemList master;
    if (!LoadMaster(settings, master)) return 1;
    mv::pos::ListMasterSlot slot(master);
    mv::pos::ImportRequest request = mv::pos::ImportRequest::FromSettings(settings);
    request.linkType = type.toUpper();
    request.linkFolder = QFileInfo(link).absoluteFilePath();
    request.linkUser.clear();
    request.linkPassword.clear();
    const mv::pos::LearnedCheck nothingLearned = [](const QString&) { return false; };
    QString message, importerTexts;
    int newItemFlag = 0;
    CKRItemList newItems;
    const bool imported = mv::pos::ImportItemMaster(mv::pos::ImportEnv::FromSettings(settings), slot, request,
                                                    &message, &newItemFlag, &newItems, &nothingLearned,
                                                    &importerTexts);
    mvtool::out(imported ? importerTexts : message);
    mvtool::out(QStringLiteral("result: %1, %2 items in the master\n").arg(imported ? 1 : 0).arg(slot.Current().size()));
    for (const CKRItem& item : newItems) {
      mvtool::out(QStringLiteral("new item: %1 %2\n").arg(item.m_strItemCode, item.GetItemNameForDisp()));
    }
    return imported ? 0 : 1;
  });
}

int PluExport(const QStringList& arguments) {
  QStringList args = arguments;
  const QString root = mvtool::takeOption(args, QStringLiteral("--root"));
  const QString out = mvtool::takeOption(args, QStringLiteral("--out"));
  const bool yes = mvtool::takeFlag(args, QStringLiteral("--yes"));
  int language = -1;  // the root's own unless given
  if (!mvtool::takeCount(args, QStringLiteral("--language"), language, 0, 2)) return 2;
  if (!args.isEmpty() || out.isEmpty() || !QFileInfo(out).isDir()) {
    mvtool::err(QStringLiteral("usage: mvtool plu-export --root DIR --out DIR [--yes] [--language N] "
                               "(--out: an existing folder)\n"));
    return 2;
  }
  return OnRoot(QStringLiteral("plu-export"), root, language, [&](CKRSettings& settings) {
    CKRItemList master;
    if (!LoadMaster(settings, master)) return 1;
    const mv::pos::ConfirmCutName confirm = [yes](const QString& fullName, const QString& cutName) {
      mvtool::out(QStringLiteral("%1 name: %2 -> %3\n").arg(yes ? QStringLiteral("cut") : QStringLiteral("too long"),
                                                            fullName, cutName));
      return yes;
    };
    QString error, systemError;
    const int result = mv::pos::ExportItemMasterTecSW(master, QFileInfo(out).absoluteFilePath(), confirm,
                                                      &PosLinkText, &error, &systemError);
    if (result != 0) {
      mvtool::out(QStringLiteral("%1 items written to %2\n").arg(master.size()).arg(QDir(out).filePath("Plu.txt")));
      return 0;
    }
    if (error.isEmpty()) {
      mvtool::err(QStringLiteral("mvtool plu-export: refused; the old file stays (--yes cuts long names)\n"));
    } else {
      mvtool::err(error + systemError + u'\n');
    }
    return 1;
  });
}

const mvtool::Registration importReg{
    QStringLiteral("pos-import"),
    QStringLiteral("pos-import --root DIR --link DIR --link-type T [--mode M] [--classes C] [--language N]  "
                   "import a POS item master"),
    &PosImport};
const mvtool::Registration exportReg{QStringLiteral("plu-export"),
                                     QStringLiteral("plu-export --root DIR --out DIR [--yes] [--language N]  "
                                                    "the TEC SW PLU file"),
                                     &PluExport};

}  // namespace
