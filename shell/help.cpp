// Help: the page viewer, the F1 filter, the pointer mode and the choice of
// topics; see help.h.
#include "shell/help.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/message.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/tbar.h"
#include "graphics/symdim.h"
#include "model/ans.h"
#include "model/node.h"
#include "platform/pcursor.h"
#include "platform/pfolders.h"
#include "platform/pmodal.h"
#include "platform/pproc.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "shell/mainwnd.h"
#include "desk/wnd.h"

namespace {

constexpr uint16_t kHelpFolderString = 1515;
constexpr int32_t kHelpPointerCursor = 124;
constexpr int32_t kHelpMouseNoActivate = 3;
constexpr uint32_t kHelpScTaskList = 0xF130;
constexpr uint32_t kHelpOleReserved = MSG_NULL;

// Kinds with a help of their own at a point.
constexpr int16_t kHelpKindMap = 1;
constexpr int16_t kHelpKindPalette = 2;
constexpr int16_t kHelpKindToolbox = 4;
constexpr int16_t kHelpKindLibrary = 5;
constexpr int16_t kHelpKindFileDialog = 228;
constexpr int32_t kHelpToolbarTopic = 7609;

struct HelpRange {
  int32_t first;
  int32_t last;
  int32_t context;
};

// Help ids that share a topic; every id not listed is its own context.
constexpr HelpRange kHelpContexts[] = {
    {1000, 1000, 1},    {2000, 2006, 1},    {4100, 4100, 1},    {4103, 4103, 1},    {4999, 4999, 1},
    {5001, 5001, 1},    {5003, 5003, 1},    {5166, 5166, 1},    {5202, 5202, 1},    {5227, 5227, 1},
    {5229, 5229, 1},    {6000, 6003, 1},    {6006, 6006, 1},    {6018, 6019, 1},    {9000, 9000, 1},
    {9011, 9011, 1},    {10004, 10004, 1},  {10009, 10009, 1},  {10011, 10011, 1},  {10015, 10017, 1},
    {10021, 10023, 1},  {4104, 4104, 4006}, {4106, 4106, 4013}, {4107, 4107, 4014}, {4108, 4108, 5104},
    {5139, 5140, 5104}, {4200, 4200, 4000}, {4300, 4300, 4000}, {4400, 4400, 4007}, {4412, 4412, 4007},
    {4402, 4402, 5116}, {4403, 4403, 5122}, {4408, 4408, 5122}, {4404, 4404, 5118}, {4405, 4405, 5119},
    {4406, 4406, 5117}, {4407, 4407, 5121}, {5149, 5149, 5121}, {4409, 4409, 5123}, {4410, 4410, 5124},
    {4411, 4411, 5125}, {4609, 4612, 5005}, {5006, 5006, 7603}, {5007, 5007, 7604}, {5008, 5008, 7605},
    {5009, 5009, 7606}, {5010, 5010, 7927}, {5013, 5013, 7612}, {5133, 5138, 7109}, {5141, 5141, 7302},
    {5143, 5143, 7302}, {5142, 5142, 7301}, {5144, 5145, 7303}, {5225, 5225, 7303}, {5147, 5147, 7305},
    {5148, 5148, 7112}, {9009, 9010, 7112}, {5153, 5153, 7491}, {5154, 5154, 7209}, {5155, 5155, 7930},
    {7996, 7998, 7930}, {5156, 5156, 7701}, {7901, 7901, 7701}, {5157, 5157, 7602}, {5159, 5159, 7110},
    {5160, 5160, 7613}, {5161, 5161, 7614}, {5162, 5162, 7401}, {5164, 5164, 7401}, {9012, 9012, 7401},
    {5163, 5163, 7216}, {5165, 5165, 7403}, {5167, 5167, 7103}, {5168, 5169, 7494}, {9017, 9017, 7494},
    {5170, 5170, 7928}, {5176, 5176, 5174}, {5187, 5187, 7219}, {5192, 5192, 8006}, {5221, 5221, 7111},
    {5224, 5224, 7114}, {5226, 5226, 7304}, {9019, 9020, 7304}, {7911, 7918, 7899}, {7922, 7925, 7810},
    {9001, 9001, 7102}, {9004, 9004, 5108}, {9005, 9005, 7406}, {9008, 9008, 7406}, {9006, 9007, 7106},
    {9013, 9013, 7402}, {9014, 9015, 9099}, {9018, 9018, 5002}, {10000, 10000, 8104},
};

// The topics of icons and their titles in maps (4201-4212, 4301-4312), by
// icon type 1 to 12.
constexpr std::array<int32_t, 12> kHelpIconTypeContexts = {4001, 4002, 4007, 4006, 4009, 4003,
                                                           4008, 4010, 4011, 4012, 4005, 4004};

// Menu commands that share one help id: the first command of the group.
constexpr HelpRange kHelpCommandGroups[] = {
    {117, 123, 117}, {701, 900, 701}, {930, 996, 930}, {225, 275, 225}, {501, 599, 501}, {407, 480, 407},
};

struct HelpState {
  bool initialised = false;
  bool available = false;
  bool filter_installed = false;
  bool pointer = false;
  std::string folder;           // the help folder in use
  std::string folder_override;  // a test's folder, "" for the program's
};
HelpState g_help;

bool help_is_file(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string help_program_folder() {
  const char* name = pres_find_string(kHelpFolderString);
  return pfolders_program_dir() + "/" + (name ? name : "help");
}

std::string help_contents_page() { return g_help.folder + "/index.html"; }

// F1 in a modal dialog's loop: the main window hears of it by a posted
// message. The filter always lets the message go on.
int32_t help_f1_filter(int32_t code, const PMessage& message) {
  if (code == PMODAL_FILTER_DIALOG && message.message == MSG_KEYDOWN && message.wparam == VK_F1) {
    if (const WindowId main = main_get_window()) {
      pwin_post(main, HELP_MSG_F1, message.window, message.lparam);
    }
  }
  return 0;
}

void help_set_pointer(bool on) {
  g_help.pointer = on;
  const int32_t cursor = on ? pcursor_load_program(kHelpPointerCursor) : pcursor_load_system(PWIN_CURSOR_ARROW);
  pwin_set_cursor(cursor);
}

// The window itself or its nearest registered parent, with its kind.
WindowId help_registered(WindowId window, int16_t* kind) {
  for (WindowId w = window; w != 0; w = pwin_get_parent(w)) {
    if (const int16_t k = wnd_get_kind(w)) {
      *kind = k;
      return w;
    }
  }
  *kind = 0;
  return window;
}

bool help_in_toolbar(WindowId window) {
  const WindowId bar = tbar_get_window(tbar_current());
  if (bar == 0) return false;
  for (WindowId w = window; w != 0; w = pwin_get_parent(w)) {
    if (w == bar) return true;
  }
  return false;
}

// An icon's glyph in a map (hot spot at x, y): its bitmap's hot spot lands
// on the point and the bitmap is twice as wide as the hot spot lies in.
bool help_in_glyph(NodeId icon, int32_t x, int32_t y, PPoint point, bool* title) {
  const int32_t symbol = SYMDIM_FIRST + maputil_get_icon_glyph(icon);
  int32_t hx = 0, hy = 0;
  symdim_hot_spot(symbol, &hx, &hy);
  const int32_t top = y - hy;
  const int32_t bottom = top + std::max(symdim_height(symbol), 1);
  if (point.y < top || point.y >= bottom) return false;
  const int32_t left = x - hx;
  const int32_t right = x + hx;
  if (point.x >= left && point.x < right) {
    *title = false;
    return true;
  }
  if (point.x >= right) {
    *title = true;
    return true;
  }
  return false;
}

// The topics of icons count from 4200 + their type (types 1 to 12 give
// 4201 to 4212, as the context table has them), titles from 4300 + type and
// responses from 4400 + response type (2 to 11).
int32_t help_icon_id(NodeId icon, bool title) {
  if (ans_has_response_type(icon)) return 4400 + node_get_response_type(icon);
  return (title ? 4300 : 4200) + node_get_type(icon);
}

// The map window's icon under the point: those of its flowlines, then the
// icons attached to branching ones; 5001 when none is hit.
int32_t help_map_id(WindowId window, PPoint point) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (map == 0) return 5001;
  for (int32_t column = map2_first_column(map); column <= map2_last_column(map); ++column) {
    Map2LayoutCursor cursor{};
    map2_layout_begin(&cursor, map, column);
    while (map2_layout_next(&cursor)) {
      bool title = false;
      if (help_in_glyph(cursor.icon, map2_get_icon_x(cursor.icon), cursor.top, point, &title)) {
        return help_icon_id(cursor.icon, title);
      }
      for (NodeId child = node_get_first_child(cursor.icon); child != 0; child = node_get_next(child)) {
        const int32_t x = map2_get_icon_x(child);
        const int32_t y = map2_get_icon_y(child);
        if (x != 0 && y != 0 && help_in_glyph(child, x, y, point, &title) && !title) return help_icon_id(child, false);
      }
    }
  }
  return 5001;
}

// The viewer is started without a shell; when it cannot be started (no
// xdg-open on PATH) the author is told which page could not be shown.
void help_start_viewer(int32_t context) {
  if (pproc_start_detached({"xdg-open", help_page_url(context)})) return;
  message_alert(ALERT_HELP_FILE_NOT_OPENED, help_page_path(context).c_str());
}

}  // namespace

