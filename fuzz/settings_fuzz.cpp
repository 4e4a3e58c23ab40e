// Feeds arbitrary bytes to the settings store as "Miravel.ini": loading must
// never crash, hang or leave the store outside its invariants, and must not
// rewrite the file.

#include "foundation/kr_utility.h"
#include "foundation/settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Environment {
  QTemporaryDir dir;
  QString root;
  QString iniPath;

  Environment() {
    const QString program = dir.path() + QStringLiteral("/program");
    root = dir.path() + QStringLiteral("/root");
    QDir().mkpath(program);
    QDir().mkpath(root + QStringLiteral("/ShapeMatch"));
    QFile bootstrap(program + QStringLiteral("/KRData.ini"));
    if (bootstrap.open(QIODevice::WriteOnly)) {
      bootstrap.write(("[DIRECTORY]\r\nROOT_DIR=" + root + "\r\n").toUtf8());
      bootstrap.close();
    }
    CKRUtility::SetModuleDir(program);
    iniPath = root + QStringLiteral("/Miravel.ini");
  }
};

Environment& environment() {
  static Environment env;
  return env;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Environment& env = environment();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  {
    QFile f(env.iniPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(bytes);
    f.close();
  }

  CKRSettings settings(0);
  settings.Load();

  // The child lists follow the count; the camera list holds named sets only.
  check(settings.CHILD_COUNT >= 0 && settings.CHILD_COUNT <= CKRSettings::kMaxChildCount);
  for (const auto* list : {&settings.CHILD_TERMINAL_CODE, &settings.CHILD_PATH, &settings.CHILD_USER,
                           &settings.CHILD_PASSWORD, &settings.CHILD_LAST_RECOG_SYNC_DATE,
                           &settings.CHILD_LOCAL_PATH}) {
    check(list->size() == settings.CHILD_COUNT);
  }
  check(settings.CHILD_SYNC_TYPE.size() == settings.CHILD_COUNT);
  check(settings.m_webCameraParams.size() <= static_cast<size_t>(CKRSettings::kMaxWebCameraCount));
  for (const CCapParamWeb& camera : settings.m_webCameraParams) check(!camera.m_strCameraName.isEmpty());
  check(settings.EXTRACT_FEATURE_THREAD_NUM >= 0 && settings.EXTRACT_FEATURE_THREAD_NUM <= CKRSettings::kMaxThreadCount);
  check(settings.m_learnParam.REGION_COUNT >= 2 && settings.m_learnParam.REGION_COUNT <= CLearnParam::kMaxRegionCount);
  check(settings.m_learnParam.GetFeatureLength() == 66 + 15 * settings.m_learnParam.REGION_COUNT);
  check(settings.TAX_RATE >= 0.0);

  // Loading never rewrites an existing file.
  QFile f(env.iniPath);
  if (f.open(QIODevice::ReadOnly)) check(f.readAll() == bytes);

  // Derived values stay within the store (the child checks are left out:
  // they would reach the network).
  (void)settings.GetLearningLevel(static_cast<int>(size));
  (void)settings.GetRecogImageExt();
  return 0;
}
