#pragma once
// Subcommand table of mvtool. A subcommand file registers itself with
//   static const mvtool::Registration reg{"name", "usage line", &run};
// where run receives the arguments after the subcommand name and returns the
// process exit code.

#include <QString>
#include <QStringList>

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
// Takes a bare "--name" flag out of args.
bool takeFlag(QStringList& args, const QString& name);
// Prints to stdout / stderr as UTF-8.
void out(const QString& text);
void err(const QString& text);

}  // namespace mvtool
