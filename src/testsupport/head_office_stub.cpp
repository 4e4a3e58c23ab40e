/*
 * Runs a small HTTP or HTTPS server inside the process and offers a ready-made set of answers
 * backed by a data folder. Start launches a listening thread, which passes each accepted
 * descriptor to a worker thread of its own; the worker reads requests in a loop, gets an answer
 * from a script or the handler, and writes it with the delays or faults the answer asks for.
 * Threads share one Impl, guarded by its mutex and a stop flag that they poll. DirectoryAnswer
 * turns one request into an answer from files, and MakeSelfSignedCertificate produces the files
 * Start needs for TLS.
 */
#include "testsupport/head_office_stub.h"

#include "testsupport/run_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <vector>

namespace mv {
namespace {

// Longest single wait in the listening, reading and delaying loops, and so roughly how late they
// notice the stop flag.
constexpr int kPollMs = 50;
// Silence allowed while a request is awaited or incomplete. Arriving bytes restart the count, so a
// slow but steady upload is not cut off.
constexpr int kIdleMs = 30000;
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 256 * 1024 * 1024;

// Hands accepted descriptors to the stub instead of making sockets in the
// listening thread: each connection gets its socket in its own thread.
class Listener : public QTcpServer {
 public:
  // Needs no lock: incomingConnection runs inside waitForNewConnection, in the same thread that
  // empties the queue.
  std::deque<qintptr> accepted;

 protected:
  void incomingConnection(qintptr descriptor) override { accepted.push_back(descriptor); }
};

QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// The first match wins. An absent header and an empty one both give an empty value.
QByteArray StubRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

StubAnswer StubAnswer::Json(const QByteArray& json, int status) {
  StubAnswer a;
  a.status = status;
  a.body = json;
  return a;
}

struct HeadOfficeStub::Impl {
  // Guards handler, scripts, requests and workers, which callers and server threads both touch.
  mutable std::mutex mutex;
  Handler handler;
  std::vector<std::pair<QByteArray, StubAnswer>> scripts;
  std::vector<StubRequest> requests;
  std::atomic<bool> stop{false};
  // Counts accepted connections over the stub's whole life; Start does not reset it.
  std::atomic<int> connections{0};
  // Written by the listening thread before it reports ready, so it is valid once Start has
  // returned true.
  quint16 port = 0;
  bool tls = false;
  // Made only for TLS: the first TLS object loads the TLS backend.
  std::unique_ptr<QSslCertificate> certificate;
  std::unique_ptr<QSslKey> key;
  // The thread objects are owned here and deleted by Stop after their threads have ended.
  QThread* server = nullptr;
  std::vector<QThread*> workers;

  // Records the request, then picks the answer: the first script whose suffix matches, else the
  // handler, else 404. A script is used up by its match, so two scripts for one path answer two
  // requests in turn and the third goes to the handler. The handler runs with the mutex held, so
  // it must not call stub methods that lock it, such as Requests or Script, or it would deadlock.
  StubAnswer answerFor(const StubRequest& request) {
    std::lock_guard<std::mutex> guard(mutex);
    requests.push_back(request);
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
      if (request.path.endsWith(it->first)) {
        StubAnswer a = it->second;
        scripts.erase(it);
        return a;
      }
    }
    if (handler) return handler(request);
    StubAnswer a;
    a.status = 404;
    return a;
  }

  // QThread::wait() orders a thread's end only through Qt's own locks, which
  // ThreadSanitizer does not see: each thread ends by passing through the
  // mutex, and Stop() passes through it after the waits, so what the threads
  // did is seen to come before the stub is restarted or deleted.
  void passThroughMutex() { std::lock_guard<std::mutex> guard(mutex); }

