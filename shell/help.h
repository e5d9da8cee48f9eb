// Help: the program's own HTML pages, the F1 key (also inside modal
// dialogs), and the help pointer (the mode in which the next click on a
// window, icon, tool, menu command or system command opens its topic).
//
// Topics are chosen in two steps. Where help was asked for gives a help id
// (1 contents, 1000 a window of no kind, 4000s palette, map and toolbox
// places, 5000 + a window's registry kind, 6000s system commands, 7000 +
// a menu command, 9000s file dialogs); help_context_of maps the id to a
// context number through one table, and an id the table does not list is
// its own context. Context n is the page "n.html" of the help folder;
// context 1, and every context without a page of its own, is the contents
// page "index.html".
//
// The help folder is named by string 1515 and lies beside the program.
// Pages are shown by the desktop's viewer (xdg-open with the page's file
// URL as its one argument), started without a shell and never waited for;
// when it cannot be started, alert 114 names the page's host path.
//
// State: initialised, available (the folder holds its contents page), the
// F1 filter installed in the modal loops, and the pointer mode. Clearing it
// (help_remove_hook) resets all four; the next use initialises again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pmsg.h"

// Help ids with a meaning of their own.
constexpr int32_t HELP_ID_CONTENTS = 1;
constexpr int32_t HELP_ID_NO_KIND = 1000;
// The window message posted to the main window when F1 is pressed in a
// dialog: wparam the window of the key, lparam the key's lparam.
constexpr uint32_t HELP_MSG_F1 = MSG_USER + 113;
// The registry kind given to the tool bar and its children in pointer mode.
constexpr int16_t HELP_KIND_TOOLBAR = 14;

// Once: finds the help folder, records whether it is there and installs the
// F1 filter of the modal loops (also when it is not); whether help is
// available.
int32_t help_init();
// Removes the filter and clears the state (shutdown, and Escape in pointer
// mode).
void help_remove_hook();
// Initialises on demand; whether the help folder was found.
int32_t help_is_available();
// Shows the topic of a help id when help is available.
void help_show(int32_t help_id);
// help_show for other parts of the program.
void help_show_id(int32_t help_id);
// The contents (commands 1101 and 1102), or alert 114 with the folder's
// path when help is not available.
void help_contents();
// The help pointer (command 1103): alert 114 when help is not available,
// otherwise switches the mode, with cursor 124 while it is on.
void help_toggle_pointer();
// Whether the pointer mode is on.
bool help_pointer_mode();
// Closes the help viewer (main window destruction). The desktop's viewer
// is a program of its own that the person closes; nothing is left to do.
void help_close();

// The look at a window procedure's message, called first by the main
// window, authoring windows and floating windows: nonzero with the answer
// in *result when it handled the message.
int32_t help_window_hook(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
// The look at a message of the main loop before anything else (pointer
// mode only): 1 when it consumed the message.
int32_t help_filter_message(const PMessage& message);

// ---- choosing topics ---------------------------------------------------------

// The context number of a help id.
int32_t help_context_of(int32_t help_id);
// The help id of a menu command: 7000 + the command, one id for each group
// of numbered commands (recent files, fonts, styles, objects, icon
// libraries, libraries).
int32_t help_command_id(uint32_t command);
// The help id of a system command (SC_SIZE ... SC_RESTORE, SC_TASKLIST):
// 6000 + (command >> 4 & 0xFF); 0 for any other command.
int32_t help_system_command_id(uint32_t command);
// The help id for a window of a registry kind at a point of its client area.
int32_t help_id_at(int16_t kind, WindowId window, PPoint point);
// The help id for the focused window of a dialog (Shift+F1): by the kind of
// the window or its nearest registered parent; 0 for none.
int32_t help_focus_id(WindowId focus);

// ---- the pages ---------------------------------------------------------------

// The help folder on the host ("" before the first initialisation). Tests
// point help at a folder of their own; null goes back to the program's.
std::string help_folder();
void help_set_folder(const char* host_folder);
// The host path of a context's page ("index.html" for the contents and for
// a context without a page), and its file URL.
std::string help_page_path(int32_t context);
std::string help_page_url(int32_t context);
