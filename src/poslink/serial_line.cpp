#include "poslink/serial_line.h"

#include "poslink/record_file.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "platform/text_file.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>

#include <algorithm>
#include <optional>
#include <thread>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace {

const QString kContext = QStringLiteral("CKRClientDoc::ExportAccountDataCasio");
constexpr int kBatchPauseMs = 100;
constexpr int kExtraTimeoutMs = 1000;
constexpr int kDrainPollMs = 5;

bool fail(const QString& logLine, const QString& detail, PosFailure* failure) {
  CKRLogManager::Write(KR_LOG_ERROR, kContext, logLine + detail);
  if (failure) *failure = PosFailure{KR_MSG_ACCOUNT_FILE_FAILED, detail};
  return false;
}

// Bits on the line per character: start, data, parity, stop.
int bitsPerCharacter(const SerialLineSettings& s) {
  return 1 + s.byteSize + (s.parity != 0 ? 1 : 0) + (s.stopBits == 2 ? 2 : 1);
}

int timeoutMs(qint64 bytes, const SerialLineSettings& s) {
  const qint64 baud = std::max(s.baudRate, 1);
  return static_cast<int>(std::min<qint64>(bytes * bitsPerCharacter(s) * 1000 / baud + kExtraTimeoutMs, 600000));
}

// Bytes the driver still holds for the line; nullopt when the device cannot
// tell (a pseudo-terminal).
std::optional<int> queuedBytes(const QSerialPort& port) {
  int n = 0;
  if (::ioctl(static_cast<int>(port.handle()), TIOCOUTQ, &n) != 0) return std::nullopt;
  return n;
}

// Waits until the driver has sent what it holds, at most timeout ms.
bool drain(const QSerialPort& port, int timeout) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    const std::optional<int> queued = queuedBytes(port);
    if (!queued || *queued == 0) return true;
    if (timer.elapsed() >= timeout) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPollMs));
  }
}

// The port as the register's settings want it, with the modem lines a device
// lacks (a pseudo-terminal has none) logged once and left alone.
class RegisterPort {
 public:
  explicit RegisterPort(const SerialLineSettings& s) : s_(s) {}

  bool open(PosFailure* failure) {
    port_.setPortName(s_.DevicePath());
    if (!port_.open(QIODevice::ReadWrite)) {
      return fail(QStringLiteral("Port could not open."),
                  QStringLiteral("\n%1 (%2)").arg(port_.errorString(), s_.DevicePath()), failure);
    }
    if (!port_.clear(QSerialPort::AllDirections)) {
      return fail(QStringLiteral("PurgeComm failed."), QStringLiteral("\n") + port_.errorString(), failure);
    }
    QString refused;
    if (!applyLineSettings(refused)) {
      return fail(QStringLiteral("SetCommState failed."), QStringLiteral("\n") + refused, failure);
    }
    return true;
  }

  // Writes bytes within the time-out; *accepted gets how many the driver
  // took (a time-out may leave a part). RTS toggling frames each write.
  bool write(const QByteArray& bytes, qint64* accepted) {
    const int rts = s_.rtsControl & 3;
    if (rts == 3) setRts(true);
    const int timeout = timeoutMs(bytes.size(), s_);
    QElapsedTimer timer;
    timer.start();
    bool ok = port_.write(bytes) == bytes.size();
    while (ok && port_.bytesToWrite() > 0) {
      const qint64 left = timeout - timer.elapsed();
      ok = left > 0 && port_.waitForBytesWritten(static_cast<int>(left));
    }
    *accepted = bytes.size() - port_.bytesToWrite();
    if (ok && rts == 3) {
      ok = drain(port_, static_cast<int>(std::max<qint64>(timeout - timer.elapsed(), kExtraTimeoutMs)));
      setRts(false);
    }
    if (!ok) {
      dropQueued(accepted);
      error_ = port_.error() == QSerialPort::NoError ? QStringLiteral("time-out") : port_.errorString();
    }
    return ok;
  }

