// A headless run of a piece; see headless.h.
#include "shell/headless.h"

#include <cstdlib>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/extrace.h"
#include "engine/hooks.h"
#include "engine/task.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/rlist.h"
#include "graphics/sim.h"
#include "platform/pbmp.h"
#include "platform/pblt.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/ppaint.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "shell/hookfill.h"
#include "shell/mainwnd.h"
#include "shell/open.h"

namespace {

// Every open and close in this code uses this one world number, so a second piece can only come in
// after the first is closed.
constexpr int32_t kHeadlessPieceWorld = 1;
constexpr PRect kHeadlessMainRect{0, 0, 1000, 740};

// data is the HeadlessRun given to extrace_set_observer; the line is copied into the trace, so it
// need not outlive the call.
void headless_collect(const char* line, void* data) {
  static_cast<HeadlessRun*>(data)->trace.emplace_back(line);
}

// The caller owns the result and releases it with free_spec; it stays null when no spec was made.
SpecRoot* spec_of(const std::string& host_path) {
  SpecRoot* spec = nullptr;
  fspglue_new_spec_from_path(ppath_from_host(host_path).c_str(), &spec);
  return spec;
}

// Takes the address of the owner's pointer so that it can null it; a second call on the same field
// then does nothing.
void free_spec(SpecRoot** spec) {
  if (*spec) fspglue_free_spec(*spec);
  *spec = nullptr;
}

// The engine's way to an icon's editing window while a learner's run is
// open; an author's run keeps the one the hook table was filled with.
int32_t (*g_headless_author_open)(int32_t, uint32_t, int32_t) = nullptr;

int32_t headless_no_editor(int32_t /*kind*/, uint32_t /*icon*/, int32_t /*position*/) { return 0; }

// The idle step, then whatever window messages it left waiting.
void step_once() {
  ex_idle_step(TASK_ALL);
  pwin_pump();
}

}  // namespace

namespace {

// Starts the run from the records file held in run->records, else fresh.
ErrorCode headless_start_records(HeadlessRun* run, bool force_resume) {
  // The piece record only borrows this pointer; the run keeps ownership and frees it.
  open_current_piece()->records_spec = run->records;
  ErrorCode error = 0;
  if (run->records) {
    error = ex_start_run(run->records, force_resume ? 1 : 0);
    // These three errors lead to a fresh run on the same records file; any other error goes back
    // to the caller unchanged.
    if (error == EX_ERR_NO_MODULE || error == EX_ERR_WRONG_LENGTH || error == EX_ERR_NO_RECORDS) {
      error = ex_create_records(run->records);
    }
  } else {
    error = ex_create_records(nullptr);
  }
  pwin_pump();
  return error;
}

// Opens the piece file as world 1, the current piece.
ErrorCode headless_open_world(HeadlessRun* run, const std::string& piece_path) {
  run->piece = spec_of(piece_path);
  if (!run->piece) return ERR_INVALID_ARGUMENT;
  ErrorCode error = ndworld_open_world_file(kHeadlessPieceWorld, run->piece, 0, version_stamp_handler,
                                            VERSION_KIND_PIECE);
  if (!error) {
    // The world file is already open at this point, so a failure here must close it; the common
    // error path below only frees the spec.
    error = ndworld_after_open(kHeadlessPieceWorld);
    if (error) ndworld_close_file(kHeadlessPieceWorld);
  }
  if (error) {
    free_spec(&run->piece);
    return error;
  }
  // The record is reset before it is filled, so that nothing of an earlier piece, such as its
  // records spec, carries over.
  PieceRecord* piece = open_current_piece();
  *piece = PieceRecord{};
  piece->spec = run->piece;
  piece->file_number = kHeadlessPieceWorld;
  piece->opened = 1;
  return 0;
}

}  // namespace

// Must run before headless_open, which for a learner's run saves and replaces an entry of the hook
// table filled here.
void headless_init_program() {
  hookfill_all();
  fspglue_init_manager();
  fs_init_table();
  record_init_cache();
  task_init();
}

void headless_end_program() {
  rmhnd_close_all();
  task_free();
}

