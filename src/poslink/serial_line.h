#pragma once
// The serial sale line of the CASIO registers: the codes of the sold items
// as text units (prefix, code padded to a fixed width, line end), sent in
// batches of COM_CODE_SEND_UNIT units with a 100 ms pause after each full
// batch. Nothing is read back.
//
// Every write is bounded by a time-out from its length and the line speed
// plus one second, so a register that holds CTS low cannot hang the sale
// worker; the line is drained before the sale counts as sent. The caller
// keeps how many bytes of the sale's stream the port accepted, so a retry
// sends only the rest and the register never gets a unit twice.

#include "poslink/pos_messages.h"
#include "poslink/sale_records.h"

#include <QByteArray>
#include <QString>

#include <functional>

class CKRSettings;

namespace mv {
class Sleeper;
}

// The line settings of the POS section.
struct SerialLineSettings {
  QString device;           // COM_DEVICE; empty: "/dev/ttyS<portNumber - 1>"
  int portNumber = 1;       // COM_NO
  int baudRate = 2400;      // COM_BAUD_RATE
  int byteSize = 7;         // COM_BYTE_SIZE: 5..8
  int parity = 2;           // COM_PARITY_TYPE: 0 none, 1 odd, 2 even, 3 mark, 4 space
  int stopBits = 0;         // COM_STOP_BIT_TYPE: 0 one, 1 one and a half, 2 two
  int ctsFlow = 0;          // COM_OUTX_CTS_FLOW, bit 0
  int rtsControl = 3;       // COM_RTS_CONTROL_TYPE, low two bits: 0 off, 1 on, 2 handshake, 3 toggle
  int codeDigits = 13;      // COM_CODE_DIGIT
  QString prefix = QStringLiteral("F");  // COM_PREFIX
  QString newLine = QStringLiteral("\r");  // CKRSettings::GetComNewLine
  int sendUnit = 5;         // COM_CODE_SEND_UNIT; < 1 sends every unit alone

  static SerialLineSettings FromSettings(const CKRSettings& settings);
  // These settings for the port, with the unit format (prefix, code digits,
  // line end) of began: the stream a register began to take stays the same
  // stream when the settings change before the rest is sent.
  SerialLineSettings WithUnitsOf(const SerialLineSettings& began) const;
  // The device path the settings name.
  QString DevicePath() const;
};

// The sale's units joined into one stream, each converted to CP932; *units
// gets the byte length of every unit in order.
QByteArray SerialSaleStream(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& settings,
                            std::vector<int>* unitBytes = nullptr);

struct SerialSendOptions {
  // Bytes of the stream the port accepted in earlier attempts of this sale;
  // updated as the port accepts more (also when the call fails).
  qint64* acceptedBytes = nullptr;
  // Pauses between batches; null: the process-wide sleeper.
  mv::Sleeper* sleeper = nullptr;
  // Sees the bytes of every write, in order (diagnostics and tests).
  std::function<void(const QByteArray&)> onWrite;
  // Told how far the register has the stream as it goes, so that the share
  // can be kept where a kill does not lose it: before every write (accepted
  // so far, and the end of the write about to go) and after it (accepted,
  // 0).
  std::function<void(qint64 accepted, qint64 sending)> onProgress;
};

// Opens the port, sets it up and sends the sale. True when every byte was
// accepted and the line drained. False with 40005 in *failure and one of the
// log lines "Port could not open.", "PurgeComm failed.", "SetCommState
// failed." (a parameter the device cannot take, 1.5 stop bits among them) or
// "WriteFile failed." (an error or a time-out).
bool ExportAccountDataCasio(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& settings,
                            PosFailure* failure = nullptr, const SerialSendOptions& options = {});
