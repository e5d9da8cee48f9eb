// Key translation: the character messages that a key-down gives, by the
// keyboard layout, with dead keys.
//
// The layout is the US one (pinput_key_character), or the US-International
// one, where the quote, the backquote and Shift with the quote, 6 and the
// backquote are dead keys: their accent waits for the next key and composes
// with it (' with e gives é, ` with a gives à, ^ with o gives ô, ~ with n
// gives ñ, " with u gives ü, in Windows-1252), a space gives the accent
// alone, and any other key gives the accent and then its own character.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// kHost: the host's own layout types the characters (the desktop back end
// posts them as MSG_CHAR); key-downs give only Backspace, Tab, Enter and
// Escape, Ctrl with a letter, and with Alt the system characters of the US
// layout (menu mnemonics), which the host does not type.
enum class PKeyLayout { kUs, kUsInternational, kHost };
void pkeytr_set_layout(PKeyLayout layout);
PKeyLayout pkeytr_layout();

// For MSG_KEYDOWN and MSG_SYSKEYDOWN of a key that gives characters: puts
// the character messages at the front of the queue, for the same window
// (MSG_CHAR or MSG_SYSCHAR; for a dead key MSG_DEADCHAR or MSG_SYSDEADCHAR
// with the accent), in the order they are to be read, with the key
// message's lparam. Besides the layout's characters, Backspace, Tab, Enter
// and Escape give 8, 9, 13 and 27 and the numeric keypad its digits and
// signs. Ctrl with a letter gives the control character (1 to 26), Ctrl
// with any other key nothing; Ctrl with Alt gives nothing. A dead key after
// a dead key gives both accents as characters. True when a message was put.
bool pkeytr_translate(const PMessage& message);
// Forgets a dead key that waits (a focus change, a test's start).
void pkeytr_reset();
