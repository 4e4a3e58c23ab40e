#pragma once
// A stand-in for the head office's web service, for tests and mvtool
// (not part of the product): a small HTTP/1.1 server on 127.0.0.1 on its own
// thread, optionally with TLS, that records every request and answers from a
// handler: scripted answers per path, or a data folder (DirectoryHandler).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

struct StubRequest {
  QByteArray method;
  QByteArray target;  // path and query as sent
  QByteArray path;    // without the query
  QMap<QString, QString> query;  // decoded
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QByteArray header(const QByteArray& name) const;
};

struct StubAnswer {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json; charset=utf-8";
  QList<QPair<QByteArray, QByteArray>> headers;  // further headers
  int delayMs = 0;           // waits before answering
  bool closeEarly = false;   // sends half the body, then closes the connection
  int trickleBytesPerSec = 0;  // sends the body this slowly (a server that trickles)
  bool noLength = false;       // no Content-Length: the body ends when the connection closes
  // {"error":<error>,"message":<message>} with more members.
  static StubAnswer Json(const QByteArray& json, int status = 200);
};

class HeadOfficeStub {
 public:
  using Handler = std::function<StubAnswer(const StubRequest&)>;

  HeadOfficeStub();
  ~HeadOfficeStub();
  HeadOfficeStub(const HeadOfficeStub&) = delete;
  HeadOfficeStub& operator=(const HeadOfficeStub&) = delete;

  // Listens on 127.0.0.1 (port 0: a free one); with a certificate and key
  // (PEM files) it speaks TLS. False with the reason when it cannot.
  bool Start(quint16 port = 0, const QString& certFile = {}, const QString& keyFile = {}, QString* error = nullptr);
  void Stop();
  quint16 Port() const;
  // "http://127.0.0.1:<port>" or "https://..."; hostName replaces 127.0.0.1.
  QString BaseUrl(const QString& hostName = QStringLiteral("127.0.0.1")) const;

  // The handler for requests without a scripted answer (default: 404).
  void SetHandler(Handler handler);
  // The next request whose path ends with pathSuffix gets this answer (each
  // scripted answer is used once, in order).
  void Script(const QByteArray& pathSuffix, const StubAnswer& answer);
  std::vector<StubRequest> Requests() const;
  void ClearRequests();
  // Connections accepted so far (a client that reuses its connection makes one).
  int Connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// Answers as a head office whose data lies in folder:
//   company.txt             optional: company code and password, one a line
//   forced.txt              the forced item codes, one a line
//   features/<code>.json    the sample records of an item (a JSON array)
//   images/Item_<code>.jpg  the item pictures
//   uploads/<code>/<file>   where uploaded files are stored
StubAnswer DirectoryAnswer(const QString& folder, const StubRequest& request);

// Makes a self-signed certificate (and its key) for commonName valid for the
// subject alternative names (e.g. "DNS:localhost,IP:127.0.0.1") with
// openssl, run with an argument list; the files go into folder.
bool MakeSelfSignedCertificate(const QString& folder, const QString& commonName, const QString& altNames,
                               QString* certFile, QString* keyFile, QString* error);

}  // namespace mv