int32_t help_init() {
  if (g_help.initialised) return g_help.available ? 1 : 0;
  g_help.initialised = true;
  g_help.folder = g_help.folder_override.empty() ? help_program_folder() : g_help.folder_override;
  g_help.available = help_is_file(help_contents_page());
  pmodal_set_message_filter(help_f1_filter);
  g_help.filter_installed = true;
  return g_help.available ? 1 : 0;
}

void help_remove_hook() {
  if (g_help.filter_installed) pmodal_set_message_filter(nullptr);
  if (g_help.pointer) help_set_pointer(false);
  const std::string override_folder = g_help.folder_override;
  g_help = HelpState{};
  g_help.folder_override = override_folder;
}

int32_t help_is_available() { return help_init(); }

void help_show(int32_t help_id) {
  if (!help_is_available()) return;
  help_start_viewer(help_context_of(help_id));
}

void help_show_id(int32_t help_id) { help_show(help_id); }

void help_contents() {
  if (help_is_available()) {
    help_show(HELP_ID_CONTENTS);
  } else {
    message_alert(ALERT_HELP_FILE_NOT_OPENED, g_help.folder.c_str());
  }
}

void help_toggle_pointer() {
  if (!help_is_available()) {
    message_alert(ALERT_HELP_FILE_NOT_OPENED, g_help.folder.c_str());
    return;
  }
  help_set_pointer(!g_help.pointer);
}

