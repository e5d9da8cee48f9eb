// The editor's side of the embedded expressions; see edembed.h.
#include "text/edembed.h"

#include <algorithm>
#include <string>

#include "script/embed.h"
#include "text/ed.h"
#include "text/edrec.h"

namespace {

// Joins the embedded-expression code to the editor through one table of functions, which
// edembed_install hands over. Runs are copied field by field between ScriptEditRun and EditRun.
// The kind passes through unchanged, so the two names for the embedded kind must have equal
// values, checked here at compile time. Some operations forward to ed_ functions, while reading
// the text and moving a run's end work on the locked edit record directly.
static_assert(EMBED_RUN_MARKER == ED_RUN_EMBEDDED, "the embedded-expression marker is the editor's run kind");

// The editor's runs in the plain form the expression language reads.
ScriptEditRun edembed_to_script_run(const EditRun& run) { return ScriptEditRun{run.first, run.end, run.value, run.kind}; }
EditRun edembed_to_editor_run(const ScriptEditRun& run) {
  EditRun out{};
  out.first = run.first;
  out.end = run.end;
  out.value = run.value;
  out.kind = run.kind;
  return out;
}

// Answers the full text length even when limit cuts the copy: a 25-character text with limit 10
// gives 10 characters and the answer 25. A null text only measures.
int32_t edembed_text(MemHandle editor, std::string* text, int32_t limit) {
  if (text) text->clear();
  EdLock record(editor);
  if (!record) return 0;
  if (text) {
    EdTablesLock tables(record.get());
    const int32_t length = std::min<int32_t>(record->length, limit);
    if (record->text_address && length > 0)
      text->assign(reinterpret_cast<const char*>(record->text_address), static_cast<size_t>(length));
  }
  return record->length;
}
int32_t edembed_get_run(MemHandle editor, int32_t number, ScriptEditRun* out) {
  EditRun run{};
  if (!ed_get_run(editor, number, &run)) return 0;
  if (out) *out = edembed_to_script_run(run);
  return 1;
}
int32_t edembed_append_run(MemHandle editor, const ScriptEditRun& run) {
  return ed_append_run(editor, edembed_to_editor_run(run));
}
void edembed_set_run_value(MemHandle editor, int32_t number, const ScriptEditRun& run) {
  ed_set_run_value(editor, number, edembed_to_editor_run(run));
}
void edembed_set_run_end(MemHandle editor, int32_t number, int32_t end) {
  EdLock record(editor);
  if (!record) return;
  EdTablesLock tables(record.get());
  // Run numbers start at 1, so run 1 is entry 0. The following run's first is not touched.
  if (record->run_address && number >= 1 && number <= record->run_count)
    record->run_address[number - 1].end = static_cast<int16_t>(end);
}

}  // namespace

void edembed_install() {
  // Static because the service is passed by address and has to outlive this call.
  static constexpr EmbedEditorService kEditor = {
      edembed_text,       ed_get_run_count,    edembed_get_run,  edembed_append_run, ed_delete_run,
      edembed_set_run_value, edembed_set_run_end, ed_replace_range, ed_set_selection,   ed_get_number_format_at,
  };
  embed_install_editor(&kEditor);
}
