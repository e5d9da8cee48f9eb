// Jumps between pieces; see jmp.h.
#include "engine/jmp.h"

#include <cstring>
#include <vector>

#include "core/curpiece.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/oserr.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exrec.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "engine/jmpstk.h"
#include "resources/alertids.h"
#include "script/matchtx.h"
#include "model/node.h"
#include "platform/pinvariant.h"
#include "script/var.h"

namespace {

// The shell's defaults: a jump goes on, cannot open its target and finds no
// other file.
int32_t jmp_go_on(const char*) { return 1; }
int32_t jmp_no_shell(SpecRoot*, SpecRoot*, int32_t) { return 1223; }
int32_t jmp_no_choice(const char*, SpecRoot*) { return 0; }
void jmp_no_tool_bar(int32_t) {}
constexpr JmpShell kJmpNoShell = {
    .ask_save = jmp_go_on, .switch_piece = jmp_no_shell, .choose_file = jmp_no_choice, .hold_tool_bar = jmp_no_tool_bar};
JmpShell g_jmp_shell = kJmpNoShell;

constexpr int32_t kJmpPieceWorld = 1;
constexpr uint32_t kJmpNameSize = 260;
constexpr int32_t kJmpDisplayNameSize = 41;  // 40 characters and the NUL
constexpr const char* kJmpAlwaysCarried[] = {"UserName", "FirstName", "OrigWorkingDirectory"};

int32_t g_jmp_clears = 0;
// The records folder ResumeFile named, for its deferred routine.
std::string g_jmp_resume_folder;

NodeId jmp_root() { return ndworld_node(kJmpPieceWorld, NODE_ROOT); }

PieceRecord* jmp_piece() { return curpiece_record(); }

void jmp_free_variables(std::vector<JmpVariable>* variables) {
  for (JmpVariable& v : *variables) eval_free_value(&v.value);
  variables->clear();
}

// Adds the variable's current value under its name; false when out of memory.
bool jmp_carry(VarId id, const char* name, std::vector<JmpVariable>* out) {
  ScriptValue current{};
  exvar_get_variable_value(jmp_root(), id, 0, &current);
  JmpVariable carried{name, {}};
  const int32_t copied = eval_copy_value(&carried.value, &current);
  eval_free_value(&current);
  if (copied != 0) {
    eval_free_value(&carried.value);
    return false;
  }
  out->push_back(std::move(carried));
  return true;
}

// The list's patterns: split at commas, a blank run after a comma skipped.
std::vector<std::string> jmp_patterns(const char* list) {
  std::vector<std::string> patterns;
  std::string current;
  bool after_comma = false;
  for (const char* p = list; *p; ++p) {
    if (*p == ',') {
      patterns.push_back(current);
      current.clear();
      after_comma = true;
      continue;
    }
    if (after_comma && *p == ' ') continue;
    after_comma = false;
    current += *p;
  }
  if (!current.empty() || !patterns.empty()) patterns.push_back(current);
  return patterns;
}

bool jmp_name_matches(const char* name, const std::vector<std::string>& patterns) {
  const char* end = name + std::strlen(name);
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    if (matchtx_match_wildcard(name, end, pattern.c_str(), true, false, true) == end) return true;
  }
  return false;
}

struct JmpCollect {
  const std::vector<std::string>* patterns;
  std::vector<JmpVariable>* out;
  bool failed;
};

int32_t jmp_collect_one(VarId id, const char* name, void* data) {
  auto* collect = static_cast<JmpCollect*>(data);
  if (var_get_id_class(id) != 1 || !name || !*name) return 1;
  if (!jmp_name_matches(name, *collect->patterns)) return 1;
  if (!jmp_carry(id, name, collect->out)) {
    collect->failed = true;
    return 0;
  }
  return 1;
}

// The display name of a file, up to 40 characters.
std::string jmp_display_name(SpecRoot* spec) {
  char name[kJmpDisplayNameSize] = "";
  if (spec) fspglue_get_display_name(spec, name, kJmpDisplayNameSize, 0);
  return name;
}

// The target found as named or, unless exact, with the piece extension;
// else the learner's choice. False when neither exists and the learner
// cancels.
bool jmp_locate(SpecRoot* target, int16_t flags) {
  if (fs_file_exists(target) == 1) return true;
  if (!(flags & JMP_EXACT)) {
    SpecRoot* other = fspglue_copy_spec(target);
    TypeCode code = 0;
    fspglue_pack_type_code(&code, JMP_PIECE_EXTENSION);
    if (other && fspglue_set_extension(other, code) == 0 && fs_file_exists(other) == 1) {
      fspglue_assign_spec(target, other);
      fspglue_free_spec(other);
      return true;
    }
    if (other) fspglue_free_spec(other);
  }
  return g_jmp_shell.choose_file(jmp_display_name(target).c_str(), target) != 0;
}