bool help_pointer_mode() { return g_help.pointer; }

void help_close() {}

int32_t help_window_hook(WindowId, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result) {
  if (message == HELP_MSG_F1) {
    if (pinput_key_down(VK_SHIFT)) {
      WindowId focus = pwin_get_focus();
      if (focus == 0) focus = static_cast<WindowId>(wparam);
      if (const int32_t id = help_focus_id(focus)) help_show(id);
    } else {
      help_contents();
    }
    *result = 1;
    return 1;
  }
  if (!g_help.pointer) return 0;
  switch (message) {
    case MSG_SETCURSOR:
      pwin_set_cursor(pcursor_load_program(kHelpPointerCursor));
      *result = 1;
      return 1;
    case MSG_MOUSEACTIVATE:
      *result = kHelpMouseNoActivate;
      return 1;
    case MSG_COMMAND:
      if (lparam != 0 || wparam > 0xFFFF) return 0;
      help_show(help_command_id(wparam));
      help_set_pointer(false);
      *result = 0;
      return 1;
    case MSG_SYSCOMMAND:
      if (const int32_t id = help_system_command_id(wparam)) {
        help_show(id);
        help_set_pointer(false);
        *result = 0;
        return 1;
      }
      return 0;
    case kHelpOleReserved:
      *result = 1;
      return 1;
    default:
      return 0;
  }
}

