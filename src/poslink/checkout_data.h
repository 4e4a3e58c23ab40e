#pragma once
// The checkout statistics of a sale, one day folder under the recognition
// checkout folder: per tray a text file of the sold items
// ("Recog_<T>_<E>_<N>.txt", UTF-16LE with BOM), a copy of the tray picture
// ("Recog_<T>_<E>_<N>.jpg") and one line of the day's timing file
// ("RecogTime_<T>_<D>.csv", header once).
//
// Writing a tray twice (a retry after a later step failed) changes nothing:
// its text file and picture are written again with the same bytes, and a
// timing line the file already holds is not appended again.

#include "poslink/pos_messages.h"
#include "poslink/sale_records.h"

#include <QDate>
#include <QString>

#include <vector>

struct CheckoutDataParams {
  QString terminalCode;  // TERMINAL_CODE
  int firstNumber = 1;   // recognition number of the sale's first tray
  QDate today;           // names the day folder and the timing file; invalid: today by mv::clock()
};

// The header line of the day timing file.
QString CheckoutTimingHeader();
// The tray's line of the timing file (without line end): number, the tray's
// recognition start and checkout end times, the seconds between them with two
// decimals, the piece count.
QString CheckoutTimingLine(const CKRResultList& tray, int number, int pieces);
// The tray text file's content (without BOM): "<code>,<price>,<name>" and
// CR LF per sold region; *pieces gets the number of lines.
QString CheckoutTrayText(const CKRResultList& tray, const CKRItemList& master, int* pieces = nullptr);

// Writes the statistics of every tray in order. written (when given) has one
// entry per tray: trays marked true are skipped, and each tray written is
// marked. False at the first failure with *failure: 40004 when the day folder
// cannot be made (its parent is missing), 40260 when the tray picture cannot
// be copied, 40006 for the text and timing files. Trays before it keep their
// files.
bool ExportCheckoutData(SaleTrays trays, const CKRItemList& master, const CheckoutDataParams& params,
                        PosFailure* failure = nullptr, std::vector<bool>* written = nullptr);
