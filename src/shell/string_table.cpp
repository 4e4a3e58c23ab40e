/*
 * Serves texts by numeric id from two maps in one process-wide state: the built-in Japanese table,
 * filled on first use, and an overlay taken from a language bundle. Loading a bundle mounts it in
 * Qt's resource system, parses its strings.txt into a local map and moves that map into the state
 * only after the whole parse succeeded. Lookups try the overlay first, then the Japanese map,
 * under the same mutex.
 */
#include "shell/string_table.h"

#include <QFile>
#include <QFileInfo>
#include <QResource>

#include <mutex>

// The compiled-in Japanese table (generated from resources/strings/ja.txt).
extern const char kKRStringsJa[];
extern const unsigned kKRStringsJaSize;

namespace mv {

namespace {

const QString kBundleRoot = QStringLiteral("/mv_lang");

struct Tables {
  std::mutex mutex;
  std::map<int, QString> japanese;
  std::map<int, QString> overlay;
  QString registeredBundle;
};

Tables& State() {
  // Built once, even when several threads arrive together, and not deleted, so lookups still work
  // while other statics are being destroyed.
  static Tables* tables = [] {
    auto* t = new Tables;
    ParseStringTable(QByteArray::fromRawData(kKRStringsJa, static_cast<qsizetype>(kKRStringsJaSize)), &t->japanese,
                     nullptr);
    return t;
  }();
  return *tables;
}

QString Unescape(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\\' || i + 1 == text.size()) {
      out.append(c);
      continue;
    }
    // Taking both characters at once keeps an escaped backslash from pairing again: two
    // backslashes and an "n" give one backslash and an "n", not a line break.
    const QChar next = text[++i];
    if (next == u'n') {
      out.append(QLatin1Char('\n'));
    } else if (next == u't') {
      out.append(QLatin1Char('\t'));
    } else if (next == u'\\') {
      out.append(QLatin1Char('\\'));
    } else {
      out.append(c);
      out.append(next);
    }
  }
  return out;
}

}  // namespace

// Adds to the table without clearing it; a repeated id keeps its last text.
bool ParseStringTable(const QByteArray& utf8, std::map<int, QString>* table, QString* error) {
  bool ok = true;
  const QString text = QString::fromUtf8(utf8);
  int lineNo = 0;
  for (QStringView line : QStringView(text).split(u'\n')) {
    ++lineNo;
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const qsizetype tab = line.indexOf(u'\t');
    bool numeric = false;
    // A missing tab, an empty id or an id beyond int leaves numeric false, so the line is
    // rejected.
    const int id = tab > 0 ? line.left(tab).toInt(&numeric) : 0;
    if (!numeric) {
      if (ok && error != nullptr) *error = QStringLiteral("line %1: not \"<id><TAB><text>\"").arg(lineNo);
      ok = false;
      continue;
    }
    (*table)[id] = Unescape(line.mid(tab + 1));
  }
  return ok;
}

QString LanguageBundlePath(const QString& programDir, const QString& suffix) {
  return programDir + QStringLiteral("/Miravel_") + suffix + QStringLiteral(".rcc");
}

bool LoadLanguageBundle(const QString& bundlePath, QString* error) {
  const auto fail = [&](const QString& why) {
    if (error != nullptr) *error = why + QStringLiteral(": ") + bundlePath;
    return false;
  };
  if (!QFileInfo(bundlePath).isFile()) return fail(QStringLiteral("no such file"));
  Tables& t = State();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // Both bundles would be mounted at the same root, so the old one must go before the new
    // strings.txt is looked up.
    if (!t.registeredBundle.isEmpty()) {
      QResource::unregisterResource(t.registeredBundle, kBundleRoot);
      t.registeredBundle.clear();
    }
  }
  if (!QResource::registerResource(bundlePath, kBundleRoot)) return fail(QStringLiteral("not a resource bundle"));
  QFile file(QLatin1Char(':') + kBundleRoot + QStringLiteral("/strings.txt"));
  std::map<int, QString> overlay;
  QString parseError;
  // One malformed line or an empty table rejects the whole bundle, which is then unmounted again.
  if (!file.open(QIODevice::ReadOnly) || !ParseStringTable(file.readAll(), &overlay, &parseError) || overlay.empty()) {
    QResource::unregisterResource(bundlePath, kBundleRoot);
    return fail(parseError.isEmpty() ? QStringLiteral("no readable strings.txt") : parseError);
  }
  std::lock_guard<std::mutex> lock(t.mutex);
  t.overlay = std::move(overlay);
  t.registeredBundle = bundlePath;
  return true;
}

void ClearLanguageBundle() {
  Tables& t = State();
  std::lock_guard<std::mutex> lock(t.mutex);
  // registeredBundle is kept so that the next load can unmount it.
  t.overlay.clear();
}

QString LanguageBundleFailureText(const QString& suffix) {
  return QStringLiteral("Fail to load %1 Resource File. \nPlease contact system administrator.").arg(suffix);
}

}  // namespace mv

QString LoadKRString(int id) {
  mv::Tables& t = mv::State();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto o = t.overlay.find(id);
  // An overlay entry with an empty text still wins over the Japanese one.
  if (o != t.overlay.end()) return o->second;
  const auto j = t.japanese.find(id);
  return j == t.japanese.end() ? QString() : j->second;
}

QString LoadKRErrorText(int id) { return LoadKRString(id) + QStringLiteral("\n\n") + LoadKRString(40241); }
