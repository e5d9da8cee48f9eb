// A builder of pieces for tests, benchmarks and demonstrations: it makes a
// piece file, fills it with icons of every type, their titles, options,
// properties, compiled expressions, variables and display graphics, saves
// it and opens it again. Every step goes through the model's own
// operations (node records and links, attributes by AttrId, titles,
// responses, references and back-pointers, the expression compiler, the
// display-list writer), so a built piece is one the tool could have made.
//
// Every call answers success (true, a NodeId or a VarId) or failure (false,
// 0) and keeps the error of its last failure for piecebld_last_error: 160
// for an argument that names nothing fit (an unknown parent, a type or
// position out of range, a value that does not fit its field), a compile
// error code (1 ... 42) for an expression, or the store's code.
//
// Invariant: a failed call leaves the piece as it was: an icon that cannot
// be linked is deleted again, an option whose value does not fit its field
// gets its old value back, an expression that does not compile changes no
// property, a setting refused for its arguments changes nothing, and a
// display whose graphics failed keeps its old list (the expressions of the
// embedded texts already added stay stored with the icon, as the tool's
// display editor stores them before its list). Every call that changes what
// an icon names (expressions, links, object lists) brings the back-pointer
// lists up to date.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "graphics/pigstrm.h"
#include "graphics/rect.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "script/eval.h"
#include "script/var.h"

// How piecebld_set_expression compiles and stores (bits).
constexpr uint32_t PIECEBLD_STATEMENTS = 1;      // statements (assignments, lines), as calculations; else one expression
constexpr uint32_t PIECEBLD_CALC_FUNCTIONS = 2;  // calculation-only system functions allowed
constexpr uint32_t PIECEBLD_NO_TRIGGERS = 4;     // no trigger list (property tag + 2000) beside it

// The error of the last call that failed (0 before any).
ErrorCode piecebld_last_error();

// Files. Paths are host paths (as std::filesystem gives them). A new piece
// replaces any file of that name; world 1 is the current piece.
bool piecebld_create(int32_t world, const char* host_path);
bool piecebld_open(int32_t world, const char* host_path);
// Writes everything into the file in place; the world stays open.
bool piecebld_save(int32_t world);
// Closes without writing (the run-time values of its variables are
// forgotten too).
bool piecebld_close(int32_t world);
// The root icon: its list 2 is the top level of the flowline, and its
// options are the piece's File Setup (NODE_ATTR_RESUME: when the user returns,
// 1 resume, 0 restart).
NodeId piecebld_root(int32_t world);

// Icons. Adds a new icon of the type (NODE_DISPLAY ... NODE_NAVIGATE) with
// the title to list 2 (or 3, 4 of a Framework: its entry and exit
// flowlines) of the parent, at the 1-based position (0: at the end). The
// parent must be able to hold icons: a Map, an Interaction, a Decision or
// a Framework. An icon added to an Interaction becomes a response with the
// defaults (push button, erased after the next entry), one added to a
// Decision a path; one added to a Framework's list 2 a page.
NodeId piecebld_add(NodeId parent, int32_t type, const char* title, int32_t position = 0, int32_t list = 2);
// The same for an icon attached to an Interaction (response_type 2 ... 11,
// or 0 for the default), a Decision (0 or 1) or a Framework (0: a page).
NodeId piecebld_attach(NodeId owner, int32_t type, const char* title, int32_t response_type, int32_t position = 0);
// A response's type (2 ... 11) with that type's defaults.
bool piecebld_set_response_type(NodeId response, int32_t response_type);
// The icon of the world that has this title (compared without case); 0
// when none has it or more than one does.
NodeId piecebld_find(int32_t world, const char* title);

// Options: the small setting the AttrId names (a bit field, 1 or 2 bytes,
// or a computed setting such as 9, prevent automatic erase), e.g.
// NODE_ATTR_ERASE_PREVIOUS, a Display's Erase Previous Contents. Fails,
// changing nothing, when the icon has no such field or the value does not fit it.
bool piecebld_set_option(NodeId icon, AttrId attr, int32_t value);
// Plain properties: a 4-byte little-endian number, or text with its zero.
// Tags 1000 ... 4999 hold expressions and their trigger lists, and 14 the
// back-pointers: they are refused here.
bool piecebld_set_number(NodeId icon, uint16_t tag, int32_t value);
bool piecebld_set_text(NodeId icon, uint16_t tag, const char* text);

