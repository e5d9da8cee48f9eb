// Accelerator tables, addressed by number: keys (virtual-key codes with
// their Shift, Ctrl and Alt state) and the commands they stand for.
#include "platform/paccel.h"
#include "platform/pmsg.h"
#include "platform/pres.h"

namespace {

constexpr uint8_t kAccelCtrl = PACCEL_VIRTKEY | PACCEL_CONTROL;
constexpr uint8_t kAccelShiftCtrl = PACCEL_VIRTKEY | PACCEL_SHIFT | PACCEL_CONTROL;
constexpr uint8_t kAccelShift = PACCEL_VIRTKEY | PACCEL_SHIFT;
constexpr uint8_t kAccelAlt = PACCEL_VIRTKEY | PACCEL_ALT;
constexpr uint8_t kAccelPlain = PACCEL_VIRTKEY;

}  // namespace

const ResAccel g_res_accels[] = {
    // The main window's table: the authoring menus' commands.
    {1,
     {
         {kAccelCtrl, 'A', 208},
         {kAccelShiftCtrl, 'B', 912},
         {kAccelCtrl, 'C', 203},
         {kAccelCtrl, 'D', 604},
         {kAccelCtrl, 'E', 601},
         {kAccelShiftCtrl, 'E', 602},
         {kAccelCtrl, 'F', 1002},
         {kAccelShiftCtrl, 'F', 303},
         {kAccelCtrl, 'G', 206},
         {kAccelShiftCtrl, 'G', 210},
         {kAccelCtrl, 'H', 612},
         {kAccelCtrl, 'I', 1004},
         {kAccelShiftCtrl, 'I', 913},
         {kAccelCtrl, 'J', 1005},
         {kAccelCtrl, 'K', 606},
         {kAccelCtrl, 'L', 603},
         {kAccelCtrl, 'M', 605},
         {kAccelShiftCtrl, 'N', 301},
         {kAccelCtrl, 'N', 101},
         {kAccelCtrl, 'O', 102},
         {kAccelCtrl, 'P', 1003},
         {kAccelShiftCtrl, 'P', 911},
         {kAccelCtrl, 'Q', 116},
         {kAccelCtrl, 'R', 1001},
         {kAccelCtrl, 'S', 106},
         {kAccelCtrl, 'T', 1006},
         {kAccelShiftCtrl, 'T', 609},
         {kAccelCtrl, 'U', 207},
         {kAccelShiftCtrl, 'U', 914},
         {kAccelCtrl, 'V', 204},
         {kAccelShiftCtrl, 'V', 302},
         {kAccelCtrl, 'W', 105},
         {kAccelCtrl, 'X', 202},
         {kAccelCtrl, 'Z', 201},
         {kAccelCtrl, VK_ADD, 607},       // the numeric keypad's plus
         {kAccelCtrl, VK_SUBTRACT, 608},  // the numeric keypad's minus
         {kAccelShiftCtrl, VK_OEM_PLUS, 607},
         {kAccelCtrl, VK_OEM_MINUS, 608},
         {kAccelCtrl, VK_OEM_7, 1007},  // the quote key
         {kAccelCtrl, VK_OEM_1, 1008},  // ";"
         {kAccelCtrl, VK_OEM_PLUS, 306},
         {kAccelShiftCtrl, VK_OEM_PERIOD, 997},
         {kAccelShiftCtrl, VK_OEM_COMMA, 998},
         {kAccelCtrl, VK_OEM_PERIOD, 997},
         {kAccelCtrl, VK_OEM_COMMA, 998},
         {kAccelCtrl, VK_OEM_3, 115},  // "`"
         {kAccelCtrl, VK_SPACE, 32752},
         {kAccelAlt, VK_BACK, 201},
         {kAccelPlain, VK_DELETE, 205},
         {kAccelShift, VK_DELETE, 202},
         {kAccelCtrl, VK_INSERT, 203},
         {kAccelShift, VK_INSERT, 204},
         {kAccelPlain, VK_F1, 1101},
         {kAccelShift, VK_F1, 1103},
         {kAccelPlain, VK_F3, 210},
         {kAccelCtrl, VK_F4, 2000},
     }},
};

const size_t g_res_accel_count = sizeof g_res_accels / sizeof g_res_accels[0];
