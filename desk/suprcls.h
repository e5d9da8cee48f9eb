// Superclassing: a window class derived from a registered one (the standard
// "edit" or "static", say) whose messages travel down a chain of window
// procedures before they reach the base class's own procedure.
//
// Layout of the derived class's extra bytes: the base class's own extra
// bytes, then 32-bit slots: the base class's window procedure, the chain's
// final caller, and the given procedures in their order. A procedure is
// kept as a 32-bit number (a window procedure's address does not fit a
// slot); suprcls answers the procedure of a number. Each window of the
// derived class has 2 more extra bytes than a window of the base class: the
// last 16-bit word holds the byte offset of the slot that the next
// suprcls_call_previous calls, while a message travels down the chain.
//
// A message sent to such a window goes first to the last procedure given;
// each procedure passes it on (or not) with suprcls_call_previous; after the
// first given procedure the final caller hands it to the base class's
// procedure. A message sent to the window while another travels down its
// chain runs the whole chain and leaves the outer message's place as it was.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/pwin.h"

// Registers new_class as a superclass of base_class, with the base class's
// style, cursor, background, icon and menu, and its extra bytes as laid out
// above; the procedures are the chain, first to last. 1 on success; 0 when
// the base class is not registered, the new name is taken, the list is
// empty or holds a null procedure, or the extra bytes would not fit.
int32_t suprcls_register(const char* base_class, const char* new_class, std::initializer_list<PWinProc> procedures);

// Called by a chained procedure: passes the message to the procedure before
// it in the chain (the base class's procedure after the first) and answers
// what that answers.
int32_t suprcls_call_previous(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
