#include "model/sample_file_lock.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace mv {
namespace {

std::mutex g_registryMutex;
// Entries whose lock nobody holds any more are dropped as the map is used.
std::map<QString, std::weak_ptr<std::mutex>> g_registry;

std::shared_ptr<std::mutex> lockFor(const QString& key) {
  std::lock_guard<std::mutex> guard(g_registryMutex);
  auto it = g_registry.find(key);
  if (it != g_registry.end()) {
    if (auto existing = it->second.lock()) return existing;
  }
  if (g_registry.size() > 256) {
    for (auto i = g_registry.begin(); i != g_registry.end();) {
      i = i->second.expired() ? g_registry.erase(i) : std::next(i);
    }
  }
  auto created = std::make_shared<std::mutex>();
  g_registry[key] = created;
  return created;
}

}  // namespace

QString SampleFileLock::KeyOf(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

SampleFileLock::SampleFileLock(const QString& path) : mutex_(lockFor(KeyOf(path))) { mutex_->lock(); }

SampleFileLock::~SampleFileLock() { mutex_->unlock(); }

}  // namespace mv
