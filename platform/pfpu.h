// The floating-point unit's exception masks. Code outside the program
// (user-code libraries, plug-ins) may unmask exceptions; the loop puts the
// masks back before each message so that a division by zero gives an
// infinity, never a trap.
#pragma once

// Masks every floating-point exception; rounding and precision stay.
void pfpu_reset_exception_masks();
// Whether every exception is masked now.
bool pfpu_all_exceptions_masked();
