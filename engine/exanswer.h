// Responses of interactions (engine module 5): the messages a response
// gets through the handler of its response type, the broadcast of one
// message to every response of an interaction, the perpetual set of
// responses that stay armed after their interaction was left, the response
// areas shown while a run is paused for editing, and the changes an author
// makes to responses while the piece runs.
//
// Perpetual set: a KeySet of the 16-bit node indexes of the armed
// perpetual responses of the current piece, in judging order. Arming an
// interaction puts its perpetual responses first (1, 2, ... in child
// order), ahead of those of enclosing interactions. A response is in the
// set at most once. The set is written to a record of the user records at
// init and save; saved state (6 bytes, little-endian): u32 handle of the
// set (never used when restored), u16 record number.
//
// Response settings (response area bytes, read through node attributes):
// byte 0 bit 1 perpetual, bits 2-3 judgement (0 none, 1 correct, 2 wrong),
// bits 4-5 branch (0 try again, 1 exit, 2 continue, 3 return); byte 1 bit 1
// any entry matches, bits 2-7 text options (text entry), bits 4-5
// interruption mode, bit 6 restart for each try, bit 7 show time remaining
// (time limit), bits 6-7 auto-match (conditional); byte 9 bit 5 match any
// object, bits 6-7 after match (target area); bytes 9-10 custom cursor,
// byte 11 bit 3 mark after matched, bit 5 cursor in area, bit 6 auto
// highlight, bit 7 double-click (click area, click object).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "engine/exjudge.h"
#include "model/node.h"

struct EngineMessage;
struct Rect;
struct ScriptValue;

// Response types.
constexpr int32_t EXANSWER_TEXT_ENTRY = 2;
constexpr int32_t EXANSWER_CLICK_AREA = 3;
constexpr int32_t EXANSWER_TARGET_AREA = 4;
constexpr int32_t EXANSWER_MENU = 5;
constexpr int32_t EXANSWER_KEYPRESS = 6;
constexpr int32_t EXANSWER_PUSH_BUTTON = 7;
constexpr int32_t EXANSWER_CONDITIONAL = 8;
constexpr int32_t EXANSWER_TIME_LIMIT = 9;
constexpr int32_t EXANSWER_TRIES_LIMIT = 10;
constexpr int32_t EXANSWER_CLICK_OBJECT = 11;
constexpr int32_t EXANSWER_TYPE_COUNT = 12;  // handler table entries 0 ... 11

// Response messages.
constexpr int32_t EXANSWER_ARM = 0;
constexpr int32_t EXANSWER_DISARM = 1;
constexpr int32_t EXANSWER_HOLD = 2;
constexpr int32_t EXANSWER_REARM = 3;
constexpr int32_t EXANSWER_BECAME_ACTIVE = 4;
constexpr int32_t EXANSWER_BECAME_INACTIVE = 5;
constexpr int32_t EXANSWER_JUDGE = 6;
constexpr int32_t EXANSWER_SHOW_AREA = 7;
constexpr int32_t EXANSWER_MATCHED = 9;
constexpr int32_t EXANSWER_ERASE_EACH = 10;
constexpr int32_t EXANSWER_INTERRUPTED = 11;
constexpr int32_t EXANSWER_RESUMED = 12;
constexpr int32_t EXANSWER_QUERY_COMPLETE = 13;
constexpr int32_t EXANSWER_REARM_AFTER_PAUSE = 14;
constexpr int32_t EXANSWER_AREA_CHANGED = 15;
constexpr int32_t EXANSWER_CONDITION_CHANGED = 16;

// Branches, as stored and as the run state keeps them.
constexpr int32_t EXANSWER_TRY_AGAIN = 0;
constexpr int32_t EXANSWER_EXIT = 1;
constexpr int32_t EXANSWER_CONTINUE = 2;
constexpr int32_t EXANSWER_RETURN = 3;

