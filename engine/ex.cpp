// The engine's modules and the life of a run; see ex.h.
#include "engine/ex.h"

#include <cstring>
#include <vector>

#include "core/fs.h"
#include "core/message.h"
#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/oserr.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/rmlru.h"
#include "core/utils.h"
#include "graphics/ssb.h"
#include "engine/clk.h"
#include "engine/debugger.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exbutton.h"
#include "engine/exclick.h"
#include "engine/exclock.h"
#include "engine/exdecis.h"
#include "engine/exques.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exhotkey.h"
#include "engine/exhist.h"
#include "engine/exhylk.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exmenu.h"
#include "engine/exmisc.h"
#include "engine/experm.h"
#include "engine/exqueue.h"
#include "engine/exrec.h"
#include "engine/exscore.h"
#include "engine/exseq.h"
#include "engine/extask.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "media/exsound.h"
#include "media/videos_icon.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "engine/jmp.h"
#include "engine/task.h"
#include "graphics/cache.h"
#include "engine/exsim.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "script/sfmath.h"

namespace {

// The piece's File Setup option When User Returns: Resume, on its root icon.
// The current piece's world, whose record file the stamp measures.
constexpr int32_t kExPieceWorld = 1;
constexpr int32_t kExPieceRoot = 1;
// Sub-messages of alert 56.
constexpr int32_t kExMemoryFull = 1;
constexpr int32_t kExBadData = 2;
constexpr int32_t kExUnknownError = 3;
// Buffers add one for the NUL.
constexpr int32_t kExTitleChars = 30;
// Kernel command 5's value bit that asks for a restart with the quit.
constexpr uint32_t kExQuitRestartBit = 16;

// Module 23, the presentation window: the author's last drag of an object
// is forgotten whenever the run pauses, goes on or loses its window.
int32_t ex_window_module_proc(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_FREEZE:
    case EX_MSG_UNFREEZE:
    case EX_MSG_WINDOW_GONE:
      exsim_forget_move();
      break;
    default:
      break;
  }
  return 0;
}

// Null for a number without a case; ex_send_module_message then answers for that module itself.
EngineModuleProc own_proc(int32_t module) {
  switch (module) {
    case EX_MOD_KERNEL: return exkernel_module_proc;
    case EX_MOD_SESSION: return experm_module_proc;
    case EX_MOD_TASKS: return extask_module_proc;
    case EX_MOD_TRIGGERS: return extrig_module_proc;
    case EX_MOD_RESPONSE_TYPES: return exanswer_module_message;
    case EX_MOD_JUDGING: return exjudge_module_message;
    case EX_MOD_ICON_STATE: return exdata_module_proc;
    case EX_MOD_BRANCH_DATA: return exbrdata_module_message;
    case EX_MOD_VARIABLES: return exvar_module_proc;
    case EX_MOD_SEQUENCE: return exseq_module_proc;
    case EX_MOD_HOT_KEYS: return exhotkey_module_message;
    case EX_MOD_SCORING: return exscore_module_message;
    case EX_MOD_CURSORS: return excurs_module_message;
    case EX_MOD_TIME_LIMITS: return exclock_module_message;
    case EX_MOD_ACTION_QUEUE: return exqueue_module_proc;
    case EX_MOD_MISC: return exmisc_module_proc;
    case EX_MOD_WINDOW_STATE: return exwind_module_proc;
    case EX_MOD_WINDOW: return ex_window_module_proc;
    case EX_MOD_PAGE_HISTORY: return exhist_module_proc;
    case EX_MOD_NAVIGATION: return exhylk_module_proc;
    case EX_MOD_SOUND: return exsound_engine_message;
    case EX_MOD_VIDEO: return videos_module_proc;
    case EX_MOD_MENUS: return exmenu_module_proc;
    default: return nullptr;
  }
}

// The state shared by the functions below. procs is indexed by module number, so slot 0 stays
// unused, and it is valid only once procs_set is true.
struct ExRun {
  EngineModuleProc procs[EX_MODULE_COUNT + 1];
  bool procs_set = false;
  bool started = false;
  bool records_off = false;
  bool saving = false;
  bool display_error_shown = false;
};

ExRun g_run;

void flush_records_command(uint32_t) { exrec_flush(); }

