#pragma once
// CProvideServiceManager: the terminal's client of the head office's web
// service, on libcurl with one handle (and so one reused connection) from
// Open to Close. Calls are synchronous; callers run them on a worker.
//
// The URL names http or https, a host and optionally a port and a path
// ("https://host:8443/webapi"). With https the certificate and the host name
// are verified (against the system's trust store, or the CA file of the
// options). Redirects are not followed. A connection that cannot be made in
// 10 s, or a transfer slower than 1 KiB/s for 30 s, fails. Every request
// ends within 30 s plus the time its expected bytes take at the minimum
// average rate (PROVIDE_SERVICE MIN_TRANSFER_RATE, 32 KiB/s by default): the
// bytes it sends and those it may receive (the answer's announced length,
// else its limit), so a server that trickles its answer cannot hold the
// caller. The server decides how many requests an operation takes, so the
// whole operation has a deadline of its own (PROVIDE_SERVICE
// OPERATION_TIMEOUT) that cuts every request short, and the caller may cancel
// it (the progress dialog's cancel) while a request runs. Answers are bounded:
// JSON 1 MiB, downloaded samples 8 MiB per item code asked and 128 MiB per
// request (at most 20 item codes a request), pictures 8 MiB and 25 million
// pixels by their header (JPEG, PNG or BMP), checked before anything decodes
// them. Query values are percent-encoded and JSON bodies built with
// QJsonDocument.
//
// Every failure sets the error text (the texts of the original client: the
// service's "[error] message", the HTTP status text, "[code]
// CInternetException message" with curl's code and text for a transfer that
// failed, ...) and writes it to the log at level 1 under the operation's
// name. No password, query string or request body is ever logged.

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class CKRResultListMap;

class CProvideServiceManager {
 public:
  struct Options {
    QString caFile;  // trusted certificates (PEM) instead of the system's; empty: the system's
    long connectTimeoutMs = 10000;
    long lowSpeedBytesPerSec = 1024;
    long lowSpeedSeconds = 30;
    // The total time of a request: the allowance plus its expected bytes at
    // the minimum average rate (bytes per second; 0: no total bound).
    long timeAllowanceMs = 30000;
    long minTransferBytesPerSec = 32768;
    std::int64_t jsonLimit = 1 << 20;
    std::int64_t featuresLimit = std::int64_t{128} << 20;
    // A sample download's cap grows with the codes it asks for (room for a
    // few thousand samples of an item), up to featuresLimit.
    std::int64_t featuresLimitPerCode = std::int64_t{8} << 20;
    std::int64_t pictureLimit = 8 << 20;
    std::int64_t picturePixelLimit = 25'000'000;
    int codesPerRequest = 20;
    // The end of the operation the client serves (shared by every client the
    // operation opens): a request still running then fails, and none starts
    // after it. max(): no such end.
    std::chrono::steady_clock::time_point operationDeadline = std::chrono::steady_clock::time_point::max();
    // Asked on the calling thread before and while each request runs; true
    // ends the request at once and fails every later one.
    std::function<bool()> cancelled;
  };

  CProvideServiceManager();
  virtual ~CProvideServiceManager();
  CProvideServiceManager(const CProvideServiceManager&) = delete;
  CProvideServiceManager& operator=(const CProvideServiceManager&) = delete;

  void SetOptions(const Options& options) { m_options = options; }
  // Trims the address, drops trailing "/" and splits it into scheme, host,
  // port (default 80, or 443 for https) and path.
  void SetUrl(const QString& url);
  void SetCompanyCode(const QString& code) { m_strCompanyCode = code; }
  void SetCompanyPassword(const QString& password) { m_strCompanyPassword = password; }
  // Features per sample the answers must carry (the learning parameters'
  // feature length); 111 by default.
  void SetFeatureCount(int count) { m_nFeatureCount = count; }

  // Fails unless the address names http or https and a host; user and
  // password are not used (every caller passes empty texts).
  bool Open(const QString& user = {}, const QString& password = {});
  bool Close();

  bool CheckFeatures(const QString& itemCode, int* count);
  bool ForcedItemCheck(const QString& lastDateTime, std::vector<QString>* itemCodes);
  bool UploadFeatures(const QString& itemCode, const QString& itemName, const QString& filePath);
  // Appends every downloaded sample to the list of its item code; on a
  // failure the map is left as it was.
  bool DownloadFeatures(const std::vector<QString>& itemCodes, CKRResultListMap* results);
  bool UploadItemImages(const QString& itemCode, const QString& itemName, const QString& filePath);
  // Stores the item's picture in filePath when the head office has one that
  // decodes (written beside it and renamed in); no picture (error 9 with
  // status 404) is a success without a file.
  bool DownloadItemImages(const QString& itemCode, const QString& filePath);

  QString GetErrorText() const { return m_strErrorText; }
  QString GetErrorCode() const { return m_strErrorCode; }
  long GetHttpStatus() const { return m_nHttpStatus; }
  QString GetUrl() const { return m_strUrl; }
  QString GetServerName() const { return m_strServerName; }
  QString GetObjectPath() const { return m_strObjectPath; }
  int GetPort() const { return m_nPort; }
  bool IsOpen() const { return m_bOpen; }

  // The boundary of a multipart form: now in seconds since 1970 (mv::clock()).
  static QString MakeMultipartBoundary();

 private:
  struct Response;
  enum class Method { Get, Post, Put };
  // One request on the open handle; false with the error text set.
  bool Perform(const char* operation, Method method, const QString& target, const QByteArray& contentType,
               const QByteArray* body, const QString& uploadFile, const QByteArray& formHead,
               const QByteArray& formTail, std::int64_t limit, Response& response);
  bool Upload(const char* operation, const QString& path, const QString& itemCode, const QString& itemName,
              const QString& filePath, const QString& openFailure);
  void Fail(const char* operation, const QString& text, bool log = true);
  // False with the error text once the operation was cancelled or its
  // deadline has passed.
  bool OperationGoesOn(const char* operation);
  QString Query(std::initializer_list<std::pair<const char*, QString>> values) const;
  QString BaseUrl() const;

  Options m_options;
  void* m_pCurl = nullptr;  // CURL*
  bool m_bOpen = false;
  QString m_strErrorText;
  QString m_strErrorCode;
  long m_nHttpStatus = 0;
  QString m_strUrl;
  QString m_strScheme;
  QString m_strServerName;
  int m_nPort = 80;
  QString m_strObjectPath;
  QString m_strCompanyCode;
  QString m_strCompanyPassword;
  int m_nFeatureCount = 111;
};
