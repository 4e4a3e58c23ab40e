#pragma once
// Subcommand table of mvtool. A subcommand file registers itself with
//   static const mvtool::Registration reg{"name", "usage line", &run};
// where run receives the arguments after the subcommand name and returns the
// process exit code.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace mvtool {

using Run = std::function<int(const QStringList& args)>;

struct Subcommand {
  QString usage;
  Run run;
};

std::map<QString, Subcommand>& subcommands();

struct Registration {
  Registration(const QString& name, const QString& usage, Run run) {
    subcommands()[name] = Subcommand{usage, std::move(run)};
  }
};

// Small helpers shared by the subcommands.
// Takes "--name value" out of args; returns fallback when absent.
QString takeOption(QStringList& args, const QString& name, const QString& fallback = {});
// Takes "--name N" out of args into value (left as it is when absent); false,
// with a message, when N is not a whole number from lo to hi.
bool takeCount(QStringList& args, const QString& name, int& value, int lo, int hi);
// Takes a bare "--name" flag out of args.
bool takeFlag(QStringList& args, const QString& name);
// Prints to stdout / stderr as UTF-8.
void out(const QString& text);
void err(const QString& text);

// Points "the program's folder" at a temporary one whose "KRData.ini" names
// root as ROOT_DIR (and the language), so that every data path of the
// program lies below root and nothing outside it is touched; restored when
// the scope ends.
class DataRootScope {
 public:
  explicit DataRootScope(const QString& root, long long language = 0);
  ~DataRootScope();
  DataRootScope(const DataRootScope&) = delete;
  DataRootScope& operator=(const DataRootScope&) = delete;
  bool ok() const { return error_.isEmpty(); }
  const QString& error() const { return error_; }

 private:
  QTemporaryDir programDir_;
  QString error_;
};

}  // namespace mvtool
