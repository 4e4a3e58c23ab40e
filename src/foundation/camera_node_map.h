#pragma once
// The feature tree ("node map") of an open GenICam camera, as far as the
// program drives it: features are found by their standard names ("Gain",
// "ExposureAuto", "Width", ...) and have an access mode; enumeration features
// hold symbolic values ("Continuous", "Off", "Red"), float and integer features
// hold numbers.
//
// The capture object hands the node map of its open camera (the Aravis device
// or the simulated one) to the parameter sets. No call throws: every failure
// (a missing feature, a value the camera refuses, a feature that is not
// writable in the current mode, a lost connection) is a false result, with the
// reason in lastError().

#include <QString>

#include <cstdint>

namespace mv {

enum class NodeAccess {
  NotAvailable,    // the camera has no such feature
  NotImplemented,  // known but not implemented by this camera
  ReadOnly,
  WriteOnly,
  ReadWrite,
};

inline bool isReadable(NodeAccess a) { return a == NodeAccess::ReadOnly || a == NodeAccess::ReadWrite; }
inline bool isWritable(NodeAccess a) { return a == NodeAccess::WriteOnly || a == NodeAccess::ReadWrite; }

class CameraNodeMap {
 public:
  virtual ~CameraNodeMap() = default;

  // Access mode of a feature right now (it may change with the camera's
  // automatic modes); NotAvailable for unknown names.
  virtual NodeAccess access(const QString& feature) const = 0;

  // Enumeration features, by the symbolic name of the entry.
  virtual bool getEnum(const QString& feature, QString& value) = 0;
  virtual bool setEnum(const QString& feature, const QString& value) = 0;

  // Float features. A write outside the feature's range or while the feature
  // is not writable fails and leaves the camera's value unchanged.
  virtual bool getFloat(const QString& feature, double& value) = 0;
  virtual bool setFloat(const QString& feature, double value) = 0;

  // Integer features (sizes, offsets, the link throughput limit), with the
  // same rules as the float features.
  virtual bool getInt(const QString& feature, std::int64_t& value) = 0;
  virtual bool setInt(const QString& feature, std::int64_t value) = 0;

  // Reason of the last failed call, for the log.
  virtual QString lastError() const = 0;
};

}  // namespace mv
