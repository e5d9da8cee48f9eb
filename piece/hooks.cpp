// The defaults of the whole-piece operations' hook table: each answers as if
// no window, dialog or shell were there, and none of them fails.
#include "piece/hooks.h"

namespace {

int32_t ask_save_file(FileDialogRequest*, const FmtArg*, int32_t) { return 0; }
void offer_file_name(SpecRoot*, int32_t, char* out, int32_t size) {
  if (out && size > 0) out[0] = 0;
}
ErrorCode write_world_file(int32_t, SpecRoot*, int32_t, int32_t) { return 5; }

void prepare_save(int32_t) {}
void piece_saved_as(SpecRoot*) {}
void refresh_window(WindowId) {}
void show_icon_selected(NodeId, bool) {}
MemHandle end_operation() { return 0; }
MemHandle open_calculation_text(NodeId) { return 0; }
DisplayList* edited_display_list() { return nullptr; }

constexpr PieceHooks kDefaults = {
    .ask_save_file = ask_save_file,
    .offer_file_name = offer_file_name,
    .write_world_file = write_world_file,
    .prepare_save = prepare_save,
    .piece_saved_as = piece_saved_as,
    .refresh_window = refresh_window,
    .show_icon_selected = show_icon_selected,
    .end_operation = end_operation,
    .open_calculation_text = open_calculation_text,
    .edited_display_list = edited_display_list,
};

}  // namespace

PieceHooks piece_hooks = kDefaults;

void piece_hooks_reset() { piece_hooks = kDefaults; }
