#pragma once
// Seams for the operating-system services the program uses beside its own
// data: starting programs, power-off, processor affinity, network-share
// mount points, removable drives and the display monitors. Each is an
// interface with the real implementation (installed by default) and a test
// double; CKRUtility's system functions (kr_utility_system.cpp) are their
// user and go through the installed instance. Nothing here calls CKRUtility.
//
// Install a replacement with the set* function (nullptr restores the real
// one); the caller keeps ownership and must restore before it dies.

#include "foundation/monitor_info.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace mv {

// ----- starting programs -----
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts program with args in workDir. Without wait the program runs on
  // its own; with wait the call returns when it has ended. True when it
  // was started.
  virtual bool start(const QString& program, const QStringList& args, const QString& workDir,
                     bool wait) = 0;
};

// ----- power-off -----
class PowerControl {
 public:
  virtual ~PowerControl() = default;
  // Asks the system to power off; true when the request was accepted.
  virtual bool powerOff(int type) = 0;
};

// ----- processor affinity (processor numbers, no limit on their count) -----
class CpuAffinity {
 public:
  virtual ~CpuAffinity() = default;
  // The processors the process may run on.
  virtual bool processCpus(std::vector<int>& cpus) = 0;
  // The processors the system has online.
  virtual bool systemCpus(std::vector<int>& cpus) = 0;
  // Moves every thread of the process onto the given processors.
  virtual bool setProcessCpus(const std::vector<int>& cpus) = 0;
  virtual bool setThreadCpus(std::thread::native_handle_type thread,
                             const std::vector<int>& cpus) = 0;
};

// ----- network shares, mounted by the system -----
class ShareAccess {
 public:
  virtual ~ShareAccess() = default;
  // 0 when the share of remotePath (a share path, share_path.h) is mounted
  // and remotePath's folder on it is usable, otherwise an errno value
  // (ENOTCONN: nothing is mounted on the share's mount point).
  virtual int connect(const QString& remotePath) = 0;
  // 0 when the connection is given up (nothing is unmounted).
  virtual int cancel(const QString& remotePath) = 0;
};

// ----- removable drives -----
struct MountEntry {
  QString device;      // block device, e.g. /dev/sdb1
  QString mountPoint;  // where its file system is mounted
};

class RemovableMedia {
 public:
  virtual ~RemovableMedia() = default;
  // The mounted file systems of block devices, in mount-table order.
  virtual std::vector<MountEntry> mounts() = 0;
  // True when the device (or the disk it is a partition of) reports
  // removable media.
  virtual bool isRemovable(const QString& device) = 0;
  // Unmounts the device's file system; fails while files are in use.
  virtual bool unmount(const QString& device) = 0;
  // Powers the device's drive off so that it can be pulled out.
  virtual bool powerOff(const QString& device) = 0;
};

// ----- display monitors (filled by the user interface) -----
class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  virtual std::vector<MonitorInfo> monitors() = 0;
};

// The installed instances (the real ones unless a test installed others).
ProcessLauncher& processLauncher();
PowerControl& powerControl();
CpuAffinity& cpuAffinity();
ShareAccess& shareAccess();
RemovableMedia& removableMedia();
MonitorSource& monitorSource();
void setProcessLauncher(ProcessLauncher* p);
void setPowerControl(PowerControl* p);
void setCpuAffinity(CpuAffinity* p);
void setShareAccess(ShareAccess* p);
void setRemovableMedia(RemovableMedia* p);
void setMonitorSource(MonitorSource* p);

// The default monitor source: one primary monitor of the configured
// geometry (its work area is the whole monitor), or none while no valid
// geometry is configured. The user interface installs a source that asks
// the screens.
void setDefaultMonitorGeometry(const QRect& geometry);

