// The debugger of the running process: whether one is attached, and the
// break into it.
//
// Invariant: pproc_break_into_debugger raises a trap only while a debugger
// is attached; with none, a trap would end the process, so nothing happens.
#pragma once

// Whether a debugger (a tracer of this process) is attached.
bool pproc_debugger_attached();
// Stops in the attached debugger; returns whether it did.
bool pproc_break_into_debugger();

// Test hooks: an answer for pproc_debugger_attached (null: ask the host),
// and a routine that stands in for the trap (null: the real trap).
void pproc_set_debugger_attached(const bool* attached);
void pproc_set_trap_hook(void (*hook)());
