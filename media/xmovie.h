// External movies: movie files that stay outside the piece, played by
// external movie driver libraries ("*.xmo" in the program's folder, entry
// "xmo_entry", binary interface in media/xmoabi.h).
//
// The driver table holds one MovieFormatRecord per format of each driver,
// built once per run. A driver library is loaded when a movie of one of its
// formats opens and freed when the last such movie closes: the load count
// is kept alike in every record of one library path, so two formats of one
// driver share one load.
//
// A Movie icon keeps its external movie as a 16-byte descriptor (property
// 33) and a file reference (property 54, a stored location list).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "graphics/dispobj.h"
#include "media/movieobj.h"
#include "media/xmoabi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"
#include "script/eval.h"

using NodeId = uint32_t;
class SpecRoot;

constexpr int32_t XMOVIE_DESCRIPTOR_SIZE = 16;
constexpr uint32_t XMOVIE_DESCRIPTOR_OPEN_COMMAND = 1;  // flags bit: send command 41 at open
constexpr int32_t XMOVIE_PATH_SIZE = 261;
// Characters of one "name|*.type|" group of the filter at most.
constexpr int32_t XMOVIE_FILTER_GROUP = 300;

struct MovieFormatRecord {
  uint8_t info[XMO_FORMAT_INFO_SIZE];
  char path[XMOVIE_PATH_SIZE];  // Windows form
  uint16_t format;
  char name[XMO_FORMAT_NAME_SIZE];
  int32_t load_count;
  char type[XMO_FILE_TYPE_SIZE];
  XmoEntryFn entry;  // null while not loaded
  uint32_t library;  // the loaded library (platform/pdll), 0 while not loaded
};

struct MovieInstance {
  int32_t format_index;
  XmoEntryFn entry;
  uint8_t area[XMO_INSTANCE_AREA];
  int32_t palette_holder;
};

// The stored descriptor, field by field.
struct XmovieDescriptor {
  uint16_t kind;  // MOVIEOBJ_DATA_EXTERNAL
  int32_t frame_count;
  uint16_t frames_per_second;
  uint16_t width;
  uint16_t height;
  uint32_t flags;
};
void xmovie_write_descriptor(const XmovieDescriptor& descriptor, uint8_t out[XMOVIE_DESCRIPTOR_SIZE]);
// False for fewer than 12 bytes or another kind; the flags read 0 from a
// 12-byte descriptor.
bool xmovie_read_descriptor(const uint8_t* bytes, uint32_t size, XmovieDescriptor* out);

// Builds the driver table once per run from the "*.xmo" files of the
// driver folder (videos_driver_folder): 1 when it stands (possibly empty),
// 0 when the enumeration failed.
int32_t xmovie_load_drivers();
// Unloads all preloaded movies and frees the preload list and the table.
void xmovie_shutdown();
// The table's records (the closing zero record not counted); null before
// xmovie_load_drivers.
const MovieFormatRecord* xmovie_formats(int32_t* count);

// The file dialog's filter: "All available|*.a;*.b|" then one "name|*.type|"
// group per format; empty without formats. Pieces that do not fit the
// buffer are left out; the text always ends within it.
void xmovie_build_filter(char* buffer, int32_t size);
// Whether the named file's extension is a format's type.
int32_t xmovie_is_movie_file(SpecRoot* spec);
// Finds the format of the named file's extension and loads its driver when not
// loaded, counting the load; whether an entry point is available.
int32_t xmovie_open_driver(MovieInstance* instance, SpecRoot* spec);
// Drops one load; at 0 the library is freed.
void xmovie_release_driver(MovieInstance* instance);
// One command to an instance's driver.
uint16_t xmovie_command(MovieInstance* instance, uint16_t command, uintptr_t parameter);

// Opens the file for the import (commands 4, 10, 7), closes it again and
// answers its 16-byte descriptor (kind 8192, flags 0) with its frames per
// second; 0 after alert 102 when it cannot be processed.
MemHandle xmovie_open_for_import(SpecRoot* spec, double* frames_per_second);

