#pragma once
// What the checkout screens do with the customer window (the frame's
// sub-window) around a sale.

// After a sale the customer keeps seeing the settled tray for ms: the
// window stops repainting on new camera frames and the frame's live timer
// is started again with ms; when it fires, the live picture comes back.
// Nothing without a frame or a sub-window.
void KRHoldSettledTray(int ms);

// The frame has a customer window (the sale worker's second target).
bool KRHasCustomerWindow();