ErrorCode headless_open(HeadlessRun* run, const std::string& piece_path, uint32_t start_ms) {
  // Refused before anything is touched, so the run already open keeps its clock and window.
  if (run->open) return ERR_INVALID_ARGUMENT;
  if (!ndworld_table::g_ready) ndworld_alloc_table();
  // The clock is frozen before the piece is opened, so opening already sees start_ms; a failed
  // open has to unfreeze it again.
  pclock_freeze(start_ms);
  if (ErrorCode error = headless_open_world(run, piece_path)) {
    pclock_unfreeze();
    return error;
  }

  PWinCreate create{};
  create.class_name = HEADLESS_MAIN_CLASS;
  create.text = "Korvana";
  create.rect = kHeadlessMainRect;
  create.style = PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU;
  create.visible = true;
  run->main = pwin_create(create);
  main_set_window(run->main);
  // The main window is the active one, as the program's is while a piece
  // runs, so that keys reach the presentation.
  pwin_activate(run->main);
  dispobj_set_presentation_area({0, 0, 0, 0});
  // The observer keeps the run's address, so the HeadlessRun must not move or die before
  // headless_close. The trace is not cleared here: a run object opened again appends to its old
  // lines.
  extrace_set_observer(headless_collect, run);
  if (run->learner) {
    // The saved pointer also tells headless_close that there is a hook to put back.
    g_headless_author_open = engine_hooks.wind_a_open;
    engine_hooks.wind_a_open = headless_no_editor;
  }
  sim_show_window(0);
  pwin_pump();
  run->open = true;
  return 0;
}

ErrorCode headless_start(HeadlessRun* run, const std::string& records_path) {
  if (!run->open) return ERR_INVALID_ARGUMENT;
  // A second start replaces the records spec of the first; with an empty path it stays null and
  // the records are kept in memory.
  free_spec(&run->records);
  if (!records_path.empty()) run->records = spec_of(records_path);
  return headless_start_records(run, false);
}

ErrorCode headless_switch(HeadlessRun* run, const std::string& piece_path, SpecRoot* records, bool force_resume,
                          HeadlessOpened opened, void* data) {
  if (!run->open) return ERR_INVALID_ARGUMENT;
  // Copied before anything is freed, since the caller may pass the run's own records spec, which
  // is released below.
  SpecRoot* records_copy = records ? fspglue_copy_spec(records) : nullptr;
  sim_destroy_window(0, 0);
  ex_stop_run();
  color_delete_palette();
  ndworld_close_file(kHeadlessPieceWorld);
  *open_current_piece() = PieceRecord{};
  free_spec(&run->piece);
  free_spec(&run->records);
  run->records = records_copy;
  // On failure the run still counts as open, with its main window, frozen clock and observer, so
  // headless_close is still needed.
  ErrorCode error = headless_open_world(run, piece_path);
  if (!error && opened) opened(data);
  if (!error) {
    sim_show_window(0);
    pwin_pump();
    error = headless_start_records(run, force_resume);
  }
  return error;
}

void headless_steps(HeadlessRun*, int32_t n) {
  for (int32_t i = 0; i < n; ++i) step_once();
}

// The check comes after the step, so at least one step runs when max_steps is positive. A result
// equal to max_steps does not tell whether the work ran out.
int32_t headless_run_until_idle(HeadlessRun*, int32_t max_steps) {
  int32_t steps = 0;
  while (steps < max_steps) {
    step_once();
    ++steps;
    if (!exkernel_has_work()) break;
  }
  return steps;
}

void headless_advance(HeadlessRun*, uint32_t ms, uint32_t step_ms) {
  // A step of 0 would never reduce ms and the loop would not end.
  if (step_ms == 0) step_ms = 1;
  while (ms > 0) {
    // The last step takes the remainder: 25 ms in steps of 10 advances by 10, 10 and 5, with three
    // idle steps.
    const uint32_t by = ms < step_ms ? ms : step_ms;
    pclock_advance(by);
    ms -= by;
    step_once();
  }
}

void headless_mouse(HeadlessRun*, uint32_t message, int32_t x, int32_t y) {
  WindowId window = sim_get_window();
  if (!window) return;
  // The pointer is where the mouse message comes from.
  pinput_set_cursor_pos(pwin_client_to_screen(window, PPoint{x, y}));
  // Posted and pumped at once, so the message has been handled when this returns.
  pwin_post(window, message, 0, pmsg_pack_point(x, y));
  pwin_pump();
}

