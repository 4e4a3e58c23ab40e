#pragma once
// Fills the housekeeping hooks of the document's start-up and shut-down
// (mv::DocSteps) with the operations of doc_operations.h: each moves the
// application's progress dialog by its step count, keeps a failure's text in
// the document's error text and shows the boxes those steps show (through
// the message-box seam): the exception box of the synchronisation (40293)
// and of the download (40444), and every failure of the shut-down backup.
// The children check hook is left to the settings store's.

#include "housekeeping/doc_operations.h"

#include <functional>

namespace mv {

struct DocSteps;

// Runs an operation's core with a sink over the progress dialog and returns
// its result.
using DocOpRunner = std::function<DocOpResult(const std::function<DocOpResult(ProgressSink*)>&)>;

// runDownload runs the head-office download, which waits on the network for
// minutes at worst: the program passes one that keeps the user-interface
// thread serving (repaints, the end request) and offers the dialog's cancel.
// Empty: on the calling thread with the dialog's bar.
void InstallHousekeepingDocSteps(DocSteps& steps, DocOpRunner runDownload = {});

}  // namespace mv