  void serve(qintptr descriptor);
  bool readRequest(QTcpSocket& socket, QByteArray& buffer, StubRequest& request);
};

// Reads one request. Bytes beyond it stay in buffer, so the caller must pass the same buffer for
// the whole connection. False means the connection is to be closed without an answer: peer gone,
// silence, stop, a malformed first line or a size over the limits.
bool HeadOfficeStub::Impl::readRequest(QTcpSocket& socket, QByteArray& buffer, StubRequest& request) {
  int idle = 0;
  auto more = [&]() {
    while (!stop.load()) {
      // Data already received is checked first, because waitForReadyRead waits for new data and
      // would sit out the interval.
      if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kPollMs)) {
        buffer += socket.readAll();
        idle = 0;
        return true;
      }
      if (socket.state() != QAbstractSocket::ConnectedState) return false;
      idle += kPollMs;
      if (idle > kIdleMs) return false;
    }
    return false;
  };
  qsizetype end;
  while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
    // The limit applies while the blank line that ends the head has not been found, so a peer that
    // never sends one cannot grow the buffer without end.
    if (buffer.size() > kMaxHead || !more()) return false;
  }
  // Splitting at the newline leaves a carriage return on each line; the trimming below removes it.
  const QList<QByteArray> lines = buffer.left(end).split('\n');
  buffer.remove(0, end + 4);
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  if (first.size() < 2) return false;
  request = StubRequest{};
  request.method = first[0];
  request.target = first[1];
  const qsizetype question = request.target.indexOf('?');
  request.path = question < 0 ? request.target : request.target.left(question);
  if (question >= 0) {
    const QUrlQuery query(QString::fromLatin1(request.target.mid(question + 1)));
    for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) request.query.insert(k, v);
  }
  // Stays 0 when there is no Content-Length or it is not a number, so the body is then taken as
  // empty. If the header is repeated, the last one counts.
  qsizetype length = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    // Skips lines without a colon or without a name before it.
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    request.headers.append({name, value});
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
  }
  if (length < 0 || length > kMaxBody) return false;
  while (buffer.size() < length) {
    if (!more()) return false;
  }
  request.body = buffer.left(length);
  buffer.remove(0, length);
  return true;
}

// Handles one connection from handshake to close. The socket is created here because a Qt socket
// must be used in the thread it lives in, and the blocking waitFor calls replace an event loop.
void HeadOfficeStub::Impl::serve(qintptr descriptor) {
  std::unique_ptr<QTcpSocket> socket;
  if (tls) {
    auto ssl = std::make_unique<QSslSocket>();
    if (!ssl->setSocketDescriptor(descriptor)) return;
    ssl->setLocalCertificate(*certificate);
    ssl->setPrivateKey(*key);
    ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl->startServerEncryption();
    if (!ssl->waitForEncrypted(5000)) return;  // the client refused the certificate
    socket = std::move(ssl);
  } else {
    socket = std::make_unique<QTcpSocket>();
    if (!socket->setSocketDescriptor(descriptor)) return;
  }
  QByteArray buffer;
  StubRequest request;
  // One connection can carry several requests in a row; the loop ends when reading fails, the stub
  // stops or an answer calls for closing.
  while (!stop.load() && readRequest(*socket, buffer, request)) {
    const StubAnswer a = answerFor(request);
    if (a.delayMs > 0) {
      // Sleeps in slices so that Stop need not wait out a long delay. The delay is rounded up to
      // whole slices: 120 ms takes three, 150 ms.
      for (int waited = 0; waited < a.delayMs && !stop.load(); waited += kPollMs) QThread::msleep(kPollMs);
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
    head += "Content-Type: " + a.contentType + "\r\n";
    // Without a length the client can tell the end of the body by the connection closing, which is
    // why the loop is left after such an answer.
    if (a.noLength) {
      head += "Connection: close\r\n";
    } else {
      head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    }
    for (const auto& [k, v] : a.headers) head += k + ": " + v + "\r\n";
    head += "\r\n";
    socket->write(head);
    // Content-Length above still states the full size, so a client sees a body cut short: of 101
    // bytes it gets 50.
    const QByteArray body = a.closeEarly ? a.body.left(a.body.size() / 2) : a.body;
    if (a.trickleBytesPerSec > 0) {
      // A few bytes every poll interval, until the body is sent, the client
      // gives up or the stub stops.
      const qsizetype piece = std::max<qsizetype>(1, static_cast<qsizetype>(a.trickleBytesPerSec) * kPollMs / 1000);
      // At 1000 bytes a second a piece is 50 bytes. Below 20 bytes a second the division gives 0
      // and the minimum of one byte applies, so the slowest rate is about 20.
      for (qsizetype sent = 0; sent < body.size() && !stop.load(); sent += piece) {
        socket->write(body.mid(sent, piece));
        socket->waitForBytesWritten(kPollMs);
        if (socket->state() != QAbstractSocket::ConnectedState) break;
        QThread::msleep(kPollMs);
      }
      if (socket->state() != QAbstractSocket::ConnectedState) break;
    } else {
      socket->write(body);
    }
    // Flushes what is still queued before the next request or the close; gives up when a wait
    // makes no progress for a second.
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(1000)) {
    }
    if (a.closeEarly || a.noLength) break;
  }
  socket->disconnectFromHost();
  // Waiting is pointless, and Qt warns about it, when the socket is already unconnected.
  if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(1000);
}

