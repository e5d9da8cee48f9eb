// The graphics floor's hook table: what graphics (with the styled-text core
// of the editors and the self-drawn scroll bar and list) asks or tells the
// floors above it: the progress dialog, the clipboard and the picture
// importers, sound, the engine's objects and notices, the display being
// edited in the toolbox and the procedures of its objects, the shell's
// window registry and the presentation window's placement.
//
// The rule: the floors above fill it at start-up (shell/hookfill_graphics);
// every entry starts with a harmless default ("no shell" answers, notices
// that do nothing), so the table is usable before start-up; tests put
// fakes in and put the real entries back with hookfill_graphics().
#pragma once

#include <cstdint>
#include <vector>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/rect.h"
#include "graphics/tbobj.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

// What import_picture answers.
constexpr int32_t GRAPHICS_IMPORT_DONE = 0;
constexpr int32_t GRAPHICS_IMPORT_NO_IMPORTER = 1;  // no library or entry for that name
constexpr int32_t GRAPHICS_IMPORT_NO_MEMORY = 2;    // the importers could not be loaded
constexpr int32_t GRAPHICS_IMPORT_FAILED = 3;       // the importer found nothing to show

// A routine of a timed task: called with the data it was added with when
// it falls due; 1 when it is finished, 2 to end the current pass, anything
// else to go on.
using GraphicsTaskRoutine = int32_t (*)(uint32_t data);

struct GraphicsHooks {
  // --- The clipboard and the picture importers.
  // The registered number of the private display-list format. Default: 0, none.
  uint32_t (*clp_display_list_format)();
  // Opens the clipboard. Default: false, no clipboard.
  bool (*clp_open)();
  // Closes it. Default: does nothing.
  void (*clp_close)();
  // The data of a format (the clipboard keeps it). Default: 0, absent.
  uint32_t (*clp_get_data)(uint32_t format);
  // The first format on the clipboard of the zero-terminated list. Default: 0, none.
  uint32_t (*clp_find_format)(const uint32_t* formats);
  // Puts a display list (inline bitmaps) on the open, emptied clipboard,
  // which takes the block; false when the other formats cannot be offered.
  // Default: frees the block, false.
  bool (*clp_set_display_list)(MemHandle list, int32_t file);
  // Turns a picture block through the importer library of that name into a
  // display list of its own (*list, inline bitmaps, *list_file; the caller
  // frees it), shown in the palette; a GRAPHICS_IMPORT_ code. Default:
  // GRAPHICS_IMPORT_NO_IMPORTER.
  int32_t (*import_picture)(const char* importer, MemHandle data, GdiId palette, MemHandle* list, int32_t* list_file);

  // --- Sound.
  // Plays a sound given as a chunk list (with icon 0 the caller keeps the
  // block): icon, list, wait, begin, concurrency, play mode; 1 when it
  // began. Default: does nothing and answers 0.
  int32_t (*exsound_play)(uint32_t icon, MemHandle chunks, int32_t wait, int32_t begin, int32_t concurrency,
                          int32_t play_mode);
  // Refills the playing sound's buffers during long work. Default: does nothing.
  void (*exsound_service_playback)();

  // --- The engine.
  // Tells the engine's modules of an authoring change: the notice kind and
  // its 16 bytes. Default: does nothing.
  void (*ex_notify_icon_change)(uint32_t kind, const uint8_t* notice);
  // The rectangle of a response's button object when it is on screen. Default: false.
  bool (*exbutton_get_button_rect)(uint32_t icon, int32_t role, Rect* rect);
  // Stores the response rectangle of a response's button. Default: does nothing.
  void (*exbutton_set_button_rect)(uint32_t icon, int32_t role, const Rect& rect);
  // Re-creates a response's push-button object when it is on screen. Default: does nothing.
  void (*exbutton_refresh_button)(uint32_t icon);
  // An icon's property expression as a number. Default: the fallback.
  double (*exeval_get_number)(NodeId icon, uint16_t property, double fallback);
  // Runs a zoom transition (code 1 from a point, 2 from a line) of an
  // icon's display object, showing (1) or erasing (0) it; the code left to
  // do (0 once zoomed). Default: the code, untouched.
  int32_t (*exzoom_zoom_display)(int32_t code, NodeId icon, int32_t show);
  // The engine's one alert of a kind per run. Default: does nothing.
  void (*ex_alert_once)(int32_t alert, const char* text);
  // Shows an icon's text objects again. Default: does nothing.
  void (*extext_refresh_icon)(NodeId icon);
  // Shows again the icons that use the library icons of the set. Default: does nothing.
  void (*extext_refresh_library_users)(MemHandle library_icons);
  // Adds a timed task that calls the routine with the data every interval
  // (milliseconds) on the occasions of the mask; its id. Default: 0, no task.
  int32_t (*task_add_timed)(GraphicsTaskRoutine routine, uint32_t data, uint32_t interval, uint16_t occasions);
  // Ends the task with that id. Default: does nothing.
  void (*task_remove_task)(int32_t id);
  // Runs the tasks that are due. Default: 1, nothing to run.
  int32_t (*task_run_all)();
  // Asks the Trace window to refresh. Default: does nothing.
  void (*debugger_request_refresh)(int32_t flag);