// Reopens the piece left by a failed jump; tells the learner when that
// fails too.
void jmp_reopen_previous(SpecRoot* saved, SpecRoot* records) {
  if (!saved || g_jmp_shell.switch_piece(saved, records, JMP_OPEN_REOPEN) != 0) {
    message_alert(ALERT_JUMP_CANCELLED, JMP_ALERT_NOT_REOPENED);
  }
}

// The jump's steps 3 to 13, with the variables collected.
int32_t jmp_perform(JumpRequest* request, std::vector<JmpVariable>* variables) {
  PieceRecord* piece = jmp_piece();
  SpecRoot* saved = piece && piece->spec ? fspglue_copy_spec(piece->spec) : nullptr;
  SpecRoot* kept_records = piece && piece->records_spec ? fspglue_copy_spec(piece->records_spec) : nullptr;
  if (request->saved && saved) fspglue_assign_spec(request->saved, saved);
  const bool lend_folder = (request->flags & JMP_RECORDS_FOLDER) && !exrec_is_open();
  if (lend_folder) exrec_set_jump_folder(request->records);
  const int32_t go_on = g_jmp_shell.ask_save(jmp_display_name(request->target).c_str());
  if (lend_folder) exrec_set_jump_folder(nullptr);
  int32_t answer = 0;
  if (go_on) {
    // The question may have changed the current piece's names.
    piece = jmp_piece();
    if (piece && piece->spec && saved) fspglue_assign_spec(piece->spec, saved);
    if (piece && piece->records_spec && kept_records) fspglue_assign_spec(piece->records_spec, kept_records);
    if ((request->flags & JMP_RECORDS_FOLDER) && kept_records && request->records) {
      fspglue_assign_spec(kept_records, request->records);
    }
    char folder[kJmpNameSize] = "";
    fspglue_get_folder(request->target, folder, static_cast<int32_t>(sizeof folder));
    if (!folder[0] && saved && fspglue_get_folder(saved, folder, static_cast<int32_t>(sizeof folder)) == 0) {
      fspglue_set_folder(request->target, folder);
    }
    if (jmp_locate(request->target, request->flags)) {
      char name[kJmpNameSize] = "";
      if (request->records && fspglue_get_base_name(request->target, name, static_cast<int32_t>(sizeof name)) == 0) {
        fspglue_set_file_name(request->records, name);
        exrec_set_piece_file_type(request->records);
      }
      // The icon whose expression jumps has done its work: the records the
      // piece is closed with resume after it, not in it, or coming back to
      // this piece would make the same jump again.
      const uint32_t state = exkernel_state();
      if (state == EXKERNEL_ENTER || state == EXKERNEL_EXECUTE) exkernel_set_state(EXKERNEL_DONE);
      if (request->returning) {
        // A store without a file of its own is written into the records
        // folder, so that the return has something to resume from.
        const bool lend = !exrec_is_open() || exrec_is_memory_only();
        if (lend && kept_records) exrec_set_jump_folder(kept_records);
        ex_save_records(1);
        if (lend && kept_records) exrec_set_jump_folder(nullptr);
      }
      const int32_t mode = (request->flags & JMP_RESUME) ? JMP_OPEN_RESUME : JMP_OPEN_JUMP;
      const ErrorCode error = g_jmp_shell.switch_piece(request->target, request->records, mode);
      if (error == 0) {
        jmp_restore_variables(variables);
        exwind_invalidate_all();
        exkernel_run_resume_icon();
        answer = 1;
      } else {
        jmp_free_variables(variables);
        jmp_reopen_previous(saved, kept_records);
      }
    }
  }
  jmp_free_variables(variables);
  if (saved) fspglue_free_spec(saved);
  if (kept_records) fspglue_free_spec(kept_records);
  return answer;
}

// The current piece's return transition: a built-in one's code, else 0
// (none, or a plug-in transition, whose name and parameters stay with the
// piece that is left).
int32_t jmp_return_transition() {
  if (!ndworld_is_open(kJmpPieceWorld)) return EXWIND_NO_TRANSITION;
  const auto code = static_cast<int32_t>(node_get_attr(jmp_root(), NODE_ATTR_RETURN_TRANSITION) & 0xFF);
  return code < EXWIND_PLUGIN ? code : EXWIND_NO_TRANSITION;
}

