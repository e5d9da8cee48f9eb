// Movie import into a Movie icon, and the movie viewer window
// "MovieViewer3532" that previews a movie in the import dialog's pane.
//
// A movie file is either read by a movie importer ("*.imm", interface
// version 5) and built into an internal frame movie (media/fm2), or is of a
// format of an external movie driver (media/xmovie) and is referenced: the
// icon keeps its descriptor (property 33) and file reference (property 54).
//
// Movie importers export three entries besides GetInfo and GetType
// (interchange/import): OpenMovie, NextMovieFrame and CloseMovie (below).
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "media/fm2.h"
#include "media/xmovie.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

class SpecRoot;
using NodeId = uint32_t;

// Classification of a file name.
constexpr int32_t MVIMPORT_EXTERNAL = 1;
constexpr int32_t MVIMPORT_IMPORTER_0 = 2;
constexpr int32_t MVIMPORT_IMPORTER_1 = 3;
constexpr int32_t MVIMPORT_BUILD = 5;
constexpr int32_t MVIMPORT_PREVIEW = 6;
constexpr int32_t MVIMPORT_UNKNOWN = 7;

// Alerts and alert 11's sub-messages.
constexpr int32_t MVIMPORT_NO_IMPORTER_FILES = 3;
constexpr int32_t MVIMPORT_NO_VIEWER_CLASS = 4;
constexpr int32_t MVIMPORT_NO_IMPORTER = 5;
constexpr int32_t MVIMPORT_NO_TIMER = 7;
constexpr int32_t MVIMPORT_IMPORTERS_OUT_OF_DATE = 9;
constexpr int32_t MVIMPORT_ALERT_NO_MEMORY = 40;
// Memory that must be free for the dialog.
constexpr uint64_t MVIMPORT_MEMORY_NEEDED = 64000;

// The import dialog's template and controls, the options dialog's.
constexpr int32_t MVIMPORT_TEMPLATE = 1011;
constexpr int32_t MVIMPORT_PREVIEW_BOX = 200;
constexpr int32_t MVIMPORT_SCALE_TEXT = 201;
constexpr int32_t MVIMPORT_PANE = 202;
constexpr int32_t MVIMPORT_OPTIONS_BUTTON = 203;
constexpr uint16_t MVIMPORT_OPTIONS_TEMPLATE = 177;
constexpr int32_t MVIMPORT_OPTION_FULL_FRAMES_BOX = 3;
constexpr int32_t MVIMPORT_OPTION_BLACK_BOX = 4;
// Bits of the options byte.
constexpr uint8_t MVIMPORT_OPTION_BLACK_TRANSPARENT = 1;
constexpr uint8_t MVIMPORT_OPTION_FULL_FRAMES = 2;

// The viewer: its class, timer, messages and the copy-data kind it honours.
constexpr const char* MVIMPORT_VIEWER_CLASS = "MovieViewer3532";
constexpr uint32_t MVIMPORT_TIMER_ID = 1;
constexpr uint32_t MVIMPORT_TIMER_MS = 33;
constexpr uint32_t MVIMPORT_MSG_OPEN_EXTERNAL = 1124;   // lparam: a file name record (mvimport_file_param)
constexpr uint32_t MVIMPORT_MSG_CLOSE_EXTERNAL = 1125;
constexpr uint32_t MVIMPORT_COPYDATA_KIND = 1224;
constexpr uint32_t MVIMPORT_MSG_FORWARDED = 1225;

// Movie importer entries (the host's C calling convention). OpenMovie opens
// the file (Windows-form path) for the owner window and fills the movie's
// number, size, frame count and colour table (256 quads): 0, or an error
// (1, 2, 3, 5, 12, 14 are alert 11's sub-messages). NextMovieFrame gives the
// next frame: its bits (uncoded bottom-up rows of width bytes padded to 4,
// or RLE8 when *rle8), a new colour table when *new_table; 1 with a frame, 0
// at the end, else an error. The frame's bytes stay valid until the next
// call.
struct MvimportFrame {
  const uint8_t* bits;
  int32_t size;
  int32_t rle8;
  int32_t new_table;
  const uint8_t* table;  // 1024 bytes with new_table
};
using MvimportOpenMovieFn = int32_t (*)(const char* path, uint32_t owner, uint32_t* movie, int32_t* width,
                                        int32_t* height, int32_t* frames, uint8_t* table);
