/*
 * Turns each call on the head office's web service into curl transfers and judges the answers.
 * SetUrl and the company setters prepare the object, Open creates the handle, and an operation
 * then builds its query, JSON body or form and hands it to Perform. While a transfer runs, curl
 * calls back into onWrite, onRead and onProgress, which work on locals of Perform. Perform only
 * tells whether the transfer completed; the operation itself parses the answer and decides on
 * success. The handle, the options and the last error text, code and status are shared by these
 * calls, so two calls on one object must not overlap.
 */
#include "housekeeping/provide_service_manager.h"

#include "housekeeping/head_office_answers.h"

#include "foundation/kr_utility.h"
#include "foundation/log_manager.h"
#include "model/result_list_map.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "shell/string_table.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <curl/curl.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

namespace {

const QString kNotOpen = QStringLiteral("■◇■ Open処理を行ってください ■◇■");
const QString kNoConnection = QStringLiteral("InternetSession.GetHttpConnection 処理に失敗しました。");
const QString kHeaderFailed = QStringLiteral("HttpFile->AddRequestHeaders 処理に失敗しました。");
const QString kReadFailed = QStringLiteral("レスポンス読み込み処理に失敗しました。");
const QByteArray kJson = "application/json; charset=utf-8";

// Clients may be constructed on several threads at once; call_once makes the others wait until the
// library's process-wide setup has finished.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The answer, gathered up to its limit.
struct Sink {
  // Borrowed: points at the body of the caller's Response, which must outlive the transfer.
  QByteArray* body;
  std::int64_t limit;
  bool overflow = false;
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t bytes = size * count;
  // Tested before appending, so the body never grows past the limit. With a limit of 1048576 and
  // 1048000 bytes held, a piece of 16384 is refused whole rather than cut to fit.
  if (static_cast<std::int64_t>(sink->body->size()) + static_cast<std::int64_t>(bytes) > sink->limit) {
    // Curl reports the refused piece as a plain write error; the flag lets Perform name the real
    // cause.
    sink->overflow = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, static_cast<qsizetype>(bytes));
  return bytes;
}

// The bound of a request's total time: the allowance plus the expected
// bytes (sent and received) at the minimum average rate. Until the answer
// announces its length the bound counts with the answer's limit. The
// operation's deadline and cancel end it sooner.
struct Deadline {
  using Clock = std::chrono::steady_clock;
  // Runs from construction, so the object has to be created just before the transfer starts.
  Clock::time_point start = Clock::now();
  long allowanceMs = 0;
  long bytesPerSec = 0;  // 0: no bound
  curl_off_t answerLimit = 0;
  qint64 boundMs = 0;  // the bound that ended the request (0: none did)
  curl_off_t received = 0;
  Clock::time_point operationEnd = Clock::time_point::max();
  const std::function<bool()>* cancelled = nullptr;
  bool operationBinds = false;  // the first bound is the operation's end

  // With an allowance of 30000 ms, 32768 bytes/s, nothing sent and an answer of 1048576 bytes, the
  // bound is 30000 + 32000 = 62000 ms. It divides by the rate, so callers test for a rate of 0
  // first.
  qint64 BoundMs(curl_off_t sent, curl_off_t answer) const {
    return allowanceMs + static_cast<qint64>((sent + answer) * 1000 / bytesPerSec);
  }
  // The request's first bound: by its size (when a rate is set) and by the
  // operation's end; 0 when there is none.
  qint64 InitialMs(curl_off_t sent) {
    const qint64 bySize = bytesPerSec > 0 ? BoundMs(sent, answerLimit) : 0;
    if (operationEnd == Clock::time_point::max()) return bySize;
    // A deadline that has just passed still gives 1 ms, because 0 would mean no bound at all to
    // Perform and to curl.
    const qint64 left =
        std::max<qint64>(1, std::chrono::duration_cast<std::chrono::milliseconds>(operationEnd - Clock::now()).count());
    // The smaller bound wins: with 62000 ms by size and 20000 ms left to the operation, the result
    // is 20000 and operationBinds is set, which Perform later uses to choose the error text.
    operationBinds = bySize == 0 || left <= bySize;
    return operationBinds ? left : bySize;
  }
};

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t) {
  Deadline* d = static_cast<Deadline*>(user);
  // Comes before the rate test so that cancel and deadline work even with no rate set. boundMs
  // stays 0 here, which leaves the error text to OperationGoesOn.
  if ((d->cancelled != nullptr && *d->cancelled && (*d->cancelled)()) || Deadline::Clock::now() >= d->operationEnd) {
    return 1;  // ends the transfer
  }
  if (d->bytesPerSec <= 0) return 0;
  // dltotal is 0 until the length is announced. An announced 65536 bytes at 32768 bytes/s cuts the
  // bound from 62000 to 32000 ms when the answer's limit is 1 MiB; the limit also caps an
  // exaggerated announcement.
  const qint64 bound = d->BoundMs(ultotal, dltotal > 0 ? std::min(dltotal, d->answerLimit) : d->answerLimit);
  const qint64 elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline::Clock::now() - d->start).count();
  if (elapsed <= bound) return 0;
  // A bound above 0 tells Perform that the rate ended the transfer, and supplies the numbers for
  // its message.
  d->boundMs = bound;
  d->received = dlnow;
  return 1;  // ends the transfer
}

