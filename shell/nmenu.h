// The authoring menus: the main window's bar as the tree of menu classes
// (menucls), kept in step with what the author is doing. Nothing is updated
// continuously: when a menu of the bar opens, the menu state word is
// computed and every pop-up's update callback enables, checks and retitles
// its commands and rebuilds the lists whose items change (Paste Model, the
// open libraries, the Size menu). The Font menu, its recent fonts and the
// recent files of the File menu outlive a run of the program in the
// settings.
//
// Menu state word (bits), recomputed before every update:
//   1     the toolbox is active over a display that is not a library link
//   2     no blocking dialog and no embedded object active in place
//   4     a piece is open
//   8     the current map window has a selection
//   0x10  the current icon is a Display, Interaction or Movie icon
//   0x20  the start flag stands in the flowline
//   0x40  there is a current icon
//   0x80  the piece's root has a child
// Bits 1 and 8 to 0x80 are set only while a piece is open.
//
// Command ids given at run time: recent files 117-122 (the separator after
// them 117 + their count), open libraries 407 + the library's index, models
// 500 + their 1-based position, fonts 701-800 ("&Other ..." 901 in the
// recent-font form), sizes 929 + their position in the size set, 996-998
// ("&Other ...", Size Up, Size Down).
//
// Invariants: font ids stay within 701-800; the recent-file list never names
// one file twice and holds at most six.
#pragma once

#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pwin.h"
#include "resources/menucmd.h"

class SpecRoot;
class Menu;
class MenuItem;
class MenuCommand;
class PopupMenu;
class AuthoringPopupMenu;
class AuthoringMenuBar;
struct TextAttributes;
struct DynArray;
using NodeId = uint32_t;

// The state word's bits.
constexpr uint32_t NMENU_TOOLBOX = 0x01;
constexpr uint32_t NMENU_NO_BLOCKING = 0x02;
constexpr uint32_t NMENU_PIECE_OPEN = 0x04;
constexpr uint32_t NMENU_SELECTION = 0x08;
constexpr uint32_t NMENU_DISPLAY_ICON = 0x10;
constexpr uint32_t NMENU_START_FLAG = 0x20;
constexpr uint32_t NMENU_CURRENT_ICON = 0x40;
constexpr uint32_t NMENU_ROOT_HAS_CHILD = 0x80;

// The pop-ups of the bar by id (their 1-based position), and the sub-menus
// by id within their pop-up.
constexpr int16_t NMENU_FILE = 1;
constexpr int16_t NMENU_EDIT = 2;
constexpr int16_t NMENU_DATA = 3;
constexpr int16_t NMENU_LIBRARIES = 4;
constexpr int16_t NMENU_ATTRIBUTES = 5;
constexpr int16_t NMENU_TEXT = 6;
constexpr int16_t NMENU_TRY_IT = 7;
constexpr int16_t NMENU_HELP = 8;
constexpr int16_t NMENU_EDIT_OBJECT = 15;
constexpr int16_t NMENU_PASTE_MODEL = 4;
constexpr int16_t NMENU_LIBRARY_LIST = 8;
constexpr int16_t NMENU_FONT = 1;
constexpr int16_t NMENU_SIZE = 2;
constexpr int16_t NMENU_STYLE = 3;
constexpr int16_t NMENU_ALIGNMENT = 4;

// The recent files the File menu lists (command ids: resources/menucmd.h).
constexpr int32_t NMENU_MAX_RECENT_FILES = 6;
// A face name's buffer, in bytes: at most 31 characters and the terminating
// zero, as font records and the installed-face list keep them.
constexpr int32_t NMENU_FACE_MAX = 32;

// ---- the bar's life ---------------------------------------------------

// Made from the main window's menu once the main window exists (1, or 0
// when it cannot be made); destroyed, with every menu it holds, when the
// main window closes (the recent fonts are saved first when the Font menu
// is in its recent-font form).
int32_t nmenu_build_menus();
void nmenu_shutdown();
// Before a menu of the bar opens: the state word is computed, then every
// pop-up is updated, sub-menus before the menu holding them. An update does
// nothing while one runs or when there is no bar.
void nmenu_compute_state();
void nmenu_update();
// The state word the last computation gave (0 without a bar).
uint32_t nmenu_state();
// For the bar's build and compute_state: the update callbacks attached by
// pop-up id (the Font menu built first), and the state word as it stands.
void nmenu_attach_callbacks(AuthoringMenuBar* bar);
uint32_t nmenu_compute_state_word();

