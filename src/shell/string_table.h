#pragma once
// The string table: the program's texts by numeric id.
//
// The Japanese table (resources/strings/ja.txt) is compiled into the
// program. English and Korean come from language bundles beside the program,
// "Miravel_Eng.rcc" and "Miravel_Kor.rcc" (Qt resource files). A bundle holds
// "strings.txt" at its root in the same format as ja.txt; an id the bundle
// lacks falls back to the Japanese text, one id at a time.
//
// Table format (UTF-8): one text per line, "<id><TAB><text>"; "\n", "\t" and
// "\\" in a text are a line break, a tab and a backslash; lines starting with
// "#" and empty lines are ignored. The text is taken as it stands (leading
// blanks included).

#include <QByteArray>
#include <QString>

#include <map>

// The text of id in the active language; "" for an unknown id. Thread-safe.
QString LoadKRString(int id);
// The shell's form of an error message: the text of id, "\n\n" and text
// 40241 ("システム管理者にお問い合わせください。").
QString LoadKRErrorText(int id);

namespace mv {

// Parses a table. False with the line number and reason in error for a line
// that is not "<id><TAB><text>" (the rest is still read).
bool ParseStringTable(const QByteArray& utf8, std::map<int, QString>* table, QString* error);

// "<programDir>/Miravel_<suffix>.rcc".
QString LanguageBundlePath(const QString& programDir, const QString& suffix);

// Registers the bundle and makes its texts the active language. False with a
// reason when the file is missing, is no resource bundle or holds no
// readable "strings.txt"; the Japanese texts stay active then. Call on the UI
// thread at start-up, before other threads read texts.
bool LoadLanguageBundle(const QString& bundlePath, QString* error);
// Back to the Japanese texts alone (the bundle stays registered).
void ClearLanguageBundle();

// The text the start-up shows when the bundle of the language suffix cannot
// be loaded.
QString LanguageBundleFailureText(const QString& suffix);

}  // namespace mv