// Whether the request lasted its whole time bound by the library's own
// clock, so that its timer is what ended it. The timer rounds to whole
// milliseconds and fires up to one early.
constexpr qint64 kTimerSlackMs = 5;

// For a bound of 20000 ms the transfer must have lasted at least 19995000 microseconds. When curl
// cannot give the time the answer is false, and the time-out is not taken for the operation's
// deadline on this evidence.
bool ranWholeBound(CURL* curl, qint64 boundMs) {
  curl_off_t totalUs = 0;
  return curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &totalUs) == CURLE_OK &&
         totalUs >= (boundMs - kTimerSlackMs) * 1000;
}

// An uploaded form: its head, the file streamed in pieces, its tail.
struct Source {
  QByteArray head;
  // Borrowed and already open while part 1 is being read.
  QFile* file = nullptr;
  QByteArray tail;
  // 0 is the head, 1 the file, 2 the tail, and 3 means everything was sent.
  int part = 0;
  qsizetype offset = 0;
};

// Each call delivers bytes from a single part, and a short count is fine for curl. A return of 0
// would end the upload, so an exhausted or empty part is skipped inside the loop instead of being
// returned.
size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  Source* s = static_cast<Source*>(user);
  const size_t room = size * count;
  while (s->part < 3) {
    if (s->part == 1) {
      const qint64 n = s->file->read(buffer, static_cast<qint64>(std::min<size_t>(room, 2048)));
      // A read error must abort: ending the part early would send fewer bytes than the announced
      // length.
      if (n < 0) return CURL_READFUNC_ABORT;
      if (n > 0) return static_cast<size_t>(n);
      // The offset needs no reset here: it belongs to head and tail only, and was set back to 0
      // when the head was finished.
      ++s->part;
      continue;
    }
    const QByteArray& bytes = s->part == 0 ? s->head : s->tail;
    if (s->offset < bytes.size()) {
      const size_t n = std::min(room, static_cast<size_t>(bytes.size() - s->offset));
      std::memcpy(buffer, bytes.constData() + s->offset, n);
      s->offset += static_cast<qsizetype>(n);
      return n;
    }
    ++s->part;
    s->offset = 0;
  }
  return 0;
}

// The host goes unescaped into the URL, so characters with a meaning there, such as "@", "?" or
// "%", are refused. Only the characters are checked, not whether the name or address is well
// formed. Letters outside ASCII are refused too.
bool validHost(const QString& host, bool bracketed) {
  if (host.isEmpty()) return false;
  return std::all_of(host.begin(), host.end(), [bracketed](QChar c) {
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || u == u'.') return true;
    if (bracketed) return u == u':' || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'-';
  });
}

}  // namespace

struct CProvideServiceManager::Response {
  // Stays 0 when no HTTP status was received.
  long status = 0;
  QByteArray body;
};

CProvideServiceManager::CProvideServiceManager() { globalInit(); }

CProvideServiceManager::~CProvideServiceManager() { Close(); }

QString CProvideServiceManager::MakeMultipartBoundary() {
  return QString::number(mv::clock().now().toSecsSinceEpoch());
}