// Marks the authoring menus for an update (a window came or went). The
// menus are computed when they open, so nothing needs marking.
void nmenu_mark_for_update();

// ---- questions about the menus ----------------------------------------

// The top-level pop-up, its item or its sub-pop-up; null when missing.
AuthoringPopupMenu* nmenu_find_popup(int16_t popup);
MenuItem* nmenu_find_item(int16_t popup, int16_t item);
PopupMenu* nmenu_find_subpopup(int16_t popup, int16_t subpopup);
// Flags of an item (0 when it is not found). A sub-pop-up of 0 means the
// item lies in the pop-up itself.
int32_t nmenu_is_item_enabled(int16_t popup, int16_t item);
int32_t nmenu_is_item_checked(int16_t popup, int16_t item);
int32_t nmenu_is_subitem_enabled(int16_t popup, int16_t subpopup, int16_t item);
int32_t nmenu_is_subitem_checked(int16_t popup, int16_t subpopup, int16_t item);

// The icon a command refers to (0: none): the toolbox's edited icon, the
// kernel's current icon while the presentation is in front, or the selected
// icon of the current map or library window.
NodeId nmenu_current_icon();
WindowId nmenu_front_window();
int32_t nmenu_is_dialog_blocking();
// The text attributes of the current text target and the mask of what is
// valid (bits 0-6 style bits, 0x100 font name, 0x200 size, 0x400 scrolling,
// 0x800 alignment; 0 without a target).
uint32_t nmenu_get_text_attributes(TextAttributes* out);

// Appends a new command to the menu (disabled when enabled is 0, with the
// check-mark bitmap when one is given); null when it cannot be made.
MenuCommand* nmenu_add_command(Menu* menu, int16_t id, const char* text, int32_t enabled, GdiId check_bitmap);
// The same, inserted in front of the item (appended when before is null).
MenuCommand* nmenu_insert_command(Menu* menu, int16_t id, const char* text, int32_t enabled, GdiId check_bitmap,
                                  MenuItem* before);

// ---- the Font menu and recent fonts -----------------------------------

// Rebuilds the Font menu: every installed face when they fit on the screen
// (and number at most 100), else the recent fonts with "&Other ...".
void nmenu_build_font_menu();
// The recent-font limit of the recent-font form (0 before it is entered).
int32_t nmenu_recent_font_limit();
// Writes the recent fonts to "Preferences", keys "MenuFont%d".
void nmenu_save_recent_fonts();
// Moves or adds the face at the top of the recent fonts (recent-font form
// only).
void menu_add_recent_font(const char* name);
// The face of a Font command copied into the buffer (empty when not found),
// noted as recent.
void nmenu_get_font_for_command(uint32_t id, char* buffer, int32_t size);
// The size of a Size command; 12 when the item is missing or unreadable.
int32_t nmenu_get_size_for_command(uint32_t id);
// base + id - first when first <= id <= last (16-bit unsigned), else 0.
int32_t nmenu_map_command_range(uint32_t id, uint32_t first, uint32_t last, int32_t base);
// The check-mark bitmap of the library list, loaded on the first call; 0
// when there is none or it is larger than the menus' check mark.
GdiId nmenu_load_check_bitmap(int32_t resource_id);
// Deletes the bitmap and forgets the answer, so that the next call loads
// again (a new run of the program in the same process: tests).
void nmenu_free_check_bitmap();
// Where the Font menu's build lists the installed faces: font_enum_faces,
// or (for tests) a lister of the same contract; null goes back to
// font_enum_faces.
using NmenuFaceLister = bool (*)(DynArray* names);
void nmenu_set_face_lister(NmenuFaceLister lister);

// ---- recent files -----------------------------------------------------

// Rebuilds the recent-file list (settings section "RecentFileList", keys
// "File1" to "File6") with the file (when given) first, followed by the
// files already listed that are not the same file, up to six, and the File
// menu's entries above "E&xit" from it.
void nmenu_update_recent_files(SpecRoot* spec);
// Opens recent file id - 116 after closing the current piece; 1 when it was
// opened.
int32_t nmenu_open_recent_file(uint32_t id);