using MvimportNextFrameFn = int32_t (*)(uint32_t movie, MvimportFrame* frame);
using MvimportCloseMovieFn = void (*)(uint32_t movie);

// What a viewer shows: a block behind each viewer window (window word 0).
struct MvimportContent {
  int32_t kind;  // 0 none, 1 external, 5 built movie, 6 importer preview
  XmovieViewer external;
  // An importer's open movie (kind 6).
  uint32_t source;
  MvimportNextFrameFn next_frame;
  MvimportCloseMovieFn close_movie;
  int32_t frames_shown;
  int32_t movie_width, movie_height;
  std::vector<uint8_t>* table;  // the importer's current colour table
  // The built movie (kind 5) and its rendering.
  Fm2Movie* movie;
  Fm2Render* render;
  int32_t current;
  int32_t mode;
  int32_t black_transparent;
  // Placement in the pane and the scale shown.
  int32_t left, top, width, height;
  int32_t scale;
  int32_t scale_shown;
  // The built movie is another's (a Movie icon's prepared movie that the
  // flowline previews): the viewer never frees it.
  int32_t borrowed;
};

// Loads the movie importers (those with the movie entries) for the
// classification and building: 0, or alert 11's sub-message 3 (none could
// be loaded) or 9 (none of this version has the movie entries). Freed by
// mvimport_free_importers and at the end of an import.
int32_t mvimport_load_importers();
void mvimport_free_importers();

// Classification by the file name's extension with the importers and drivers
// loaded now.
int32_t mvimport_classify(const char* file_name);
// The classification of an importer's type (2, 3 or 5), 0 when none has it.
int32_t mvimport_importer_kind(const char* file_name, int32_t* kind);

// Places a movie of the content's size in the pane: centred at 100 when it
// fits, else scaled to fit, keeping its aspect, and centred.
void mvimport_fit(MvimportContent* content, int32_t left, int32_t top, int32_t width, int32_t height);
// Sets the dialog's text 201 to "Movie at %d%% of actual size" when the
// scale changed.
void mvimport_show_scale(WindowId viewer, int32_t scale);

// The options byte of the run, and its dialog (template 177).
uint8_t mvimport_options();
void mvimport_set_options(uint8_t options);
int32_t mvimport_options_dialog_handler(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam);

// The viewer window.
bool mvimp_register_viewer_class();
int32_t mvimp_viewer_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
int32_t mvimport_file_param(SpecRoot* spec);
MvimportContent* mvimport_content_of(WindowId viewer);
// Fills the viewer with an external movie (1) or a built movie (5); empties it.
int32_t mvimport_set_external(WindowId viewer, SpecRoot* spec);
int32_t mvimport_set_built(WindowId viewer, const Fm2Built& built, int32_t mode, int32_t black_transparent);
// Plays a Movie icon's prepared frame movie (the flowline's preview) from
// the frame it was rendered to, at its size centred in the client area, or
// scaled down to fit. The caller keeps the movie and clears the viewer
// before freeing it. 0 when the window is no viewer or the movie has no
// size.
int32_t mvimport_play_player(WindowId viewer, Fm2Player* player);
// The frame the viewer draws next; -1 when it shows nothing.
int32_t mvimport_current_frame(WindowId viewer);
void mvimport_clear_content(WindowId viewer);
// Opens an importer's movie for the viewer's preview (kind 6); 0 after
// alert 11.
int32_t mvimport_open_preview(SpecRoot* spec, WindowId viewer);
// Draws the next importer frame of a kind 6 content.
void mvimport_paint_preview_frame(WindowId viewer, GdiId dc, MvimportContent* content);

// The import dialog's hook and clearing its pane.
int32_t mvimp_dialog_hook(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam);
void mvimp_stop_preview(WindowId dialog);

// Builds an internal movie from an importer's file (mode Opaque): 0 or the
// error shown with alert 11.
int32_t mvimport_build_movie(SpecRoot* spec, int32_t full_frames, int32_t black_transparent, Fm2Built* out);

// Stores what the import chose into the icon: an external movie's
// descriptor and file reference, with its settings.
ErrorCode mvimport_store_external(NodeId icon, SpecRoot* spec, MemHandle descriptor);

// The import: runs the file dialog (or takes the source file) and stores the
// movie; 1 when the icon received one, with its frames per second.
int32_t mvimport_load_movie(NodeId icon, double* frames_per_second, int32_t replace, SpecRoot* source);
