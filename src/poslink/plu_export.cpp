/*
 * Builds the whole export in memory before touching the disk, so a name refused through the
 * confirm callback leaves the previous file as it was. The finished bytes then go out in one
 * durable write.
 */
#include "poslink/pos_import.h"

#include "foundation/kr_constants.h"
#include "foundation/log_manager.h"
#include "platform/durable_file.h"

namespace mv::pos {

// Returns 1 when written. A 0 with error untouched means a refused name; a failed write also gives
// 0 but fills error.
int ExportItemMasterTecSW(const CKRItemList& items, const QString& folder, const ConfirmCutName& confirm,
                          const TextLookup& text, QString* error, QString* systemError) {
  const QString context = QStringLiteral("CKRClientDoc::ExportItemMasterTecSW");
  KRLogScope scope(KR_LOG_DEBUG, context);
  const std::optional<QByteArray> bytes = BuildTecSwPluExport(items, confirm);
  if (!bytes) return 0;  // a long name was refused; the old file stays
  const QString path = LinkFile(folder, KR_POS_FILE_TEC_PLU);
  QString why;
  if (mv::writeFileDurably(path, *bytes, {}, &why)) return 1;
  CKRLogManager::Write(KR_LOG_ERROR, context, why);
  const QString message = text(KR_MSG_EXPORT_OPEN_FAILED) + QStringLiteral("\nPath : ") + path;
  CKRLogManager::Write(KR_LOG_ERROR, context, message);
  // Appended, so earlier messages stay; systemError is replaced.
  if (error) error->append(message).append(u'\n');
  if (systemError) *systemError = why;
  return 0;
}

}  // namespace mv::pos