  // Waits until the line has sent everything; when it does not in time, the
  // rest is dropped and taken off *accepted.
  bool drainAll(qint64 bytes, qint64* accepted) {
    if (drain(port_, timeoutMs(bytes, s_))) return true;
    dropQueued(accepted);
    return false;
  }
  QString errorText() const { return error_; }

 private:
  bool applyLineSettings(QString& refused) {
    auto check = [&](bool ok, const char* what) {
      if (!ok && refused.isEmpty()) refused = QString::fromLatin1(what) + QStringLiteral(": ") + port_.errorString();
      return ok;
    };
    static const QSerialPort::Parity kParity[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                  QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                  QSerialPort::SpaceParity};
    if (s_.byteSize < 5 || s_.byteSize > 8) return check(false, "byte size");
    if (s_.parity < 0 || s_.parity > 4) return check(false, "parity");
    // A POSIX line has one or two stop bits, nothing between.
    if (s_.stopBits != 0 && s_.stopBits != 2) return check(false, "stop bits");
    const bool hardwareFlow = (s_.ctsFlow & 1) != 0 || (s_.rtsControl & 3) == 2;
    if (!check(port_.setBaudRate(s_.baudRate), "baud rate") ||
        !check(framing(port_.setDataBits(static_cast<QSerialPort::DataBits>(s_.byteSize))), "byte size") ||
        !check(framing(port_.setParity(kParity[s_.parity])), "parity") ||
        !check(port_.setStopBits(s_.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop), "stop bits") ||
        !check(port_.setFlowControl(hardwareFlow ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl),
               "flow control")) {
      return false;
    }
    const int rts = s_.rtsControl & 3;
    if (rts == 0 || rts == 1 || rts == 3) setRts(rts == 1);
    return true;
  }

  // What the driver still holds has not reached the register: it is dropped
  // and sent again by the retry.
  void dropQueued(qint64* accepted) {
    if (const std::optional<int> queued = queuedBytes(port_); queued && *queued > 0) {
      *accepted = std::max<qint64>(0, *accepted - *queued);
      ::tcflush(static_cast<int>(port_.handle()), TCOFLUSH);
    }
  }

  // A pseudo-terminal (a bridge to a network serial server, say) carries
  // bytes, not characters on a wire: the framing is the far end's. Some
  // kernels refuse 7 data bits or parity on it, others ignore them; either
  // way they are logged once and left alone, as its missing modem lines are.
  bool framing(bool set) {
    if (set || !isPseudoTerminal()) return set;
    port_.clearError();
    if (!framingMissing_) {
      framingMissing_ = true;
      CKRLogManager::Write(KR_LOG_WARNING, kContext,
                           QStringLiteral("%1 is a pseudo-terminal that takes no character framing; its data bits "
                                          "and parity are left to the far end")
                               .arg(s_.DevicePath()));
    }
    return true;
  }

