#pragma once
// The pictures the recognition screen writes: the checkout picture (the
// tray as the clerk saw it when settling, kept with the sale) and the item
// picture cut from a tray.

#include <QString>
#include <opencv2/core.hpp>

// Encodes picture (8-bit BGR) once as JPEG at quality (clamped to 0..100)
// and writes it durably (temporary file, then renamed) under path, or under
// the first free "_n" name when path is in use, so that two trays settled in
// the same second never share a file. True only when the file is there;
// *saved gets its name. A failure is logged.
bool KRSaveCheckoutPicture(const cv::Mat& picture, const QString& path, int quality, QString* saved);

// Writes an item picture (8-bit BGR) to path in the format its extension
// names, durably (a temporary file renamed over the old picture, so that a
// reader never sees half a picture). False with the reason in *why, never an
// exception, when no encoder takes that extension or the file cannot be
// written.
bool KRSaveItemPicture(const cv::Mat& picture, const QString& path, QString* why);
