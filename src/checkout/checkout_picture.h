#pragma once
// The checkout picture: the tray as the clerk saw it when settling, kept
// with the sale.

#include <QString>
#include <opencv2/core.hpp>

// Encodes picture (8-bit BGR) once as JPEG at quality (clamped to 0..100)
// and writes it durably (temporary file, then renamed) under path, or under
// the first free "_n" name when path is in use, so that two trays settled in
// the same second never share a file. True only when the file is there;
// *saved gets its name. A failure is logged.
bool KRSaveCheckoutPicture(const cv::Mat& picture, const QString& path, int quality, QString* saved);
