#pragma once
// What the learning-tool dialogs share: controls named by their template id,
// slider rows built from the tuning tables, the message box with the
// dialogs' flags and the closing notice to the screen that opened them.

#include "learningtools/tuning_tables.h"
#include "shell/shell_seams.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

class CvvImage;

// One long-lived worker thread that runs posted jobs in order. Keeping one
// thread lets the memory of a large load be reused by the next one, and lets
// a large old archive be freed off the user-interface thread. The destructor
// runs the queued jobs, then joins.
class KRJobThread {
 public:
  KRJobThread();
  ~KRJobThread();
  KRJobThread(const KRJobThread&) = delete;
  KRJobThread& operator=(const KRJobThread&) = delete;
  void Post(std::function<void()> job);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// A picture pane: the background colour, and the image stretched into the
// largest centred rectangle of its aspect ratio.
class KRImagePane : public QWidget {
 public:
  explicit KRImagePane(QWidget* parent, const QColor& background = Qt::black);
  ~KRImagePane() override;
  // Shows image (kept by reference count; empty: background only).
  void SetImage(const cv::Mat& image);
  const cv::Mat& Image() const { return m_image; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  cv::Mat m_image;
  std::unique_ptr<CvvImage> m_holder;
  QColor m_background;
};

template <typename Control>
Control* KRNamed(Control* control, int id) {
  control->setObjectName(QString::number(id));
  return control;
}

// The message box seam (topmost, foreground: the seam's boxes always are).
inline int KRBox(const QString& text, int type) { return mv::messageBox().ShowMessage(text, type); }

// Asks for one picture file and reads it in colour. False when nothing was
// chosen; otherwise path is the file and image the picture (empty when the
// file could not be read).
bool KRAskImageFile(cv::Mat* image, QString* path);

// Posts WM_KR_START_THREAD with flags to the dispatcher id target when both
// are set (the opener restarts its workers).
void KRPostStartThread(int target, int flags);

// Slider rows of one table: label, slider (page step 1) and value text. The
// rows write into the working copy as they move; released() runs after a
// slider is let go (and after a keyboard step).
template <typename P>
class KRSliderGrid {
 public:
  struct Row {
    const KRSliderRow<P>* def;
    QLabel* label;
    QSlider* slider;
    QLabel* text;
  };

  KRSliderGrid(QWidget* parent, QGridLayout* grid, const std::vector<KRSliderRow<P>>& rows, P* working,
               std::vector<int> only = {}, int firstRow = 0)
      : m_pWorking(working) {
    int r = firstRow;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!only.empty() && std::find(only.begin(), only.end(), static_cast<int>(i)) == only.end()) continue;
      const KRSliderRow<P>& def = rows[i];
      Row row{&def, new QLabel(def.label, parent), KRNamed(new QSlider(Qt::Horizontal, parent), def.sliderId),
              KRNamed(new QLabel(parent), def.textId)};
      row.slider->setRange(def.map.min, def.map.max);
      row.slider->setPageStep(1);
      row.slider->setSingleStep(1);
      grid->addWidget(row.label, r, 0);
      grid->addWidget(row.slider, r, 1);
      grid->addWidget(row.text, r, 2);
      ++r;
      QSlider* s = row.slider;
      QObject::connect(s, &QSlider::valueChanged, parent, [this, s](int p) {
        if (m_bShowing) return;
        for (Row& x : m_rows)
          if (x.slider == s) {
            x.def->set(*m_pWorking, x.def->map.ToValue(p));
            if (changed) changed(*x.def);
          }
        RefreshTexts();
        if (!s->isSliderDown() && released) released();
      });
      QObject::connect(s, &QSlider::sliderReleased, parent, [this] {
        if (released) released();
      });
      m_rows.push_back(row);
    }
  }

  // The working copy into the sliders and texts.
  void Show() {
    m_bShowing = true;
    for (Row& r : m_rows) r.slider->setValue(r.def->map.ToPosition(r.def->get(*m_pWorking)));
    m_bShowing = false;
    RefreshTexts();
  }
  void RefreshTexts() {
    for (Row& r : m_rows) r.text->setText(KRFormatSliderValue(r.def->get(*m_pWorking), r.def->format));
  }
  void SetVisible(int rowIndex, bool visible) {
    Row& r = m_rows[rowIndex];
    r.label->setVisible(visible);
    r.slider->setVisible(visible);
    r.text->setVisible(visible);
  }
  const std::vector<Row>& Rows() const { return m_rows; }
  QSlider* Slider(int id) const {
    for (const Row& r : m_rows)
      if (r.def->sliderId == id) return r.slider;
    return nullptr;
  }

  std::function<void()> released;
  std::function<void(const KRSliderRow<P>&)> changed;

 private:
  P* m_pWorking;
  std::vector<Row> m_rows;
  bool m_bShowing = false;
};
