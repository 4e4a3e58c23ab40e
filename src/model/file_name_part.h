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

// The file name of a region mask stored beside a tray image:
// "<base name>#<counter, two digits>@<item code>.png". The base name is a
// file's own name and is taken as it stands; the item code is escaped, "@"
// too, so that the text after the name's last "@" reads back as the code
// (KRUnescapeFileNamePart).
QString KRRegionMaskFileName(const QString& baseName, int counter, const QString& itemCode);
