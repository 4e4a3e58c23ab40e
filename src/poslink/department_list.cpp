/*
 * Builds the list of departments a user can choose from, and turns the chosen rows back into the
 * setting's text. LoadDepartmentList checks the link folder, unpacks the archive into the working
 * folder, reads the department master and passes its bytes to BuildDepartmentList, which does the
 * merge without touching a file. Failures on that way go through Failed, which logs them and
 * returns a list with ok false and no items. JoinClassCodes is the way back and works on the
 * sorted list.
 */
#include "poslink/department_list.h"

#include "poslink/plu_tec_fsc_xml.h"
#include "poslink/pos_file.h"
#include "poslink/un_lha.h"
#include "poslink/xml_table.h"

#include "foundation/kr_constants.h"
#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/share_connection.h"

#include <QDir>
#include <QFile>

namespace mv::pos {

namespace {

const QString kXmlError = QStringLiteral("Error on xml.");

CKRItem Department(const QString& code, const QString& name, int chosen) {
  CKRItem item;
  item.m_strItemCode = code;
  item.m_strItemName = name;
  item.m_nEnableFlag = chosen;
  return item;
}

// logDetail goes to the log alone; the user sees text without it.
DepartmentList Failed(const QString& context, const QString& text, const QString& logDetail = {}) {
  CKRLogManager::Write(KR_LOG_ERROR, context, logDetail.isEmpty() ? text : text + u' ' + logDetail);
  DepartmentList result;
  result.error = text;
  return result;
}

// "posprog.lzh" copied into the emptied working folder and unpacked there.
// Failures are only logged: the files looked for next tell the user.
void UnpackArchive(const QString& archive, const QString& work, const QString& context) {
  // Files of an earlier archive must not pass for this one's.
  CKRUtility::DeleteDir(work, true, true);
  QDir().mkpath(work);
  // The copy gets the fixed name, however the archive's name is written in the link folder.
  const QString copy = work + u'/' + KR_POS_FILE_TEC_FSC_XML_ARCHIVE;
  if (!CKRUtility::CopyFileRetry(archive, copy)) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("cannot copy %1").arg(archive));
    return;
  }
  const int unpacked = CUnLha().Extract(copy);
  if (unpacked != CUnLha::LHA_OK) {
    CKRLogManager::Write(KR_LOG_ERROR, context, QStringLiteral("unpacking %1 gave %2").arg(copy).arg(unpacked));
  }
}

}  // namespace

DepartmentList BuildDepartmentList(const QString& currentCodes, const QByteArray& departmentXml) {
  DepartmentList result;
  // The order of the names here is the order of row.values below: 0 is Code, 1 is Name2.
  const XmlTable table = ReadXmlTable(departmentXml, {QStringLiteral("Code"), QStringLiteral("Name2")});
  if (!table.ok) {
    result.error = table.error;
    return result;
  }
  CKRItemList& items = result.items;
  // The chosen codes go in first, so the rows below find them and fill in their names instead of
  // adding them as not chosen.
  for (const QString& code : SplitClassCodes(currentCodes)) items.push_back(Department(code, {}, 1));
  int rowNumber = 0;
  for (const XmlTableRow& row : table.rows) {
    ++rowNumber;
    const auto& code = row.values[0];
    const auto& name = row.values[1];
    if (!code || !name) {
      // Takes back the chosen codes and earlier rows too, so a refused master leaves no
      // half-merged list.
      result.items.clear();
      result.error = QStringLiteral("row %1: no %2 text").arg(rowNumber).arg(code ? QStringLiteral("Name2")
                                                                                 : QStringLiteral("Code"));
      return result;
    }
    // Rows appended earlier are found as well: a code that comes twice stays one entry and has the
    // name of its last row.
    const int index = items.FindIndex(*code);
    if (index >= 0) {
      items[static_cast<size_t>(index)].m_strItemCode = *code;
      items[static_cast<size_t>(index)].m_strItemName = name->trimmed();
    } else {
      items.push_back(Department(*code, name->trimmed(), 0));
    }
  }
  items.Sort();
  result.ok = true;
  return result;
}

QString JoinClassCodes(const CKRItemList& items, const std::vector<int>& rows) {
  QStringList codes;
  for (const int row : rows) {
    // A row outside the list is passed over.
    if (row < 0 || row >= static_cast<int>(items.size())) continue;
    const QString& code = items[static_cast<size_t>(row)].m_strItemCode;
    // The code 4,5 is written as "4,5" in quotes; unquoted it would be read back as two codes.
    const bool needsQuotes = code.contains(u',') || code.contains(u'"');
    codes << (needsQuotes ? CKRUtility::QuoteCsvField(code) : code);
  }
  return codes.join(u',');
}

DepartmentList LoadDepartmentList(const DepartmentSource& source, const QString& context) {
  const QString& folder = source.linkFolder;
  if (folder.isEmpty()) return Failed(context, source.text(KR_MSG_LINK_FOLDER_NOT_SET));
  // Connected for the time of one reading when a user and a password are given.
  KRShareConnection share(folder, context);
  if (!source.linkUser.isEmpty() && !source.linkPassword.isEmpty()) {
    QString error;
    if (!share.Connect(source.linkUser, source.linkPassword, error)) {
      QString text = source.text(KR_MSG_LINK_FOLDER_CONNECT_FAILED);
      if (!error.isEmpty()) text += u'\n' + error;
      return Failed(context, text + QStringLiteral("\nPath : ") + folder);
    }
  }
  // Checked after connecting, since a share may be reachable only with its login.
  if (!CKRUtility::IsDirExist(folder)) {
    return Failed(context, source.text(KR_MSG_LINK_FOLDER_MISSING) + QStringLiteral("\nPath : ") + folder);
  }
  const QString archive = LinkFile(folder, KR_POS_FILE_TEC_FSC_XML_ARCHIVE);
  if (!CKRUtility::IsFileExist(archive)) return Failed(context, source.text(KR_MSG_NO_MASTER_FILE), archive);

  const QString work = XmlWorkFolder(source.tmpDir);
  UnpackArchive(archive, work, context);
  // The menu file is not read here, but an archive without it counts as holding no item master.
  if (!QFile::exists(XmlArchiveMember(work, KR_POS_FILE_TEC_FSC_XML_MENU))) {
    return Failed(context, source.text(KR_MSG_NO_MASTER_FILE), KR_POS_FILE_TEC_FSC_XML_MENU);
  }
  const QString departmentPath = XmlArchiveMember(work, KR_POS_FILE_TEC_FSC_XML_DEPT);
  if (!QFile::exists(departmentPath)) {
    // "(DP)" tells a missing department master from the other cases with the same message.
    return Failed(context, source.text(KR_MSG_NO_MASTER_FILE) + QStringLiteral("(DP)"));
  }

  QByteArray bytes;
  QString readError;
  const PosReadStatus read = ReadPosFile(departmentPath, bytes, &readError);
  if (read != PosReadStatus::Ok) {
    // This status gets a text of its own in place of what the reader gave.
    if (read == PosReadStatus::TooLarge) readError = QStringLiteral("file too large");
    return Failed(context, kXmlError + u'\n' + readError, departmentPath);
  }
  DepartmentList list = BuildDepartmentList(source.currentCodes, bytes);
  if (!list.ok) return Failed(context, kXmlError + u'\n' + list.error, departmentPath);
  return list;
}

}  // namespace mv::pos
