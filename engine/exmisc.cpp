// Engine module 22: miscellaneous values; see exmisc.h.
#include "engine/exmisc.h"

#include "core/rmfmt.h"
#include "script/sfgraf.h"
#include "script/sysvar.h"

namespace {

// Keeps one 16-bit flag word and carries it, together with the style held by the drawing
// functions, into and out of the module's saved block as lifecycle messages arrive. The style
// itself stays with sfgraf; only the flag word lives here. Bit 0 is raised by init or the setter,
// and lowered by the setter, by an assignment to PresetEntry, or when the module is freed.
constexpr int32_t kExmiscStyleOffset = 2;
static_assert(kExmiscStyleOffset + SFGRAF_STYLE_SIZE == EXMISC_STATE_LENGTH, "the block is the flags and a style");

int16_t g_exmisc_flags = 0;

constexpr VarId kExmiscPresetEntry = 8218;

// Nothing is read from here; the store answers PresetEntry.
int32_t exmisc_provide(VarId, NodeId, ScriptValue*) { return 0; }
int32_t exmisc_take(VarId id, NodeId, const ScriptValue*) {
  // The assigned value is not looked at, so assigning the same text again clears the bit too.
  if (id == kExmiscPresetEntry) exmisc_set_entry_starts_empty(0);
  return 0;
}

// The block as it stands now: the flags and the drawing functions' style.
void exmisc_write_block(uint8_t* out) {
  rmfmt_put16(out, static_cast<uint16_t>(g_exmisc_flags));
  sfgraf_get_style(out + kExmiscStyleOffset);
}

}  // namespace

int32_t exmisc_module_proc(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT:
      // The bit is or-ed in, so an init leaves the other flag bits as they are.
      g_exmisc_flags = static_cast<int16_t>(g_exmisc_flags | EXMISC_ENTRY_STARTS_EMPTY);
      sfgraf_reset_state();
      message->state_length = EXMISC_STATE_LENGTH;
      if (message->state) exmisc_write_block(message->state);
      return 0;
    case EX_MSG_RESTORE:
      // Tested before anything is changed, so a refused block leaves both the flags and the style
      // as they were.
      if (message->state_length != EXMISC_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
      g_exmisc_flags = static_cast<int16_t>(rmfmt_get16(message->state));
      sfgraf_set_style(message->state + kExmiscStyleOffset);
      return 0;
    case EX_MSG_SAVE:
      if (message->state) exmisc_write_block(message->state);
      return 0;
    case EX_MSG_FREE:
    case EX_MSG_DISCARD:
      // The drawing style is left alone here; the next init resets it.
      g_exmisc_flags = 0;
      return 0;
    default: return 0;
  }
}

int32_t exmisc_entry_starts_empty() { return (g_exmisc_flags & EXMISC_ENTRY_STARTS_EMPTY) ? 1 : 0; }

void exmisc_set_entry_starts_empty(int32_t on) {
  g_exmisc_flags = static_cast<int16_t>(on ? g_exmisc_flags | EXMISC_ENTRY_STARTS_EMPTY
                                           : g_exmisc_flags & ~EXMISC_ENTRY_STARTS_EMPTY);
}

void exmisc_register_variables() { sysvar_register_own_provider(SysvarProvider{exmisc_provide, exmisc_take, 0}); }
