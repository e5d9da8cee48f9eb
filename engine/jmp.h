// Jumps between pieces: JumpFile and JumpFileReturn hand the learner to
// another piece with a chosen set of variables; the jump-return stack
// (engine/jmpstk.h) brings the learner back when the called piece ends, and
// a quit inside a chain writes it to the resume file "RESUME.KP0" in the
// records folder, which ResumeFile and ResumeFileName read.
//
// The shell does the parts that belong to it through one service it
// installs whole at start-up (JmpShell, below): the save question, closing
// the current piece and opening another, the file dialog for a target that
// is not found, and holding the tool bar back.
//
// Invariants: a failed jump leaves a piece open: the previous one is opened
// again, and when that fails too the learner is told (alert 28, sub-message
// 7). Variables carried to a piece that lacks them are dropped silently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/errcode.h"
#include "script/eval.h"

class SpecRoot;

// What a jump asks of the shell, installed whole at start-up by the shell
// (shell/hookfill_engine.cpp).
struct JmpShell {
  // The save question before leaving the current piece, named after the
  // target: 1 goes on, 0 cancelled. Default: 1.
  int32_t (*ask_save)(const char* target_name);
  // Closing the current piece and opening the target with its records
  // file and open flags: 0, else the error. Default: 1223, no shell to open
  // with.
  int32_t (*switch_piece)(SpecRoot* target, SpecRoot* records, int32_t flags);
  // The open-file dialog for a target that is not found, titled after its
  // name: 1 with the chosen file written into the file name record given.
  // Default: 0, cancelled.
  int32_t (*choose_file)(const char* title, SpecRoot* spec);
  // Holds the main window's tool bar back from showing (1) while a jump
  // runs, and ends the hold, showing it (0). Default: nothing.
  void (*hold_tool_bar)(int32_t hold);
};
// Installs a copy of the service; null puts back the defaults. Every entry
// of an installed one is set.
void jmp_set_shell(const JmpShell* shell);
const JmpShell& jmp_shell();

// Flags of a jump request.
constexpr int16_t JMP_RESTART = 0x1;         // restart the current piece before leaving it
constexpr int16_t JMP_RESUME = 0x2;          // resume the target from its user records
constexpr int16_t JMP_RECORDS_FOLDER = 0x4;  // the save question uses the request's records folder
constexpr int16_t JMP_EXACT = 0x8;           // the target must exist exactly as named

// Open modes handed to the shell (the bits of its open flags): a jump opens
// the target with 6, or 7 to resume; the previous piece is reopened with 3.
constexpr int32_t JMP_OPEN_JUMP = 6;
constexpr int32_t JMP_OPEN_RESUME = 7;
constexpr int32_t JMP_OPEN_REOPEN = 3;

// Alert 28: "JumpFile function cancelled.  %m".
constexpr int32_t JMP_ALERT_NO_MEMORY_VARIABLES = 4;
constexpr int32_t JMP_ALERT_STACK_FULL = 5;
constexpr int32_t JMP_ALERT_NOT_REOPENED = 7;

// The resume file's name in the records folder.
constexpr const char* JMP_RESUME_NAME = "RESUME.KP0";
constexpr const char* JMP_RESUME_TYPE = "KP0";
// The piece extension tried for a target that is not found as named.
constexpr const char* JMP_PIECE_EXTENSION = "KV3";

struct JumpRequest {
  SpecRoot* target;       // the piece to open
  SpecRoot* records;      // its user-records file: the folder is used, the name is set here
  const char* variables;  // the variable list, or null for none
  int16_t flags;          // JMP_*
  SpecRoot* saved;        // receives the current piece's name (may be null)
  // Set when the current piece is on the return stack: its records are
  // saved even when it is not set to resume, so the return finds the
  // learner where the jump left.
  int32_t returning = 0;
};

// One carried variable: its name and a copy of its value.
struct JmpVariable {
  std::string name;
  ScriptValue value;
};

// Performs the jump; 1 when the target was opened and started.
int32_t jmp_jump_file(JumpRequest* request);
// The variables of the current piece that the list names (patterns split at
// commas, a blank run after a comma skipped, each matched against the whole
// name with wildcards, case ignored), in the order of the variable table,
// then UserName, FirstName and OrigWorkingDirectory. 0 when memory runs
// out (nothing is kept then).
int32_t jmp_collect_variables(const char* list, std::vector<JmpVariable>* out);
// Sets each carried variable that the current piece has (user variables
// first, then system variables) and frees the values.
void jmp_restore_variables(std::vector<JmpVariable>* variables);
// Returns to the piece that jumped here with a return; 1 when the stack had
// an entry.
int32_t jmp_return_to_caller(int32_t restart);
// At a quit: inside a chain, or in a piece set to resume, writes the stack
// with the current piece on top to the resume file; otherwise deletes it.
// A file that cannot be written is deleted and the failure shown as a
// system problem of the run (ex_report_problem).
void jmp_save_resume();
// The resume file of a records folder (null or "": the current one); a new
// file name the caller frees, null when there is no records folder.
SpecRoot* jmp_resume_spec(const char* folder);
// Empties the stack, as a new run from the top does; counted for tests.
void jmp_clear_stack();
int32_t jmp_stack_clears();

// The system functions. JumpFile and JumpFileReturn (count arguments: the
// file name, the variable list, the records folder); ResumeFile posts the
// resume to the kernel and stops the calculation; ResumeFileName gives the
// full path of the file of the top entry of a folder's resume file (""
// without one).
int32_t jmp_function_jump(const char* file, const char* variables, const char* folder, int32_t with_return);
int32_t jmp_function_resume(const char* folder);
void jmp_function_resume_name(const char* folder, std::string* name);