void headless_key(HeadlessRun*, uint32_t message, uint32_t key) {
  WindowId window = sim_get_window();
  if (!window) return;
  pwin_post(window, message, key, 0);
  pwin_pump();
}

// The answer is set in advance, so call this before the step that raises the alert.
void headless_answer_alert(int32_t button) { pmodal_script_answer(MESSAGE_ALERT_DIALOG, button); }

GdiId headless_capture(HeadlessRun*) {
  WindowId window = sim_get_window();
  PRect client{0, 0, 0, 0};
  if (!window || !pwin_get_client_rect(window, &client)) return 0;
  const int32_t width = client.right - client.left;
  const int32_t height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return 0;
  GdiId bitmap = pbmp_create(width, height, 32);
  GdiId memory = pdc_create_memory(0);
  GdiId source = ppaint_get_dc(window);
  bool copied = false;
  if (bitmap && memory && source) {
    GdiId old = pdc_select_bitmap(memory, bitmap);
    copied = pblt_bitblt(memory, 0, 0, width, height, source, 0, 0, PBLT_SRCCOPY);
    // The old bitmap goes back in first, so that the new one is no longer selected when the memory
    // context is deleted and the caller takes it over.
    pdc_select_bitmap(memory, old);
  }
  if (source) ppaint_release_dc(window, source);
  if (memory) pdc_delete(memory);
  // A failed copy gives 0 rather than a bitmap without the window's pixels.
  if (!copied && bitmap) {
    pgdi_delete_object(bitmap);
    bitmap = 0;
  }
  return bitmap;
}

// Each message is pumped before the next is posted, and the window is looked up again for the
// release, since the press may have changed it.
void headless_click(HeadlessRun* run, int32_t x, int32_t y) {
  headless_mouse(run, MSG_LBUTTONDOWN, x, y);
  headless_mouse(run, MSG_LBUTTONUP, x, y);
}

bool headless_parse_point(const std::string& text, int32_t* x, int32_t* y) {
  constexpr long kHeadlessPointMax = 32767;
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  long values[2] = {0, 0};
  const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
  for (int i = 0; i < 2; ++i) {
    const char* begin = parts[i].c_str();
    char* end = nullptr;
    values[i] = std::strtol(begin, &end, 10);
    // Each part must be used up to its end: "12,34" passes, "12," fails on an empty part and
    // "1,2,3" fails because the second part stops at its comma. A number too big for long comes
    // back as the largest long, which the range check rejects. The outputs are written only once
    // both parts pass.
    if (!end || end == begin || *end || values[i] < 0 || values[i] > kHeadlessPointMax) return false;
  }
  *x = static_cast<int32_t>(values[0]);
  *y = static_cast<int32_t>(values[1]);
  return true;
}

bool headless_save_png(HeadlessRun* run, const std::string& host_path) {
  GdiId bitmap = headless_capture(run);
  if (!bitmap) return false;
  const bool saved = pbmp_save_png(bitmap, host_path);
  pgdi_delete_object(bitmap);
  return saved;
}

std::string headless_trace_text(const HeadlessRun& run) {
  std::string text;
  for (const std::string& line : run.trace) text += line + "\n";
  return text;
}

// Does nothing on a run that is not open, so a second call is harmless. The trace is left alone
// and can still be read afterwards.
void headless_close(HeadlessRun* run) {
  if (!run->open) return;
  ex_stop_run();
  sim_destroy_window(0, 0);
  pwin_destroy(run->main);
  main_set_window(0);
  dispobj_reset_presentation();
  rlist_free_pool();
  dispobj_forget_pool_lists();
  // The run installed its piece's palette; a closed run leaves none.
  color_delete_palette();
  extrace_set_observer(nullptr, nullptr);
  // Null means that an author's run left the hook untouched.
  if (g_headless_author_open) engine_hooks.wind_a_open = g_headless_author_open;
  g_headless_author_open = nullptr;
  ndworld_close_file(kHeadlessPieceWorld);
  *open_current_piece() = PieceRecord{};
  // The specs go last, after the file is closed and the piece record that borrowed them is
  // cleared.
  free_spec(&run->piece);
  free_spec(&run->records);
  pclock_unfreeze();
  run->main = 0;
  run->open = false;
}
