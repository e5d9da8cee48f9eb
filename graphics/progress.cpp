// The progress dialog's service: nothing shown until the shell installs its
// own.
#include "graphics/progress.h"

namespace {

// These defaults do nothing or answer 0, so an operation can open, advance, poll and close with no
// dialog installed: it is told that nothing opened and that nobody cancelled.
int32_t progress_no_open(const char*, int32_t, int32_t) { return 0; }
void progress_nothing() {}
int32_t progress_zero() { return 0; }
void progress_no_status(const char*) {}
void progress_no_advance(int32_t) {}
void progress_no_range(int32_t, int32_t) {}
void progress_no_position(int32_t, const char*) {}

// Filled by position, so the order must follow the fields of ProgressService. Entries with the
// same signature share a function, and swapping two of those would still compile.
constexpr ProgressService kProgressDefaults{progress_no_open,    progress_nothing,  progress_zero,
                                            progress_no_status,  progress_no_advance, progress_no_range,
                                            progress_no_position, progress_no_advance, progress_zero};
// Initialised from a constant, so the slots are callable even during static initialisation.
ProgressService g_progress = kProgressDefaults;

template <typename Fn>
void progress_take(Fn& slot, Fn given, Fn fallback) {
  slot = given ? given : fallback;
}

}  // namespace

// Replaces the whole service: a null entry goes back to the default, not to what was installed
// before. A field added to ProgressService needs its own line here, or an install leaves it
// unchanged.
void progress_install(const ProgressService& s) {
  const ProgressService& d = kProgressDefaults;
  progress_take(g_progress.open, s.open, d.open);
  progress_take(g_progress.close, s.close, d.close);
  progress_take(g_progress.is_open, s.is_open, d.is_open);
  progress_take(g_progress.set_status, s.set_status, d.set_status);
  progress_take(g_progress.advance, s.advance, d.advance);
  progress_take(g_progress.set_range, s.set_range, d.set_range);
  progress_take(g_progress.set_position, s.set_position, d.set_position);
  progress_take(g_progress.enable_cancel, s.enable_cancel, d.enable_cancel);
  progress_take(g_progress.poll_cancel, s.poll_cancel, d.poll_cancel);
}

void progress_reset() { g_progress = kProgressDefaults; }

// Refers to the live service, so a kept reference sees later installs; copy it to restore it
// afterwards.
const ProgressService& progress_service() { return g_progress; }

// The forwarders call their slots without a null check, relying on progress_install and
// progress_reset to keep them filled.
int32_t progress_open(const char* title, int32_t low, int32_t high) { return g_progress.open(title, low, high); }
void progress_close() { g_progress.close(); }
int32_t progress_is_open() { return g_progress.is_open(); }
void progress_set_status(const char* status) { g_progress.set_status(status); }
void progress_advance(int32_t delta) { g_progress.advance(delta); }
void progress_set_range(int32_t low, int32_t high) { g_progress.set_range(low, high); }
void progress_set_position(int32_t position, const char* status) { g_progress.set_position(position, status); }
void progress_enable_cancel(int32_t on) { g_progress.enable_cancel(on); }
int32_t progress_poll_cancel() { return g_progress.poll_cancel(); }
