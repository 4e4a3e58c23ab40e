#pragma once
// The document's steps owned by other libraries (POS link, housekeeping),
// put into its DocSteps hooks when the application makes the document.

class CKRClientDoc;

void WireDocumentSteps(CKRClientDoc& doc);