// Engine task kind 3: the flush waits for the kernel's next step, where no
// module is in the middle of changing its records.
int32_t flush_records_task(NodeId, int32_t parameter) {
  KernelCommand command{};
  command.type = EXKERNEL_CALL_ROUTINE;
  command.routine = exkernel_register_routine(flush_records_command);
  exkernel_post_command(&command);
  return parameter != 0 ? 1 : 0;
}

// Fills the table on first use. Clearing procs_set makes the next call overwrite every slot,
// including procedures put in by ex_set_module_proc.
void ensure_procs() {
  if (g_run.procs_set) return;
  extask_set_kind_routine(EXTASK_FLUSH_RECORDS, flush_records_task);
  for (int32_t n = 1; n <= EX_MODULE_COUNT; ++n) g_run.procs[n] = own_proc(n);
  g_run.procs_set = true;
}

int32_t send_simple(int32_t module, uint32_t type) {
  EngineMessage message{};
  message.type = type;
  return ex_send_module_message(module, &message);
}

// Message 4 to modules `from` down to 1.
void free_modules_down_from(int32_t from) {
  // Undoes a partial start in the reverse of the initialising order; with `from` at 0 or below
  // nothing is sent.
  for (int32_t n = from; n >= 1; --n) send_simple(n, EX_MSG_FREE);
}

bool piece_set_to_resume() { return node_get_attr(ndworld_node(kExPieceWorld, kExPieceRoot), NODE_ATTR_RESUME) != 0; }

// The stamp of the records as they would be written now; module 1's block
// is taken from the list.
void compute_stamp(MemHandle list, uint8_t stamp[EX_STAMP_SIZE]) {
  uint32_t file_length = EX_STAMP_NO_FILE;
  // The piece's file length stands for its content here, so a change that keeps the length is not
  // noticed by this field.
  if (rmhnd_slot(kExPieceWorld)) file_length = static_cast<uint32_t>(rmhnd_get_size(kExPieceWorld));
  uint32_t sum = 0;
  if (list) {
    const uint8_t* bytes = static_cast<const uint8_t*>(pmem_lock(list));
    const uint32_t size = static_cast<uint32_t>(pmem_size(list));
    // Only module 1's block enters the sum. The other modules' states can differ without changing
    // the stamp.
    const uint8_t* entry = mgroup_find(bytes, size, static_cast<uint16_t>(EX_MOD_KERNEL));
    if (entry) {
      const uint16_t length = mgroup_value_length(bytes, size, static_cast<uint16_t>(EX_MOD_KERNEL));
      // The value starts 4 bytes into the entry, and the sum covers the value alone.
      sum = utils_sum_words(entry + 4, length);
    }
    pmem_unlock(list);
  }
  // The fields lie at bytes 0, 4, 8 and 12, which makes 14 bytes in all. check_stamp compares them
  // as raw bytes, so the layout and the constant third field must stay the same for stored stamps
  // to match.
  rmfmt_put32(stamp, file_length);
  rmfmt_put32(stamp + 4, sum);
  rmfmt_put32(stamp + 8, 0);
  rmfmt_put16(stamp + 12, static_cast<uint16_t>(EX_STAMP_MARK));
}

// Record 1 as a list block of its own (0 when it is missing).
MemHandle load_module_record() {
  // The copy lets callers change the list without touching the stored record until
  // write_module_record is called. The caller frees it with mgroup_free. A failed allocation also
  // gives 0, so callers treat it like a missing record.
  MemHandle stored = exrec_load(EXREC_MODULE_RECORD);
  if (!stored) return 0;
  const uint32_t size = static_cast<uint32_t>(pmem_size(stored));
  MemHandle copy = pmem_alloc(size, PMEM_MOVABLE);
  if (copy) {
    std::memcpy(pmem_lock(copy), pmem_lock(stored), size);
    pmem_unlock(stored);
    pmem_unlock(copy);
  }
  exrec_release(EXREC_MODULE_RECORD);
  return copy;
}

ErrorCode write_module_record(MemHandle list) {
  // Writes the bytes the list occupies, as mgroup_byte_size measures them, rather than the size of
  // its memory block.
  const uint32_t size = mgroup_byte_size(static_cast<const uint8_t*>(pmem_lock(list)),
                                         static_cast<uint32_t>(pmem_size(list)));
  const ErrorCode error = exrec_write(EXREC_MODULE_RECORD, pmem_lock(list), static_cast<int32_t>(size));
  // Two unlocks, because the list was locked once for measuring and once for writing.
  pmem_unlock(list);
  pmem_unlock(list);
  return error;
}

