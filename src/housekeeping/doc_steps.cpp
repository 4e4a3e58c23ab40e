#include "housekeeping/doc_steps.h"

#include "housekeeping/doc_operations.h"

#include "shell/client_doc.h"
#include "shell/shell_seams.h"

namespace mv {
namespace {

// Shows the result's message, when it has one, with its icon.
bool Shown(const DocOpResult& r) {
  if (!r.message.isEmpty()) messageBox().ShowMessage(r.message, MB_OK | r.icon);
  return r.ok;
}

// Runs op with the application's progress dialog as its sink.
DocOpResult WithDialog(const std::function<DocOpResult(ProgressSink*)>& op) {
  ProgressSinkAdapter progress(progressDialog());
  return op(&progress);
}

}  // namespace

void InstallHousekeepingDocSteps(DocSteps& steps, DocOpRunner runDownload) {
  if (!runDownload) runDownload = WithDialog;
  steps.InitDocProvideService = [runDownload](CKRClientDoc& doc) {
    return Shown(runDownload([&](ProgressSink* p) { return InitDocProvideService(doc, p); }));
  };
  steps.InitDocSyncParent = [](CKRClientDoc& doc) {
    return Shown(WithDialog([&](ProgressSink* p) { return InitDocSyncParent(doc, p); }));
  };
  steps.InitDocBackup = [](CKRClientDoc& doc) {
    return Shown(WithDialog([&](ProgressSink* p) { return InitDocBackup(doc, p, nullptr); }));
  };
  // The clean-ups show nothing; their failures are in the log.
  steps.InitDocDeleteRecogImage = [](CKRClientDoc& doc) {
    return WithDialog([&](ProgressSink* p) { return InitDocDeleteRecogImage(doc, p); }).ok;
  };
  steps.InitDocDeleteRecogData = [](CKRClientDoc& doc) {
    return WithDialog([&](ProgressSink* p) { return InitDocDeleteRecogData(doc, p); }).ok;
  };
  steps.InitDocDeleteCheckoutData = [](CKRClientDoc& doc) {
    return WithDialog([&](ProgressSink* p) { return InitDocDeleteCheckoutData(doc, p); }).ok;
  };
}

}  // namespace mv