// A file name for a jump: a name without a folder is left so (the jump
// gives it the current piece's folder); null when it cannot be made.
SpecRoot* jmp_named_spec(const char* file) {
  if (!file || !*file) return nullptr;
  SpecRoot* spec = nullptr;
  const bool has_folder = std::strpbrk(file, "\\/:") != nullptr;
  if (has_folder) {
    if (fspglue_new_spec_from_path(file, &spec) != 0) {
      if (spec) fspglue_free_spec(spec);
      return nullptr;
    }
    return spec;
  }
  spec = fspglue_new_spec();
  if (spec && fspglue_set_file_name(spec, file) != 0) {
    fspglue_free_spec(spec);
    return nullptr;
  }
  return spec;
}

// The routine ResumeFile posts: the top of the folder's resume file becomes
// a jump.
void jmp_resume_routine(uint32_t) {
  SpecRoot* resume = jmp_resume_spec(g_jmp_resume_folder.c_str());
  if (!resume) return;
  // An empty resume file names nothing to go back to: it goes, and nothing
  // jumps. A damaged one is left for the author to look at.
  if (fs_get_file_size(resume) == 0) fs_delete_file(resume);
  if (jmpstk_load_file(resume)) {
    SpecRoot* piece = nullptr;
    SpecRoot* records = nullptr;
    char text[JMPSTK_TEXT_SIZE] = "";
    if (jmpstk_pop(&piece, &records, text, JMPSTK_TEXT_SIZE)) {
      JumpRequest request{piece, records, nullptr, JMP_EXACT, nullptr};
      jmp_jump_file(&request);
      fspglue_free_spec(piece);
      fspglue_free_spec(records);
      fs_delete_file(resume);
    }
  }
  fspglue_free_spec(resume);
}

}  // namespace

void jmp_set_shell(const JmpShell* shell) {
  PINVARIANT(!shell || (shell->ask_save && shell->switch_piece && shell->choose_file && shell->hold_tool_bar),
             "the jumps' shell is installed whole");
  g_jmp_shell = shell ? *shell : kJmpNoShell;
}
const JmpShell& jmp_shell() { return g_jmp_shell; }

int32_t jmp_collect_variables(const char* list, std::vector<JmpVariable>* out) {
  const std::vector<std::string> patterns = jmp_patterns(list ? list : "");
  JmpCollect collect{&patterns, out, false};
  var_for_each_variable(kJmpPieceWorld, jmp_collect_one, &collect);
  for (const char* name : kJmpAlwaysCarried) {
    if (collect.failed) break;
    const VarId id = var_find_variable(kJmpPieceWorld, name);
    if (id != 0 && !jmp_carry(id, name, out)) collect.failed = true;
  }
  if (collect.failed) {
    jmp_free_variables(out);
    return 0;
  }
  return 1;
}

void jmp_restore_variables(std::vector<JmpVariable>* variables) {
  for (JmpVariable& v : *variables) {
    const VarId id = var_find_variable(kJmpPieceWorld, v.name.c_str());
    if (id != 0) {
      exvar_set_variable_value(jmp_root(), static_cast<int16_t>(id), 0, &v.value);
      eval_clear_value(&v.value);  // the store took it over
    }
  }
  jmp_free_variables(variables);
}

int32_t jmp_jump_file(JumpRequest* request) {
  if (!request || !request->target) return 0;
  std::vector<JmpVariable> variables;
  if (request->variables && !jmp_collect_variables(request->variables, &variables)) {
    message_alert(ALERT_JUMP_CANCELLED, JMP_ALERT_NO_MEMORY_VARIABLES);
    return 0;
  }
  g_jmp_shell.hold_tool_bar(1);
  if (request->flags & JMP_RESTART) ex_restart(0);
  exwind_update_screen();
  const int32_t answer = jmp_perform(request, &variables);
  g_jmp_shell.hold_tool_bar(0);
  return answer;
}

