#include "app/tool_dialogs.h"

#include "learningtools/ui/dlg_create_learning.h"
#include "learningtools/ui/dlg_extract_region.h"
#include "learningtools/ui/dlg_learning.h"
#include "learningtools/ui/dlg_recog.h"
#include "learningtools/ui/dlg_recog_test.h"
#include "learningtools/ui/dlg_shape_match.h"
#include "learningtools/ui/dlg_split_region.h"

#include "engine/learning.h"
#include "foundation/settings.h"
#include "shell/client_doc.h"
#include "shell/ui/checkout_dialogs.h"
#include "shell/ui/recognize_ports.h"

#include <QApplication>

namespace {

QString NameOf(int commandId) { return QStringLiteral("KRToolDialog%1").arg(commandId); }

template <typename Dialog>
Dialog* Find(const KRToolDialogRequest& r) {
  return r.owner->findChild<Dialog*>(NameOf(r.commandId), Qt::FindDirectChildrenOnly);
}

// The screen's dialog of the command, made on first use.
template <typename Dialog>
Dialog* FindOrMake(const KRToolDialogRequest& r) {
  if (Dialog* d = Find<Dialog>(r)) return d;
  auto* d = new Dialog(r.owner);
  d->setObjectName(NameOf(r.commandId));
  return d;
}

template <typename Dialog>
void Notify(Dialog* d, const KRToolDialogRequest& r) {
  d->m_nNotifyTarget = r.ownerId;
  d->m_nNotifyFlags = static_cast<int>(r.restartBits);
}

// Keeps the learner a recognition dialog writes to alive while the dialog
// holds it: the document replaces its learner when the learning mode changes.
class KRLearnerKeeper : public QObject {
 public:
  KRLearnerKeeper(QObject* parent, std::shared_ptr<CKRLearning> learner) : QObject(parent), m_learner(std::move(learner)) {
    setObjectName(kName);
  }
  static constexpr const char* kName = "KRLearnerKeeper";

 private:
  std::shared_ptr<CKRLearning> m_learner;
};

cv::Rect ToCv(const QRect& r) { return cv::Rect(r.x(), r.y(), r.width(), r.height()); }

// The two dialogs that tune on the live picture.
template <typename Dialog>
bool ShowOnPicture(const KRToolDialogRequest& r) {
  Dialog* d = FindOrMake<Dialog>(r);
  if (d->isVisible()) return true;
  d->SetIniFile(r.settings);
  Notify(d, r);
  d->SetImage(r.image, ToCv(r.extractRect));
  d->show();
  return true;
}

template <typename Dialog>
bool ShowOnSettings(const KRToolDialogRequest& r, void (*extra)(Dialog*, const KRToolDialogRequest&) = nullptr) {
  Dialog* d = FindOrMake<Dialog>(r);
  if (d->isVisible()) return true;
  d->SetIniFile(r.settings);
  Notify(d, r);
  if (extra != nullptr) extra(d, r);
  d->show();
  return true;
}

bool ShowRecogTest(const KRToolDialogRequest& r) {
  CDlgRecogTest* d = Find<CDlgRecogTest>(r);
  if (d == nullptr) {
    d = new CDlgRecogTest(r.owner);
    d->setObjectName(NameOf(r.commandId));
    d->m_pSettings = r.settings;
    Notify(d, r);
    d->OnInitDialog();
  }
  if (!d->isVisible()) d->show();
  return true;
}

// Made afresh on every command, so the terminals and the month are today's;
// a dialog still busy with a load or a training is kept as it is.
bool ShowCreateLearning(const KRToolDialogRequest& r) {
  if (CDlgCreateLearning* old = Find<CDlgCreateLearning>(r)) {
    if (!old->isEnabled()) return true;
    delete old;
  }
  auto* d = new CDlgCreateLearning(r.owner);
  d->setObjectName(NameOf(r.commandId));
  KRPrepareCreateLearning(*d, r.doc, r.settings, r.ownerId);
  d->m_nRestartFlags = static_cast<int>(r.restartBits);
  d->OnInitDialog();
  d->show();
  return true;
}

}  // namespace

bool KROpenToolDialog(const KRToolDialogRequest& r) {
  if (r.owner == nullptr || r.settings == nullptr) return false;
  switch (r.commandId) {
    case 32806: return ShowOnPicture<CDlgExtractRegion>(r);
    case 32844: return ShowOnPicture<CDlgSplitRegion>(r);
    case 32849:
      return ShowOnSettings<CDlgRecog>(r, [](CDlgRecog* d, const KRToolDialogRequest& q) {
        std::shared_ptr<CKRLearning> learner =
            q.doc != nullptr ? q.doc->Learning(q.settings->m_learnParam.LEARNING_RECOGNIZE_MODE) : nullptr;
        d->m_pLearning = learner.get();
        delete d->findChild<QObject*>(KRLearnerKeeper::kName, Qt::FindDirectChildrenOnly);
        new KRLearnerKeeper(d, std::move(learner));
      });
    case 32850: return ShowOnSettings<CDlgLearning>(r);
    case 32929:
      return ShowOnSettings<CDlgShapeMatch>(r, [](CDlgShapeMatch* d, const KRToolDialogRequest& q) {
        d->m_captureShot = q.captureShot;
      });
    case 32829: return ShowRecogTest(r);
    case 32799: return ShowCreateLearning(r);
    default: return false;  // 32955: the synchronisation type dialog is not part of this build
  }
}

namespace {

// A tuning dialog on the tray picture (shared, never written in place).
template <typename Dialog>
bool RunOnTray(CKRSettings& settings, CKRResultList& tray, const QRect& extractRect) {
  Dialog dialog(QApplication::activeWindow());
  dialog.SetIniFile(&settings);
  cv::Mat picture;
  {
    std::lock_guard<std::recursive_mutex> lock(tray.m_csImage);
    picture = tray.m_imgTray;
  }
  dialog.SetImage(picture, ToCv(extractRect));
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

KRRecognizeDialogs KRRecognizeToolDialogs() {
  KRRecognizeDialogs d;
  d.extractRegion = RunOnTray<CDlgExtractRegion>;
  d.splitRegion = RunOnTray<CDlgSplitRegion>;
  d.recog = [](CKRSettings& settings, std::shared_ptr<CKRLearning> learner) {
    CDlgRecog dialog(QApplication::activeWindow());
    dialog.SetIniFile(&settings);
    dialog.m_pLearning = learner.get();  // the caller's reference keeps it alive meanwhile
    return dialog.exec() == QDialog::Accepted;
  };
  return d;
}
