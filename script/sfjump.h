// The system functions of jumps between pieces and the author's trace
// lines: JumpFile, JumpFileReturn, ResumeFile, ResumeFileName and Trace.
// They hand their arguments to the engine through the script hook table.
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
// ResumeFileName (["folder"]): the file name of the top entry of the
// folder's resume file, empty without one.
MemHandle sfjump_resume_file_name(int32_t count, ScriptValue* first);
// Trace ("text"): the author's line in the Trace window; 0.
int32_t sfjump_trace(int32_t count, ScriptValue* first);