int32_t jmp_return_to_caller(int32_t restart) {
  SpecRoot* piece = nullptr;
  SpecRoot* records = nullptr;
  char text[JMPSTK_TEXT_SIZE] = "";
  if (!jmpstk_pop(&piece, &records, text, JMPSTK_TEXT_SIZE)) return 0;
  SpecRoot* resume = jmp_resume_spec(nullptr);
  // The called piece's return transition shows the caller again; the piece
  // is closed by then, so its code is read now.
  const int32_t transition = jmp_return_transition();
  const int16_t flags = static_cast<int16_t>(JMP_RESUME | JMP_EXACT | (restart ? JMP_RESTART : 0));
  JumpRequest request{piece, records, text[0] ? text : nullptr, flags, nullptr};
  if (jmp_jump_file(&request)) {
    exwind_clear_transition();
    exwind_set_transition_code(transition);
    if (resume) fs_delete_file(resume);
  } else if (!jmpstk_push(piece, records, text[0] ? text : nullptr)) {
    message_alert(ALERT_JUMP_CANCELLED, JMP_ALERT_STACK_FULL);
  }
  if (resume) fspglue_free_spec(resume);
  fspglue_free_spec(piece);
  fspglue_free_spec(records);
  return 1;
}

void jmp_save_resume() {
  SpecRoot* resume = jmp_resume_spec(nullptr);
  if (!resume) return;
  PieceRecord* piece = jmp_piece();
  if ((!jmpstk_is_empty() || exkernel_resume_on()) && piece && piece->spec && piece->records_spec) {
    if (!jmpstk_push(piece->spec, piece->records_spec, nullptr)) {
      message_alert(ALERT_JUMP_CANCELLED, JMP_ALERT_STACK_FULL);
    }
    // A file that cannot be written is gone; the learner is told as of any
    // other file of the run that cannot be written.
    if (ErrorCode error = jmpstk_save_file(resume)) ex_report_problem(ALERT_SYSTEM_PROBLEM, oserr_get_text(error));
  } else if (fs_file_exists(resume) == 1) {
    fs_delete_file(resume);
  }
  fspglue_free_spec(resume);
}

SpecRoot* jmp_resume_spec(const char* folder) {
  SpecRoot* spec = nullptr;
  if (folder && *folder) {
    if (fspglue_new_spec_from_folder(folder, &spec) != 0) {
      if (spec) fspglue_free_spec(spec);
      return nullptr;
    }
  } else {
    PieceRecord* piece = jmp_piece();
    if (!piece || !piece->records_spec) return nullptr;
    spec = fspglue_copy_spec(piece->records_spec);
  }
  if (!spec) return nullptr;
  TypeCode code = 0;
  fspglue_pack_type_code(&code, JMP_RESUME_TYPE);
  if (fspglue_set_file_name(spec, JMP_RESUME_NAME) != 0) {
    fspglue_free_spec(spec);
    return nullptr;
  }
  fspglue_set_file_type(spec, code);
  return spec;
}

void jmp_clear_stack() {
  ++g_jmp_clears;
  jmpstk_free();
}

int32_t jmp_stack_clears() { return g_jmp_clears; }

int32_t jmp_function_jump(const char* file, const char* variables, const char* folder, int32_t with_return) {
  SpecRoot* target = jmp_named_spec(file);
  if (!target) return 0;
  PieceRecord* piece = jmp_piece();
  SpecRoot* records = nullptr;
  if (folder && *folder) {
    if (fspglue_new_spec_from_folder(folder, &records) != 0 && records) {
      fspglue_free_spec(records);
      records = nullptr;
    }
  } else if (piece && piece->records_spec) {
    records = fspglue_copy_spec(piece->records_spec);
  }
  if (!records) records = fspglue_new_spec();
  int32_t returning = 0;
  if (with_return && piece && piece->spec && piece->records_spec) {
    returning = jmpstk_push(piece->spec, piece->records_spec, variables) ? 1 : 0;
    if (!returning) message_alert(ALERT_JUMP_CANCELLED, JMP_ALERT_STACK_FULL);
  }
  JumpRequest request{target, records, variables, 0, nullptr, returning};
  const int32_t answer = jmp_jump_file(&request);
  fspglue_free_spec(target);
  if (records) fspglue_free_spec(records);
  return answer;
}

int32_t jmp_function_resume(const char* folder) {
  g_jmp_resume_folder = folder ? folder : "";
  KernelCommand command{};
  command.type = EXKERNEL_CALL_ROUTINE;
  command.routine = exkernel_register_routine(jmp_resume_routine);
  exkernel_post_command(&command);
  return 0;
}

void jmp_function_resume_name(const char* folder, std::string* name) {
  name->clear();
  SpecRoot* resume = jmp_resume_spec(folder);
  if (!resume) return;
  SpecRoot* piece = nullptr;
  if (jmpstk_peek_file(resume, &piece)) {
    char text[kJmpNameSize] = "";
    if (fspglue_get_full_path(piece, text, static_cast<int32_t>(sizeof text)) == 0) *name = text;
    fspglue_free_spec(piece);
  }
  fspglue_free_spec(resume);
}
