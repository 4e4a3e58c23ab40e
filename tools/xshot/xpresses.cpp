// The pointer button presses an X server delivers, with the server's own
// time of each, for the end-to-end runs that must know how far apart two
// taps really came (xdotool cannot say):
//
//   xpresses      prints "ready" once it listens, then "press TIME BUTTON"
//                 for every button press of any pointer until it is ended
//
// It listens to the XInput 2 raw press events on the root window, which
// every client may ask for beside the program that takes the presses. Exit
// code 2 when the server cannot be reached or has no XInput 2.

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kXIQueryVersion = 47;
constexpr uint8_t kXISelectEvents = 46;
constexpr uint16_t kXIAllMasterDevices = 1;
constexpr uint16_t kXIRawButtonPress = 15;

xcb_extension_t g_xinput = {"XInputExtension", 0};

// Sends one XInput request of the given words (the header's first word is
// filled in by xcb); returns its sequence number, 0 on failure.
unsigned Send(xcb_connection_t* c, uint8_t minor, uint32_t* words, size_t count, bool isVoid) {
  iovec parts[4];
  parts[2].iov_base = words;
  parts[2].iov_len = count * 4;
  parts[3].iov_base = nullptr;
  parts[3].iov_len = 0;
  xcb_protocol_request_t request = {2, &g_xinput, minor, static_cast<uint8_t>(isVoid ? 1 : 0)};
  return xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request);
}

bool Listen(xcb_connection_t* c, xcb_window_t root) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &g_xinput);
  if (ext == nullptr || ext->present == 0) return false;
  // Version 2.2: the server then sends XInput 2 events to this client.
  uint32_t version[2] = {0, 2u | (2u << 16)};
  const unsigned seq = Send(c, kXIQueryVersion, version, 2, false);
  xcb_generic_error_t* error = nullptr;
  void* reply = xcb_wait_for_reply(c, seq, &error);
  std::free(reply);
  if (error != nullptr || reply == nullptr) {
    std::free(error);
    return false;
  }
  // The window, one mask, and that mask (one word, for every master
  // device): the raw press bit.
  uint32_t words[5] = {0, root, 1u, kXIAllMasterDevices | (1u << 16), 1u << kXIRawButtonPress};
  const xcb_void_cookie_t cookie = {Send(c, kXISelectEvents, words, 5, true)};
  error = xcb_request_check(c, cookie);
  if (error != nullptr) {
    std::free(error);
    return false;
  }
  return true;
}

uint32_t Word(const xcb_generic_event_t* e, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(e) + offset, 4);
  return v;
}

}  // namespace

int main() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "xpresses: no X server\n");
    xcb_disconnect(c);
    return 2;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!Listen(c, screen->root)) {
    std::fprintf(stderr, "xpresses: the X server has no XInput 2\n");
    xcb_disconnect(c);
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const uint8_t xinput = xcb_get_extension_data(c, &g_xinput)->major_opcode;
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
    // The raw event: event type at byte 8, time at 12, button at 16.
    if ((e->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == xinput &&
        ge->event_type == kXIRawButtonPress) {
      std::printf("press %u %u\n", Word(e, 12), Word(e, 16));
      std::fflush(stdout);
    }
    std::free(e);
  }
  xcb_disconnect(c);
  return 0;
}
