// Asks a top-level window to close the way a window manager does: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
//
//   xcb_window close <window name>
//   xcb_window serve <window name>
//
// "serve" is the other side, for testing the first: it maps a small window
// of that name that takes WM_DELETE_WINDOW, prints "ready" once the server
// has mapped it, and ends with code 0 when the message arrives.
//
// The window is the first mapped child of the root window whose WM_NAME (or
// _NET_WM_NAME) is exactly the name. Exit code 0 when the X server has
// delivered the message, 1 when no such window exists, 2 for a usage or
// connection error or a message the server refused (the window went away).

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::string value;
  if (reply != nullptr) {
    value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return value;
}

bool IsMapped(xcb_connection_t* c, xcb_window_t w) {
  xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool mapped = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return mapped;
}

xcb_window_t FindWindow(xcb_connection_t* c, xcb_window_t root, const std::string& name) {
  const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (tree == nullptr) return XCB_WINDOW_NONE;
  xcb_window_t found = XCB_WINDOW_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_WINDOW_NONE; ++i) {
    const xcb_window_t w = children[i];
    if (!IsMapped(c, w)) continue;
    if (Property(c, w, XCB_ATOM_WM_NAME) == name || Property(c, w, netName) == name) found = w;
  }
  std::free(tree);
  return found;
}

int Serve(xcb_connection_t* c, const xcb_screen_t* screen, const char* name) {
  const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_EVENT_MASK, &events);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(std::strlen(name)), name);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
  xcb_map_window(c, window);
  xcb_flush(c);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const int type = event->response_type & ~0x80;
    bool closed = false;
    if (type == XCB_MAP_NOTIFY) {
      std::printf("ready\n");
      std::fflush(stdout);
    } else if (type == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      closed = message->type == protocols && message->data.data32[0] == deleteWindow;
    }
    std::free(event);
    if (closed) {
      xcb_disconnect(c);
      return 0;
    }
  }
  std::fprintf(stderr, "xcb_window: the display went away\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool serve = argc == 3 && std::strcmp(argv[1], "serve") == 0;
  if (argc != 3 || (!serve && std::strcmp(argv[1], "close") != 0)) {
    std::fprintf(stderr, "usage: xcb_window close|serve <window name>\n");
    return 2;
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  const int connectionError = c != nullptr ? xcb_connection_has_error(c) : -1;
  if (connectionError != 0) {
    std::fprintf(stderr, "xcb_window: cannot connect to the display \"%s\" (xcb error %d)\n",
                 std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "", connectionError);
    return 2;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  if (serve) return Serve(c, it.data, argv[2]);
  const xcb_window_t window = FindWindow(c, it.data->root, argv[2]);
  if (window == XCB_WINDOW_NONE) {
    std::fprintf(stderr, "xcb_window: no mapped window named \"%s\"\n", argv[2]);
    xcb_disconnect(c);
    return 1;
  }
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(c, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Wait for the server's answer before disconnecting: xcb_disconnect shuts
  // the socket down, and a loaded server that sees the hang-up first drops
  // the requests it has not read yet, the message with them.
  xcb_generic_error_t* error = xcb_request_check(
      c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)));
  xcb_disconnect(c);
  if (error != nullptr) {
    std::fprintf(stderr, "xcb_window: the message to window 0x%x was refused (X error %d)\n", window,
                 static_cast<int>(error->error_code));
    std::free(error);
    return 2;
  }
  return 0;
}
