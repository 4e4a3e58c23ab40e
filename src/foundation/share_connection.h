#pragma once
// A network share connected for one operation and given up again on every
// way out of it, an exception included: a connection left behind keeps the
// share's account in use until the program ends.

#include <QString>

class KRShareConnection {
 public:
  // context names the operation in the log line of a failed cancel.
  KRShareConnection(QString folder, QString context);
  ~KRShareConnection();
  KRShareConnection(const KRShareConnection&) = delete;
  KRShareConnection& operator=(const KRShareConnection&) = delete;

  // CKRUtility::ConnectNetworkPath; false with its error text.
  bool Connect(const QString& user, const QString& password, QString& error);
  // Gives the connection up now (nothing when none is held); a failure is
  // logged.
  void Cancel();

 private:
  QString folder_;
  QString context_;
  bool connected_ = false;
};
