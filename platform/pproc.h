// The debugger of the running process: whether one is attached, and the
// break into it.
//
// Invariant: pproc_break_into_debugger raises a trap only while a debugger
// is attached; with none, a trap would end the process, so nothing happens.
#pragma once

#include <string>
#include <vector>

// Whether a debugger (a tracer of this process) is attached.
bool pproc_debugger_attached();
// Stops in the attached debugger; returns whether it did.
bool pproc_break_into_debugger();

// Test hooks: an answer for pproc_debugger_attached (null: ask the host),
// and a routine that stands in for the trap (null: the real trap).
void pproc_set_debugger_attached(const bool* attached);
void pproc_set_trap_hook(void (*hook)());

// ---- Starting other programs ------------------------------------------------
//
// A program is started from an argument vector (the first entry the
// program, looked up on PATH), never through a shell, so no argument is
// ever read as shell syntax; the caller does not wait for it. Children that
// ended are reaped at the next start.

// True when the program started.
bool pproc_start_detached(const std::vector<std::string>& argv);

// Runs the program (looked up on PATH) with its output read into output,
// at most limit bytes of it (the rest is read and dropped), its input and
// errors going nowhere, and waits at most wait_ms for it to end (then it is
// killed). True when it ran and ended with status 0.
bool pproc_run_and_read(const std::vector<std::string>& argv, std::string* output, size_t limit, uint32_t wait_ms);

// Test hook: a routine that stands in for starting (null: really start);
// it answers whether the start succeeded. Returns the hook it replaces.
using PProcStartHook = bool (*)(const std::vector<std::string>& argv);
PProcStartHook pproc_set_start_hook(PProcStartHook hook);

// ---- Programs that a running piece starts -----------------------------------
//
// The program is a host file named by its path (never looked up on PATH):
// it starts only when that path is an existing regular file that may be
// run. argv[0] is that path; the other entries reach the program as they
// are, one argument each, never through a shell.

// Whether the host path is a regular file that this process may run.
bool pproc_is_executable_file(const std::string& path);
// Starts the program; its process id, or 0 when it did not start. With
// detached the caller never waits: the child is reaped at a later start.
int32_t pproc_spawn_file(const std::vector<std::string>& argv, bool detached);
// Whether the child that pproc_spawn_file started (not detached) still
// runs, after waiting at most wait_ms for it to end; an ended child is
// reaped by this answer.
bool pproc_child_running(int32_t child, uint32_t wait_ms);

// ---- Programs the author's commands start and wait for ----------------------
//
// The program as a runnable file: a name with a folder when that file may
// be run, a bare name looked up in the folders of PATH; empty when there is
// none.
std::string pproc_find_program(const std::string& name);

// The program (argv[0], looked up on PATH when it names no folder) gets the
// other entries as its arguments, never through a shell; its standard input
// is the file at the host path input_path (empty: nothing), its output and
// errors go nowhere. While it runs, between is called (with data) about every
// 10 ms, so the caller's message loop goes on; after wait_ms the program is
// left running on its own.
constexpr int32_t PPROC_NOT_STARTED = -1;  // not found, not runnable, or no process
constexpr int32_t PPROC_ENDED = 0;         // *status: the exit status (128 + n after signal n)
constexpr int32_t PPROC_STILL_RUNNING = 1;
int32_t pproc_run_waiting(const std::vector<std::string>& argv, const std::string& input_path, uint32_t wait_ms,
                          void (*between)(void* data), void* data, int32_t* status);
