// Hot keys of the running piece (engine module 11): the keys that the
// armed responses take, in two lists of key codes (engine/key.h):
// - the perpetual list, which gathers the keys of perpetual responses for
//   the whole run;
// - the interaction list, the keys of the other responses of the
//   interaction armed last, rebuilt at each arm and emptied at hold and
//   disarm.
// A list *has* a key when it holds the code or holds "any key" (0x400000).
//
// The lists live in memory: init and free empty them, and the module keeps
// no saved state (length 0) yet, so a resumed run starts with both empty.
// Judging a key against them comes with the response handlers.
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
#include <vector>

#include "engine/exmod.h"

using NodeId = uint32_t;

// The key code that stands for any key in a list.
constexpr int32_t EXHOTKEY_ANY_KEY = 0x400000;

// Module 11: init, free and free-and-discard empty both lists; an init
// reports the state length 0. Every message answers 0.
int32_t exhotkey_module_message(EngineMessage* message);

// The key list of the response, written over *keys (empty for a response
// type without key lists).
void exhotkey_keys_of(NodeId response, std::vector<int32_t>* keys);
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
