// Menu command ids: the one list of the numbers that the authoring menus,
// the accelerator tables, the tool bar and the dispatcher (shell/cmd) share,
// each named once after its menu item. The numbers are those the menu
// templates (resources/menus.cpp) and accelerators carry, and the dialogs
// that commands open are told them (dialog message 29), so they are fixed.
// Commands come in hundreds by menu: 1xx File, 2xx Edit, 3xx Data, 4xx and
// 5xx Libraries, 6xx Attributes, 7xx-9xx Text, 10xx Try It, 11xx Help.
#pragma once

#include <cstdint>

// File.
constexpr uint16_t CMD_NEW_FILE = 101;
constexpr uint16_t CMD_OPEN_FILE = 102;
constexpr uint16_t CMD_IMPORT = 103;
constexpr uint16_t CMD_CLOSE = 105;
constexpr uint16_t CMD_SAVE = 106;
constexpr uint16_t CMD_SAVE_AS = 107;
constexpr uint16_t CMD_SAVE_AND_COMPACT = 108;
constexpr uint16_t CMD_FILE_SETUP = 109;
constexpr uint16_t CMD_NAVIGATION_SETUP = 110;
constexpr uint16_t CMD_VIDEO_SETUP = 111;
constexpr uint16_t CMD_PACKAGE = 112;
constexpr uint16_t CMD_PAGE_SETUP = 113;
constexpr uint16_t CMD_PRINT = 114;
constexpr uint16_t CMD_PRINT_SCREEN = 115;
constexpr uint16_t CMD_EXIT = 116;
constexpr uint16_t CMD_RECENT_FILE_FIRST = 117;  // the recent files, 117 ... 123
constexpr uint16_t CMD_RECENT_FILE_LAST = 123;
constexpr uint16_t CMD_SEND = 130;

// Edit.
constexpr uint16_t CMD_UNDO = 201;
constexpr uint16_t CMD_CUT = 202;
constexpr uint16_t CMD_COPY = 203;
constexpr uint16_t CMD_PASTE = 204;
constexpr uint16_t CMD_CLEAR = 205;
constexpr uint16_t CMD_GROUP = 206;
constexpr uint16_t CMD_UNGROUP = 207;
constexpr uint16_t CMD_SELECT_ALL = 208;
constexpr uint16_t CMD_FIND_CHANGE = 209;
constexpr uint16_t CMD_FIND_AGAIN = 210;
constexpr uint16_t CMD_GET_INFO = 211;
constexpr uint16_t CMD_PASTE_SPECIAL = 212;
constexpr uint16_t CMD_INSERT_OBJECT = 214;
constexpr uint16_t CMD_LINKS = 215;
constexpr uint16_t CMD_OBJECT_ATTRIBUTES = 216;
constexpr uint16_t CMD_OBJECT_CONVERT = 217;
constexpr uint16_t CMD_MAKE_STATIC = 218;
constexpr uint16_t CMD_CHECK_SPELLING = 219;
constexpr uint16_t CMD_OBJECT_VERB_FIRST = 225;  // the Object pop-up's verbs, 225 ... 275
constexpr uint16_t CMD_OBJECT_VERB_LAST = 275;

// Data.
constexpr uint16_t CMD_NEW_VARIABLE = 301;
constexpr uint16_t CMD_SHOW_VARIABLES = 302;
constexpr uint16_t CMD_SHOW_FUNCTIONS = 303;
constexpr uint16_t CMD_LOAD_FUNCTION = 304;
constexpr uint16_t CMD_NUMBER_FORMAT = 305;
constexpr uint16_t CMD_CALCULATIONS = 306;

// Libraries.
constexpr uint16_t CMD_CREATE_MODEL = 401;
constexpr uint16_t CMD_LOAD_MODEL = 402;
constexpr uint16_t CMD_UNLOAD_MODEL = 403;
constexpr uint16_t CMD_NEW_LIBRARY = 405;
constexpr uint16_t CMD_OPEN_LIBRARY = 406;
constexpr uint16_t CMD_LIBRARY_FIRST = 407;  // the open libraries, 407 ... 480
constexpr uint16_t CMD_LIBRARY_LAST = 480;
constexpr uint16_t CMD_SHOW_LIBRARY_LINKS = 491;
constexpr uint16_t CMD_BUTTONS = 493;
constexpr uint16_t CMD_CURSORS = 494;
constexpr uint16_t CMD_PASTE_MODEL_BASE = 500;   // Paste Model n is 500 + n
constexpr uint16_t CMD_PASTE_MODEL_FIRST = 501;  // ... 599
constexpr uint16_t CMD_PASTE_MODEL_LAST = 599;

