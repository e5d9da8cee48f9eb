// The jump and trace system functions; see sfjump.h.
#include "script/sfjump.h"

#include <string>

#include "script/evalrun.h"
#include "script/hooks.h"
#include "script/sfarg.h"

namespace {

// Common body of both jump functions, which differ only in with_return. The texts are held in
// locals so that their pointers stay valid during the hook call, whose result is passed back
// unchanged.
int32_t sfjump_jump(int32_t count, ScriptValue* first, int32_t with_return) {
  const std::string file = sfarg_text(count, first, 0);
  const std::string variables = sfarg_text(count, first, 1);
  const std::string folder = sfarg_text(count, first, 2);
  // A null pointer tells the engine that no variable list was given, as opposed to an empty one.
  return script_hooks.jmp_function_jump(file.c_str(), count >= 2 ? variables.c_str() : nullptr, folder.c_str(),
                                        with_return);
}

}  // namespace

int32_t sfjump_jump_file(int32_t count, ScriptValue* first) { return sfjump_jump(count, first, 0); }

int32_t sfjump_jump_file_return(int32_t count, ScriptValue* first) { return sfjump_jump(count, first, 1); }

int32_t sfjump_resume_file(int32_t count, ScriptValue* first) {
  script_hooks.jmp_function_resume(sfarg_text(count, first, 0).c_str());
  // The stop is raised only after the hook has received the request.
  eval_set_error(EVAL_STOP);
  return 0;
}

MemHandle sfjump_resume_file_name(int32_t count, ScriptValue* first) {
  // Starts empty, so a hook that stores no name yields the empty text.
  std::string name;
  script_hooks.jmp_function_resume_name(sfarg_text(count, first, 0).c_str(), &name);
  return sfarg_new_text(name);
}

int32_t sfjump_trace(int32_t count, ScriptValue* first) {
  script_hooks.dlgtrace_add_user_line(sfarg_text(count, first, 0).c_str());
  return 0;
}
