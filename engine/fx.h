// Transitions: a display shown, erased or replaced by copying the new image
// from an off-screen source to the screen piece by piece over a set time.
//
// Codes below 255 are built in (any without an effect of its own is a
// plain copy); 255 + n is plug-in transition n of the catalogue, and 255
// alone names a plug-in by the symbol string an icon keeps. Every wait
// sleeps on the program clock and looks at pending keyboard messages:
// Escape stops a transition, and the final image is then copied at once.
//
// Invariants: a transition ends with the target showing the source over
// the whole effect rectangle, finished or stopped; each step copies only
// its own pixels; a wait count of 0 (one-step effects) waits no time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/rect.h"
#include "model/node.h"
#include "platform/pgdi.h"

// Also handed to transition plug-ins: 20 bytes.
struct TransitionParams {
  int32_t smoothness;  // 1 ... 128 (steps = max(128 - smoothness, 1))
  int32_t duration;    // milliseconds, 0 ... 30000
  int32_t valid;       // 1 once filled
  int32_t elapsed;     // milliseconds since the start, for plug-ins
  int32_t reserved;
};
static_assert(sizeof(TransitionParams) == 20);

constexpr int32_t FX_PLUGIN_BASE = 255;
constexpr int32_t FX_MAX_DURATION = 30000;
constexpr int32_t FX_MAX_SMOOTHNESS = 128;
constexpr int32_t FX_SELECTOR_SHOW = 63;
constexpr int32_t FX_SELECTOR_ERASE = 67;  // an Interaction's erase transition
constexpr int32_t FX_SYMBOL_SIZE = 32;
constexpr int32_t FX_NAME_SIZE = 64;
constexpr uint16_t FX_DISPLAY_NAMES = 7860;
constexpr uint16_t FX_PAGE_NAMES = 7861;
constexpr uint16_t FX_ERASE_NAMES = 7862;
constexpr int32_t FX_ESCAPE_KEY = 0x1B;

int32_t fx_run_transition(GdiId target, GdiId source, const Rect& update, const Rect& area, int32_t code, NodeId icon,
                          int32_t selector);
// The code of the plug-in transition an icon names: the symbol under
// name_property + 1 (up to symbol_limit characters) looked up among the
// installed ones, 255 + its position; when none is installed, 255 after
// reporting the display name (name_property, else the symbol) once.
int32_t fx_resolve_plugin(NodeId icon, uint16_t name_property, int32_t symbol_limit);
// Runs the effect of a code over the rectangle with that many steps and
// duration: 1 finished, 0 stopped (Escape, or a code without an effect).
int32_t fx_run_effect(GdiId target, GdiId source, const Rect& rect, int32_t code, int32_t steps, int32_t duration);
// 1 when the effect covers the whole presentation area, 0 the update rect.
int32_t fx_get_params(NodeId icon, int32_t selector, TransitionParams* out);
// The defaults of a code; answers its capability flags.
int32_t fx_default_params(int32_t code, TransitionParams* out);
int32_t fx_get_builtin_defaults(int32_t code, TransitionParams* out);
// 0 when Escape was pressed, else 1 after pacing step `step` of `steps`.
int32_t fx_wait_step(uint32_t start, int32_t duration, int32_t steps, int32_t step);
int32_t fx_get_transition_label(NodeId icon, int32_t erase, char* buffer, int32_t length);
// A string-table list of built-in transitions: lines of a decimal code
// followed by the name, in list order.
struct FxBuiltin {
  int32_t code;
  std::string name;
};
std::vector<FxBuiltin> fx_builtin_list(uint16_t names);

// The pending file transition, shown with the first display of a piece
// reached by a jump (114 bytes when stored).
struct FxPending {
  int16_t set;
  uint32_t data;  // the plug-in's stored data (a block) and its length
  int32_t data_length;
  int32_t smoothness;
  int32_t duration;
  char symbol[FX_SYMBOL_SIZE + 1];
  char name[FX_NAME_SIZE + 1];
};
void fx_set_pending(const FxPending* pending);  // null clears it
const FxPending* fx_get_pending();

// The catalogue of installed plug-in transitions (empty until the plug-in
// host exists) and the names found missing.
void fx_init_plugins();
void fx_refresh_plugins();
void fx_free_plugins();
int32_t fx_find_transition(const char* symbol);
void fx_get_transition_name(int32_t position, char* buffer, int32_t length);
int32_t fx_plugin_count();
void fx_note_missing(const char* name);
int32_t fx_transition_exists(int32_t n);
void fx_get_transition_symbol(int32_t n, char* buffer, int32_t length);
// The path of plug-in n's file; 0 on success.
int32_t fx_get_transition_file(int32_t n, char* buffer, int32_t length);
void fx_report_missing_transition(const char* name);
// A value of plug-in n's registration by key: kind FX_VALUE_INT fills an
// int32_t, FX_VALUE_TEXT text of up to length - 1 characters; 0 when the
// plug-in holds it.
constexpr int32_t FX_VALUE_INT = 3;
constexpr int32_t FX_VALUE_TEXT = 9;
int32_t fx_get_transition_value(int32_t n, const char* key, int32_t kind, void* buffer, int32_t length);
// An instance of plug-in n for its options and about box (null when it
// cannot be made): it is given options (null or empty: its defaults), runs
// its options dialog (1 when confirmed), serialises them, shows its about
// box.
struct FxOptions;
FxOptions* fx_create_transition_options(int32_t n);
void fx_release_transition_options(FxOptions* options);
int32_t fx_load_transition_options(FxOptions* options, const std::vector<uint8_t>& block);
int32_t fx_set_transition_options(FxOptions* options, uint32_t owner);
int32_t fx_save_transition_options(FxOptions* options, std::vector<uint8_t>* block);
int32_t fx_show_transition_about(FxOptions* options, uint32_t owner);
// Where an icon's transition is kept (selector FX_SELECTOR_ERASE: an
// Interaction's erase transition); false for an icon without one.
struct FxPlace {
  AttrId code;
  AttrId area;  // 0: none
  uint16_t duration;
  uint16_t smoothness;
  uint16_t names;  // string list
  uint16_t name_property;
};
bool fx_place_of(NodeId icon, int32_t selector, FxPlace* place);

// Seeing inside a transition: each wait (with its step and count) and each
// copied rectangle, and the dissolve's start value (0: random).
struct FxObserver {
  void (*wait)(int32_t steps, int32_t step, void* data);
  void (*copy)(const Rect& rect, void* data);
  void* data;
};
void fx_set_observer(const FxObserver* observer);
void fx_set_dissolve_start(uint32_t start);