// An unusable address is not reported here: each early return leaves scheme and server name empty,
// and Open fails on that. The new address is used from the next request on, since Perform builds
// the URL anew each time.
void CProvideServiceManager::SetUrl(const QString& url) {
  m_strUrl = url.trimmed();
  while (m_strUrl.endsWith(u'/')) m_strUrl.chop(1);
  QStringList pieces;
  CKRUtility::SplitCsvLine(m_strUrl, pieces, QStringLiteral("/"), QStringLiteral("\""));
  const QString server = pieces.size() >= 3 ? pieces[2] : QString();
  m_strObjectPath.clear();
  // Empty pieces are dropped, so a path written "/a//b" becomes "/a/b".
  for (qsizetype i = 3; i < pieces.size(); ++i) {
    if (!pieces[i].isEmpty()) m_strObjectPath += u'/' + pieces[i];
  }
  // The scheme and port the original left to the library: only http and
  // https, and a port written after the host is honoured.
  m_strScheme.clear();
  // Cleared before the checks, so that a refused address cannot leave the previous server in use.
  m_strServerName.clear();
  m_nPort = 80;
  if (pieces.size() < 3 || !pieces[1].isEmpty()) return;
  const QString scheme = pieces[0].toLower();
  if (scheme != QLatin1String("http:") && scheme != QLatin1String("https:")) return;
  const int defaultPort = scheme == QLatin1String("https:") ? 443 : 80;
  QString host = server;
  QString port;
  bool bracketed = false;
  if (server.startsWith(u'[')) {
    const qsizetype close = server.indexOf(u']');
    if (close < 0) return;
    // "[::1]:8080" gives the host "::1" and the port "8080"; the brackets are put back once the
    // host has passed validHost.
    host = server.mid(1, close - 1);
    const QString rest = server.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(u':')) return;
      port = rest.mid(1);
    }
    bracketed = true;
  } else if (server.count(u':') == 1) {
    port = server.mid(server.indexOf(u':') + 1);
    host = server.left(server.indexOf(u':'));
  } else if (server.contains(u':')) {
    // Several colons without brackets are refused, since the port could not be told from the
    // address.
    return;
  }
  int number = defaultPort;
  // The second test catches "host:", whose port is empty: it is refused instead of falling back to
  // the default.
  if (!port.isEmpty() || server.endsWith(u':')) {
    bool ok = false;
    number = port.toInt(&ok);
    // toInt alone would accept a sign or surrounding spaces, as in "+80"; the digit test refuses
    // them.
    if (!ok || number < 1 || number > 65535 || !std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); })) {
      return;
    }
  }
  if (!validHost(host, bracketed)) return;
  // Scheme, server and port are set together, only after every check has passed. chopped(1)
  // removes the colon from "https:".
  m_strScheme = scheme.chopped(1);
  m_strServerName = bracketed ? u'[' + host + u']' : host;
  m_nPort = number;
}

QString CProvideServiceManager::BaseUrl() const {
  return QStringLiteral("%1://%2:%3%4").arg(m_strScheme, m_strServerName).arg(m_nPort).arg(m_strObjectPath);
}

// The first pair gets "?", later ones "&". Only values are encoded ("a&b" becomes "a%26b"); names
// must already be fit for a URL.
QString CProvideServiceManager::Query(std::initializer_list<std::pair<const char*, QString>> values) const {
  QString query;
  for (const auto& [name, value] : values) {
    query += query.isEmpty() ? u'?' : u'&';
    query += QLatin1String(name) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
  }
  return query;
}

// Records the failure but neither returns a result nor closes the handle; the caller returns false
// itself. The service's error code is left alone.
void CProvideServiceManager::Fail(const char* operation, const QString& text, bool log) {
  m_strErrorText = text;
  if (log) {
    CKRLogManager::Write(KR_LOG_ERROR, QStringLiteral("CProvideServiceManager::") + QLatin1String(operation), text);
  }
}

// Perform asks this before a transfer and again after a failed one, to see whether cancel or
// deadline was the cause. Cancel is tested first, so its text wins when both apply.
bool CProvideServiceManager::OperationGoesOn(const char* operation) {
  if (m_options.cancelled && m_options.cancelled()) {
    Fail(operation, LoadKRString(40531));
    return false;
  }
  if (std::chrono::steady_clock::now() >= m_options.operationDeadline) {
    Fail(operation, LoadKRString(40530));
    return false;
  }
  return true;
}

