#pragma once
// The single entry of the item-master import, free of the document: it
// checks and connects the link folder, trims the import archive, runs the
// importer of the link type and finds the items that are new to the
// terminal. The document's ImportItemMaster and InitDocLinkPos are thin
// layers over it (locks, the slot over the document's lists, the learner,
// the message box).

#include "poslink/pos_file.h"
#include "poslink/pos_import.h"

#include <QString>

#include <functional>

class CKRSettings;

namespace mv::pos {

enum class ImporterKind { Standard, TecSw, TecFsc, TecFscXml, Teraoka, None };

struct ImporterChoice {
  ImporterKind kind = ImporterKind::None;
  int encoding = kPosAnsi;  // Standard only
};

// The dispatch table: "STANDARD" (or empty), "CASIO", "ANNIE", "NRI", "VINX"
// -> Standard in ANSI; "MVPOS", "COINMASTERS" -> Standard in UTF-8; "TEC-SW";
// "TEC-FSC"; "TEC-FSC-XML"; "TERAOKA"; "ZIN" -> Standard in UTF-16; any
// other -> None.
ImporterChoice ChooseImporter(const QString& linkType);

// Runs the importer of a choice.
int RunImporter(const ImporterChoice& choice, const ImportEnv& env, ItemMasterSlot& master,
                const QString& linkFolder, QString& messages);

// What the import needs of the settings.
struct ImportRequest {
  QString linkType;      // CKRSettings::GetLinkType
  QString linkFolder;    // CKRSettings::GetLinkPath
  QString linkUser;
  QString linkPassword;  // never logged
  int maxLogSize = 30;   // MAX_LOG_SIZE

  static ImportRequest FromSettings(const CKRSettings& settings);
};

// Whether the main learner holds learning data for a code (the learner's
// FindItemCode and its learning-data count).
using LearnedCheck = std::function<bool(const QString& code)>;

// The items of newMaster, in order, whose code is not in oldMaster and that
// the learner knows nothing of.
CKRItemList FindNewItems(const CKRItemList& oldMaster, const CKRItemList& newMaster, const LearnedCheck& learned);

// The import (CKRClientDoc::ImportItemMaster without the document). message,
// newItemFlag and newItems may be null; learned is null without a main
// learner (no item is then new). Returns the importer's result (false for
// the failures before it). importerTexts, when given, receives the
// importer's own texts (its count lines included) whatever the result, for
// tools that print them.
bool ImportItemMaster(const ImportEnv& env, ItemMasterSlot& master, const ImportRequest& request, QString* message,
                      int* newItemFlag, CKRItemList* newItems, const LearnedCheck* learned,
                      QString* importerTexts = nullptr);

// What the start-up import tells the user (CKRClientDoc::InitDocLinkPos).
struct LinkPosReport {
  QString text;          // empty: nothing to report
  int logLevel = 0;      // the level the text is logged at (0: not logged)
  bool showBox = false;  // shown in a message box (never in link mode)
  bool errorIcon = false;  // the error icon, else the information icon
};
LinkPosReport MakeLinkPosReport(bool imported, const QString& messages, int newItemFlag, const CKRItemList& newItems,
                                bool linkMode, const TextLookup& text);

}  // namespace mv::pos
