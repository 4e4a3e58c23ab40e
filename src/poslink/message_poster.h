#pragma once
// How a POS link worker reaches the window that owns it: one posted message
// (number and two parameters). The program wires it to the UI dispatcher, so
// the message is delivered on the UI thread, or dropped when the window is
// gone; a call never blocks. An empty poster means no owner: nothing is sent.

#include <functional>

using MessagePoster = std::function<void(int message, long wParam, long lParam)>;