// Does not contact the server: the connection is made by the first request, so success here does
// not show that the server can be reached. Opening again replaces the old handle and clears the
// last error and status.
bool CProvideServiceManager::Open(const QString& user, const QString& password) {
  (void)user;
  (void)password;
  Close();
  m_strErrorText.clear();
  m_strErrorCode.clear();
  m_nHttpStatus = 0;
  if (m_strScheme.isEmpty() || m_strServerName.isEmpty()) {
    Fail("Open", kNoConnection);
    return false;
  }
  m_pCurl = curl_easy_init();
  if (m_pCurl == nullptr) {
    Fail("Open", kNoConnection);
    return false;
  }
  m_bOpen = true;
  return true;
}

// May be called repeatedly. Address, options and last error are kept, so the error can still be
// read afterwards.
bool CProvideServiceManager::Close() {
  if (m_pCurl) curl_easy_cleanup(static_cast<CURL*>(m_pCurl));
  m_pCurl = nullptr;
  m_bOpen = false;
  return true;
}

// True means the transfer completed, whatever the HTTP status; callers must judge status and body.
// Post needs a non-null body, Put needs uploadFile with the form's head and tail, and Get uses
// none of these.
bool CProvideServiceManager::Perform(const char* operation, Method method, const QString& target,
                                     const QByteArray& contentType, const QByteArray* body, const QString& uploadFile,
                                     const QByteArray& formHead, const QByteArray& formTail, std::int64_t limit,
                                     Response& response) {
  if (!m_bOpen || m_pCurl == nullptr) {
    Fail(operation, kNotOpen);
    return false;
  }
  if (!OperationGoesOn(operation)) return false;
  CURL* curl = static_cast<CURL*>(m_pCurl);
  // A reset keeps the handle's live connection for the next request.
  curl_easy_reset(curl);
  // Curl keeps pointers to this buffer and to the sink, source and deadline below, so they must
  // all live until curl_easy_perform returns.
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  const QByteArray url = (BaseUrl() + target).toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its time-outs, which would not suit calls made from worker
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Loopback addresses are reached directly even when the environment names a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_options.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_options.lowSpeedBytesPerSec);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_options.lowSpeedSeconds);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  const QByteArray caFile = QFile::encodeName(m_options.caFile);
  // Set only when a file is named; otherwise curl's default trust store stays in force.
  if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // Refuses an answer whose announced length is over the limit; onWrite counts the bytes that
  // really arrive, for answers that announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  Sink sink{&response.body, limit};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  curl_slist* headers = nullptr;
  const QByteArray typeHeader = "Content-Type: " + contentType;
  curl_slist* withType = curl_slist_append(headers, typeHeader.constData());
  // An "Expect:" without a value removes the header by which curl would wait for the server's
  // go-ahead before sending a larger body. Each append is tested separately because a failed one
  // returns null and leaves the earlier list to be freed.
  curl_slist* withExpect = withType ? curl_slist_append(withType, "Expect:") : nullptr;
  if (withExpect == nullptr) {
    curl_slist_free_all(withType);
    Fail(operation, kHeaderFailed);
    return false;
  }
  headers = withExpect;
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  // Declared outside the switch because onRead reads from it during the transfer.
  QFile file(uploadFile);
  Source source;
  curl_off_t sending = 0;
  switch (method) {
    case Method::Get:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // Curl does not copy these bytes, so the caller's body must stay unchanged until the
      // transfer ends.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->constData());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      sending = body->size();
      break;
    case Method::Put:
      // The caller checked the file opens; it is opened again here for the stream.
      if (!file.open(QIODevice::ReadOnly)) {
        curl_slist_free_all(headers);
        Fail(operation, QStringLiteral("ファイルのオープンに失敗しました。%1").arg(uploadFile));
        return false;
      }
      source.head = formHead;
      source.file = &file;
      source.tail = formTail;
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
      curl_easy_setopt(curl, CURLOPT_READDATA, &source);
      // The whole length, 64-bit: head, file and tail.
      sending = static_cast<curl_off_t>(formHead.size() + file.size() + formTail.size());
      // Must equal what onRead delivers in total. The same number enters the time bound, so a
      // larger file is given more time.
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, sending);
      break;
  }
  Deadline deadline;
  deadline.allowanceMs = m_options.timeAllowanceMs;
  deadline.bytesPerSec = m_options.minTransferBytesPerSec;
  deadline.answerLimit = static_cast<curl_off_t>(limit);
  deadline.operationEnd = m_options.operationDeadline;
  deadline.cancelled = &m_options.cancelled;
  // The first bound holds even when no progress is reported; the progress
  // function tightens it to the announced length and watches the cancel.
  const qint64 initialMs = deadline.InitialMs(sending);
  // With no bound the option is left at curl's default, which is no time limit.
  if (initialMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(initialMs));
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &deadline);
  // Without this curl would never call onProgress, and neither cancel nor the tightened bound
  // would work.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(curl);
  // Freed only now, since curl uses the list itself during the transfer.
  curl_slist_free_all(headers);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // A request that received no status keeps the value of an earlier one since Open.
  if (response.status != 0) m_nHttpStatus = response.status;
  if (code != CURLE_OK) {
    // A time-out is the operation's deadline only when the request ran the
    // whole time left to it; a connect time-out or the low-speed abort
    // before that is reported as itself.
    if (code == CURLE_OPERATION_TIMEDOUT && deadline.operationBinds && ranWholeBound(curl, initialMs)) {
      // The library's timer may fire a moment before our clock reaches the
      // deadline: the operation is over all the same, and no later request
      // of it may reach the server.
      m_options.operationDeadline = std::min(m_options.operationDeadline, std::chrono::steady_clock::now());
      Fail(operation, LoadKRString(40530));
    } else if (!OperationGoesOn(operation)) {
      // Cancelled or out of time: that is the text.
    } else if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
      Fail(operation, kReadFailed);
    } else if (code == CURLE_ABORTED_BY_CALLBACK && deadline.boundMs > 0) {
      // Curl would only say that a callback aborted the transfer, so the text is built here as a
      // time-out with that code, 28, and the bound and byte count noted by onProgress.
      Fail(operation, QStringLiteral("[%1] CInternetException Operation timed out after %2 milliseconds with %3 bytes "
                                     "received")
                          .arg(static_cast<int>(CURLE_OPERATION_TIMEDOUT))
                          .arg(deadline.boundMs)
                          .arg(static_cast<qint64>(deadline.received)));
    } else {
      // The buffer holds the more detailed text when curl wrote one; otherwise the general text
      // for the code is used.
      const QString message = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)).left(1024);
      Fail(operation, QStringLiteral("[%1] CInternetException %2").arg(static_cast<int>(code)).arg(message));
    }
    return false;
  }
  return true;
}