// Property 54 of the icon that counts, resolved into a new file name record (the
// caller frees it); the reference is stored back when resolving changed
// it. Null when there is none or it cannot be rebuilt.
SpecRoot* xmovie_update_movie_file_reference(NodeId icon);
// What finding a movie file asks of the shell, installed whole at start-up
// by the shell (shell/hookfill_engine.cpp).
struct XmovieFiles {
  // The file search of a piece's files (as given, the folders of
  // SearchPath, the piece's folder): 0 with the file found in *out, 2 when
  // none. Default: 2.
  int32_t (*search)(SpecRoot* spec, SpecRoot** out);
  // The open-file dialog asking the author for a missing movie, titled and
  // filtered as given: 1 with the chosen file in the name record given.
  // Default: 0, cancelled.
  int32_t (*choose)(const char* title, const char* filter, SpecRoot* spec);
};
// Installs a copy of the service; null puts back the defaults. Every entry
// of an installed one is set.
void xmovie_set_files(const XmovieFiles* files);
const XmovieFiles& xmovie_files();

// Stores the file name record as the primary entry of property 54.
ErrorCode xmovie_store_movie_file_reference(NodeId icon, SpecRoot* spec);
// The file's place of an external movie carried over from an older file:
// stored as the movie file reference.
ErrorCode xmovie_set_location(NodeId icon, SpecRoot* spec);
// Finds the movie file: as given, else in the folders of SearchPath, else
// in the piece's folder; asks the author when still missing. 0 missing,
// 1 found, 2 located anew (the record now names the new place; the caller
// stores the reference and marks the piece modified).
int32_t xmovie_locate_file(SpecRoot* spec);

// The object side. The movie part is the caller's copy, written back by
// the caller; bounds are the object's.
// Opens the icon's movie for its object: 1 opened (instance, counts, rate
// and features set), 0 failed with everything released.
int32_t xmovie_open_movie(NodeId icon, MovieObject* movie, SpecRoot* spec);
int32_t xmovie_apply_settings(DisplayObject* object, MovieObject* movie, double frames_per_second);
void xmovie_set_rate(MovieObject* movie, double frames_per_second);
void xmovie_show(DisplayObject* object, MovieObject* movie, int32_t show);
void xmovie_close(MovieObject* movie);
void xmovie_close_instance(MemHandle instance);
void xmovie_seek(MovieObject* movie, int32_t frame);
void xmovie_refresh_position(MovieObject* movie);
void xmovie_step(MovieObject* movie);
void xmovie_set_sound(MemHandle instance, int32_t on);
void xmovie_descriptor_bounds(const MovieObject* movie, Rect* out);
void xmovie_store_size(MovieObject* movie, const Rect& bounds);
// Message 15: whether the play is done.
int32_t xmovie_tick(DisplayObject* object, MovieObject* movie);
// The object procedure's part for external movies; *handled false when the
// message goes to the common handling.
int32_t xmovie_object_proc(DisplayObject* object, MovieObject* movie, uint32_t message, DisplayMessageBlock* block,
                           bool* handled);

// Preloading (system functions Preload, Unload and GetMovieInstance).
int32_t xmovie_preload(NodeId icon);
int32_t xmovie_unload(NodeId icon);  // icon -1: every entry whose movie is not shown
void xmovie_unload_all();
MemHandle xmovie_find_preloaded(NodeId icon);
int32_t xmovie_get_instance(NodeId icon);
// The system function GetMovieInstance (icon).
int32_t xmovie_get_instance_function(int32_t count, ScriptValue* first);
// The notification routine handed to drivers.
int32_t xmovie_notify(int32_t code, uint32_t icon);

// The movie viewer's helpers: an open movie of the viewer window.
struct XmovieViewer {
  MemHandle instance;
  int32_t palette_claimed;
};
int32_t xmovie_viewer_open(WindowId window, SpecRoot* spec, XmovieViewer* viewer);
void xmovie_viewer_paint(XmovieViewer* viewer, GdiId dc, const Rect& rect);
void xmovie_viewer_tick(WindowId window, XmovieViewer* viewer);
void xmovie_viewer_close(XmovieViewer* viewer);

// The Movie icon dialog's sound and palette switches on an open instance.
void xmovie_dialog_sound(MemHandle instance, int32_t on);
void xmovie_dialog_palette(MemHandle instance, int32_t on);

// The program functions handed to drivers; tests read what drivers queued.
const XmoHostFunctions* xmovie_host_functions();
int64_t xmovie_sound_frames_queued();

// Converts the icon's stored movie settings written on the other platform,
// through the driver of the movie that the (converted) location list
// names; called with byte swapping turned off. No driver command converts
// settings, so they are refused whole with 5013 and nothing is changed.
ErrorCode xmovie_swap_settings(NodeId icon, const uint8_t* locations, uint32_t size);

// Whether the Movie icon (or the library icon it links to) holds an
// external movie: a descriptor and no internal movie.
bool xmovie_is_external(NodeId icon);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void xmovie_register_functions();
