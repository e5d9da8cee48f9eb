// The defaults of the service, and the one in place.
#include "model/styledtx.h"

namespace {

// Keeps one shared table of function pointers to the styled-text editor, filled from the start
// with defaults that answer zero, null or nothing. An install overwrites the table entry by entry,
// a reset puts the defaults back, and readers get a reference to the table itself. No entry is
// ever null, so callers call through it without a test.
int32_t styledtx_no_editor(MemHandle) { return 0; }
int32_t styledtx_no_references(uint8_t*, int32_t, ModelRenumberFn, void*) { return 0; }
int32_t styledtx_no_selection(MemHandle, int16_t*, int16_t*) { return 0; }
// The count is left unwritten, so a caller must check for null before reading it.
const uint8_t* styledtx_no_characters(const uint8_t*, int32_t, int32_t*) { return nullptr; }
int32_t styledtx_no_append(MemHandle, const ModelTextRun&) { return 0; }
void styledtx_no_delete(MemHandle, int32_t) {}
int32_t styledtx_no_run(MemHandle, int32_t, ModelTextRun*) { return 0; }

constexpr StyledTextService kStyledtxDefaults = {
    .ed_get_style_file = styledtx_no_editor,
    .ed_get_run_count = styledtx_no_editor,
    .ed_get_run = styledtx_no_run,
    .ed_append_run = styledtx_no_append,
    .ed_delete_run = styledtx_no_delete,
    .ed_get_selection = styledtx_no_selection,
    .edpack_renumber = styledtx_no_references,
    .edpack_get_text = styledtx_no_characters,
};
// Copied from a constexpr table, so it is filled before any dynamic initialiser runs.
StyledTextService g_styledtx = kStyledtxDefaults;

}  // namespace

// A null entry falls back to the default, not to the function already in place, so a second,
// partial install drops what the first one set.
void styledtx_install(const StyledTextService& s) {
  g_styledtx.ed_get_style_file = s.ed_get_style_file ? s.ed_get_style_file : kStyledtxDefaults.ed_get_style_file;
  g_styledtx.ed_get_run_count = s.ed_get_run_count ? s.ed_get_run_count : kStyledtxDefaults.ed_get_run_count;
  g_styledtx.ed_get_run = s.ed_get_run ? s.ed_get_run : kStyledtxDefaults.ed_get_run;
  g_styledtx.ed_append_run = s.ed_append_run ? s.ed_append_run : kStyledtxDefaults.ed_append_run;
  g_styledtx.ed_delete_run = s.ed_delete_run ? s.ed_delete_run : kStyledtxDefaults.ed_delete_run;
  g_styledtx.ed_get_selection = s.ed_get_selection ? s.ed_get_selection : kStyledtxDefaults.ed_get_selection;
  g_styledtx.edpack_renumber = s.edpack_renumber ? s.edpack_renumber : kStyledtxDefaults.edpack_renumber;
  g_styledtx.edpack_get_text = s.edpack_get_text ? s.edpack_get_text : kStyledtxDefaults.edpack_get_text;
}

void styledtx_reset() { g_styledtx = kStyledtxDefaults; }

const StyledTextService& styledtx() { return g_styledtx; }