// Initialises modules 1 to 23 into the list; the number of the module that
// failed (its answer in *error) or 0.
int32_t init_modules(MemHandle list, int16_t first_init, ErrorCode* error) {
  std::vector<uint8_t> scratch(EX_MAX_STATE_LENGTH);
  for (int32_t n = 1; n <= EX_MODULE_COUNT; ++n) {
    // Cleared for each module so that bytes left by the one before cannot end up in this one's
    // stored state.
    std::fill(scratch.begin(), scratch.end(), 0);
    EngineMessage message{};
    message.type = EX_MSG_INIT;
    message.state = scratch.data();
    message.first_init = first_init;
    if (ErrorCode answer = ex_send_module_message(n, &message)) {
      *error = answer;
      return n - 1;  // the failing module is not freed
    }
    int32_t length = message.state_length;
    // A length out of range is stored as the full buffer, which keeps the copy below inside
    // scratch.
    if (length < 0 || length > EX_MAX_STATE_LENGTH) length = EX_MAX_STATE_LENGTH;
    // A module without state still gets a one-byte entry. Saving and restoring walk the entries of
    // record 1, so a module without an entry would receive neither message.
    if (length == 0) length = 1;
    // ex_restart passes no list: the modules are then initialised but their states are not stored.
    if (list && mgroup_set_value(list, static_cast<uint16_t>(n), scratch.data(), static_cast<uint32_t>(length), true) != 1) {
      *error = 8;
      // Here module n did initialise and only storing its state failed, so it is counted among
      // those to free.
      return n;
    }
  }
  // Success is -1 because 0 already means that module 1 itself failed and nothing needs freeing.
  return -1;
}

// Restores the module states stored in record 1 in their stored order.
struct RestoreWalk {
  // Filled in by restore_entry and read by ex_start_run: the failing module's answer and its
  // number, both 0 while no module has failed.
  int32_t answer = 0;
  int32_t stopped_at = 0;
};

int32_t restore_entry(uint16_t tag, uint8_t* value, uint16_t length, void* data, MgroupControl*) {
  auto* walk = static_cast<RestoreWalk*>(data);
  // Tags from the stamp's upward are not modules; returning 1 goes on with the next entry, 0 ends
  // the walk.
  if (tag >= EXREC_STAMP_TAG) return 1;
  EngineMessage message{};
  message.type = EX_MSG_RESTORE;
  message.state = value;
  message.state_length = static_cast<int16_t>(length);
  walk->answer = ex_send_module_message(tag, &message);
  if (walk->answer != 0) {
    walk->stopped_at = tag;
    return 0;
  }
  return 1;
}

// Checks the stamp of the open store: 0, 5002, 5000 or 5001.
ErrorCode check_stamp() {
  MemHandle list = load_module_record();
  if (!list) return EX_ERR_NO_RECORDS;
  const uint8_t* bytes = static_cast<const uint8_t*>(pmem_lock(list));
  const uint32_t size = static_cast<uint32_t>(pmem_size(list));
  uint8_t stored[EX_STAMP_SIZE] = {};
  // A stamp of any other length counts as damaged and is never compared.
  const bool whole = mgroup_value_length(bytes, size, EXREC_STAMP_TAG) == EX_STAMP_SIZE;
  if (whole) mgroup_get_value(bytes, size, EXREC_STAMP_TAG, stored, sizeof stored);
  // Unlocked first, since compute_stamp locks the list for itself.
  pmem_unlock(list);
  ErrorCode answer = EX_ERR_NO_MODULE;
  if (whole) {
    uint8_t now[EX_STAMP_SIZE];
    compute_stamp(list, now);
    // The same code that wrote the stamp computes it again, so a piece file that has grown by even
    // one byte since the save answers 5001.
    answer = std::memcmp(stored, now, EX_STAMP_SIZE) == 0 ? 0 : EX_ERR_WRONG_LENGTH;
  }
  mgroup_free(list);
  return answer;
}

