#pragma once
// Outside texts (item codes, terminal codes, dates from stored rows) become
// parts of file names: of region masks, sample files and region images.
// Such a part must never change which folder a file lands in or name a
// different file, so the characters that could ("/", "\", ":", control
// characters, a part that is only dots) are written as "%XX"; "%" itself is
// escaped so that reading a name back gives the original text.

#include <QString>

// extraChars: further characters to escape (e.g. "_" where "_" separates
// the parts of a name).
QString KREscapeFileNamePart(const QString& part, const QString& extraChars = QString());
QString KRUnescapeFileNamePart(const QString& part);
