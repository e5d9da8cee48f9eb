// The Font Size (155) and Font (156) dialogs: a point size or a face for
// whatever holds the text being worked on (the selected toolbox objects,
// the text-entry field, the calculation window, the framework dialog in
// front, or Define Styles for a size), each with a sample sentence drawn in
// the chosen font.
//
// Font-command state (one set for the program): the target window and
// kind, the command (996 size, 901 face), the TextAttributes whose face,
// size and style bits are used, the sample font, and the Font Size
// dialog's timed task and pending time.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"

struct TextAttributes;
struct TimedTask;

constexpr int32_t DLGOTHER_SIZE_DIALOG = 155;
constexpr int32_t DLGOTHER_FONT_DIALOG = 156;
constexpr uint32_t DLGOTHER_SIZE_COMMAND = 996;
constexpr uint32_t DLGOTHER_FONT_COMMAND = 901;
// Controls.
constexpr int32_t DLGOTHER_SIZE = 3;
constexpr int32_t DLGOTHER_SAMPLE = 4;
constexpr int32_t DLGOTHER_FACES = 5;

// Who gets what the dialogs choose.
enum class DlgotherTarget : int32_t { kNone, kToolbox, kCalculation, kDialog, kStyles, kField };

// Finds the target of the command and opens 155 for 996, else 156; 0 when
// there is no target.
int32_t dlgother_open_font_dialog(uint32_t command);
// Opens 155 for a framework dialog (Define Styles) with its attributes.
int32_t dlgother_open_size_for_dialog(WindowId dialog, const TextAttributes* attributes);
// The target and the attributes of the last opening (tests and the
// dialogs' own use).
DlgotherTarget dlgother_target();
const TextAttributes& dlgother_attributes();

int32_t dlgother_size_handler(int32_t message, DialogMessage* block);
int32_t dlgother_font_handler(int32_t message, DialogMessage* block);
int32_t dlgother_size_timer(TimedTask* task);