// Module 2's block from record 1 (empty when missing).
std::vector<uint8_t> session_block() {
  // Returned as a copy of its own, so it outlives the store that ex_start_run closes and replaces.
  std::vector<uint8_t> block;
  MemHandle list = load_module_record();
  if (!list) return block;
  const uint8_t* bytes = static_cast<const uint8_t*>(pmem_lock(list));
  const uint32_t size = static_cast<uint32_t>(pmem_size(list));
  block.resize(mgroup_value_length(bytes, size, static_cast<uint16_t>(EX_MOD_SESSION)));
  if (!block.empty()) mgroup_get_value(bytes, size, static_cast<uint16_t>(EX_MOD_SESSION), block.data(), static_cast<uint32_t>(block.size()));
  pmem_unlock(list);
  mgroup_free(list);
  return block;
}

// The save walk over record 1: message 3 for every module entry.
int32_t save_modules(MemHandle list) {
  int32_t n = 1;
  // Each mgroup_tag_at call takes a lock on the list. The body gives it back at once, and the
  // unlock after the loop matches the last call, the one that returned 0.
  for (uint16_t tag = mgroup_tag_at(static_cast<const uint8_t*>(pmem_lock(list)), static_cast<uint32_t>(pmem_size(list)), n);
       tag != 0; tag = mgroup_tag_at(static_cast<const uint8_t*>(pmem_lock(list)), static_cast<uint32_t>(pmem_size(list)), ++n)) {
    pmem_unlock(list);
    if (tag >= EXREC_STAMP_TAG) continue;
    uint16_t length = 0;
    // The module writes straight into its entry, whose length was fixed when the module was
    // initialised; saving never resizes it.
    uint8_t* value = mgroup_lock_value(list, tag, &length);
    if (!value) continue;
    EngineMessage message{};
    message.type = EX_MSG_SAVE;
    message.state = value;
    message.state_length = static_cast<int16_t>(length);
    const int32_t answer = ex_send_module_message(tag, &message);
    // Unlocked before the answer is looked at, so a failing module leaves no lock behind.
    mgroup_unlock_value(list, value);
    if (answer != 0) return answer;
  }
  pmem_unlock(list);
  return 0;
}

void problem_from_store(int32_t alert, const char* text) { ex_report_problem(alert, text); }

// Initialises every module into a new record 1 of the open store; on
// failure the modules initialised are freed and the store is closed.
ErrorCode start_fresh() {
  MemHandle list = mgroup_new();
  ErrorCode error = list ? 0 : 8;
  int32_t initialised = 0;
  if (list) {
    initialised = init_modules(list, 1, &error);
    if (initialised < 0) {
      // All modules are running by now, so if the write fails all 23 must be freed.
      initialised = EX_MODULE_COUNT;
      error = write_module_record(list);
    }
    mgroup_free(list);
  }
  if (error != 0) {
    // When the list could not be made this frees nothing, but the store is still closed.
    free_modules_down_from(initialised);
    exrec_close();
    g_run.started = false;
    return error;
  }
  g_run.started = true;
  return 0;
}

void run_quit_command(uint32_t value) {
  // Splits what ex_request_quit packed: a value of 17 becomes option 1 with restart, 16 becomes
  // option 0 with restart.
  ex_quit(static_cast<int32_t>(value & 0xFFEF), (value & kExQuitRestartBit) ? 1 : 0);
}

}  // namespace

EngineModuleProc ex_module_proc(int32_t module) {
  ensure_procs();
  return module >= 1 && module <= EX_MODULE_COUNT ? g_run.procs[module] : nullptr;
}

void ex_set_module_proc(int32_t module, EngineModuleProc proc) {
  ensure_procs();
  if (module >= 1 && module <= EX_MODULE_COUNT) g_run.procs[module] = proc;
}

// Only drops the flag; ensure_procs refills the table at the next lookup.
void ex_reset_module_procs() { g_run.procs_set = false; }

int32_t ex_send_module_message(int32_t module, EngineMessage* message) {
  if (module < 1 || module > EX_MODULE_COUNT) return EX_ERR_NO_MODULE;
  EngineModuleProc proc = ex_module_proc(module);
  int32_t answer = 0;
  if (proc) {
    answer = proc(message);
  } else if (message->type == EX_MSG_INIT) {
    // A module without a procedure must still report a length, which init_modules reads after
    // every init message.
    message->state_length = 0;
  }
  extrace_event("module %d message %u answer %d", module, message->type, answer);
  return answer;
}

void ex_broadcast_message(uint32_t message) {
  for (int32_t n = 1; n <= EX_MODULE_COUNT; ++n) send_simple(n, message);
}

