// Judging of input events against an interaction's responses (engine
// module 6): the event an interaction saved for later judging, and the
// words of incremental text matching each text-entry response has matched.
//
// Keyed table: a PropList whose tags come from 16-bit icon indexes. Below
// index 0x4000, tag = interaction index holds the saved 48-byte event and
// tag = index + 0x4000 a nested PropList (tag = response index, value = the
// KeySet bytes of matched pattern words). From index 0x4000 up those two
// would meet the tags of other interactions, so the event goes under
// 0x8000 | index and the word sets under 0x8000 | (index - 0x4000); smaller
// pieces keep their bytes.
//
// The table is kept in memory during the run and written to a record of
// the user records at init and save. Saved state (6 bytes): u32 handle of
// the table (never used when restored), u16 record number.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

struct EngineMessage;
using NodeId = uint32_t;

// Event kinds, in response-type numbering.
constexpr int32_t EXJUDGE_EVENT_TEXT = 2;
constexpr int32_t EXJUDGE_EVENT_CLICK = 3;
constexpr int32_t EXJUDGE_EVENT_MOVE = 4;
constexpr int32_t EXJUDGE_EVENT_MENU = 5;
constexpr int32_t EXJUDGE_EVENT_KEY = 6;
constexpr int32_t EXJUDGE_EVENT_BUTTON = 7;
constexpr int32_t EXJUDGE_EVENT_TRIES = 10;

// An input of the learner as judging sees it. Stored as 48 bytes
// (little-endian): 0 i32 kind, 4 NodeId response (menu choice, push
// button), 8 reserved 0, 12 i32 x, 16 i32 y (click point), 20 i32 double
// click, 24 i32 key code, 28 i32 x, 32 i32 y (drop point of a moved object,
// its centre), 36 NodeId object (clicked or moved), 40 i16 display role,
// 42 the entry text's slot (always stored as 0), 46 reserved 0.
struct ResponseEvent {
  int32_t kind = 0;
  NodeId response = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t double_click = 0;
  int32_t key = 0;
  int32_t drop_x = 0;
  int32_t drop_y = 0;
  NodeId object = 0;
  int16_t role = 0;
  const char* text = nullptr;  // the interaction's entry text while a text or key event is judged
};

constexpr int32_t EXJUDGE_EVENT_SIZE = 48;
constexpr int16_t EXJUDGE_STATE_LENGTH = 6;

void exjudge_pack_event(const ResponseEvent& event, uint8_t* out);  // 48 bytes, the text slot cleared
// False for bytes of another length or an unknown kind.
bool exjudge_unpack_event(const uint8_t* bytes, uint32_t length, ResponseEvent* out);

// Module 6's procedure. Init answers 8 when the table cannot be made or
// written; restore answers 5001 for another length, 8 when the record
// cannot be read and 5000 when a saved event or word set in it is damaged.
int32_t exjudge_module_message(EngineMessage* message);

// What judging found: the response that takes the event and, when a click
// area or click object with auto highlight matched, that response.
struct ExjudgeResult {
  NodeId response = 0;
  NodeId highlight = 0;
};

// Judges an input event: the perpetual responses first (those armed, and
// click areas and click objects whose active-if is true; not those of the
// interaction judged), then the responses of the Interaction the kernel
// waits at. 1 with the result on a match.
int32_t exjudge_judge_event(const ResponseEvent& event, ExjudgeResult* out);
// Judges the event against the interaction's own responses in child order
// with its tries count. A match whose branch is Continue keeps the event
// as the interaction's saved event; any other outcome forgets it.
int32_t exjudge_judge_in(NodeId interaction, const ResponseEvent& event, ExjudgeResult* out);
// Whether the response takes the event (active-if included). With tries
// not -1, the interaction's tries count reads tries + 1 while the handler
// judges (not for click areas, keypresses and click objects).
int32_t exjudge_judge_response(NodeId interaction, NodeId response, const ResponseEvent& event, int32_t tries);
// The first response after the given one that takes the interaction's
// saved event (clicks and moves are tried as typed entries by text
// entries); 0 when none.
NodeId exjudge_find_continue(NodeId interaction, NodeId after);
// The first tries-limit response after the last matched one whose limit is
// reached; 0 when none.
NodeId exjudge_find_tries_limit(NodeId interaction);
// The learner ended an entry at the current interaction: judged there and
// taken counting a try; without a match the try is counted. 1 on a match.
int32_t exjudge_judge_entry();
// The first watched object (property 30) of a click-object response that
// is on screen and hit at the point; 0 when none.
int32_t exjudge_object_at(NodeId response, int32_t x, int32_t y, NodeId* icon, int16_t* role);

// Saves the event for the interaction (null removes it); nothing outside a
// run.
void exjudge_set_saved_event(NodeId interaction, const ResponseEvent* event);
// 1 with the event (its text null) when the interaction has one, else 0.
int32_t exjudge_get_saved_event(NodeId interaction, ResponseEvent* out);
// Forgets the word sets of the interaction's responses.
void exjudge_forget_word_sets(NodeId interaction);
// A new KeySet (the caller frees it) with the words the response matched
// so far; 0 when it has none.
MemHandle exjudge_get_word_set(NodeId response);
// Keeps the set's keys for the response; a null or empty set removes them.
void exjudge_set_word_set(NodeId response, MemHandle set);