// Expressions. Compiles the source for the icon (decimal point ".", list
// separator ",", whatever the settings say) and stores it as the property
// tag (1000 ... 2999), with its trigger list as tag + 2000 unless told
// not to; icon references ("IconID@\"Intro\"") and variables are entered
// in the back-pointer lists. Property 1001 also sets the icon's "has a
// calculation" flag.
bool piecebld_set_expression(NodeId icon, uint16_t tag, const char* source, uint32_t how);
// The attached calculation (property 1001), compiled as statements with
// the calculation-only functions allowed: a Calc icon's own calculation.
bool piecebld_set_calc(NodeId icon, const char* source);
// A new user variable of the world, with its initial value when given;
// 0 when the name is taken by a variable of the world or by a system
// variable, or cannot be stored.
VarId piecebld_define_variable(int32_t world, const char* name, const ScriptValue* initial = nullptr);

// A response's area, as the Position and Size dialog stores plain numbers:
// the rectangle (left, top, right, bottom) of a click area, a target area,
// a push button or a click object (response types 3, 4, 7, 11), within 16
// bits and at least 8 pixels wide and high. The area expressions (1040 ...
// 1043) and their trigger lists are deleted and the area is no longer
// computed at run time.
bool piecebld_set_response_area(NodeId response, const Rect& area);
// A Navigate icon's link, as the Navigate To dialog stores it: the kind
// (HYPERLK_PAGE ... HYPERLK_ICON_EXPR), for HYPERLK_PAGE the destination
// page (a page of a Framework of the same piece; 0 leaves the icon
// unlinked, other kinds take 0), and call and return (kinds HYPERLK_PAGE,
// HYPERLK_FIND and HYPERLK_ICON_EXPR only). The search settings stay as
// they are (options NODE_ATTR_NAVIGATE_*); a calculated destination and a
// search's preset text are expressions 1045 and 1046.
bool piecebld_set_link(NodeId navigate, int32_t kind, NodeId target, bool call = false);
// A Motion icon's moved object and destination (property 12, as the
// motion dialogs store it): the display object of the role (0 the icon's
// display, 2 a text-entry field, 10 drawn pictures) of an icon of the same
// piece, and the top-left point a Direct to Point motion takes it to,
// within 16 bits.
bool piecebld_set_motion_object(NodeId motion, NodeId object, int32_t role, int32_t left, int32_t top);
// An object of the presentation: an icon and the role its display object
// plays for it.
struct PiecebldObject {
  NodeId icon;
  int32_t role;
};
// An Erase icon's list (property 11, as the Erase dialog stores it): the
// objects it erases (with NODE_ATTR_ERASE_MODE 1: the ones it keeps), each
// an icon of the same piece with role 0 (its display), 1 (a response's
// area or button), 2 (a text-entry field) or 7 (an interaction's menu), in
// the order given; an object given twice is stored once. Count 0 leaves
// the icon without a list.
bool piecebld_set_erase_list(NodeId erase, const PiecebldObject* objects, int32_t count);

// Graphics of a Display or Interaction icon: begin, draw, end. The record
// holds the stream being written and must stay where it is in between (the
// stream points into it). Other drawing settings are pigapi's (colours,
// pens, modes) on &graphics->stream. A failed step is remembered and makes
// end fail; end always releases what begin took.
struct PiecebldGraphics {
  NodeId icon;
  PigDrawState current;
  PigDrawState pending;
  PigStream stream;
  ErrorCode error;        // the first step's failure
  int32_t next_embedded;  // the property the next embedded expression takes
};
bool piecebld_graphics_begin(PiecebldGraphics* graphics, NodeId icon);
bool piecebld_rect(PiecebldGraphics* graphics, const Rect& rect);
bool piecebld_line(PiecebldGraphics* graphics, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool piecebld_oval(PiecebldGraphics* graphics, const Rect& rect);
// Plain text in the default text style, laid out in the rectangle (braces
// are plain characters: no embedded expressions).
bool piecebld_text(PiecebldGraphics* graphics, const Rect& rect, const char* text);
// Text in the default text style whose expressions in braces are embedded
// values ("Score: {total}"), stored as the tool's display editor stores
// them when an edit ends: each expression is compiled for the icon and
// stored with it as the next expression property of the display, from
// PIECEBLD_FIRST_EMBEDDED on in the order of the texts (its trigger list
// EMBED_TRIGGER_OFFSET above), and the packed text keeps in its place a
// marker naming that property over cleared characters; the running piece
// shows the value there. A backslash before "{" keeps the brace as text,
// and a "{" without its "}" stays text. An expression that does not
// compile fails the step with its compile error, storing nothing of the
// text.
constexpr int32_t PIECEBLD_FIRST_EMBEDDED = 2000;
bool piecebld_embedded_text(PiecebldGraphics* graphics, const Rect& rect, const char* text);
// Stores the list as the icon's graphics record (replacing any earlier
// one); then the expression properties that the display's embedded texts
// stored earlier and no text names now are deleted, from the first one
// after this list's on, as long as they follow on.
bool piecebld_graphics_end(PiecebldGraphics* graphics);
