#pragma once
// Fills the housekeeping hooks of the document's start-up and shut-down
// (mv::DocSteps) with the operations of doc_operations.h: each moves the
// application's progress dialog by its step count, keeps a failure's text in
// the document's error text and shows the boxes those steps show (through
// the message-box seam): the exception box of the synchronisation (40293)
// and of the download (40444), and every failure of the shut-down backup.
// The children check hook is left to the settings store's.

namespace mv {

struct DocSteps;

void InstallHousekeepingDocSteps(DocSteps& steps);

}  // namespace mv
