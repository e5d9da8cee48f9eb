// The system functions of jumps between pieces, quitting, starting other
// programs and the author's trace lines: JumpFile, JumpFileReturn,
// ResumeFile, ResumeFileName, Quit, QuitRestart, JumpOut, JumpOutReturn,
// JumpPrintReturn and Trace. They hand their arguments to the jumps
// between pieces (engine/jmp.h), the quit request and the Trace window.
//
// Another program is started only when the piece names an existing file
// that may be run; it gets the document as one argument and never goes
// through a shell, so no text of the piece is read as shell syntax.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

// JumpFile ("file" [, "variables" [, "folder"]]) and JumpFileReturn (the
// same): a variable list given, even empty, carries the always-carried
// system variables; none without it. 1 when the jump was made.
int32_t sfjump_jump_file(int32_t count, ScriptValue* first);
int32_t sfjump_jump_file_return(int32_t count, ScriptValue* first);
// ResumeFile (["folder"]): posts the resume and ends the calculation; 0.
int32_t sfjump_resume_file(int32_t count, ScriptValue* first);
// ResumeFileName (["folder"]): the full path of the file of the top entry
// of the folder's resume file, empty without one.
MemHandle sfjump_resume_file_name(int32_t count, ScriptValue* first);
// Quit ([option]) and QuitRestart ([option]): post the quit request (with
// the restart) and end the calculation; 0.
int32_t sfjump_quit(int32_t count, ScriptValue* first);
int32_t sfjump_quit_restart(int32_t count, ScriptValue* first);
// The quit option of JumpOut once the program started: end the run
// without returning to a calling piece.
constexpr int32_t SFJUMP_QUIT_LEAVE = 1;
// How long one turn of a waiting JumpOutReturn waits for the program
// before the engine's idle step runs again.
constexpr uint32_t SFJUMP_WAIT_TURN_MS = 10;
// JumpOut ("program" [, "document"]): starts the program and quits.
// JumpOutReturn and JumpPrintReturn ("program", "document"): start it and
// wait for it to end, the engine's idle steps going on meanwhile. 0; a
// program that is not an executable file is not started (nothing else
// happens).
int32_t sfjump_jump_out(int32_t count, ScriptValue* first);
int32_t sfjump_jump_out_return(int32_t count, ScriptValue* first);
int32_t sfjump_jump_print_return(int32_t count, ScriptValue* first);
// Trace ("text"): the author's line in the Trace window; 0.
int32_t sfjump_trace(int32_t count, ScriptValue* first);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void sfjump_register_functions();
