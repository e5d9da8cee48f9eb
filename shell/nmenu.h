// The authoring menus' lists that outlive a run of the program. So far the
// recent-file list: settings section "RecentFileList", keys "File1" to
// "File6", full paths, newest first. The File menu that shows the list
// comes with the authoring menus; until then only the settings are kept.
//
// Invariant: the list never names one file twice and holds at most six.
#pragma once

#include <cstdint>

class SpecRoot;

// The authoring menu bar's life: made from the main window's menu once the
// main window exists (1, or 0 when it cannot be made), and destroyed, with
// every menu it holds, when the main window closes.
int32_t nmenu_build_menus();
void nmenu_shutdown();
// Before a menu of the bar opens: the menu state word is computed, then
// every pop-up is updated, sub-menus before the menu holding them. An
// update does nothing while one runs or when there is no bar.
void nmenu_compute_state();
void nmenu_update();

// Marks the authoring menus for an update of their commands' states (a
// window came or went). The menus come with the menu bar; until then
// nothing is marked.
void nmenu_mark_for_update();

// Rebuilds the recent-file list with the file (when given) first, followed
// by the files already listed that are not the same file, up to six.
void nmenu_update_recent_files(SpecRoot* spec);

// Whether a command of the authoring menus can be chosen now. The menus
// come later; until then every command counts as available unless a test
// has greyed it.
int32_t nmenu_is_command_enabled(uint32_t command);
void nmenu_set_command_enabled(uint32_t command, int32_t enabled);
