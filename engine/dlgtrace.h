// The Trace window's log: the lines of icons entered and left, the author's
// Trace lines and the reset separator, kept while the Trace window exists.
//
// Line formats, each ending in CR LF:
//   icon      "%d:%s:%s%s"  depth, the type's three-letter name, the title
//             (up to 409 characters) and "(enter)" or "(exit)" for
//             Interaction, Decision and Framework icons and maps other than
//             the root, nothing for other icons
//   author    "-- %s"       the text, cut to fit 512 characters
//   separator "------"
// Depth: the maps that enclose the icon, the root map included; a Framework
// reached through one of its pages counts nothing and the walk goes on
// above it, one reached through its entry or exit list counts one and the
// walk stops; a Framework itself has depth 0.
//
// Invariant: the log never exceeds DLGTRACE_LOG_LIMIT characters. Before a
// line that would pass it (with 3 to spare) goes in, the log loses its
// start up to the start of the line after the one holding character
// DLGTRACE_CUT_AT (all of it when there is no later line). The window is
// told only what was cut and what was added, so that adding a line never
// lays the whole log out again.
#pragma once

#include <cstdint>
#include <string>

using NodeId = uint32_t;

constexpr int32_t DLGTRACE_LOG_LIMIT = 29696;
constexpr int32_t DLGTRACE_CUT_AT = 1024;
constexpr int32_t DLGTRACE_TITLE_SIZE = 410;  // 409 characters and the NUL
constexpr int32_t DLGTRACE_USER_SIZE = 512;

// The Trace window's controls.
constexpr int32_t DLGTRACE_FRAME = 3;      // the frame around the current-icon field
constexpr int32_t DLGTRACE_STEP_OVER = 4;
constexpr int32_t DLGTRACE_STEP_INTO = 5;
constexpr int32_t DLGTRACE_PAUSE = 6;      // pause or proceed
constexpr int32_t DLGTRACE_TRACE = 7;      // trace on or off
constexpr int32_t DLGTRACE_LOG = 8;
constexpr int32_t DLGTRACE_CURRENT = 9;    // the current icon
constexpr int32_t DLGTRACE_RESET = 10;
// The buttons' pictures.
constexpr int32_t DLGTRACE_IMAGE_STEP_INTO = 23;
constexpr int32_t DLGTRACE_IMAGE_STEP_OVER = 24;
constexpr int32_t DLGTRACE_IMAGE_TRACE_ON = 25;
constexpr int32_t DLGTRACE_IMAGE_PAUSE = 26;
constexpr int32_t DLGTRACE_IMAGE_RESET = 27;
constexpr int32_t DLGTRACE_IMAGE_RESET_TO_FLAG = 28;
constexpr int32_t DLGTRACE_IMAGE_PROCEED = 37;
constexpr int32_t DLGTRACE_IMAGE_TRACE_OFF = 38;

// The window's side of the log: the first cut characters are gone, then
// text was added at the end (either may be 0 or empty).
using DlgtraceSink = void (*)(int32_t cut, const char* text, void* data);

// What the Trace window does for the log and its controls; every member
// but log may be null.
struct DlgtraceWindow {
  DlgtraceSink log;
  // A button's picture (DLGTRACE_IMAGE_*) and whether it takes clicks.
  void (*set_button)(int32_t control, int32_t image, int32_t enabled, void* data);
  void (*show)(int32_t shown, void* data);
  // 1 while the window must hide for the rest of the program: a blocking
  // dialog is open or the front authoring window is the progress window.
  int32_t (*blocked)(void* data);
  void* data;
};

// The Trace window attaches while it exists (null: none; the record is
// copied); lines go into the log only while one is attached.
void dlgtrace_attach(const DlgtraceWindow* window);
bool dlgtrace_window_exists();
// Control 10 shows 28 when a start flag is set, else 27; control 6 shows
// 37 (proceed) when the run is frozen, when there is no presentation
// window, or when the piece has ended and the shown icon is not active,
// else 26 (pause); controls 4 and 5 take clicks only when the run is
// frozen or there is no presentation window.
void dlgtrace_update_buttons();
// The window hides when no piece is open, when it is blocked, or when the
// piece's root has no child; otherwise it shows.
void dlgtrace_update_visibility();
int32_t dlgtrace_should_show();
// The log (its characters as the window's edit control holds them).
const std::string& dlgtrace_log();
void dlgtrace_clear_log();
// Appends the text and CR LF, cutting the log first as above.
void dlgtrace_append_line(const char* text);
// An icon's line (entering: "(enter)" else "(exit)" for the kinds that show
// it): only with trace on and not while the start icon is the root.
void dlgtrace_add_icon_line(NodeId icon, int32_t entering);
// The author's line of the Trace function, whether trace is on or not.
void dlgtrace_add_user_line(const char* text);
// The reset separator, with trace on.
void dlgtrace_add_separator();
// The icon's line without its CR LF.
std::string dlgtrace_icon_text(NodeId icon, int32_t entering);
int32_t dlgtrace_icon_depth(NodeId icon);
// The three-letter name of an icon type 1 to 13, "" for others.
const char* dlgtrace_type_name(int32_t type);
