// mvtool maintenance-token: the argument the Maintenance launcher gives
// Miravel, or whether Miravel would accept a given one.

#include "foundation/kr_utility.h"
#include "foundation/maintenance_token.h"
#include "platform/clock.h"
#include "subcommand.h"

namespace {

// Without --check a new argument is printed; with it the given one is tested, with exit 0 for
// accepted and 1 for refused. Anything left over in the arguments gives exit 2.
int MaintenanceToken(const QStringList& argsIn) {
  QStringList args = argsIn;
  const QString ini = mvtool::takeOption(args, QStringLiteral("--ini"), CKRUtility::GetSystemIniPath());
  const QString check = mvtool::takeOption(args, QStringLiteral("--check"));
  if (!args.isEmpty()) {
    mvtool::err("usage: mvtool maintenance-token [--ini KRData.ini] [--check -mTOKEN]\n");
    return 2;
  }
  // Making and checking use the same keys and clock reading, so --ini selects the keys for both.
  const mv::MaintenanceTokenKeys keys = mv::ReadMaintenanceTokenKeys(ini);
  const qint64 now = mv::MaintenanceClockSeconds(mv::clock().now());
  if (check.isEmpty()) {
    mvtool::out(mv::MakeMaintenanceArgument(mv::MakeMaintenanceToken(now, keys)) + "\n");
    return 0;
  }
  qint64 token = 0;
  // The parse must come first: it fills token, and a failed parse never reaches the freshness
  // test.
  const bool accepted = mv::ParseMaintenanceArgument(check, &token) && mv::IsMaintenanceTokenFresh(token, now, keys);
  mvtool::out(accepted ? QStringLiteral("accepted\n") : QStringLiteral("refused\n"));
  return accepted ? 0 : 1;
}

const mvtool::Registration kToken{
    QStringLiteral("maintenance-token"),
    QStringLiteral("maintenance-token [--ini FILE] [--check ARG]  make or check the maintenance argument"),
    &MaintenanceToken};

}  // namespace
