// Accelerator tables, addressed by number: keys (virtual-key codes with
// their Shift, Ctrl and Alt state) and the commands they stand for.
#include "platform/paccel.h"
#include "platform/pmsg.h"
#include "platform/pres.h"
#include "resources/menucmd.h"

namespace {

// Binds keyboard shortcuts to menu commands as constant data. The masks below combine the modifier
// bits, each row of the table joins a mask and a key to a command, and the count at the end tells
// a reader how many tables there are. Nothing runs here: a shortcut works only through the code
// that reads the table, so adding one means adding a row.
constexpr uint8_t kAccelCtrl = PACCEL_VIRTKEY | PACCEL_CONTROL;
// Shift gets its own mask beside plain Ctrl because several keys carry a different command under
// each: Ctrl+E gives CMD_EFFECTS, Ctrl+Shift+E gives CMD_TRANSITION.
constexpr uint8_t kAccelShiftCtrl = PACCEL_VIRTKEY | PACCEL_SHIFT | PACCEL_CONTROL;
constexpr uint8_t kAccelShift = PACCEL_VIRTKEY | PACCEL_SHIFT;
constexpr uint8_t kAccelAlt = PACCEL_VIRTKEY | PACCEL_ALT;
// Used with Delete, F1 and F3 only; a bare letter under this mask would compete with ordinary
// typing.
constexpr uint8_t kAccelPlain = PACCEL_VIRTKEY;

}  // namespace

// Letters must be capitals, because the virtual-key code of a letter is its capital's ASCII code;
// 'a' would be 0x61, the keypad's 1. Each pair of mask and key occurs once, while a command may
// have several pairs: CMD_UNDO has Ctrl+Z and Alt+Backspace.
const ResAccel g_res_accels[] = {
    // The main window's table: the authoring menus' commands.
    {1,
     {
         {kAccelCtrl, 'A', CMD_SELECT_ALL},
         {kAccelShiftCtrl, 'B', CMD_BOLD},
         {kAccelCtrl, 'C', CMD_COPY},
         {kAccelCtrl, 'D', CMD_FILLS},
         {kAccelCtrl, 'E', CMD_EFFECTS},
         {kAccelShiftCtrl, 'E', CMD_TRANSITION},
         {kAccelCtrl, 'F', CMD_RUN_FROM_FLAG},
         {kAccelShiftCtrl, 'F', CMD_SHOW_FUNCTIONS},
         {kAccelCtrl, 'G', CMD_GROUP},
         {kAccelShiftCtrl, 'G', CMD_FIND_AGAIN},
         {kAccelCtrl, 'H', CMD_ALIGN_OBJECTS},
         {kAccelCtrl, 'I', CMD_SHOW_CURRENT_ICON},
         {kAccelShiftCtrl, 'I', CMD_ITALIC},
         {kAccelCtrl, 'J', CMD_JUMP_TO_DISPLAY},
         {kAccelCtrl, 'K', CMD_COLOR},
         {kAccelCtrl, 'L', CMD_LINES},
         {kAccelCtrl, 'M', CMD_MODES},
         {kAccelShiftCtrl, 'N', CMD_NEW_VARIABLE},
         {kAccelCtrl, 'N', CMD_NEW_FILE},
         {kAccelCtrl, 'O', CMD_OPEN_FILE},
         {kAccelCtrl, 'P', CMD_PROCEED_OR_PAUSE},
         {kAccelShiftCtrl, 'P', CMD_PLAIN},
         {kAccelCtrl, 'Q', CMD_EXIT},
         {kAccelCtrl, 'R', CMD_RUN},
         {kAccelCtrl, 'S', CMD_SAVE},
         {kAccelCtrl, 'T', CMD_TRACE_WINDOW},
         {kAccelShiftCtrl, 'T', CMD_SHOW_TOOL_BAR},
         {kAccelCtrl, 'U', CMD_UNGROUP},
         {kAccelShiftCtrl, 'U', CMD_UNDERLINE},
         {kAccelCtrl, 'V', CMD_PASTE},
         {kAccelShiftCtrl, 'V', CMD_SHOW_VARIABLES},
         {kAccelCtrl, 'W', CMD_CLOSE},
         {kAccelCtrl, 'X', CMD_CUT},
         {kAccelCtrl, 'Z', CMD_UNDO},
         {kAccelCtrl, VK_ADD, CMD_BRING_TO_FRONT},     // the numeric keypad's plus
         {kAccelCtrl, VK_SUBTRACT, CMD_SEND_TO_BACK},  // the numeric keypad's minus
         {kAccelShiftCtrl, VK_OEM_PLUS, CMD_BRING_TO_FRONT},
         {kAccelCtrl, VK_OEM_MINUS, CMD_SEND_TO_BACK},
         {kAccelCtrl, VK_OEM_7, CMD_STEP_INTO},  // the quote key
         {kAccelCtrl, VK_OEM_1, CMD_STEP_OVER},  // ";"
         {kAccelCtrl, VK_OEM_PLUS, CMD_CALCULATIONS},
         {kAccelShiftCtrl, VK_OEM_PERIOD, CMD_LARGER_SIZE},
         {kAccelShiftCtrl, VK_OEM_COMMA, CMD_SMALLER_SIZE},
         {kAccelCtrl, VK_OEM_PERIOD, CMD_LARGER_SIZE},
         {kAccelCtrl, VK_OEM_COMMA, CMD_SMALLER_SIZE},
         {kAccelCtrl, VK_OEM_3, CMD_PRINT_SCREEN},  // "`"
         {kAccelCtrl, VK_SPACE, CMD_AUTHOR_MENUS},
         {kAccelAlt, VK_BACK, CMD_UNDO},
         {kAccelPlain, VK_DELETE, CMD_CLEAR},
         {kAccelShift, VK_DELETE, CMD_CUT},
         {kAccelCtrl, VK_INSERT, CMD_COPY},
         {kAccelShift, VK_INSERT, CMD_PASTE},
         {kAccelPlain, VK_F1, CMD_HELP},
         {kAccelShift, VK_F1, CMD_HELP_POINTER},
         {kAccelPlain, VK_F3, CMD_FIND_AGAIN},
         {kAccelCtrl, VK_F4, CMD_CLOSE_WINDOW},
     }},
};

// Counts tables, not shortcuts: with the single table above the division gives 1, however many
// rows that table holds.
const size_t g_res_accel_count = sizeof g_res_accels / sizeof g_res_accels[0];
