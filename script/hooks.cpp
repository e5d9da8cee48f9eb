// The defaults of the expression language's hook table: each answers as if
// no engine, shell or editor were there, and none of them fails.
#include "script/hooks.h"

#include <algorithm>

#include "script/sfgraf.h"

namespace {

void pause_presentation() {}

// The buffer is terminated even though the call fails, so a caller that ignores the 2 still reads
// an empty name.
ErrorCode hooks_file_name(SpecRoot*, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 2;
}
ErrorCode records_location(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 2;
}

int32_t parse_key_name(const char*) { return 0; }


void notify_icon_change(uint32_t, const IconNotice*) {}
// Having no triggers counts as success here, unlike compile_expression, which clears its outputs
// but answers with an error.
ErrorCode build_trigger_list(NodeId, MemHandle, MemHandle* out, uint32_t* length) {
  if (out) *out = 0;
  if (length) *length = 0;
  return 0;
}
// The error callback is never called, so a caller learns of the failure only from the returned 8.
ErrorCode compile_expression(NodeId, const char*, MemHandle* block, int32_t* size, int32_t, int32_t* error_position,
                             int32_t* error_length, ScriptCompileErrorFn, void*) {
  if (block) *block = 0;
  if (size) *size = 0;
  if (error_position) *error_position = 0;
  if (error_length) *error_length = 0;
  return 8;
}
void hooks_init_style(uint8_t* style) {
  if (style) std::fill(style, style + SFGRAF_STYLE_SIZE, uint8_t{0});
}

// The initializers must keep the field order of ScriptHooks; an entry left out would be a null
// pointer.
constexpr ScriptHooks kDefaults = {
    .cmd_pause_presentation = pause_presentation,
    .exfsp_spec_name_text = hooks_file_name,
    .exfsp_records_location = records_location,
    .key_parse_name = parse_key_name,
    .ex_notify_icon_change = notify_icon_change,
    .extrig_build_trigger_list = build_trigger_list,
    .dlg_compile_expression = compile_expression,
    .gfxutil_init_style = hooks_init_style,
};

}  // namespace

// Copied from a constant, the table is filled before any dynamic initializer runs.
ScriptHooks script_hooks = kDefaults;

// This also drops entries installed at start-up, which must then be filled in again.
void script_hooks_reset() { script_hooks = kDefaults; }
