// The Trace window's log; see dlgtrace.h.
#include "engine/dlgtrace.h"

#include <cstdio>
#include <cstring>

#include "core/curpiece.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "engine/debugger.h"
#include "engine/exkernel.h"
#include "engine/hooks.h"
#include "graphics/sim.h"
#include "model/node.h"

namespace {

// Builds the text lines of a run's trace and keeps them in one string that is mirrored into the
// attached window. Icon, author and separator lines pass their own gates and then go through
// dlgtrace_append_line, which trims the string and tells the window of the same cut and addition.
// Other functions work out the button pictures and the visibility from the engine's state and push
// them through the window's callbacks. Until a window is attached the gated functions add nothing.
constexpr const char* kDlgtraceTypeNames[] = {"DIS", "MTN", "ERS", "INT", "DEC", "MAP", "WAT",
                                              "CLC", "MOV", "SND", "VDO", "FRM", "NAV"};

constexpr int32_t kDlgtracePieceWorld = 1;

std::string g_dlgtrace_log;
DlgtraceWindow g_dlgtrace_window{};

bool dlgtrace_is_root(NodeId icon) { return icon != 0 && ndworld_node_index(icon) == NODE_ROOT; }

// The kinds whose lines say whether the icon was entered or left.
bool dlgtrace_shows_suffix(NodeId icon) {
  switch (node_get_type(icon)) {
    case NODE_INTERACTION:
    case NODE_DECISION:
    case NODE_FRAMEWORK: return true;
    case NODE_MAP: return !dlgtrace_is_root(icon);
    default: return false;
  }
}

}  // namespace

// Replaces only the callbacks. The stored log is neither cleared nor sent to the new window, which
// can read it through dlgtrace_log.
void dlgtrace_attach(const DlgtraceWindow* window) { g_dlgtrace_window = window ? *window : DlgtraceWindow{}; }

// log is the one callback that must be set, so it doubles as the sign that a window is attached.
bool dlgtrace_window_exists() { return g_dlgtrace_window.log != nullptr; }

void dlgtrace_update_buttons() {
  const DlgtraceWindow& w = g_dlgtrace_window;
  if (!w.set_button) return;
  const bool no_window = sim_get_window() == 0;
  const bool frozen = exkernel_is_frozen() != 0;
  const bool ended = exkernel_is_at_end() && !exkernel_is_current_active(exkernel_shown_icon());
  const int32_t flag = engine_hooks.mark_get_marker_icon(0);
  w.set_button(DLGTRACE_RESET, flag != 0 ? DLGTRACE_IMAGE_RESET_TO_FLAG : DLGTRACE_IMAGE_RESET, 1, w.data);
  w.set_button(DLGTRACE_PAUSE, frozen || no_window || ended ? DLGTRACE_IMAGE_PROCEED : DLGTRACE_IMAGE_PAUSE, 1, w.data);
  // An ended piece alone does not enable stepping, though it does turn the pause button into
  // proceed.
  const int32_t steps = frozen || no_window ? 1 : 0;
  w.set_button(DLGTRACE_STEP_OVER, DLGTRACE_IMAGE_STEP_OVER, steps, w.data);
  w.set_button(DLGTRACE_STEP_INTO, DLGTRACE_IMAGE_STEP_INTO, steps, w.data);
}

int32_t dlgtrace_should_show() {
  const DlgtraceWindow& w = g_dlgtrace_window;
  if (!curpiece_is_open() || !ndworld_is_open(kDlgtracePieceWorld)) return 0;
  if (w.blocked && w.blocked(w.data)) return 0;
  return node_get_first_child(ndworld_node(kDlgtracePieceWorld, NODE_ROOT)) != 0 ? 1 : 0;
}

void dlgtrace_update_visibility() {
  const DlgtraceWindow& w = g_dlgtrace_window;
  if (w.show) w.show(dlgtrace_should_show(), w.data);
}

const std::string& dlgtrace_log() { return g_dlgtrace_log; }

