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

// The window's side of the log: the first cut characters are gone, then
// text was added at the end (either may be 0 or empty).
using DlgtraceSink = void (*)(int32_t cut, const char* text, void* data);

// The Trace window attaches while it exists (null: none); lines go into the
// log only while one is attached.
void dlgtrace_attach(DlgtraceSink sink, void* data);
bool dlgtrace_window_exists();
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