HeadOfficeStub::HeadOfficeStub() : d(std::make_unique<Impl>()) {}

// The threads hold a plain pointer to Impl, so they must have ended before it is destroyed.
HeadOfficeStub::~HeadOfficeStub() { Stop(); }

// Restarts the stub if it is running. It listens on the loopback interface alone; port 0 lets the
// system choose a free port, which Port then reports. An empty certFile selects plain HTTP.
// Handler, scripts and recorded requests survive a restart.
bool HeadOfficeStub::Start(quint16 port, const QString& certFile, const QString& keyFile, QString* error) {
  Stop();
  d->stop = false;
  d->tls = !certFile.isEmpty();
  if (d->tls) {
    QFile cert(certFile), key(keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
      if (error) *error = QStringLiteral("cannot read the certificate or key");
      return false;
    }
    d->certificate = std::make_unique<QSslCertificate>(cert.readAll(), QSsl::Pem);
    const QByteArray keyBytes = key.readAll();
    d->key = std::make_unique<QSslKey>(keyBytes, QSsl::Ec, QSsl::Pem);
    // The key's algorithm must be named to QSslKey, so elliptic curve is tried first and RSA
    // second. The bytes are kept because the file has been read to its end.
    if (d->key->isNull()) d->key = std::make_unique<QSslKey>(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (d->certificate->isNull() || d->key->isNull() || !QSslSocket::supportsSsl()) {
      if (error) *error = QStringLiteral("no usable certificate, key or TLS backend");
      return false;
    }
  }
  // Carries the outcome of listen back from the thread, an empty string meaning success. The
  // thread may hold it by reference because Start waits for the result before returning.
  std::promise<QString> ready;
  auto started = ready.get_future();
  Impl* impl = d.get();
  d->server = QThread::create([impl, port, &ready] {
    // Declared before the listener, so it is destroyed after it: the pass through the mutex comes
    // last on both the failed and the normal way out.
    struct EndMark {
      Impl* impl;
      ~EndMark() { impl->passThroughMutex(); }
    } endMark{impl};
    Listener listener;
    if (!listener.listen(QHostAddress::LocalHost, port)) {
      ready.set_value(listener.errorString().isEmpty() ? QStringLiteral("cannot listen") : listener.errorString());
      return;
    }
    impl->port = listener.serverPort();
    ready.set_value(QString());
    while (!impl->stop.load()) {
      listener.waitForNewConnection(kPollMs);
      // One wait may accept several connections, so the queue is emptied before the next wait.
      while (!listener.accepted.empty()) {
        const qintptr descriptor = listener.accepted.front();
        listener.accepted.pop_front();
        ++impl->connections;
        QThread* worker = QThread::create([impl, descriptor] {
          impl->serve(descriptor);
          impl->passThroughMutex();
        });
        {
          // Registered before it starts, so Stop finds each worker that may be running.
          std::lock_guard<std::mutex> guard(impl->mutex);
          impl->workers.push_back(worker);
        }
        worker->start();
      }
    }
  });
  d->server->start();
  const QString failure = started.get();
  if (!failure.isEmpty()) {
    if (error) *error = failure;
    Stop();
    return false;
  }
  return true;
}

// May be called repeatedly and before any Start. The listening thread is joined first, since it
// alone adds workers; after that the list is final.
void HeadOfficeStub::Stop() {
  d->stop = true;
  if (d->server) {
    d->server->wait();
    delete d->server;
    d->server = nullptr;
  }
  std::vector<QThread*> workers;
  {
    std::lock_guard<std::mutex> guard(d->mutex);
    // Taken out under the lock but waited for without it: a worker needs the mutex to answer and
    // to finish, so waiting while holding it would deadlock.
    workers.swap(d->workers);
  }
  for (QThread* w : workers) {
    w->wait();
    delete w;
  }
  d->passThroughMutex();
}

quint16 HeadOfficeStub::Port() const { return d->port; }

QString HeadOfficeStub::BaseUrl(const QString& hostName) const {
  return QStringLiteral("%1://%2:%3").arg(d->tls ? QStringLiteral("https") : QStringLiteral("http"), hostName).arg(d->port);
}

// Applies from the next request answered. Blocks while a handler is running, since that holds the
// same mutex.
void HeadOfficeStub::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> guard(d->mutex);
  d->handler = std::move(handler);
}