// Runs check on a thread of its own and waits for it at most timeoutMs: its
// result, or ETIMEDOUT (logged). A check that did not end in time is left to
// end alone; until it has, every further check under the same key (a share's
// mount point) answers ETIMEDOUT at once, so a server that has gone away ties
// up one thread, not one per call. Runs check on the calling thread when no
// thread can be started.
int RunBoundedCheck(const QString& key, int timeoutMs, const std::function<int()>& check);
// Number of checks started by RunBoundedCheck that have not ended (tests).
int PendingBoundedChecks();

// True when folder is where a file system is mounted: its device differs
// from its parent folder's, or the mount table lists it (a bind mount).
bool IsMountPoint(const QString& folder);

// The real share check (what the real ShareAccess::connect does), bounded by
// timeoutMs: the share's mount point must be a mount (IsMountPoint) and
// remotePath's folder a folder the program may read and enter. Hosts are not
// pinged here; CKRUtility does that before it asks.
int CheckShareMountPoint(const QString& remotePath, int timeoutMs);

// ===== test doubles =====

struct LaunchCall {
  QString program;
  QStringList args;
  QString workDir;
  bool wait;
};

class FakeProcessLauncher : public ProcessLauncher {
 public:
  bool start(const QString& program, const QStringList& args, const QString& workDir,
             bool wait) override;
  std::vector<LaunchCall> calls() const;
  void setResult(bool ok);

 private:
  mutable std::mutex mutex_;
  std::vector<LaunchCall> calls_;
  bool result_ = true;
};

class FakePowerControl : public PowerControl {
 public:
  bool powerOff(int type) override;
  std::vector<int> calls() const;
  void setResult(bool ok);

 private:
  mutable std::mutex mutex_;
  std::vector<int> calls_;
  bool result_ = true;
};

class FakeCpuAffinity : public CpuAffinity {
 public:
  FakeCpuAffinity(std::vector<int> process, std::vector<int> system);
  bool processCpus(std::vector<int>& cpus) override;
  bool systemCpus(std::vector<int>& cpus) override;
  bool setProcessCpus(const std::vector<int>& cpus) override;
  bool setThreadCpus(std::thread::native_handle_type thread, const std::vector<int>& cpus) override;
  std::vector<std::vector<int>> processSets() const;
  std::vector<std::vector<int>> threadSets() const;

 private:
  mutable std::mutex mutex_;
  std::vector<int> process_;
  std::vector<int> system_;
  std::vector<std::vector<int>> processSets_;
  std::vector<std::vector<int>> threadSets_;
};

class FakeShareAccess : public ShareAccess {
 public:
  // The errno value connect answers for a path (0 when not set).
  void setConnectResult(const QString& remotePath, int error);
  int connect(const QString& remotePath) override;
  int cancel(const QString& remotePath) override;
  QStringList connected() const;
  QStringList cancelled() const;

 private:
  mutable std::mutex mutex_;
  std::map<QString, int> results_;
  QStringList connected_;
  QStringList cancelled_;
};

class FakeRemovableMedia : public RemovableMedia {
 public:
  void addMount(const QString& device, const QString& mountPoint, bool removable);
  // unmount fails this many times before it succeeds (-1: always fails).
  void setUnmountFailures(int count);
  void setPowerOffResult(bool ok);
  std::vector<MountEntry> mounts() override;
  bool isRemovable(const QString& device) override;
  bool unmount(const QString& device) override;
  bool powerOff(const QString& device) override;
  int unmountCalls() const;
  QStringList poweredOff() const;

 private:
  mutable std::mutex mutex_;
  std::vector<MountEntry> mounts_;
  std::set<QString> removable_;
  int unmountFailures_ = 0;
  int unmountCalls_ = 0;
  bool powerOffResult_ = true;
  QStringList poweredOff_;
};

class FakeMonitorSource : public MonitorSource {
 public:
  explicit FakeMonitorSource(std::vector<MonitorInfo> monitors) : monitors_(std::move(monitors)) {}
  std::vector<MonitorInfo> monitors() override { return monitors_; }

 private:
  std::vector<MonitorInfo> monitors_;
};

}  // namespace mv