void ex_send_lifecycle(int32_t message) { ex_broadcast_message(static_cast<uint32_t>(message)); }

void ex_notify_icon_change(uint32_t kind, const IconNotice* notice) {
  for (int32_t n = 1; n <= EX_MODULE_COUNT; ++n) {
    // Built anew for each module, so nothing one module writes into its message reaches the next.
    EngineMessage message{};
    message.type = EX_MSG_ICON_NOTICE;
    message.notice_kind = kind;
    if (notice) message.notice = *notice;
    ex_send_module_message(n, &message);
  }
}

void ex_notify_window_moved() { ex_broadcast_message(EX_MSG_WINDOW_MOVED); }

void ex_startup_modules() {
  sfmath_seed_random(clk_get_milliseconds());
  exrec_set_problem_reporter(problem_from_store);
  ex_set_records_file();
  ex_broadcast_message(EX_MSG_STARTUP);
}

ErrorCode ex_create_records(SpecRoot* spec) {
  exhylk_empty_found();
  exrec_set_problem_reporter(problem_from_store);
  if (spec) {
    // The test comes before the delete, so a file that another instance is using is not removed.
    if (fs_file_in_use(spec, 0) == FS_IN_USE) return EXREC_ERR_IN_USE;
    fs_delete_file(spec);
  }
  if (ErrorCode error = exrec_open(spec)) return error;
  return start_fresh();
}

ErrorCode ex_start_run(SpecRoot* spec, int32_t force_resume) {
  exdecis_reset();
  exques_reset();
  exbutton_reset();
  exclick_reset();
  // What a page search of an earlier run found is not this run's.
  exhylk_empty_found();
  exrec_set_problem_reporter(problem_from_store);
  if (ErrorCode error = exrec_open(spec)) return error;
  // A records file that could not be opened for a reason other than damage
  // stays on disk untouched; the run starts fresh in memory.
  if (spec && exrec_is_memory_only()) return start_fresh();
  if (ErrorCode error = check_stamp()) {
    // The store is closed on every refusal, so the caller can go on to ex_create_records, which
    // opens it again.
    exrec_close();
    return error;
  }
  if (piece_set_to_resume() || force_resume) {
    RestoreWalk walk;
    const uint16_t stopped = exrec_enumerate(EXREC_MODULE_RECORD, restore_entry, &walk);
    if (stopped == 0 && walk.answer == 0) {
      // Must be set before ex_set_running, which does nothing for a run that is not started.
      g_run.started = true;
      ex_set_running(1);
      return 0;
    }
    // The module that failed is not freed, only those below it: a failure in module 5 frees 4 to
    // 1. This relies on init_modules having stored the entries in ascending order.
    free_modules_down_from(walk.stopped_at - 1);
    exrec_close();
    g_run.started = false;
    return walk.answer ? walk.answer : EX_ERR_NO_MODULE;
  }
  // Restart at the beginning: only the session counters survive.
  std::vector<uint8_t> session = session_block();
  // The session block has to be read before this point, because ex_create_records deletes the
  // file.
  exrec_close();
  if (ErrorCode error = ex_create_records(spec)) return error;
  if (!session.empty()) {
    EngineMessage message{};
    message.type = EX_MSG_RESTORE;
    message.state = session.data();
    message.state_length = static_cast<int16_t>(session.size());
    const int32_t answer = ex_send_module_message(EX_MOD_SESSION, &message);
    // A session block of another length is tolerated, and the fresh run goes on with the counters
    // its initialisation gave it.
    if (answer != 0 && answer != EX_ERR_WRONG_LENGTH) return answer;
  }
  return 0;
}