void HeadOfficeStub::Script(const QByteArray& pathSuffix, const StubAnswer& answer) {
  std::lock_guard<std::mutex> guard(d->mutex);
  d->scripts.emplace_back(pathSuffix, answer);
}

// Returns a copy, so the caller can walk it while workers go on recording.
std::vector<StubRequest> HeadOfficeStub::Requests() const {
  std::lock_guard<std::mutex> guard(d->mutex);
  return d->requests;
}

void HeadOfficeStub::ClearRequests() {
  std::lock_guard<std::mutex> guard(d->mutex);
  d->requests.clear();
}

int HeadOfficeStub::Connections() const { return d->connections.load(); }

// ----- A head office over a data folder -----

namespace {

// Builds the JSON envelope. error and message are inserted last and replace equal keys in more.
// The HTTP status stays 200 unless given, so clients must look at error to see a refusal.
StubAnswer result(int error, const QString& message, QJsonObject more = {}, int status = 200) {
  more.insert(QStringLiteral("error"), error);
  more.insert(QStringLiteral("message"), message);
  return StubAnswer::Json(QJsonDocument(more).toJson(QJsonDocument::Compact), status);
}

// Accepts a name that denotes a direct entry of a folder: no separators, not empty and neither of
// the dot entries.
bool safeName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".") &&
         name != QLatin1String("..");
}