  // --- The running piece and the presentation window.
  // The presentation window's procedure. Default: pwin_default_proc.
  int32_t (*ex_presentation_window_proc)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
  // Pauses (0) or resumes (1) the run. Default: does nothing.
  void (*ex_set_running)(int32_t run);
  // 1 while the run is paused. Default: 0.
  int32_t (*exkernel_is_frozen)();
  // The response areas' mode and argument. Default: 0 and 0, hidden.
  void (*exanswer_get_response_areas)(int32_t* mode, int32_t* argument);
  // Shows (mode not 0) or hides the response areas. Default: does nothing.
  void (*exanswer_show_response_areas)(int32_t mode, int32_t argument);
  // Tells the engine's menu module that the presentation changed size. Default: does nothing.
  void (*exmenu_presentation_resized)();
  // The engine part of a presentation member (its icon, role and display
  // sequence number); false for one that has none. Default: false.
  bool (*exobj_identity)(const DisplayObject* object, NodeId* icon, int16_t* role, uint32_t* sequence);
  // An icon's object of that role with the presentation list left locked;
  // null (not locked) when none. Default: null.
  DisplayObject* (*exobj_find_object)(NodeId icon, int16_t role);
  // The centre of that object's bounds; 0 when none. Default: 0.
  int32_t (*exobj_get_object_centre)(NodeId icon, int16_t role, Point* centre);
  // Sends a display message to that object; 0 when none. Default: 0.
  int32_t (*exobj_send_object_message)(NodeId icon, int16_t role, uint32_t message, DisplayMessageBlock* block);
  // Moves that object's centre to (x, y). Default: does nothing.
  void (*exanim_move_object_to)(NodeId icon, int16_t role, int32_t x, int32_t y, int32_t time);

  // --- The piece and the shell.
  // Forgets the author's last icon edit operation; the released icon set. Default: 0.
  MemHandle (*cmd_clear_operation)();
  // Carries out a menu command. Default: 0, does nothing.
  int32_t (*cmd_do_command)(uint32_t command);
  // The editing window kind for an icon's presentation object of that role
  // (icon type and role), 0 for none. Default: 0.
  int32_t (*wind_a_kind_for_object)(int32_t type, int16_t role);
  // Opens an editing window of that kind for the icon. Default: 0, none.
  int32_t (*wind_a_open)(int32_t kind, NodeId icon, int32_t position);
  // Registers the window as the presentation window. Default: does nothing.
  void (*wnd_register_presentation)(WindowId window);
  // Takes a window off the registry. Default: does nothing.
  void (*wnd_unregister)(WindowId window);
  // The first registered window of a kind. Default: 0, none.
  WindowId (*wnd_find_kind)(int16_t kind);
  // Destroys a registered window. Default: does nothing.
  void (*wnd_destroy)(WindowId window);
  // The desktop's work area. Default: the whole screen.
  void (*wnd_get_work_area)(PRect* rect);
  // Moves a rectangle into the work area. Default: does nothing.
  void (*wnd_keep_rect_in_work_area)(PRect* rect);
  // The outer rectangle of a window of that style whose client area has the
  // rectangle's size, its top-left corner at the rectangle's. Default: the
  // rectangle.
  void (*wnd_rect_for_client)(uint32_t style, int32_t menu, const PRect& client, PRect* out);
  // Sets a window's small icon. Default: does nothing.
  void (*wnd_set_small_icon)(WindowId window, int32_t icon);
  // Whether the main window is maximised. Default: false.
  bool (*wnd_is_main_maximized)();
  // Places a window behind another. Default: does nothing.
  void (*wnd_place_behind)(WindowId window, WindowId in_front);
  // The presentation's client rectangle; true when its position is kept.
  // Default: 640 x 480 at the origin, false.
  bool (*wndpt_get_presentation_rect)(PRect* rect);
  // Whether the main window's caption is hidden. Default: false.
  bool (*wndpt_is_main_caption_hidden)();
  // Hides or shows the main window's caption. Default: does nothing.
  void (*wndpt_set_main_caption_hidden)(bool hidden);
  // Whether the presentation fills the screen. Default: false.
  bool (*wndpt_is_presentation_full_screen)();
  // Whether the presentation hides the main window's menu bar. Default: false.
  bool (*wndpt_presentation_hides_menu)();