ErrorCode ex_save_records(int32_t forced) {
  // forced overrides the resume setting below but not this test: without a run, or after a
  // reported system problem, nothing is written and the answer is 0.
  if (!g_run.started || g_run.records_off) return 0;
  if (!forced && !exkernel_resume_on()) return 0;
  const bool was_frozen = exkernel_is_frozen() != 0;
  // The modules are paused while their states are collected. A run that was already frozen gets
  // neither this message nor the matching unfreeze.
  if (!was_frozen) ex_broadcast_message(EX_MSG_FREEZE);
  // While this is set ex_report_problem drops what it is given; a failure in this stretch is
  // reported by the alert at the end.
  g_run.saving = true;
  ErrorCode error = 0;
  MemHandle list = load_module_record();
  if (!list) error = EX_ERR_NO_RECORDS;
  // The modules save into a copy of record 1; only when every one succeeded
  // is it written back, so a failing module leaves the file as it was.
  if (!error) error = save_modules(list);
  if (!error) {
    uint8_t stamp[EX_STAMP_SIZE];
    // Computed after the modules have saved, since the sum covers module 1's new block.
    compute_stamp(list, stamp);
    if (mgroup_set_value(list, EXREC_STAMP_TAG, stamp, EX_STAMP_SIZE, true) != 1) error = 8;
  }
  // Noted before the write, so the alert below is for failures in collecting the states or the
  // stamp. Errors of the write or the flush are only returned.
  const bool module_failed = error != 0;
  if (!error) error = write_module_record(list);
  if (list) mgroup_free(list);
  g_run.saving = false;
  if (!error) error = exrec_flush();
  if (!was_frozen) ex_broadcast_message(EX_MSG_UNFREEZE);
  if (module_failed && (piece_set_to_resume() || forced)) {
    message_alert(ALERT_RECORDS_NOT_SAVED, oserr_get_text(error));
  }
  return error;
}

void ex_stop_run() {
  // Makes a second stop harmless to the modules, which would otherwise be sent the free message
  // again.
  if (!g_run.started) return;
  ex_broadcast_message(EX_MSG_FREE);
  exrec_close();
  g_run.started = false;
  g_run.records_off = false;
  g_run.display_error_shown = false;
}

void ex_restart(int32_t target) {
  exwind_update_screen();
  g_run.records_off = false;
  g_run.display_error_shown = false;
  const bool was_started = g_run.started;
  if (was_started) ex_broadcast_message(EX_MSG_DISCARD);
  ErrorCode error = 0;
  // The modules start over in memory only; record 1 keeps its old content until the next save.
  // first_init is 0 when a run was already going.
  init_modules(0, was_started ? 0 : 1, &error);
  if (WindowId window = sim_get_window()) ppaint_validate_rect(window, nullptr);
  exwind_invalidate_all();
  // OldStyleScrollBars lasts until the piece starts again.
  ssb_set_old_style_default(0);
  if (target != 0) {
    // The sign is a flag: -7 jumps to icon 7 and then leaves it. Negating in 64 bits keeps the
    // smallest int32_t from overflowing.
    exkernel_jump_to(static_cast<NodeId>(target < 0 ? -static_cast<int64_t>(target) : target), 1);
    if (target < 0) exkernel_leave_if_entering();
  }
}

void ex_request_quit(int32_t option, int32_t restart) {
  KernelCommand command{};
  command.type = EXKERNEL_CALL_ROUTINE;
  command.routine = exkernel_register_routine(run_quit_command);
  // Packed into one number for run_quit_command, so option itself must not use the bit of value
  // 16.
  command.value = static_cast<uint32_t>(option) | (restart ? kExQuitRestartBit : 0);
  exkernel_post_command(&command);
}

void ex_quit(int32_t option, int32_t restart) {
  exwind_update_screen();
  if (option == 0) {
    // When the return to the calling piece succeeds, the window is kept and no restart is made
    // here.
    if (jmp_return_to_caller(restart)) return;
  } else {
    jmp_save_resume();
  }
  // Restarts while the window still exists; destroying it is the last step.
  if (restart) ex_restart(0);
  sim_destroy_window(0, 0);
}

void ex_set_running(int32_t run) {
  if (!g_run.started) return;
  const int32_t frozen = run ? 0 : 1;
  // Asking for the state the run is already in sends nothing, so the modules do not see two
  // freezes or two unfreezes in a row from here.
  if (exkernel_is_frozen() == frozen) return;
  ex_broadcast_message(frozen ? EX_MSG_FREEZE : EX_MSG_UNFREEZE);
  if (frozen) debugger_request_refresh(1);
}

bool ex_is_started() { return g_run.started; }

bool ex_records_off() { return g_run.records_off; }

