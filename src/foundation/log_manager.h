#pragma once
// The program log: one UTF-16 file per day in the log folder. Free functions
// over process-wide state; safe to call from every thread.

#include <QString>

#include <functional>

// Log levels.
inline constexpr int KR_LOG_NONE = 0;
inline constexpr int KR_LOG_ERROR = 1;
inline constexpr int KR_LOG_WARNING = 2;
inline constexpr int KR_LOG_INFO = 3;
inline constexpr int KR_LOG_DEBUG = 4;

// Lines are "<yyyy-MM-dd HH:mm:ss> <level text>[ <working set KB>] <message>"
// in "<folder>/YYYYMMDD.log" (UTF-16LE with BOM, CR LF), the date and time
// taken from mv::clock(). A line is written only when its level does not
// exceed the configured one. Lines of all threads are written whole and in
// turn; a file held by another process is retried 7 times, 50 ms apart.
class CKRLogManager {
 public:
  // level clamped to 0..4; keep > 0 deletes the oldest dated daily logs
  // ("YYYYMMDD.log") beyond that many. False when the folder is missing and
  // cannot be created, or today's file cannot be created.
  static bool Init(int level, const QString& folder, int keep);
  static bool WriteStart(int level, const QString& context);
  static bool WriteEnd(int level, const QString& context);
  static bool Write(int level, const QString& context, const QString& message);
  static bool WriteLine(const QString& text, int level);
  static bool WriteDailyLog(int level, const QString& text);
  static bool WriteTestLog(int level, const QString& text);
  // Resident set of the process in kilobytes (VmRSS); 0 when unknown.
  static long long GetWorkingSetKB();

  // Test-log switch and the camera name used in the test log's file name.
  static void SetTestLog(bool on);
  static void SetLogCameraName(const QString& name);
  // Back to the state before Init, with the real working-set source (tests only).
  static void ResetForTest();
  // Replaces the working-set query (tests only); an empty function restores it.
  static void SetWorkingSetSourceForTest(std::function<long long()> source);
};

// Writes a method's entry line on construction and its exit line on
// destruction: KRLogScope scope(KR_LOG_DEBUG, "CKRSettings::Load");
class KRLogScope {
 public:
  KRLogScope(int level, const QString& context) : level_(level), context_(context) {
    CKRLogManager::WriteStart(level_, context_);
  }
  ~KRLogScope() { CKRLogManager::WriteEnd(level_, context_); }
  KRLogScope(const KRLogScope&) = delete;
  KRLogScope& operator=(const KRLogScope&) = delete;

 private:
  int level_;
  QString context_;
};