  bool isPseudoTerminal() const {
    struct stat st {};
    if (::fstat(static_cast<int>(port_.handle()), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    // Unix 98 pseudo-terminal slaves: majors 136 to 143.
    return ::major(st.st_rdev) >= 136 && ::major(st.st_rdev) <= 143;
  }

  void setRts(bool on) {
    if (rtsMissing_) return;
    if (!port_.setRequestToSend(on)) {
      rtsMissing_ = true;
      CKRLogManager::Write(KR_LOG_WARNING, kContext,
                           QStringLiteral("the RTS line of %1 cannot be set; it is left alone").arg(s_.DevicePath()));
    }
  }

  const SerialLineSettings& s_;
  QSerialPort port_;
  bool rtsMissing_ = false;
  bool framingMissing_ = false;
  QString error_;
};

}  // namespace

SerialLineSettings SerialLineSettings::FromSettings(const CKRSettings& settings) {
  SerialLineSettings s;
  s.device = settings.COM_DEVICE;
  s.portNumber = settings.COM_NO;
  s.baudRate = settings.COM_BAUD_RATE;
  s.byteSize = settings.COM_BYTE_SIZE;
  s.parity = settings.COM_PARITY_TYPE;
  s.stopBits = settings.COM_STOP_BIT_TYPE;
  s.ctsFlow = settings.COM_OUTX_CTS_FLOW;
  s.rtsControl = settings.COM_RTS_CONTROL_TYPE;
  s.codeDigits = settings.COM_CODE_DIGIT;
  s.prefix = settings.GetComPrefix();
  s.newLine = settings.GetComNewLine();
  s.sendUnit = settings.COM_CODE_SEND_UNIT;
  return s;
}

SerialLineSettings SerialLineSettings::WithUnitsOf(const SerialLineSettings& began) const {
  SerialLineSettings line = *this;
  line.prefix = began.prefix;
  line.codeDigits = began.codeDigits;
  line.newLine = began.newLine;
  return line;
}

QString SerialLineSettings::DevicePath() const {
  return device.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(portNumber - 1) : device;
}

QByteArray SerialSaleStream(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& settings,
                            std::vector<int>* unitBytes) {
  QByteArray stream;
  if (unitBytes) unitBytes->clear();
  ForEachSoldItem(trays, master, [&](const CKRItem& item) {
    const QByteArray unit =
        mv::toAnsi(settings.prefix + CKRUtility::PadZero(settings.codeDigits, item.GetItemCode()) + settings.newLine);
    stream += unit;
    if (unitBytes) unitBytes->push_back(static_cast<int>(unit.size()));
  });
  return stream;
}

bool ExportAccountDataCasio(SaleTrays trays, const CKRItemList& master, const SerialLineSettings& settings,
                            PosFailure* failure, const SerialSendOptions& options) {
  KRLogScope scope(KR_LOG_DEBUG, kContext);
  // The port's notifiers need an event dispatcher on this thread; a worker
  // started as a plain thread gets one here.
  std::optional<QEventLoop> dispatcherHolder;
  if (QCoreApplication::instance() && !QAbstractEventDispatcher::instance()) dispatcherHolder.emplace();

  std::vector<int> units;
  const QByteArray stream = SerialSaleStream(trays, master, settings, &units);
  qint64 localAccepted = 0;
  qint64& accepted = options.acceptedBytes ? *options.acceptedBytes : localAccepted;
  accepted = std::clamp<qint64>(accepted, 0, stream.size());

  RegisterPort port(settings);
  if (!port.open(failure)) return false;

  mv::Sleeper& sleeper = options.sleeper ? *options.sleeper : mv::sleeper();
  const size_t perWrite = static_cast<size_t>(std::max(settings.sendUnit, 1));
  const qint64 alreadyAccepted = accepted;
  int unitsSent = 0;
  qint64 offset = 0;
  for (size_t first = 0; first < units.size(); first += perWrite) {
    const size_t count = std::min(perWrite, units.size() - first);
    qint64 length = 0;
    for (size_t i = first; i < first + count; ++i) length += units[i];
    const qint64 skip = std::clamp<qint64>(accepted - offset, 0, length);
    if (skip < length) {
      const QByteArray bytes = stream.mid(offset + skip, length - skip);
      if (options.onProgress) options.onProgress(accepted, offset + length);
      if (options.onWrite) options.onWrite(bytes);
      qint64 taken = 0;
      const bool written = port.write(bytes, &taken);
      accepted = offset + skip + taken;
      if (options.onProgress) options.onProgress(accepted, 0);
      if (!written) return fail(QStringLiteral("WriteFile failed."), QStringLiteral("\n") + port.errorText(), failure);
      unitsSent += static_cast<int>(count);
      if (count == perWrite) sleeper.sleepMs(kBatchPauseMs);
    }
    offset += length;
  }
  if (!port.drainAll(stream.size() - alreadyAccepted, &accepted)) {
    if (options.onProgress) options.onProgress(accepted, 0);
    return fail(QStringLiteral("WriteFile failed."), QStringLiteral("\nthe line did not drain"), failure);
  }
  CKRLogManager::Write(KR_LOG_INFO, kContext,
                       QStringLiteral("Data sent [success]. count:%1, bytes to write:%2, bytes written %3")
                           .arg(unitsSent)
                           .arg(stream.size() - alreadyAccepted)
                           .arg(accepted - alreadyAccepted));
  return true;
}