// A refused code, a missing file and content that is not a JSON array all give an empty array.
QJsonArray featuresOf(const QString& folder, const QString& code) {
  if (!safeName(code)) return {};
  QFile f(folder + QStringLiteral("/features/") + code + QStringLiteral(".json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).array();
}

// The file part of a multipart form: its name and bytes.
bool filePart(const StubRequest& r, QString& fileName, QByteArray& bytes, QString& itemCode) {
  const QByteArray type = r.header("Content-Type");
  const qsizetype at = type.indexOf("boundary=");
  if (at < 0) return false;
  const QByteArray boundary = "--" + type.mid(at + 9);
  qsizetype pos = 0;
  while ((pos = r.body.indexOf(boundary, pos)) >= 0) {
    // Steps over the boundary and the line break after it. After the closing boundary the same two
    // bytes are its dashes; no further head is found and the loop ends.
    pos += boundary.size() + 2;
    const qsizetype headEnd = r.body.indexOf("\r\n\r\n", pos);
    if (headEnd < 0) break;
    const QByteArray head = r.body.mid(pos, headEnd - pos);
    // The line break before the next boundary belongs to the delimiter, not to the value, so
    // uploaded bytes are kept exact.
    const qsizetype next = r.body.indexOf("\r\n" + boundary, headEnd + 4);
    if (next < 0) break;
    const QByteArray value = r.body.mid(headEnd + 4, next - headEnd - 4);
    if (head.contains("name=\"itemcode\"")) itemCode = QString::fromUtf8(value);
    const qsizetype fn = head.indexOf("filename=\"");
    // The 10 is the length of the searched text up to and including its opening quote. If several
    // parts carry a file name, the last one is returned.
    if (fn >= 0) {
      fileName = QString::fromUtf8(head.mid(fn + 10, head.indexOf('"', fn + 10) - fn - 10));
      bytes = value;
    }
    // Lands on the next boundary itself, so the loop's search finds it at once.
    pos = next + 2;
  }
  return !fileName.isEmpty();
}

}  // namespace

// Checks the company's credentials where they apply, then chooses the answer by path ending and
// method. The folder is read anew for each request, so a test can change its files while the stub
// runs.
StubAnswer DirectoryAnswer(const QString& folder, const StubRequest& request) {
  QString code, password;
  const QJsonObject json = QJsonDocument::fromJson(request.body).object();
  if (!request.query.isEmpty()) {
    code = request.query.value(QStringLiteral("companycode"));
    password = request.query.value(QStringLiteral("companypassword"));
  } else if (!json.isEmpty()) {
    code = json.value(QStringLiteral("companycode")).toString();
    password = json.value(QStringLiteral("companypassword")).toString();
  }
  QFile company(folder + QStringLiteral("/company.txt"));
  const bool multipart = request.header("Content-Type").startsWith("multipart/");
  if (company.open(QIODevice::ReadOnly) && !multipart) {
    // The first line is the company code and the second the password; trimming lets files with
    // Windows line ends match. Without a readable company.txt no credentials are compared.
    const QStringList lines = QString::fromUtf8(company.readAll()).split(u'\n');
    if (code != lines.value(0).trimmed() || password != lines.value(1).trimmed()) {
      return result(1, QStringLiteral("企業コードまたはパスワードが正しくありません。"));
    }
  }
  const QByteArray& path = request.path;
  if (path.endsWith("/api/ItemFeaturesCheck/") && request.method == "GET") {
    const QString item = request.query.value(QStringLiteral("itemcode"));
    const bool known = QFileInfo::exists(folder + QStringLiteral("/features/") + item + QStringLiteral(".json"));
    // A count of -1 means the item has no feature file, while 0 means there is one without
    // records.
    return result(0, {}, {{QStringLiteral("count"), known ? featuresOf(folder, item).size() : -1}});
  }
  if (path.endsWith("/api/ForcedItemCheck/") && request.method == "GET") {
    QJsonArray codes;
    QFile forced(folder + QStringLiteral("/forced.txt"));
    if (forced.open(QIODevice::ReadOnly)) {
      for (const QString& line : QString::fromUtf8(forced.readAll()).split(u'\n')) {
        if (!line.trimmed().isEmpty()) codes.append(line.trimmed());
      }
    }
    return result(0, {}, {{QStringLiteral("itemcodes"), codes}});
  }
  if (path.endsWith("/api/ItemFeatures") && request.method == "POST") {
    QJsonArray records;
    // Records of all requested items go into one flat array in request order; unknown codes add
    // nothing, and a repeated code adds its records again.
    for (const QJsonValue& c : json.value(QStringLiteral("itemcodes")).toArray()) {
      for (const QJsonValue& r : featuresOf(folder, c.toString())) records.append(r);
    }
    return result(0, {}, {{QStringLiteral("features"), records}});
  }
  if (path.endsWith("/api/ItemImagesSimple") && request.method == "POST") {
    const QString item = json.value(QStringLiteral("itemcode")).toString();
    QFile picture(folder + QStringLiteral("/images/Item_") + item + QStringLiteral(".jpg"));
    // The missing picture is reported both ways, as HTTP 404 and as error 9 in the JSON body.
    if (!safeName(item) || !picture.open(QIODevice::ReadOnly)) {
      return result(9, QStringLiteral("画像が登録されていません。"), {}, 404);
    }
    StubAnswer a;
    a.body = picture.readAll();
    a.contentType = "image/jpeg";
    return a;
  }
  if ((path.endsWith("/api/ItemFeatures") || path.endsWith("/api/ItemImages")) && request.method == "PUT") {
    QString fileName, item;
    QByteArray bytes;
    // Both names come from the form and become parts of a path, so they are checked before any
    // folder is made.
    if (!filePart(request, fileName, bytes, item) || !safeName(fileName) || !safeName(item)) {
      return result(2, QStringLiteral("フォームが正しくありません。"));
    }
    const QString dir = folder + QStringLiteral("/uploads/") + item;
    QDir().mkpath(dir);
    QFile out(dir + u'/' + fileName);
    // An existing upload of the same name is overwritten. A short write counts as a failure.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return result(3, QStringLiteral("保存できません。"));
    return result(0, {});
  }
  StubAnswer notFound;
  notFound.status = 404;
  return notFound;
}

bool MakeSelfSignedCertificate(const QString& folder, const QString& commonName, const QString& altNames,
                               QString* certFile, QString* keyFile, QString* error) {
  const QString cert = folder + u'/' + commonName + QStringLiteral(".crt");
  const QString key = folder + u'/' + commonName + QStringLiteral(".key");
  const QString log = folder + u'/' + commonName + QStringLiteral(".openssl.log");
  // Creates a P-256 key and a certificate valid for two days. -nodes leaves the key without a
  // passphrase, which Start needs because it passes none to QSslKey. altNames uses openssl's own
  // syntax, such as DNS:localhost.
  const int exitCode =
      RunProgramToFile(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=") + altNames},
                log, 60000);
  // The program's output is in the log file, so its text is added to the error. The path outputs
  // stay untouched on failure.
  if (exitCode != 0) {
    QFile output(log);
    const QString text = output.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(output.readAll()) : QString();
    if (error) *error = QStringLiteral("openssl (exit %1): ").arg(exitCode) + text;
    return false;
  }
  if (certFile) *certFile = cert;
  if (keyFile) *keyFile = key;
  return true;
}

}  // namespace mv