void dlgtrace_clear_log() {
  // The length is taken before the clear because the sink needs to know how many characters to
  // drop.
  const auto cut = static_cast<int32_t>(g_dlgtrace_log.size());
  g_dlgtrace_log.clear();
  if (g_dlgtrace_window.log && cut) g_dlgtrace_window.log(cut, "", g_dlgtrace_window.data);
}

void dlgtrace_append_line(const char* text) {
  const std::string line = std::string(text ? text : "") + "\r\n";
  size_t cut = 0;
  // With 29600 characters stored, a line of 100 gives 29703, above 29696, and forces a cut; a line
  // of 8 gives 29611 and does not.
  if (g_dlgtrace_log.size() + line.size() + 3 > static_cast<size_t>(DLGTRACE_LOG_LIMIT)) {
    // Cutting just after a line feed keeps whole lines: one found at index 1050 makes cut 1051.
    const size_t end = g_dlgtrace_log.find('\n', DLGTRACE_CUT_AT - 1);
    cut = end == std::string::npos ? g_dlgtrace_log.size() : end + 1;
    g_dlgtrace_log.erase(0, cut);
  }
  g_dlgtrace_log += line;
  if (g_dlgtrace_window.log) g_dlgtrace_window.log(static_cast<int32_t>(cut), line.c_str(), g_dlgtrace_window.data);
}

const char* dlgtrace_type_name(int32_t type) {
  return type >= 1 && type <= 13 ? kDlgtraceTypeNames[type - 1] : "";
}

int32_t dlgtrace_icon_depth(NodeId icon) {
  if (node_get_type(icon) == NODE_FRAMEWORK) return 0;
  int32_t depth = 0;
  NodeId child = icon;
  // An icon in a map directly under the root map gets depth 2: one for that map, one for the root,
  // where the walk ends.
  for (NodeId parent = node_get_parent(icon); parent != 0; parent = node_get_parent(child)) {
    const int32_t type = node_get_type(parent);
    if (type == NODE_FRAMEWORK) {
      // Only the icon just below the framework on the path tells how it was reached, which is why
      // child trails parent by one step.
      if (!node_is_page(child)) return depth + 1;
    } else if (type == NODE_MAP) {
      ++depth;
    }
    if (dlgtrace_is_root(parent)) break;
    child = parent;
  }
  return depth;
}

std::string dlgtrace_icon_text(NodeId icon, int32_t entering) {
  char title[DLGTRACE_TITLE_SIZE] = "";
  node_get_title(icon, title, DLGTRACE_TITLE_SIZE);
  const char* suffix = dlgtrace_shows_suffix(icon) ? (entering ? "(enter)" : "(exit)") : "";
  // The 64 extra characters hold the depth, the type name, the colons and the suffix beside a
  // title of full length.
  char line[DLGTRACE_TITLE_SIZE + 64];
  std::snprintf(line, sizeof line, "%d:%s:%s%s", static_cast<int>(dlgtrace_icon_depth(icon)),
                dlgtrace_type_name(node_get_type(icon)), title, suffix);
  return line;
}

void dlgtrace_add_icon_line(NodeId icon, int32_t entering) {
  if (!dlgtrace_window_exists() || !debugger_trace_on()) return;
  if (dlgtrace_is_root(debugger_start_icon())) return;
  dlgtrace_append_line(dlgtrace_icon_text(icon, entering).c_str());
}

void dlgtrace_add_user_line(const char* text) {
  if (!dlgtrace_window_exists()) return;
  char line[DLGTRACE_USER_SIZE];
  // The prefix takes 3 of the 511 usable characters, so at most 508 of the author's text remain.
  std::snprintf(line, sizeof line, "-- %s", text ? text : "");
  dlgtrace_append_line(line);
}

void dlgtrace_add_separator() {
  if (!dlgtrace_window_exists() || !debugger_trace_on()) return;
  dlgtrace_append_line("------");
}