// The count is written only on success, and a null pointer is accepted when just the outcome
// matters.
bool CProvideServiceManager::CheckFeatures(const QString& itemCode, int* count) {
  Response r;
  const QString target = QStringLiteral("/api/ItemFeaturesCheck/") +
                         Query({{"companycode", m_strCompanyCode},
                                {"companypassword", m_strCompanyPassword},
                                {"itemcode", itemCode}});
  if (!Perform("CheckFeatures", Method::Get, target, kJson, nullptr, {}, {}, {}, m_options.jsonLimit, r)) return false;
  const mv::ho::Answer a = mv::ho::ParseAnswer(r.body);
  // Stored before the result is judged, so GetErrorCode has the service's value after a refusal
  // too.
  m_strErrorCode = a.errorValue;
  QString error;
  if (!mv::ho::ApplyResultRule(a, static_cast<int>(r.status), r.body, &error)) {
    Fail("CheckFeatures", error);
    return false;
  }
  int n = 0;
  // An answer that passes the result rule but yields no count is still a failure.
  if (!mv::ho::ParseCount(a, &n)) {
    Fail("CheckFeatures", mv::ho::JsonErrorText(r.body));
    return false;
  }
  if (count) *count = n;
  return true;
}

bool CProvideServiceManager::ForcedItemCheck(const QString& lastDateTime, std::vector<QString>* itemCodes) {
  Response r;
  QString stamp = lastDateTime;
  // A day written yyyy-mm-dd goes out as yyyymmdd; other characters stay and are percent-encoded
  // by Query.
  stamp.remove(u'-');
  const QString target = QStringLiteral("/api/ForcedItemCheck/") +
                         Query({{"companycode", m_strCompanyCode},
                                {"companypassword", m_strCompanyPassword},
                                {"lastdatetime", stamp}});
  if (!Perform("ForcedItemCheck", Method::Get, target, kJson, nullptr, {}, {}, {}, m_options.jsonLimit, r)) {
    return false;
  }
  const mv::ho::Answer a = mv::ho::ParseAnswer(r.body);
  m_strErrorCode = a.errorValue;
  QString error;
  if (!mv::ho::ApplyResultRule(a, static_cast<int>(r.status), r.body, &error)) {
    Fail("ForcedItemCheck", error);
    return false;
  }
  if (!mv::ho::ParseItemCodes(a, itemCodes)) {
    Fail("ForcedItemCheck", mv::ho::JsonErrorText(r.body));
    return false;
  }
  return true;
}