// The trigger action of responses' expression properties.
constexpr int32_t EXANSWER_TRIGGER_ACTION = 2;

// Object lists: {i16 icon index (0 or less none), i16 display role} each.
constexpr uint16_t EXANSWER_WATCHED_OBJECTS = 30;  // click object
constexpr uint16_t EXANSWER_MOVABLE_OBJECTS = 39;  // target area

// What a broadcast learns while it walks the responses; code 0 passes it
// to the handlers.
struct ExanswerBroadcast {
  NodeId interaction = 0;
  int32_t code = 0;
  int32_t has_text_entry = 0;
  int32_t menu_responses = 0;
  int32_t perpetual_menu_responses = 0;
  int32_t all_perpetual = 1;
  int32_t cursor_areas_added = 0;
  int32_t perpetual_position = 0;
  int32_t was_perpetual_armed = 0;  // the response being sent to was in the set before this arm
};

// The block a response-type handler gets.
struct ResponseMessage {
  int32_t code = 0;
  NodeId interaction = 0;  // the interaction served (code 6: the one judged)
  ResponseEvent event;     // code 6: its kind is the response type to judge by
  int32_t result = 0;      // answer of codes 6 and 9
  const void* argument = nullptr;  // code 0: the ExanswerBroadcast; code 16: the condition's value
};

// Module 5's procedure. Init answers 8 when the set or its record cannot
// be made; restore answers 5001 for a block of another length, 8 when the
// record cannot be read and 5000 for a damaged set.
constexpr int16_t EXANSWER_STATE_LENGTH = 6;
int32_t exanswer_module_message(EngineMessage* message);

// Sends one message to one response through the handler of its type (of
// the event's kind for code 6); the handler's answer, 1 when none.
int32_t exanswer_send(NodeId response, ResponseMessage* message);
// Sends the message (codes 0 ... 14) to every response of the interaction
// in child order; perpetual responses get only code 0.
void exanswer_broadcast(NodeId interaction, int32_t code);

// The perpetual set.
int32_t exanswer_perpetual_count();
NodeId exanswer_perpetual_at(int32_t position);  // 1-based; 0 outside
int32_t exanswer_is_perpetual_armed(NodeId response);
// Disarms and drops every perpetual response whose interaction is the icon
// or lies within it.
void exanswer_leave_scope(NodeId icon);

// A response's branch as its run state keeps it (EXANSWER_TRY_AGAIN ...).
int32_t exanswer_branch(NodeId response);
void exanswer_set_branch(NodeId response, int32_t branch);
// The response's active-if value (true when it has none).
int32_t exanswer_is_active(NodeId response);

// The response's area: the entry field of a text entry, the first watched
// object on screen of a click object, the stored or calculated rectangle of
// the others. 0 when the icon is not a response or has no area.
int32_t exanswer_get_response_rect(NodeId response, Rect* rect);
// The trigger action of responses: an expression property changed value.
void exanswer_expression_changed(NodeId response, int16_t property, const ScriptValue* value);

// Shows (1 every armed response of the interaction, or the one response
// named; 2 the entry field only) or hides (0) the response areas while the
// run is paused for editing. Nothing when mode and icon are unchanged.
void exanswer_show_response_areas(int32_t mode, int32_t icon);
// The current mode and icon.
void exanswer_get_response_areas(int32_t* mode, int32_t* icon);
// The author's mouse in the presentation window while a response's options
// are open: a move or the release of an object being dragged there (the
// point in the window's coordinates); 1 when it was taken, 0 when no drag
// is under way.
int32_t exanswer_author_mouse_move(int32_t x, int32_t y);
int32_t exanswer_author_mouse_up(int32_t x, int32_t y);
// Shows the icon's button object of the role (4: the continue button of a
// Wait or Interaction), creating it, enabled when the flag is set, when it
// does not exist; ERR_OUT_OF_MEMORY when it could not be made.
ErrorCode exanswer_show_button(NodeId icon, int32_t role, int32_t flag);
