#pragma once
// The departments (classes) offered by the item-master link dialog: the
// chosen codes of IMPORT_ITEM_MASTER_CLASS_CODE merged with the department
// master "MP_FUDP.XML" of the POS's "posprog.lzh", and the setting's text
// made back from the rows the user chose.

#include "poslink/pos_import.h"

#include "model/item.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace mv::pos {

struct DepartmentList {
  bool ok = false;
  QString error;       // why the department master was refused (line and reason)
  CKRItemList items;   // code, name and chosen flag (m_nEnableFlag 1) per department
};

// One chosen entry per current code (no name), then per "Table" row of the
// department master its "Code" (as it stands) and trimmed "Name2": a row
// whose code is already listed gives that entry its name and leaves it
// chosen, any other row is appended not chosen; finally the item order.
// A master that does not parse, or a row without Code or Name2 text, is
// refused as a whole.
DepartmentList BuildDepartmentList(const QString& currentCodes, const QByteArray& departmentXml);

// The codes of rows (indices into items, ascending) joined by ",", in list
// order; a code holding a comma or a quote is quoted so that the setting's
// reader (SplitClassCodes) gives it back.
QString JoinClassCodes(const CKRItemList& items, const std::vector<int>& rows);

// Where the departments come from: the link folder (and its share's login)
// as the environment settings screen holds them, the program's temporary
// folder and the codes chosen so far.
struct DepartmentSource {
  QString linkFolder;
  QString linkUser;
  QString linkPassword;  // never logged
  QString tmpDir;
  QString currentCodes;
  TextLookup text = &PosLinkText;
};

// Checks the link folder (connecting its share when a user and a password
// are given), copies "posprog.lzh" into the working folder "<tmp>/Comp"
// (emptied first, left in place afterwards), unpacks it and builds the
// department list from "MP_FUDP.XML". On failure error holds the message for
// the user, also logged at level 1 under context.
DepartmentList LoadDepartmentList(const DepartmentSource& source, const QString& context);

}  // namespace mv::pos
