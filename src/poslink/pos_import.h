#pragma once
// The POS item-master importers, free of the document: each works on an
// ItemMasterSlot (the document's item master under both locks, in the
// program) and on the folders and settings gathered in an ImportEnv.
//
// Importer contract: every message for the user is appended to `messages`
// followed by "\n"; the result is 1 when the item master was replaced and
// saved, 0 otherwise. Each replacement is staged: the new list is parsed and
// checked first, the generations are shifted once per import, the new master
// is saved (file or database), and only then installed in the slot. A failed
// parse, check or save leaves the saved master, the generations and the slot
// as they were.

#include "poslink/item_master_apply.h"
#include "poslink/item_master_commit.h"
#include "poslink/plu_tec_sw.h"
#include "poslink/pos_messages.h"
#include "poslink/pos_file.h"

#include "model/item.h"

#include <QString>

#include <functional>

class CKRSettings;

namespace mv::pos {

// The text of a message number (pos_messages.h): PosLinkText, or the
// string table's text once the program has one.
using TextLookup = std::function<QString(int id)>;

// The item master an import replaces.
class ItemMasterSlot {
 public:
  virtual ~ItemMasterSlot() = default;
  virtual const CKRItemList& Current() const = 0;
  // Called after the new master was saved: it becomes the item master, and
  // what is built from it (the items on sale) is rebuilt.
  virtual void Install(CKRItemList&& master) = 0;
};

// A slot over a list of its own (tests and tools).
class ListMasterSlot : public ItemMasterSlot {
 public:
  explicit ListMasterSlot(CKRItemList list = {}) : m_list(std::move(list)) {}
  const CKRItemList& Current() const override { return m_list; }
  void Install(CKRItemList&& master) override {
    m_list = std::move(master);
    ++m_installs;
  }
  int Installs() const { return m_installs; }

 private:
  CKRItemList m_list;
  int m_installs = 0;
};

struct ImportEnv {
  QString tmpDir;            // work copies; "Comp" below it for the XML archive
  QString importArchiveDir;  // the import archive
  ItemMasterStore store;
  // The picture of an item code (empty when the code may not name a file).
  std::function<QString(const QString& code)> itemImageFile;
  TextLookup text;
  int importMode = 0;        // IMPORT_ITEM_MASTER_MODE (XML only)
  QString classCodes;        // IMPORT_ITEM_MASTER_CLASS_CODE (XML only)
  // The rows' prices are hundredths of the terminal's unit and are divided
  // as they are read (CKRClientData::PosPricesInHundredths).
  bool posPricesInHundredths = false;

  // The program's folders (CKRUtility) and the settings' values.
  static ImportEnv FromSettings(const CKRSettings& settings, TextLookup text = &PosLinkText);
};

// The importers, with the names of the document's operations they serve.
int ImportItemMasterStandard(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                             int encoding, QString& messages);
int ImportItemMasterTecSW(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                          QString& messages);
int ImportItemMasterTecFSC(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                           QString& messages);
int ImportItemMasterTeraoka(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                            QString& messages);
int ImportItemMasterTecFSC_XML(const ImportEnv& env, ItemMasterSlot& master, const QString& linkFolder,
                               QString& messages);

// The TEC SW PLU export (CKRClientDoc::ExportItemMasterTecSW without the
// document): "Plu.txt" in folder written from items through the durable
// writer, after every long name was confirmed, so a refusal or a failure
// leaves the old file. 0 on refusal (nothing said) or failure (40311 with the
// path appended to *error, the system's text in *systemError, both logged).
int ExportItemMasterTecSW(const CKRItemList& items, const QString& folder, const ConfirmCutName& confirm,
                          const TextLookup& text, QString* error, QString* systemError = nullptr);

// The working folder of the XML archive: "<tmp>/Comp".
QString XmlWorkFolder(const QString& tmpDir);
// The file of that name in a folder, whatever the case of its letters (the
// registers write their files on a platform that ignores it); the exact
// spelling first. folder/name when there is none.
QString FileInFolderAnyCase(const QString& folder, const QString& name);
// The unpacked archive member of that name in the working folder, whatever
// the case of its letters. work/name when there is none.
QString XmlArchiveMember(const QString& work, const QString& name);

// ----- Shared by the importers -----
// Logs text at level 1 under context and appends it and "\n" to messages.
void ReportFailure(QString& messages, const QString& context, const QString& text);
// The link folder without a trailing separator, joined with a file name; a
// share path is mapped to its mount point (CKRUtility::MapSharePath). A name
// without wildcards names the file of that name whatever its case
// (FileInFolderAnyCase): the importers read it and the export writes over it.
QString LinkFile(const QString& folder, const QString& name);
// Whether the POS file is there; when not, 40262 is reported.
bool PosFileFound(const ImportEnv& env, const QString& path, const QString& context, QString& messages);
// Deletes the pictures of the codes (codes that may not name a file are
// passed over); failures are ignored.
void DeleteItemPictures(const ImportEnv& env, const QStringList& codes);
// Saves items as the item master (after a generation backup when backup is
// set) and installs them in the slot; a failed save is reported and leaves
// everything as it was.
bool SaveAndInstall(const ImportEnv& env, ItemMasterSlot& master, CKRItemList& items, bool backup,
                    const QString& context, QString& messages);
// What "update all : %d" counts for a full update: the items of the new
// master (standard file) or the accepted rows (TERAOKA).
enum class FullUpdateCount { Items, Rows };
// Applies the rows of one standard or TERAOKA file (a full update or a change
// list) and saves and installs the result; the count line is logged and
// appended to messages, and the pictures of the delete rows go once the
// master is saved. False when the save failed (reported).
bool ApplyPosFile(const ImportEnv& env, ItemMasterSlot& master, std::vector<PluRow>& rows, bool fullUpdate,
                  FullUpdateCount fullCount, bool backup, const QString& context, QString& messages);

}  // namespace mv::pos
