#pragma once
// The camera image's colour normalisation from the calibration chessboard:
// the board's dark and bright cells are found, and a gain A and an offset B
// per channel are fitted so that both cell colours become set grey targets
// (the capture's colour table, entry i = B + A * i). The main screen runs it
// when the board lies under the camera at recognise time; the automatic
// camera adjustment runs the fit and the reset after measuring the board.

#include "camera/camera_owner.h"

#include <opencv2/core.hpp>

#include <optional>

class CKRCapture;
class CKRSettings;

namespace mv {

// Gains and offsets in the order red, green, blue.
struct NormalizeColorFit {
  double a[3] = {1.0, 1.0, 1.0};
  double b[3] = {0.0, 0.0, 0.0};
};

// The board's cells on a (quarter-size) colour image: sharpened, its Lab
// lightness searched for a board of rows x cols inner corners, each cell's
// quadrilateral filled into one of two masks by the parity of its row and
// column, both eroded twice. The mask with the darker mean colour is dark
// (equal means: the odd-parity cells). False when the board is not found
// whole or the cells vanish under the erosion; the masks are then left empty.
// quickLook: a picture without the corner pattern of a board is turned away
// at once, before the full search (for well-lit pictures that are nearly
// always trays; a dim or glaring board may then be missed).
bool FindChessCellMasks(const cv::Mat& image, int rows, int cols, cv::Mat& dark, cv::Mat& bright,
                        bool quickLook = false);

// Least-squares line per channel through (pixel value, dark target) of the
// dark cells and (pixel value, bright target) of the bright cells; pixels in
// neither mask take no part. Nothing when a channel's fit is vertical, or
// its gain is not finite and positive (a gain that would turn the picture
// into its negative or into a constant).
std::optional<NormalizeColorFit> FitNormalizeColor(const cv::Mat& image, const cv::Mat& dark, const cv::Mat& bright,
                                                   double darkTarget, double brightTarget);

// The targets from the settings store's Basler set (the means of the three
// CHESS_BLACK_MEDIAN_* and of the three CHESS_WHITE_MEDIAN_* values), the
// fit, and on success the values stored (StoreNormalizeColor).
bool CalcNormalizeImageColorParam(const cv::Mat& dark, const cv::Mat& bright, const cv::Mat& image,
                                  CKRCapture* capture, CKRSettings& settings);

// Puts the six values into the capture's current parameter set and colour
// table and into the settings store's Basler set, and saves the image and
// camera sections. With a Basler camera the whole current set is copied
// into the store's; with any other camera only the six values enter it.
// Under the capture lock. False when the sections could not be saved.
bool StoreNormalizeColor(CKRCapture* capture, CKRSettings& settings, const NormalizeColorFit& fit);
// Gains 1 and offsets 0, stored the same way.
bool ResetNormalizeImageColorParam(CKRCapture* capture, CKRSettings& settings);

// The chessboard check of one colour picture: a quarter-size copy
// (bicubic), the board's cells (the calibration record's geometry), the fit
// and the store. False without a capture object, a colour picture or a board.
// The recognise press's check: a tray is turned away by the quick look.
bool NormalizeImageColorByChessboard(const cv::Mat& image, CKRCapture* capture, CKRSettings& settings);

}  // namespace mv

// The fit and the reset as the automatic camera adjustment asks for them,
// over one capture object and settings store.
class KRChessColorFit : public KRColorFitHook {
 public:
  KRChessColorFit(CKRCapture* capture, CKRSettings& settings) : m_pCapture(capture), m_settings(settings) {}
  bool CalcNormalizeImageColorParam(const cv::Mat& maskBlack, const cv::Mat& maskWhite,
                                    const cv::Mat& image) override {
    return mv::CalcNormalizeImageColorParam(maskBlack, maskWhite, image, m_pCapture, m_settings);
  }
  void ResetNormalizeImageColorParam() override { mv::ResetNormalizeImageColorParam(m_pCapture, m_settings); }

 private:
  CKRCapture* m_pCapture;
  CKRSettings& m_settings;
};
