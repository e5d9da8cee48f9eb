// The jump and trace system functions; see sfjump.h.
#include "engine/sfjump.h"

#include <iterator>
#include <string>
#include <vector>

#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/jmp.h"
#include "platform/pmsg.h"
#include "platform/ppath.h"
#include "platform/pproc.h"
#include "platform/pwin.h"
#include "script/evalrun.h"
#include "script/ev_sfunc.h"
#include "script/sfarg.h"

namespace {

int32_t sfjump_jump(int32_t count, ScriptValue* first, int32_t with_return) {
  const std::string file = sfarg_text(count, first, 0);
  const std::string variables = sfarg_text(count, first, 1);
  const std::string folder = sfarg_text(count, first, 2);
  return jmp_function_jump(file.c_str(), count >= 2 ? variables.c_str() : nullptr, folder.c_str(),
                                        with_return);
}

// The occasions of the idle steps while a started program runs: all.
constexpr uint16_t kSfjumpAllOccasions = 0x7FFF;

// The host form of a path the piece gives (the text as it is when it does
// not map).
std::string sfjump_host_path(const std::string& path) {
  std::string host;
  return ppath_to_host(path, &host) == 0 ? host : path;
}

// Starts the program with the document (when given) as its one argument;
// the child's id, 0 when the program is not an executable file (a relative
// name is not looked up anywhere).
int32_t sfjump_start_program(int32_t count, ScriptValue* first, bool detached) {
  const std::string program = sfarg_text(count, first, 0);
  if (program.empty()) return 0;
  const std::string host = sfjump_host_path(program);
  if (host.empty() || host[0] != '/') return 0;
  std::vector<std::string> argv{host};
  const std::string document = sfarg_text(count, first, 1);
  if (!document.empty()) {
    const std::string host_document = sfjump_host_path(document);
    argv.push_back(!host_document.empty() && host_document[0] == '/' ? host_document : document);
  }
  return pproc_spawn_file(argv, detached);
}

// Waits in the kernel's nested wait for the child to end, dispatching
// window messages and running the engine's idle steps meanwhile.
void sfjump_wait_for(int32_t child) {
  exkernel_begin_nested_wait();
  while (pproc_child_running(child, SFJUMP_WAIT_TURN_MS)) {
    PMessage waiting{};
    if (pwin_peek(&waiting, 0, 0, 0, true)) pwin_dispatch(waiting);
    ex_idle_step(kSfjumpAllOccasions);
  }
  exkernel_end_nested_wait();
}

int32_t sfjump_quit_with(int32_t count, ScriptValue* first, int32_t restart) {
  ex_request_quit(sfarg_integer(count, first, 0), restart);
  eval_set_error(EVAL_STOP);
  return 0;
}

int32_t sfjump_run_and_wait(int32_t count, ScriptValue* first) {
  if (const int32_t child = sfjump_start_program(count, first, false)) sfjump_wait_for(child);
  return 0;
}

}  // namespace

int32_t sfjump_jump_file(int32_t count, ScriptValue* first) { return sfjump_jump(count, first, 0); }

int32_t sfjump_jump_file_return(int32_t count, ScriptValue* first) { return sfjump_jump(count, first, 1); }

int32_t sfjump_resume_file(int32_t count, ScriptValue* first) {
  jmp_function_resume(sfarg_text(count, first, 0).c_str());
  eval_set_error(EVAL_STOP);
  return 0;
}

MemHandle sfjump_resume_file_name(int32_t count, ScriptValue* first) {
  std::string name;
  jmp_function_resume_name(sfarg_text(count, first, 0).c_str(), &name);
  return sfarg_new_text(name);
}

int32_t sfjump_quit(int32_t count, ScriptValue* first) { return sfjump_quit_with(count, first, 0); }

int32_t sfjump_quit_restart(int32_t count, ScriptValue* first) { return sfjump_quit_with(count, first, 1); }

int32_t sfjump_jump_out(int32_t count, ScriptValue* first) {
  if (!sfjump_start_program(count, first, true)) return 0;
  ex_request_quit(SFJUMP_QUIT_LEAVE, 0);
  eval_set_error(EVAL_STOP);
  return 0;
}

int32_t sfjump_jump_out_return(int32_t count, ScriptValue* first) { return sfjump_run_and_wait(count, first); }

// No program on this platform has a common way to be told to print; the
// document is handed over as JumpOutReturn hands it.
int32_t sfjump_jump_print_return(int32_t count, ScriptValue* first) { return sfjump_run_and_wait(count, first); }

int32_t sfjump_trace(int32_t count, ScriptValue* first) {
  dlgtrace_add_user_line(sfarg_text(count, first, 0).c_str());
  return 0;
}

void sfjump_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31018, "Sss", sfjump_jump_out_return),  // JumpOutReturn
      sfunc_integer_row(31043, "l", sfjump_quit),  // Quit
      sfunc_integer_row(31052, "Sss", sfjump_jump_file),  // JumpFile
      sfunc_integer_row(31057, "l", sfjump_quit_restart),  // QuitRestart
      sfunc_integer_row(31088, "Sss", sfjump_jump_file_return),  // JumpFileReturn
      sfunc_integer_row(31089, "Sss", sfjump_jump_out),  // JumpOut
      sfunc_integer_row(31106, "s", sfjump_resume_file),  // ResumeFile
      sfunc_text_row(31107, "s", sfjump_resume_file_name),  // ResumeFileName
      sfunc_integer_row(31117, "Sss", sfjump_jump_print_return),  // JumpPrintReturn
      sfunc_integer_row(31178, "S", sfjump_trace),  // Trace
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