// Attributes.
constexpr uint16_t CMD_EFFECTS = 601;
constexpr uint16_t CMD_TRANSITION = 602;
constexpr uint16_t CMD_LINES = 603;
constexpr uint16_t CMD_FILLS = 604;
constexpr uint16_t CMD_MODES = 605;
constexpr uint16_t CMD_COLOR = 606;
constexpr uint16_t CMD_BRING_TO_FRONT = 607;
constexpr uint16_t CMD_SEND_TO_BACK = 608;
constexpr uint16_t CMD_SHOW_TOOL_BAR = 609;
constexpr uint16_t CMD_SHOW_GRID = 610;
constexpr uint16_t CMD_SNAP_TO_GRID = 611;
constexpr uint16_t CMD_ALIGN_OBJECTS = 612;
constexpr uint16_t CMD_KEYWORDS = 613;
constexpr uint16_t CMD_SHOW_CONNECTIONS = 614;

// Text.
constexpr uint16_t CMD_FONT_FIRST = 701;  // the Font pop-up's faces, 701 ... 900
constexpr uint16_t CMD_FONT_LAST = 900;
constexpr uint16_t CMD_FONT_LISTED_LAST = 800;  // faces listed stay below Other... (901)
constexpr uint16_t CMD_OTHER_FONT = 901;
constexpr uint16_t CMD_PLAIN = 911;
constexpr uint16_t CMD_BOLD = 912;
constexpr uint16_t CMD_ITALIC = 913;
constexpr uint16_t CMD_UNDERLINE = 914;
constexpr uint16_t CMD_SUPERSCRIPT = 915;
constexpr uint16_t CMD_SUBSCRIPT = 916;
constexpr uint16_t CMD_LEFT_ALIGN = 922;
constexpr uint16_t CMD_CENTER = 923;
constexpr uint16_t CMD_RIGHT_ALIGN = 924;
constexpr uint16_t CMD_JUSTIFY = 925;
constexpr uint16_t CMD_SCROLLING_TEXT = 926;
constexpr uint16_t CMD_APPLY_STYLES = 927;
constexpr uint16_t CMD_DEFINE_STYLES = 928;
constexpr uint16_t CMD_EDIT_NAVIGATION = 929;
constexpr uint16_t CMD_SIZE_FIRST = 930;  // the Size pop-up's sizes, 930 ... 995
constexpr uint16_t CMD_SIZE_LAST = 995;
constexpr uint16_t CMD_OTHER_SIZE = 996;
constexpr uint16_t CMD_LARGER_SIZE = 997;
constexpr uint16_t CMD_SMALLER_SIZE = 998;

// Try It.
constexpr uint16_t CMD_RUN = 1001;
constexpr uint16_t CMD_RUN_FROM_FLAG = 1002;
constexpr uint16_t CMD_PROCEED_OR_PAUSE = 1003;
constexpr uint16_t CMD_SHOW_CURRENT_ICON = 1004;
constexpr uint16_t CMD_JUMP_TO_DISPLAY = 1005;
constexpr uint16_t CMD_TRACE_WINDOW = 1006;
constexpr uint16_t CMD_STEP_INTO = 1007;
constexpr uint16_t CMD_STEP_OVER = 1008;

// Help.
constexpr uint16_t CMD_HELP = 1101;
constexpr uint16_t CMD_HELP_CONTENTS = 1102;
constexpr uint16_t CMD_HELP_POINTER = 1103;
constexpr uint16_t CMD_ABOUT = 1104;

// Commands of the running piece's menus that the dispatcher also takes.
constexpr uint16_t CMD_RUN_PROCEED_OR_PAUSE = 1106;
constexpr uint16_t CMD_RUN_WITHOUT_DEBUGGER = 1107;
// Ctrl+F4: the main window closes the active authoring window.
constexpr uint16_t CMD_CLOSE_WINDOW = 2000;
// Ctrl+Space: between the authoring menus and the running piece's.
constexpr uint16_t CMD_AUTHOR_MENUS = 32752;