  // --- The display being edited in the toolbox.
  // The icon whose display is open for editing. Default: 0, none.
  NodeId (*image_get_edited_icon)();
  // Stores and closes the display being edited; 0 when it could not close. Default: 1.
  int32_t (*image_close_display)();
  // Opens an icon's display for editing; 0 when it cannot. Default: 0.
  int32_t (*image_open_display)(NodeId icon);
  // Marks the edited display modified. Default: does nothing.
  void (*image_mark_modified)();
  // The toolbox's display list. Default: null, none.
  DisplayList* (*tbdo_display_list)();
  // Lays out the edited display's text objects again. Default: does nothing.
  void (*tbdo_relayout_text)();
  // Commits and clears the toolbox undo log. Default: does nothing.
  void (*tbdo_clear_undo)();
  // Deselects every object of the edited display. Default: does nothing.
  void (*tbdo_deselect_all)();
  // Finishes the text being edited; 0 when it cannot be accepted. Default: 1, nothing edited.
  int32_t (*tbtext_commit_text_edit)();
  // Asks the main window's toolbar to refresh its buttons. Default: does nothing.
  void (*tbkvp_request_toolbar_update)();
  // Prepares a new bitmap object before it joins a display list. Default: does nothing.
  void (*tbkvp_prepare_bitmap_object)(ToolboxBitmapObject* object);

  // --- The procedures of toolbox and engine objects made from display
  // lists. Default for each: the common procedure (dispobj_plain_proc).
  DisplayObjectProc objrect_rect_proc;
  DisplayObjectProc objrect_oval_proc;
  DisplayObjectProc objrect_round_rect_proc;
  DisplayObjectProc objrect_arc_proc;
  DisplayObjectProc objrect_polygon_proc;
  DisplayObjectProc objline_object_proc;
  DisplayObjectProc objline_ortho_proc;
  DisplayObjectProc tbkvp_pie_object_proc;
  DisplayObjectProc tbbits_object_proc;
  DisplayObjectProc tbtext_text_object_proc;
  DisplayObjectProc oleobj_object_proc;
  DisplayObjectProc extext_text_proc;
  // The procedure of objects drawn by external code (the engine's).
  // Default: the common procedure.
  DisplayObjectProc kvppost_object_proc;
  // The toolbox kind of a procedure. Default: TBOBJ_NONE.
  int32_t (*objrect_find_type)(DisplayObjectProc proc);
  // A polygon object's vertices on its bounds; false when its points are
  // missing. Default: false.
  bool (*objrect_polygon_points)(DisplayObject* object, std::vector<Point>* out);
  // The corner code of a line from its first to its second end. Default: 1.
  int16_t (*objline_corner_code)(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Converts the stored block of an OLE element in place between byte
  // orders. Default: 0, left as it is.
  ErrorCode (*oleobj_convert_block)(uint8_t* block, int32_t size, int32_t swap);
  // Loads an OLE object from its stored block. Default: 0, none.
  MemHandle (*oleobj_load_block)(const uint8_t* block, int32_t size);
  // The stored block of an OLE display object. Default: 0, none.
  MemHandle (*oleobj_get_block)(DisplayObject* object);
  // Draws a loaded OLE object into the rectangle. Default: does nothing.
  void (*oleobj_draw)(MemHandle object, GdiId dc, const Rect& rect);
  // Frees a loaded OLE object. Default: does nothing.
  void (*oleobj_free)(MemHandle object);
  // The plug-in host's transitions: each registered one handed to add with
  // its symbol and file. Default: none.
  void (*plugin_list_transitions)(void (*add)(const char* symbol, const char* file, void* data), void* data);
  // Adds (1) or removes (0) the open piece's plug-in folder; 1 when the
  // host found a duplicate afterwards. Default: 0, nothing done.
  int32_t (*plugin_piece_folder)(int32_t add);
  // Runs the transition named by the symbol from source to target over the
  // rectangle; 1 when it finished, 0 when stopped or failed. Default: 0.
  int32_t (*plugin_run_transition)(const char* symbol, GdiId target, GdiId source, const Rect& rect, int32_t steps,
                                   int32_t duration);
};

extern GraphicsHooks graphics_hooks;

// Every entry back to its default.
void graphics_hooks_reset();