// Asks in batches: 45 codes at 20 a request make requests of 20, 20 and 5. The loop tests at its
// end, so an empty list still sends one request without codes.
bool CProvideServiceManager::DownloadFeatures(const std::vector<QString>& itemCodes, CKRResultListMap* results) {
  // Batches gather here first, so a failure in a later one leaves the caller's map untouched.
  CKRResultListMap downloaded;
  // At least 1, because a batch of 0 would never advance the loop.
  const size_t batch = static_cast<size_t>(std::max(m_options.codesPerRequest, 1));
  size_t from = 0;
  do {
    const std::vector<QString> codes(itemCodes.begin() + static_cast<std::ptrdiff_t>(from),
                                     itemCodes.begin() + static_cast<std::ptrdiff_t>(std::min(itemCodes.size(), from + batch)));
    const QByteArray body = mv::ho::FeaturesRequest(m_strCompanyCode, m_strCompanyPassword, codes);
    Response r;
    // With the default options 5 codes allow 40 MiB, while 20 codes would give 160 MiB and are
    // held to 128. An empty batch counts as one code.
    const std::int64_t limit = std::min(
        m_options.featuresLimit, m_options.featuresLimitPerCode * static_cast<std::int64_t>(std::max<size_t>(codes.size(), 1)));
    if (!Perform("DownloadFeatures", Method::Post, QStringLiteral("/api/ItemFeatures"), kJson, &body, {}, {}, {},
                 limit, r)) {
      return false;
    }
    const mv::ho::Answer a = mv::ho::ParseAnswer(r.body);
    m_strErrorCode = a.errorValue;
    QString error;
    if (!mv::ho::ApplyResultRule(a, static_cast<int>(r.status), r.body, &error)) {
      Fail("DownloadFeatures", error);
      return false;
    }
    // The set holds the codes of this batch only, not the whole list.
    if (!mv::ho::ParseFeatures(a, m_nFeatureCount, std::set<QString>(codes.begin(), codes.end()), downloaded)) {
      Fail("DownloadFeatures", mv::ho::JsonErrorText(r.body));
      return false;
    }
    from += batch;
  } while (from < itemCodes.size());
  // Reached only when every batch succeeded. New samples go behind those already in the list; with
  // a null map they are dropped.
  if (results) {
    for (auto& [code, list] : downloaded) {
      CKRResultList& target = (*results)[code];
      for (CKRResult& sample : list) target.push_back(std::move(sample));
    }
  }
  return true;
}

// Common path of both uploads. openFailure must contain "%1", which takes the file's path.
bool CProvideServiceManager::Upload(const char* operation, const QString& path, const QString& itemCode,
                                    const QString& itemName, const QString& filePath, const QString& openFailure) {
  if (!m_bOpen) {
    Fail(operation, kNotOpen);
    return false;
  }
  // Opened once only to find an unreadable file early and report it with the caller's own text;
  // Perform opens the file again for sending.
  QFile probe(filePath);
  if (!probe.open(QIODevice::ReadOnly)) {
    Fail(operation, openFailure.arg(filePath));
    return false;
  }
  probe.close();
  // Made once, because the form's head, its tail and the Content-Type header must all carry the
  // same boundary.
  const QString boundary = MakeMultipartBoundary();
  const QString fileName = QFileInfo(filePath).fileName();
  const QByteArray head =
      mv::ho::MultipartHead(boundary, m_strCompanyCode, m_strCompanyPassword, itemCode, itemName, fileName);
  const QByteArray tail = mv::ho::MultipartTail(boundary);
  Response r;
  // jsonLimit bounds the service's answer here, not the size of the uploaded file.
  if (!Perform(operation, Method::Put, path, "multipart/form-data; boundary=" + boundary.toUtf8(), nullptr, filePath,
               head, tail, m_options.jsonLimit, r)) {
    return false;
  }
  const mv::ho::Answer a = mv::ho::ParseAnswer(r.body);
  m_strErrorCode = a.errorValue;
  QString error;
  if (!mv::ho::ApplyResultRule(a, static_cast<int>(r.status), r.body, &error)) {
    Fail(operation, error);
    return false;
  }
  return true;
}