void ex_idle_step(uint16_t occasions) {
  const bool has_window = sim_get_window() != 0;
  // The kernel runs only with a window and while not frozen, but due tasks run in either case.
  if (!exkernel_is_frozen() && has_window) ex_run_kernel();
  task_run_due(occasions);
  const bool idle = exkernel_is_frozen() || !has_window || !exkernel_has_work();
  // Pending button changes and screen updates wait until the kernel has nothing left to do, or has
  // declined a pause, so they are not applied between two steps of ongoing work.
  if (idle || exkernel_pause_declined()) {
    exbutton_apply_pending();
    // The window is asked for again because the kernel step or a task above may have destroyed it.
    if (exwind_updates_pending() && sim_get_window() != 0) exwind_update_screen();
  }
  exclock_timeout_start();
}

void ex_idle_loop(uint16_t occasions) {
  while (!ex_message_waiting(1)) ex_idle_step(occasions);
  debugger_refresh_if_requested();
}

void ex_run_kernel() {
  if (!g_run.started) return;
  // Takes queued keys one at a time and stops as soon as one gives the kernel work, so later keys
  // stay queued until that work is done.
  while (!exkernel_has_work() && exkey_deliver()) {
  }
  // If the pause check answers non-zero, this call makes no kernel step.
  if (exkernel_check_pause()) return;
  exkernel_step();
}

namespace {
constexpr uint32_t kExNoMessage = 0xFFFF;
// The message that the last check counted, or kExNoMessage when that check answered 0. It carries
// the alternation from one call to the next.
uint32_t g_counted_message = kExNoMessage;
}  // namespace

int32_t ex_message_waiting(int32_t treat_timers) {
  PMessage waiting{};
  if (!pwin_peek(&waiting, 0, 0, 0, false)) {
    g_counted_message = kExNoMessage;
    return 0;
  }
  // With timers waiting at every check the answers run 1, 0, 1, 0, so ex_idle_loop gets a step at
  // every second check. Any other message is counted each time.
  if (treat_timers && waiting.message == MSG_TIMER && g_counted_message == MSG_TIMER) {
    // A timer right after a counted timer leaves room for one idle step;
    // the next check, having answered 0, counts it again.
    g_counted_message = kExNoMessage;
    return 0;
  }
  g_counted_message = waiting.message;
  return 1;
}

void ex_report_problem(int32_t alert, const char* text) {
  if (g_run.records_off || g_run.saving) return;
  // Set before the alert goes up, so a further problem reported meanwhile raises no second alert.
  g_run.records_off = true;
  extrace_event("alert %d", alert);
  // The quit is queued for the kernel and not carried out here, since the report can come from
  // deep inside the engine's work.
  if (message_alert(alert, text ? text : "") == EX_ALERT_QUIT) ex_request_quit(0, 0);
}

void ex_report_display_error(NodeId icon, ErrorCode error) {
  if (g_run.display_error_shown || g_run.records_off) return;
  // Unlike ex_report_problem this leaves records_off alone, so the run can still be saved after an
  // icon failed to display.
  g_run.display_error_shown = true;
  char title[kExTitleChars + 1] = {};
  node_get_title(icon, title, sizeof title);
  int32_t sub = kExUnknownError;
  // Error 15 needs a second look: with 8 as the last record error it counts as full memory,
  // otherwise as bad data. Errors other than 4, 8 and 15 are reported as unknown.
  if (error == 8 || error == 4 || (error == 15 && record_last_error() == 8)) {
    sub = kExMemoryFull;
  } else if (error == 15) {
    sub = kExBadData;
  }
  extrace_event("alert %d", ALERT_UNABLE_TO_DISPLAY);
  if (message_alert(ALERT_UNABLE_TO_DISPLAY, sub, title) == EX_ALERT_QUIT) ex_request_quit(0, 0);
}

void ex_report_display_full(NodeId icon) {
  char title[kExTitleChars + 1] = {};
  node_get_title(icon, title, sizeof title);
  // Going through ex_report_problem means that a full display list also turns saving off for the
  // rest of the run.
  ex_report_problem(ALERT_DISPLAY_MEMORY_FULL, title);
}

void ex_alert_once(int32_t alert, const char* text) { ex_report_problem(alert, text); }

void ex_reset_alerts_once() {
  g_run.records_off = false;
  g_run.display_error_shown = false;
}

int32_t ex_release_memory() {
  int32_t freed = cache_drop_unusable() ? 1 : 0;
  // The whole bitmap cache is given up only when no record could be evicted; the unusable entries
  // are dropped in either case.
  if (rmlru_evict_for_memory()) {
    freed = 1;
  } else if (cache_flush()) {
    freed = 1;
  }
  return freed;
}
