// CKRUtility: tax and fitting arithmetic, line points, version and error
// texts, and the stopwatch.

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "platform/number_text.h"

#ifndef MV_VERSION
#define MV_VERSION "1.0.0"
#endif

namespace {

const char kProductName[] = "Miravel";
const char kCopyright[] = "Copyright (C) VANTO";
constexpr int kErrorTextMax = 511;  // a 512-character buffer with its terminator

// Rounds half up. (Adding 0.5 and dropping the fraction toward zero would do
// the same for values from -0.5 up, but would move negative values, whole
// ones included, one step toward zero.)
int Integral(double value) { return static_cast<int>(std::floor(value + 0.5)); }

// The stopwatch (milliseconds of a monotonic clock).
std::atomic<long long> g_traceStart{0};
// Both marks belong to the whole process, so a TraceStart from anywhere restarts the measurement
// for all callers.
std::atomic<long long> g_traceLap{0};

long long ProcessClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ----- Arithmetic -----

void CKRUtility::CalcTax(double price, double rate, int type, double& tax) {
  tax = CalcTax(price, rate, type);
}

// Types 0 and 1 take the tax out of a price that contains it: 108 at 8 percent gives 108 * 8 / 108
// = 8. Types 2 and 3 reckon it on top: 108 * 8 / 100 = 8.64. Nothing is rounded, so fractions are
// left to the caller.
double CKRUtility::CalcTax(double price, double rate, int type) {
  if (rate <= 0.0) return 0.0;
  switch (type) {
    case 0:
    case 1:
      return price * rate / (100.0 + rate);
    case 2:
    case 3:
      return price * rate / 100.0;
    default:
      return 0.0;
  }
}

QRect CKRUtility::CalcFitRect(const QRect& target, int imageWidth, int imageHeight) {
  // Worked on edges with an exclusive right and bottom (width = right - left).
  const int left = target.left();
  const int top = target.top();
  const double W = target.width();
  const double H = target.height();
  if (W <= 0 || H <= 0 || imageWidth <= 0 || imageHeight <= 0) return QRect(left, top, 0, 0);
  // Compares the target's shape with the image's: above 1 the image takes the full height, below 1
  // the full width. The size check above keeps the divisions from dividing by zero.
  const double e = (W / H) / (static_cast<double>(imageWidth) / imageHeight);
  if (e > 1.0) {
    const double width = W / e;
    const double f = left + (W - width) / 2.0;
    const int newLeft = Integral(f);
    const int newRight = Integral(f + width);
    return QRect(newLeft, top, newRight - newLeft, target.height());
  }
  if (e < 1.0) {
    // A 3 by 2 image in a 100 by 100 target at 0,0 gives e = 0.667, height 66.67 and top 16.67.
    // The edges round to 17 and 83, so the height is 66; rounding the size by itself would give 67
    // and a bottom of 84.
    const double height = H * e;
    const double f = top + (H - height) / 2.0;
    const int newTop = Integral(f);
    const int newBottom = Integral(f + height);
    return QRect(left, newTop, target.width(), newBottom - newTop);
  }
  return target;
}

QRect CKRUtility::GetFitRect(const QRect& target, int imageWidth, int imageHeight) {
  return CalcFitRect(target, imageWidth, imageHeight);
}

void CKRUtility::GetLinePoints(int x1, int y1, int x2, int y2, std::vector<QPoint>& points) {
  if (x1 == x2 && y1 == y2) {
    points.emplace_back(x1, y1);
    return;
  }
  if (x1 == x2) {
    const int step = y2 > y1 ? 1 : -1;
    for (int y = y1;; y += step) {
      points.emplace_back(x1, y);
      if (y == y2) break;
    }
    return;
  }
  if (y1 == y2) {
    const int step = x2 > x1 ? 1 : -1;
    for (int x = x1;; x += step) {
      points.emplace_back(x, y1);
      if (x == x2) break;
    }
    return;
  }
  points.emplace_back(x1, y1);
  const double dx = static_cast<double>(x2) - x1;
  const double dy = static_cast<double>(y2) - y1;
  // Steps run along the longer axis, one point per unit, so the line has no gaps; equal lengths
  // take the x branch. From 0,0 to 3,1 the y values at x = 1 and 2 are 0.33 and 0.67, giving 0 and
  // 1. The loops stop before the end point, which is added afterwards.
  if (std::abs(dx) < std::abs(dy)) {
    const int step = y2 > y1 ? 1 : -1;
    for (int y = y1 + step; y != y2; y += step) {
      points.emplace_back(Integral(x1 + (y - y1) * dx / dy), y);
    }
  } else {
    const int step = x2 > x1 ? 1 : -1;
    for (int x = x1 + step; x != x2; x += step) {
      points.emplace_back(x, Integral(y1 + (x - x1) * dy / dx));
    }
  }
  points.emplace_back(x2, y2);
}

// ----- Program and system information -----

bool CKRUtility::GetVersionInfo(QString& version, QString& copyright, QString& productName,
                                QString& fileDate) {
  version = QString::fromLatin1(MV_VERSION);
  if (QCoreApplication::instance() != nullptr && !QCoreApplication::applicationVersion().isEmpty()) {
    version = QCoreApplication::applicationVersion();
  }
  copyright = QString::fromLatin1(kCopyright);
  productName = QString::fromLatin1(kProductName);
  const QString program = QCoreApplication::instance() != nullptr
                              ? QCoreApplication::applicationFilePath()
                              : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  const QFileInfo info(program);
  // fileDate keeps the caller's value when the program file is not found; the return value is true
  // all the same.
  if (!program.isEmpty() && info.exists()) {
    const QDate date = info.lastModified().date();
    fileDate = QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
  }
  return true;
}

int CKRUtility::FormatErrorMessage(int code, QString& text) {
  // errno is read before anything else runs, as later calls could overwrite it.
  const int error = code != 0 ? code : errno;
  text.clear();
  if (strerrorname_np(error) == nullptr) return 0;  // not a code the system knows
  char buffer[kErrorTextMax + 1] = {};
  // This is the GNU strerror_r, whose returned pointer may refer to a fixed text instead of
  // buffer, so the result has to be read through message.
  const char* message = strerror_r(error, buffer, sizeof(buffer));
  if (message == nullptr || *message == '\0') return 0;
  text = QString::fromLocal8Bit(message).left(kErrorTextMax);
  return static_cast<int>(text.size());
}

bool CKRUtility::GetErrorMessage(QString& text, int code) {
  QString message;
  // The text goes through a local first, because FormatErrorMessage clears its output and the
  // caller's text must survive a failure.
  if (FormatErrorMessage(code, message) == 0) return false;
  text = message;
  return true;
}

// ----- Stopwatch -----

void CKRUtility::Trace(const QString& message, const QString& context) {
  CKRLogManager::Write(KR_LOG_INFO, context.isEmpty() ? QStringLiteral("CKRUtility::Trace") : context,
                       message);
}

void CKRUtility::TraceStart(const QString& context) {
  const long long now = ProcessClockMs();
  // Both marks get the same reading, so the first lap and the sum count from one moment.
  g_traceStart.store(now);
  g_traceLap.store(now);
  Trace(QStringLiteral("----- trace start -----"), context);
}

void CKRUtility::TraceLap(const QString& message, const QString& context) {
  const long long now = ProcessClockMs();
  const double seconds = static_cast<double>(now - g_traceLap.load()) / 1000.0;
  Trace(mv::formatFixed(seconds, 6) + QStringLiteral("[s] : ") + message, context);
  // The mark is set to the reading taken before the log write, so the time spent writing falls
  // into the next lap and the laps join without gaps.
  g_traceLap.store(now);
}

void CKRUtility::TraceEnd(const QString& context) {
  // The sum runs from TraceStart regardless of laps in between. The clock counts whole
  // milliseconds, so 1234 ms becomes 1.234 s.
  const double seconds = static_cast<double>(ProcessClockMs() - g_traceStart.load()) / 1000.0;
  Trace(QStringLiteral("----- trace end ----- sum ") + mv::formatFixed(seconds, 6) + QStringLiteral("[s]"),
        context);
}
