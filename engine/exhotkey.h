// Hot keys of the running piece (engine module 11): the keys that the
// armed responses take, in two lists of key codes (engine/key.h):
// - the perpetual list, which gathers the keys of perpetual responses for
//   the whole run;
// - the interaction list, the keys of the other responses of the
//   interaction armed last, rebuilt at each arm and emptied at hold and
//   disarm.
// A list *has* a key when it holds the code or holds "any key" (0x400000).
//
// Each list is a LongKeySet kept in a record of the user records: made
// empty at init, written at save, read back at restore, released at free
// (and its record deleted at free-and-discard). Saved state (12 bytes,
// little-endian): u32 handle of the interaction list, u32 handle of the
// perpetual list (neither used when restored), u16 record of the
// interaction list, u16 record of the perpetual list.
//
// The key list of a response is written as text: the title of a keypress
// response (one that is not a path of a Decision icon), else the icon's
// optional keys (property 10). The text ends at the comment marker "--"
// unless a backslash escapes it; "|" separates items; a backslash takes
// the next character as a key by itself and skips the "|" after it (a
// backslash at the end is itself); "?" is any key; any other item is a
// key name (key_parse_name). A pull-down menu response's keys are Ctrl
// keys: a key without Alt that is a character gets Ctrl, a letter upper
// case. Items that give no key are skipped. Only click areas, pull-down
// menus, keypresses, push buttons and click objects have key lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/exmod.h"

using NodeId = uint32_t;

// The key code that stands for any key in a list.
constexpr int32_t EXHOTKEY_ANY_KEY = 0x400000;
constexpr int16_t EXHOTKEY_STATE_LENGTH = 12;

// Module 11. Init makes both lists empty and answers 8 when a list or its
// record cannot be made; restore answers 5001 for another state length, 8
// when a list cannot be read and 5000 when a stored list is damaged (its
// bytes are not whole entries, or fewer than its count).
int32_t exhotkey_module_message(EngineMessage* message);

// The key list of the response, written over *keys (empty for a response
// type without key lists).
void exhotkey_keys_of(NodeId response, std::vector<int32_t>* keys);
// The keys of a key text written as above (not as menu keys), written over
// *keys.
void exhotkey_parse_keys(const std::string& text, std::vector<int32_t>* keys);
// 1 when the list holds the code or any key.
int32_t exhotkey_has_key(int32_t code, const std::vector<int32_t>& keys);
// 1 when the response's own key list, built afresh, has the code.
int32_t exhotkey_response_has_key(int32_t code, NodeId response);

// At arm and re-arm of the interaction: empties the interaction list, then
// adds the keys of each of its responses to the perpetual list (perpetual
// responses, response byte 0 bit 1) or to the interaction list.
void exhotkey_build(NodeId interaction);
// At hold and disarm: empties the interaction list.
void exhotkey_clear();
// 1 when either list has the code.
int32_t exhotkey_lists_have_key(int32_t code);
// A key offered to the responses: 0 when neither list has it or judging a
// key event with it (kind 6) finds no match. On a match a click area or
// click object with auto highlight flashes its area (150 ms); a push
// button is flashed, and its press takes the match; any other match is
// taken here counting a try. Answers 1.
int32_t exhotkey_judge_key(int32_t code);