int32_t help_filter_message(const PMessage& message) {
  if (!g_help.pointer) return 0;
  const uint32_t m = message.message;
  const bool nc = m == MSG_NCLBUTTONDOWN || m == MSG_NCLBUTTONDBLCLK;
  if (nc && (message.wparam == PWIN_HIT_SYSMENU || message.wparam == PWIN_HIT_MENU)) return 0;
  if (nc || m == MSG_LBUTTONDOWN || m == MSG_LBUTTONDBLCLK) {
    int16_t kind = 0;
    WindowId target = message.window;
    if (help_in_toolbar(message.window)) {
      kind = HELP_KIND_TOOLBAR;
    } else {
      target = help_registered(message.window, &kind);
    }
    // Client clicks come in the clicked window's client coordinates, the
    // others in the screen's; the help place is in the target's client area.
    PPoint point{static_cast<int16_t>(message.lparam & 0xFFFF), static_cast<int16_t>(message.lparam >> 16)};
    if (!nc) point = pwin_client_to_screen(message.window, point);
    point = pwin_screen_to_client(target, point);
    help_show(help_id_at(kind, target, point));
    help_set_pointer(false);
    return 1;
  }
  if (m == MSG_KEYDOWN && message.wparam == static_cast<uint32_t>(VK_ESCAPE)) {
    // The mode ends and the state is cleared; help starts again at once,
    // so that F1 in dialogs goes on working.
    help_remove_hook();
    help_init();
    return 1;
  }
  return 0;
}

int32_t help_context_of(int32_t help_id) {
  if ((help_id >= 4201 && help_id <= 4212) || (help_id >= 4301 && help_id <= 4312)) {
    return kHelpIconTypeContexts[static_cast<size_t>(help_id % 100 - 1)];
  }
  for (const HelpRange& r : kHelpContexts) {
    if (help_id >= r.first && help_id <= r.last) return r.context;
  }
  return help_id;
}

int32_t help_command_id(uint32_t command) {
  for (const HelpRange& g : kHelpCommandGroups) {
    if (command >= static_cast<uint32_t>(g.first) && command <= static_cast<uint32_t>(g.last)) {
      return 7000 + g.context;
    }
  }
  return 7000 + static_cast<int32_t>(command);
}

int32_t help_system_command_id(uint32_t command) {
  switch (command & 0xFFF0) {
    case PWIN_SC_SIZE:
    case PWIN_SC_MOVE:
    case PWIN_SC_MINIMIZE:
    case PWIN_SC_MAXIMIZE:
    case PWIN_SC_CLOSE:
    case PWIN_SC_RESTORE:
    case kHelpScTaskList:
      return 6000 + static_cast<int32_t>(command >> 4 & 0xFF);
    default:
      return 0;
  }
}

int32_t help_id_at(int16_t kind, WindowId window, PPoint point) {
  switch (kind) {
    case 0:
      return HELP_ID_NO_KIND;
    case kHelpKindMap:
      return help_map_id(window, point);
    // The tool bar has no buttons of its own yet: every place on it gives
    // the tool bar's topic.
    case HELP_KIND_TOOLBAR:
      return kHelpToolbarTopic;
    // The icon palette, the toolbox and the library windows have no parts
    // of their own to ask about yet: each gives its window's topic.
    case kHelpKindPalette:
    case kHelpKindToolbox:
    case kHelpKindLibrary:
    default:
      return 5000 + kind;
  }
}

int32_t help_focus_id(WindowId focus) {
  int16_t kind = 0;
  const WindowId w = help_registered(focus, &kind);
  if (kind == 0) return 0;
  if (kind == kHelpKindFileDialog) return 9000 + wnd_get_value(w);
  if (kind >= 1000 && kind <= 1199) return 9000 + kind;
  return 5000 + kind;
}

std::string help_folder() { return g_help.folder; }

void help_set_folder(const char* host_folder) {
  help_remove_hook();
  g_help.folder_override = host_folder ? host_folder : "";
}

std::string help_page_path(int32_t context) {
  const std::string page = g_help.folder + "/" + std::to_string(context) + ".html";
  if (context == HELP_ID_CONTENTS || !help_is_file(page)) return help_contents_page();
  return page;
}

std::string help_page_url(int32_t context) {
  const std::string page = help_page_path(context);
  // The path is written as a file URL: bytes outside the unreserved set
  // and '/' are percent-encoded.
  std::string url = "file://";
  for (const unsigned char c : page) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      url += hex;
    }
  }
  return url;
}