// Uses the same path as DownloadFeatures; the service tells them apart by the method, PUT here and
// POST there.
bool CProvideServiceManager::UploadFeatures(const QString& itemCode, const QString& itemName, const QString& filePath) {
  return Upload("UploadFeatures", QStringLiteral("/api/ItemFeatures"), itemCode, itemName, filePath,
                QStringLiteral("CSVファイルのオープンに失敗しました。%1"));
}

bool CProvideServiceManager::UploadItemImages(const QString& itemCode, const QString& itemName,
                                              const QString& filePath) {
  return Upload("UploadItemImages", QStringLiteral("/api/ItemImages"), itemCode, itemName, filePath,
                QStringLiteral("画像ファイルのオープンに失敗しました。%1"));
}

// The answer comes in two forms: with status 200 the body is the picture itself, with any other
// status it is parsed as a JSON result.
bool CProvideServiceManager::DownloadItemImages(const QString& itemCode, const QString& filePath) {
  const QByteArray body = mv::ho::ItemImageRequest(m_strCompanyCode, m_strCompanyPassword, itemCode);
  Response r;
  if (!Perform("DownloadItemImages", Method::Post, QStringLiteral("/api/ItemImagesSimple"), kJson, &body, {}, {}, {},
               m_options.pictureLimit, r)) {
    return false;
  }
  if (r.status == 200) {
    // Kept only when it is a picture of a sound size; written beside the
    // file and renamed in. The size is read from the header first: a small
    // file may declare a picture that would take gigabytes to decode (the
    // reduced decode shrinks only JPEG while it decodes).
    qint64 width = 0, height = 0;
    // Dividing the limit avoids overflow in width times height. At 25000000 pixels and a height of
    // 4000 the widest picture allowed is 6250. The height is the divisor, so a successful read
    // must give one above 0.
    if (!mv::ho::PictureDimensions(r.body, &width, &height) || width > m_options.picturePixelLimit / height) {
      Fail("DownloadItemImages", QStringLiteral("画像の解析に失敗しました。%1").arg(itemCode));
      return false;
    }
    const std::vector<uchar> bytes(r.body.begin(), r.body.end());
    // The decode only proves that the picture is readable. Its reduced grey result is thrown away,
    // and the bytes are stored as received.
    if (bytes.empty() || cv::imdecode(bytes, cv::IMREAD_REDUCED_GRAYSCALE_8).empty()) {
      Fail("DownloadItemImages", QStringLiteral("画像の解析に失敗しました。%1").arg(itemCode));
      return false;
    }
    QString error;
    if (!mv::writeFileDurably(filePath, r.body, {}, &error)) {
      Fail("DownloadItemImages", QStringLiteral("画像の保存に失敗しました。\n%1").arg(filePath));
      return false;
    }
    return true;
  }
  const mv::ho::Answer a = mv::ho::ParseAnswer(r.body);
  m_strErrorCode = a.errorValue;
  // Error "0" with a status other than 200 counts as success, but no file is written.
  if (a.errorValue == QLatin1String("0")) return true;
  // Both conditions are needed; error 9 with another status falls through to the failure below.
  // The text is set without Fail, so nothing is logged, and GetErrorText is not empty although the
  // call succeeds.
  if (a.errorValue == QLatin1String("9") && r.status == 404) {
    // The head office has no picture of the item: no file, no failure.
    m_strErrorText = QStringLiteral("[%1] %2").arg(a.errorValue, a.message);
    return true;
  }
  QString error;
  // Called only for its error text; the result is ignored because the call fails from here on in
  // any case.
  mv::ho::ApplyResultRule(a, static_cast<int>(r.status), r.body, &error);
  Fail("DownloadItemImages", error);
  return false;
}
