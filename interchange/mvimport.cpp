// Movie import and the movie viewer; see mvimport.h.
#include "interchange/mvimport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/waitcurs.h"
#include "dialogs/stdfil.h"
#include "interchange/import.h"
#include "flowline/maputil_preview.h"
#include "media/exmovie.h"
#include "media/movieobj.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pdib.h"
#include "platform/pdll.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptimer.h"
#include "platform/pwin.h"
#include "resources/alertids.h"

namespace {

// Lets an author pick a movie, preview it and store it on an icon, either as frames built through
// an importer library or as a reference to an external movie file. A load registers the viewer
// class, loads importers and drivers and runs the file dialog, whose hook previews files and
// leaves its result in shared state. The caller then stores that result and releases everything.
// The viewer window keeps its own content block, and its timer drives drawing by invalidating the
// window. Importers have to stay loaded while a preview or build uses their functions.
constexpr const char* kMvimportPattern = "*.imm";
constexpr int32_t kMvimportFilterSize = 4096;
constexpr int32_t kMvimportNameChars = 40;
constexpr uint32_t kMvimportSrcCopy = 0x00CC0020;
constexpr uint32_t kMvimportSrcAnd = 0x008800C6;
constexpr uint32_t kMvimportSrcPaint = 0x00EE0086;
constexpr uint32_t kMvimportInverse = 0x00990066;
constexpr int32_t kMvimportCopyCodeFirst = 512;
constexpr int32_t kMvimportCopyCodeLast = 521;
constexpr int32_t kMvimportFullFrameError = 14;

// The record is a copy, but its handles belong to importer_block and the functions live in the
// record's library. An entry is therefore usable only until that block is freed.
struct MvimportImporter {
  ImporterRecord record;
  MvimportOpenMovieFn open_movie;
  MvimportNextFrameFn next_frame;
  MvimportCloseMovieFn close_movie;
};

// One import runs on this state at a time: the dialog hook writes the result fields, and
// mvimport_load_movie reads them after the dialog closes and then clears them.
struct MvimportState {
  uint8_t options = 0;
  bool class_registered = false;
  std::vector<MvimportImporter> importers;
  MemHandle importer_block = 0;
  // The dialog's result: the kind and what was loaded.
  int32_t result_kind = 0;
  MemHandle descriptor = 0;
  double frames_per_second = 0;
  Fm2Built built;
  // Borrowed from the caller of mvimport_load_movie and set only while its dialog runs. When it is
  // set, the hook loads this file instead of the typed one.
  SpecRoot* source = nullptr;
  WindowId viewer = 0;
  std::vector<SpecRoot*> open_specs;  // handed to viewers by message 1124
};
MvimportState g_mvimport;

// Returns the text after the last dot, without the dot. A separator after that dot means it
// belongs to a folder name, so "a.b/clip" gives an empty string, as does a name without a dot.
std::string mvimport_extension(const char* file_name) {
  const char* dot = file_name ? std::strrchr(file_name, '.') : nullptr;
  return dot && !std::strpbrk(dot, "\\/") ? std::string(dot + 1) : std::string();
}

// Alert 11's sub-message for an importer's error: the errors it names
// itself, else 1 (the file could not be read).
int32_t mvimport_error_message(int32_t error) {
  // Importers may answer with either sign. For example, -12 becomes 12, while 7 is not listed and
  // becomes 1.
  const int32_t code = error < 0 ? -error : error;
  for (const int32_t listed : {1, 2, 3, 5, 12, 14}) {
    if (code == listed) return code;
  }
  return 1;
}

void mvimport_alert(int32_t sub_message, SpecRoot* spec) {
  char name[kMvimportNameChars + 1] = "";
  if (spec) fspglue_get_display_name(spec, name, sizeof name, 0);
  message_alert(ALERT_MOVIE_NOT_READ, sub_message, static_cast<const char*>(name));
}

// Finds the first importer, in load order, that lists the file's extension. The pointer leads into
// the shared vector, so it must not be kept across a load or free of the importers.
const MvimportImporter* mvimport_importer_for(const char* file_name) {
  const std::string extension = mvimport_extension(file_name);
  if (extension.empty()) return nullptr;
  // The extension is raised to upper case to match the importers' codes, so "clip.flc" and
  // "clip.FLC" find the same one.
  const TypeCode code = fspglue_upper_type_code(extension.c_str());
  for (const MvimportImporter& importer : g_mvimport.importers) {
    const ImporterRecord& r = importer.record;
    if (!r.type_codes) continue;
    const auto* codes = static_cast<const uint32_t*>(pmem_lock(r.type_codes));
    const bool found = std::find(codes, codes + r.formats, code) != codes + r.formats;
    pmem_unlock(r.type_codes);
    if (found) return &importer;
  }
  return nullptr;
}

// Loads the movie importers; 0 or alert 11's sub-message.
// ---- the importer as a frame movie source ----

struct MvimportSource {
  // Borrowed from the shared importer list, which must not change while a build runs on this
  // source.
  const MvimportImporter* importer;
  std::string path;
  uint32_t movie = 0;
  bool open = false;
  int32_t width = 0, height = 0;
  int32_t error = 0;
};

// Opens the movie for the frame builder. The colour table is sized to 1024 bytes, 256 entries of
// 4, before the importer is given its address to fill.
int32_t mvimport_source_open(void* context, int32_t* width, int32_t* height, int32_t* count, uint32_t*,
                             std::vector<uint8_t>* table) {
  auto* source = static_cast<MvimportSource*>(context);
  table->assign(1024, 0);
  const int32_t error =
      source->importer->open_movie(source->path.c_str(), 0, &source->movie, width, height, count, table->data());
  // Remembering whether the open succeeded turns the close entry into a no-op after a failed open
  // and on a second call.
  source->open = error == 0;
  // Kept so that mvimport_build_movie can report the importer's own error instead of the one the
  // builder returns.
  source->error = error;
  source->width = *width;
  source->height = *height;
  return error;
}

int32_t mvimport_source_next(void* context, Fm2SourceFrame* frame) {
  auto* source = static_cast<MvimportSource*>(context);
  MvimportFrame out{};
  const int32_t answer = source->importer->next_frame(source->movie, &out);
  // The builder gets 1 for a frame, 0 for the end and a negative value for an error, so a positive
  // error code such as 5 is turned into -5.
  if (answer != 1) return answer == 0 ? 0 : -std::abs(answer);
  // A frame announced without usable bits is an error rather than an end; otherwise a damaged
  // movie would pass as a shorter one.
  if (!out.bits || out.size <= 0) return -kMvimportFullFrameError;
  *frame = Fm2SourceFrame{};
  frame->flags = (out.rle8 ? FM2_SRC_RLE : 0u) | (out.new_table ? FM2_SRC_NEW_TABLE : 0u);
  // The spans point at the importer's own memory without copying it, so the frame is good only as
  // long as the importer keeps that buffer.
  frame->bits = std::span<const uint8_t>(out.bits, static_cast<size_t>(out.size));
  if (out.new_table && out.table) frame->table = std::span<const uint8_t>(out.table, 1024);
  return 1;
}

void mvimport_source_close(void* context) {
  auto* source = static_cast<MvimportSource*>(context);
  if (source->open) source->importer->close_movie(source->movie);
  source->open = false;
}

// ---- the viewer ----

MemHandle mvimport_content_handle(WindowId viewer) {
  return static_cast<MemHandle>(pwin_get_window_long(viewer, 0));
}

void mvimport_free_built(MvimportContent* content) {
  // A borrowed movie and render belong to an Fm2Player and are only forgotten here; those made by
  // mvimport_set_built are deleted. The pointers are cleared either way, so a second call finds
  // nothing to free.
  if (!content->borrowed) {
    delete content->movie;
    delete content->render;
  }
  content->borrowed = 0;
  content->movie = nullptr;
  content->render = nullptr;
}

void mvimport_close_preview_source(MvimportContent* content) {
  // The importer's movie is closed only if one is open. Clearing source and table afterwards lets
  // both a content change and the window's destruction call this.
  if (content->source && content->close_movie) content->close_movie(content->source);
  content->source = 0;
  delete content->table;
  content->table = nullptr;
}

// Paint of a built movie (kind 5): its frames up to the current one, the
// frame composed by mode, stretched into the placement.
void mvimport_paint_built(GdiId dc, MvimportContent* content) {
  if (!content->movie || !content->render) return;
  const Fm2Movie& movie = *content->movie;
  // Brings the render up to the current frame before it is drawn.
  fm2_render_frames(movie, content->render, content->current);
  const int32_t w = content->movie_width, h = content->movie_height;
  const GdiId memory = pdc_create_memory(dc);
  // The frame is composed at the movie's own size in a memory bitmap and reaches the window in one
  // stretch, so the white fill beneath it does not show as flicker.
  const GdiId bitmap = pbmp_create_compatible(dc, w, h);
  const GdiId old = pdc_select_bitmap(memory, bitmap);
  const GdiId white = pbrush_create_solid(0x00FFFFFF);
  pblt_fill_rect(memory, PRect{0, 0, w, h}, white);
  fm2_blit_frame(memory, movie, *content->render, 0, 0);
  pblt_stretchblt(dc, content->left, content->top, content->width, content->height, memory, 0, 0, w, h,
                  kMvimportSrcCopy);
  // The bitmap has to be out of the device context before it is deleted, so the old one is
  // selected back first.
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
  pgdi_delete_object(bitmap);
  pgdi_delete_object(white);
  const int32_t count = static_cast<int32_t>(movie.header.frame_count);
  // Painting itself advances the movie, which is why the timer only needs to invalidate the
  // window. In a movie of 10 frames, frame 9 is followed by (9 + 1) % 10 = 0; a movie without
  // frames stays at 0.
  content->current = count > 0 ? (content->current + 1) % count : 0;
}

}  // namespace

// ---- importers ----

void mvimport_free_importers() {
  // The entries go before the block, because their functions and type handles depend on the
  // libraries and arrays the block releases.
  g_mvimport.importers.clear();
  if (g_mvimport.importer_block) import_free_importers(g_mvimport.importer_block);
  g_mvimport.importer_block = 0;
}

// Replaces the importers loaded earlier. No importer files at all and files without a usable
// importer give different codes, because the caller may go on with external movies in the second
// case.
int32_t mvimport_load_importers() {
  mvimport_free_importers();
  int32_t count = 0;
  MemHandle block = import_load_importers(kMvimportPattern, IMPORT_INTERFACE_VERSION, &count);
  if (!block) return MVIMPORT_NO_IMPORTER_FILES;
  auto* records = static_cast<ImporterRecord*>(pmem_lock(block));
  for (int32_t i = 0; i < count; ++i) {
    MvimportImporter importer{records[i], nullptr, nullptr, nullptr};
    // Only a real library can be searched for functions. A record without one, or marked as built
    // in, keeps null pointers and is dropped by the test below, as is a library that lacks any of
    // the three functions.
    if (importer.record.library && importer.record.library != IMPORT_BUILT_IN) {
      const PdllModule m = importer.record.library;
      importer.open_movie = reinterpret_cast<MvimportOpenMovieFn>(pdll_symbol(m, "OpenMovie"));
      importer.next_frame = reinterpret_cast<MvimportNextFrameFn>(pdll_symbol(m, "NextMovieFrame"));
      importer.close_movie = reinterpret_cast<MvimportCloseMovieFn>(pdll_symbol(m, "CloseMovie"));
    }
    if (importer.open_movie && importer.next_frame && importer.close_movie) g_mvimport.importers.push_back(importer);
  }
  pmem_unlock(block);
  // The records' libraries and arrays stay with the block until the free.
  g_mvimport.importer_block = block;
  return g_mvimport.importers.empty() ? MVIMPORT_IMPORTERS_OUT_OF_DATE : 0;
}

// ---- classification and placement ----

int32_t mvimport_importer_kind(const char* file_name, int32_t* kind) {
  *kind = 0;
  const MvimportImporter* importer = mvimport_importer_for(file_name);
  if (!importer) return 0;
  // Bits 16 to 23 of the importer's info choose the kind: 0 and 1 have kinds of their own and any
  // other value means that frames are built. An info of 0x00020000 gives 2 and so MVIMPORT_BUILD.
  const uint32_t byte = (importer->record.info >> 16) & 0xFF;
  *kind = byte == 0 ? MVIMPORT_IMPORTER_0 : byte == 1 ? MVIMPORT_IMPORTER_1 : MVIMPORT_BUILD;
  return *kind;
}

// Importers are asked first, so a type known to both an importer and an external driver is handled
// by the importer. No alert is shown for an unknown file, which lets this run on every change of
// the typed name.
int32_t mvimport_classify(const char* file_name) {
  int32_t kind = 0;
  if (mvimport_importer_kind(file_name, &kind)) return kind;
  SpecRoot* spec = nullptr;
  const std::string lowered = [&] {
    std::string s = file_name ? file_name : "";
    for (char& c : s) c = static_cast<char>(pcp1252_lower(static_cast<unsigned char>(c)));
    return s;
  }();
  if (fspglue_new_spec_from_path(lowered.c_str(), &spec) == ERR_NONE || spec) {
    const bool external = spec && xmovie_is_movie_file(spec);
    if (spec) fspglue_free_spec(spec);
    if (external) return MVIMPORT_EXTERNAL;
  }
  return MVIMPORT_UNKNOWN;
}

// Places the movie centred in the given area, shrinking it when it is too large and never
// enlarging it. A 640 by 480 movie in 320 by 200 compares 640 * 200 = 128000 with 480 * 320 =
// 153600, so the height decides: 200 high, 640 * 200 / 480 = 266 wide, scale 41 and left offset
// 27.
void mvimport_fit(MvimportContent* content, int32_t left, int32_t top, int32_t width, int32_t height) {
  // A size of 0 is raised to 1 because both sides are divisors below. The 64-bit type keeps the
  // products from overflowing.
  const int64_t w = std::max(content->movie_width, 1);
  const int64_t h = std::max(content->movie_height, 1);
  int64_t fit_w = w, fit_h = h;
  content->scale = 100;
  if (w > width || h > height) {
    // The side that overflows most decides; the other keeps the aspect.
    if (w * height > h * width) {
      fit_w = width;
      fit_h = h * width / w;
    } else {
      fit_h = height;
      fit_w = w * height / h;
    }
    content->scale = static_cast<int32_t>(fit_w * 100 / w);
  }
  content->width = static_cast<int32_t>(fit_w);
  content->height = static_cast<int32_t>(fit_h);
  content->left = left + static_cast<int32_t>((width - fit_w) / 2);
  content->top = top + static_cast<int32_t>((height - fit_h) / 2);
}

// Viewers call this while painting, so the last value shown is remembered and the text is set only
// when it changes. The text item is looked up in the parent of the viewer's pane; a viewer without
// such a dialog just skips it.
void mvimport_show_scale(WindowId viewer, int32_t scale) {
  MvimportContent* content = mvimport_content_of(viewer);
  if (!content || content->scale_shown == scale) return;
  content->scale_shown = scale;
  char text[64];
  std::snprintf(text, sizeof text, "Movie at %d%% of actual size", scale);
  WindowId pane = pwin_get_parent(viewer);
  WindowId dialog = pane ? pwin_get_parent(pane) : 0;
  if (WindowId item = dialog ? pwin_get_item(dialog, MVIMPORT_SCALE_TEXT) : 0) pwin_set_text(item, text);
}

// ---- options ----

uint8_t mvimport_options() { return g_mvimport.options; }
void mvimport_set_options(uint8_t options) { g_mvimport.options = options; }

int32_t mvimport_options_dialog_handler(WindowId dialog, uint32_t message, uint32_t wparam, int32_t) {
  auto box = [dialog](int32_t id) { return pwin_get_item(dialog, id); };
  if (message == MSG_INITDIALOG) {
    pwin_send(box(MVIMPORT_OPTION_BLACK_BOX), PCTL_BM_SETCHECK, g_mvimport.options & MVIMPORT_OPTION_BLACK_TRANSPARENT ? 1 : 0, 0);
    pwin_send(box(MVIMPORT_OPTION_FULL_FRAMES_BOX), PCTL_BM_SETCHECK, g_mvimport.options & MVIMPORT_OPTION_FULL_FRAMES ? 1 : 0, 0);
    return 1;
  }
  if (message != MSG_COMMAND) return 0;
  const auto id = static_cast<int32_t>(wparam & 0xFFFF);
  // Button 1 rebuilds the options from both boxes, starting from 0, so any other bit is dropped.
  // Button 2 leaves them as they were.
  if (id == 1) {
    uint8_t options = 0;
    if (pwin_send(box(MVIMPORT_OPTION_BLACK_BOX), PCTL_BM_GETCHECK, 0, 0)) options |= MVIMPORT_OPTION_BLACK_TRANSPARENT;
    if (pwin_send(box(MVIMPORT_OPTION_FULL_FRAMES_BOX), PCTL_BM_GETCHECK, 0, 0)) options |= MVIMPORT_OPTION_FULL_FRAMES;
    g_mvimport.options = options;
    pwin_end_dialog(dialog, 1);
    return 1;
  }
  if (id == 2) {
    pwin_end_dialog(dialog, 2);
    return 1;
  }
  return 0;
}

// ---- the viewer ----

bool mvimp_register_viewer_class() {
  if (g_mvimport.class_registered || pwin_class_exists(MVIMPORT_VIEWER_CLASS)) return g_mvimport.class_registered = true;
  // The brush is static because the window class goes on using it; it is made once even if
  // registration is tried again.
  static GdiId background = 0;
  if (!background) background = pbrush_create_solid(0x00FFFFFF);
  PWinClass c{};
  c.name = MVIMPORT_VIEWER_CLASS;
  c.proc = mvimp_viewer_proc;
  c.cursor = PWIN_CURSOR_ARROW;
  c.background = background;
  // Four extra bytes per window hold the handle of its content block at offset 0.
  c.window_extra = 4;
  g_mvimport.class_registered = pwin_register_class(c);
  return g_mvimport.class_registered;
}

MvimportContent* mvimport_content_of(WindowId viewer) {
  const MemHandle block = mvimport_content_handle(viewer);
  // Null covers both a window without a block and a block too small to be a MvimportContent, so
  // callers can test one result before touching the fields.
  if (!block || pmem_size(block) < sizeof(MvimportContent)) return nullptr;
  // The block is fixed for the window's life: its address stays valid.
  auto* content = static_cast<MvimportContent*>(pmem_lock(block));
  pmem_unlock(block);
  return content;
}

// A record is passed in a message parameter as its position in open_specs, counted from 1 so that
// 0 is not a valid parameter. The caller has to remove the entry after sending.
int32_t mvimport_file_param(SpecRoot* spec) {
  g_mvimport.open_specs.push_back(spec);
  return static_cast<int32_t>(g_mvimport.open_specs.size());
}

void mvimport_clear_content(WindowId viewer) {
  MvimportContent* content = mvimport_content_of(viewer);
  if (!content) return;
  // The external movie is closed through the viewer's own message while its data is still in the
  // content; the reset below would wipe what the close needs.
  if (content->kind == MVIMPORT_EXTERNAL) pwin_send(viewer, MVIMPORT_MSG_CLOSE_EXTERNAL, 0, 0);
  mvimport_free_built(content);
  mvimport_close_preview_source(content);
  // Resetting the whole structure returns kind to 0, so timer and paint do nothing until new
  // content is set. The block itself stays with the window.
  const MvimportContent empty{};
  *content = empty;
  ppaint_invalidate_rect(viewer, nullptr, true);
}

int32_t mvimport_set_external(WindowId viewer, SpecRoot* spec) {
  mvimport_clear_content(viewer);
  const int32_t param = mvimport_file_param(spec);
  // The record is needed only during this send, so its entry is taken off again at once. With an
  // empty list the parameter is 1 and the viewer reads entry 0.
  const int32_t opened = pwin_send(viewer, MVIMPORT_MSG_OPEN_EXTERNAL, 0, param);
  g_mvimport.open_specs.pop_back();
  return opened;
}

// Makes a movie of its own from the built header and chunks, so the viewer can play it before
// anything is stored. The content is filled in only after the movie opened, so a failure leaves an
// empty viewer.
int32_t mvimport_set_built(WindowId viewer, const Fm2Built& built, int32_t mode, int32_t black_transparent) {
  mvimport_clear_content(viewer);
  MvimportContent* content = mvimport_content_of(viewer);
  if (!content) return 0;
  auto* movie = new (std::nothrow) Fm2Movie{};
  auto* render = new (std::nothrow) Fm2Render{};
  std::array<uint8_t, FM2_HEADER_SIZE> header{};
  // fm2_open_movie reads a header in its stored form, so the built one is first written out as
  // bytes.
  fm2_write_header(built.header, header);
  if (!movie || !render || fm2_open_movie(header, built.chunks, movie) != ERR_NONE) {
    // Either pointer may be null here, which delete accepts.
    delete movie;
    delete render;
    return 0;
  }
  fm2_render_init(*movie, mode, black_transparent, render);
  content->kind = MVIMPORT_BUILD;
  content->movie = movie;
  content->render = render;
  content->mode = mode;
  content->black_transparent = black_transparent;
  content->movie_width = built.header.width;
  content->movie_height = built.header.height;
  PRect client{};
  pwin_get_client_rect(viewer, &client);
  mvimport_fit(content, 0, 0, client.right, client.bottom);
  mvimport_show_scale(viewer, content->scale);
  ppaint_invalidate_rect(viewer, nullptr, true);
  return 1;
}

// Shows a player's movie without copying it. The player must stay alive until the viewer is
// cleared or destroyed, since painting goes on using its movie and render.
int32_t mvimport_play_player(WindowId viewer, Fm2Player* player) {
  mvimport_clear_content(viewer);
  MvimportContent* content = mvimport_content_of(viewer);
  if (!content || !player || player->movie.header.width <= 0 || player->movie.header.height <= 0) return 0;
  content->kind = MVIMPORT_BUILD;
  content->borrowed = 1;
  content->movie = &player->movie;
  content->render = &player->render;
  // A negative last_rendered starts the viewer at frame 0; otherwise it takes up the frame the
  // player reached.
  content->current = std::max(player->render.last_rendered, 0);
  content->movie_width = player->movie.header.width;
  content->movie_height = player->movie.header.height;
  PRect client{};
  pwin_get_client_rect(viewer, &client);
  mvimport_fit(content, 0, 0, client.right, client.bottom);
  ppaint_invalidate_rect(viewer, nullptr, true);
  return 1;
}

int32_t mvimport_current_frame(WindowId viewer) {
  const MvimportContent* content = mvimport_content_of(viewer);
  return content && content->kind != 0 ? content->current : -1;
}

void mvimport_paint_preview_frame(WindowId viewer, GdiId dc, MvimportContent* content) {
  if (!content->source || !content->next_frame) return;
  MvimportFrame frame{};
  const int32_t answer = content->next_frame(content->source, &frame);
  if (answer != 1) {
    // At the end the count restarts: the preview loops.
    content->frames_shown = 0;
    return;
  }
  // The colour table is kept in the content between frames, because an importer flags a table only
  // when it is new; later frames draw with the last one received.
  if (frame.new_table && frame.table) content->table->assign(frame.table, frame.table + 1024);
  // Header and colour table lie in one block, as an 8-bit bitmap expects: PDIB_HEADER_SIZE bytes,
  // then 256 entries of 4 bytes.
  std::vector<uint8_t> info(PDIB_HEADER_SIZE + 1024);
  PDibHeader header{};
  header.size = PDIB_HEADER_SIZE;
  header.width = content->movie_width;
  header.height = content->movie_height;
  header.planes = 1;
  header.bit_count = 8;
  header.compression = frame.rle8 ? PDIB_RLE8 : PDIB_RGB;
  header.size_image = static_cast<uint32_t>(std::max(frame.size, 0));
  header.clr_used = 256;
  pdib_write_header(header, info);
  std::copy(content->table->begin(), content->table->end(), info.begin() + PDIB_HEADER_SIZE);
  if (frame.bits && frame.size > 0) {
    pdib_stretch_bits(dc, content->left, content->top, content->width, content->height, 0, 0, content->movie_width,
                      content->movie_height, info, std::span<const uint8_t>(frame.bits, static_cast<size_t>(frame.size)),
                      PDIB_RGB_COLORS, kMvimportSrcCopy);
  }
  // The scale text is set with the first frame of a run, not with each one.
  if (content->frames_shown++ == 0) mvimport_show_scale(viewer, content->scale);
}

// Handles the viewer's life: creation allocates the content block, the timer asks for a repaint,
// painting draws by kind, and destruction releases what the content holds. An empty viewer has
// kind 0 and passes through timer and paint without drawing.
int32_t mvimp_viewer_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_CREATE: {
      const MemHandle block = pmem_alloc(sizeof(MvimportContent), PMEM_ZEROINIT);
      if (!block) return -1;
      // The handle is stored before the timer starts, so a tick finds the content. A timer that
      // cannot be set is reported, but the window is still created.
      pwin_set_window_long(window, 0, static_cast<int32_t>(block));
      if (!ptimer_set(window, MVIMPORT_TIMER_ID, MVIMPORT_TIMER_MS, nullptr))
        message_alert(ALERT_MOVIE_NOT_READ, MVIMPORT_NO_TIMER, "");
      return 0;
    }
    case MSG_TIMER: {
      MvimportContent* content = mvimport_content_of(window);
      if (!content) return 0;
      if (content->kind == MVIMPORT_EXTERNAL) {
        xmovie_viewer_tick(window, &content->external);
        ppaint_invalidate_rect(window, nullptr, false);
      } else if (content->kind == MVIMPORT_BUILD || content->kind == MVIMPORT_PREVIEW) {
        // The background is not erased, since the next frame covers the same placement and an
        // erase in between would flicker.
        ppaint_invalidate_rect(window, nullptr, false);
      }
      return 0;
    }
    case MSG_PAINT: {
      PPaint paint{};
      const GdiId dc = ppaint_begin(window, &paint);
      MvimportContent* content = mvimport_content_of(window);
      if (dc && content) {
        if (content->kind == MVIMPORT_EXTERNAL) {
          mvimport_show_scale(window, content->scale);
          xmovie_viewer_paint(&content->external, dc,
                              Rect{content->left, content->top, content->left + content->width,
                                   content->top + content->height});
        } else if (content->kind == MVIMPORT_BUILD) {
          mvimport_paint_built(dc, content);
        } else if (content->kind == MVIMPORT_PREVIEW) {
          mvimport_paint_preview_frame(window, dc, content);
        }
      }
      // Painting is ended even when nothing was drawn; otherwise the area would stay invalid and
      // the paint message would come again.
      ppaint_end(window, paint);
      return 0;
    }
    case MVIMPORT_MSG_OPEN_EXTERNAL: {
      MvimportContent* content = mvimport_content_of(window);
      const auto index = static_cast<size_t>(lparam);
      // The parameter is checked against the list before use, as it counts from 1 and its entry
      // exists only during the send in mvimport_set_external.
      if (!content || index < 1 || index > g_mvimport.open_specs.size()) return 0;
      SpecRoot* spec = g_mvimport.open_specs[index - 1];
      if (!xmovie_viewer_open(window, spec, &content->external)) return 0;
      XmoMovieInfo info{};
      auto* record = static_cast<MovieInstance*>(pmem_lock(content->external.instance));
      xmovie_command(record, XMO_CMD_MOVIE_INFO, reinterpret_cast<uintptr_t>(&info));
      pmem_unlock(content->external.instance);
      // The kind is set only after the movie opened, so a failed open leaves a viewer that timer
      // and paint ignore. Sides are raised to at least 1 for the fit below.
      content->kind = MVIMPORT_EXTERNAL;
      content->movie_width = std::max(info.right - info.left, 1);
      content->movie_height = std::max(info.bottom - info.top, 1);
      PRect client{};
      pwin_get_client_rect(window, &client);
      mvimport_fit(content, 0, 0, client.right, client.bottom);
      return 1;
    }
    case MSG_LBUTTONDOWN:
    case MSG_RBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
    case MSG_RBUTTONDBLCLK:
    case MSG_CHAR:
      // A viewer that shows the flowline's preview ends it.
      maputil_end_preview();
      return 0;
    case MVIMPORT_MSG_CLOSE_EXTERNAL: {
      if (MvimportContent* content = mvimport_content_of(window)) xmovie_viewer_close(&content->external);
      return 0;
    }
    case MSG_COPYDATA: {
      // Only a block from a window of this program is taken, and only a
      // live window of this program is told.
      const PWinCopyData* data = pwin_copy_data_block(lparam);
      if (!data || data->kind != MVIMPORT_COPYDATA_KIND || !data->data || data->size < 8) return 0;
      uint32_t target = 0;
      int32_t code = 0;
      // The block holds the target window in its first 4 bytes and the code in the next 4. They
      // are copied out because the data need not be aligned for direct access.
      std::memcpy(&target, data->data, 4);
      std::memcpy(&code, data->data + 4, 4);
      // Only codes 512 to 521 are passed on; anything else is answered with 0 and sent nowhere.
      if (code < kMvimportCopyCodeFirst || code > kMvimportCopyCodeLast || !pwin_is_window(target)) return 0;
      pwin_send(target, MVIMPORT_MSG_FORWARDED, static_cast<uint32_t>(code), 0);
      return 1;
    }
    case MSG_DESTROY: {
      // The timer stops first, then the content lets go of its movies, and the block that holds it
      // is freed last. Clearing the stored handle makes any later message find no content.
      ptimer_kill(window, MVIMPORT_TIMER_ID);
      const MemHandle block = mvimport_content_handle(window);
      if (MvimportContent* content = mvimport_content_of(window)) {
        xmovie_viewer_close(&content->external);
        mvimport_free_built(content);
        mvimport_close_preview_source(content);
      }
      if (block) pmem_free(block);
      pwin_set_window_long(window, 0, 0);
      if (g_mvimport.viewer == window) g_mvimport.viewer = 0;
      return 0;
    }
    default:
      break;
  }
  (void)wparam;
  return pwin_default_proc(window, message, wparam, lparam);
}

// Opens the file through its importer and lets the viewer pull one frame per paint, without
// building the movie first. The old content is gone even if the new file cannot be opened.
int32_t mvimport_open_preview(SpecRoot* spec, WindowId viewer) {
  mvimport_clear_content(viewer);
  MvimportContent* content = mvimport_content_of(viewer);
  char name[XMOVIE_PATH_SIZE] = "";
  char path[XMOVIE_PATH_SIZE] = "";
  fspglue_get_file_name(spec, name, sizeof name);
  fspglue_get_full_path(spec, path, sizeof path);
  const MvimportImporter* importer = mvimport_importer_for(name);
  if (!content || !importer) {
    mvimport_alert(MVIMPORT_NO_IMPORTER, spec);
    return 0;
  }
  // Allocated before the open because the importer writes the first colour table into it. On
  // success the content owns it, and mvimport_close_preview_source deletes it.
  auto* table = new (std::nothrow) std::vector<uint8_t>(1024, 0);
  if (!table) return 0;
  uint32_t movie = 0;
  int32_t width = 0, height = 0, frames = 0;
  const int32_t error = importer->open_movie(path, viewer, &movie, &width, &height, &frames, table->data());
  // A successful open with an unusable size is refused too, and in that case the movie has to be
  // closed. Its error of 0 becomes sub-message 1 in the alert.
  if (error != 0 || width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX) {
    if (error == 0) importer->close_movie(movie);
    delete table;
    mvimport_alert(mvimport_error_message(error), spec);
    return 0;
  }
  content->kind = MVIMPORT_PREVIEW;
  content->source = movie;
  // The two functions are copied into the content, so painting and closing need no importer
  // lookup; the library still has to stay loaded while the preview runs.
  content->next_frame = importer->next_frame;
  content->close_movie = importer->close_movie;
  content->table = table;
  content->movie_width = width;
  content->movie_height = height;
  PRect client{};
  pwin_get_client_rect(viewer, &client);
  mvimport_fit(content, 0, 0, client.right, client.bottom);
  ppaint_invalidate_rect(viewer, nullptr, true);
  return 1;
}

// ---- the import dialog ----

void mvimp_stop_preview(WindowId) {
  if (g_mvimport.viewer) mvimport_clear_content(g_mvimport.viewer);
}

namespace {

// Empties the result before a new load, on cancel and at the end of the import, so an old
// descriptor or movie cannot be stored for a newly chosen file.
void mvimport_forget_result() {
  if (g_mvimport.descriptor) pmem_free(g_mvimport.descriptor);
  g_mvimport.descriptor = 0;
  g_mvimport.built = Fm2Built{};
  g_mvimport.result_kind = 0;
  g_mvimport.frames_per_second = 0;
}

void mvimport_enable(WindowId dialog, int32_t id, bool on) {
  if (WindowId item = pwin_get_item(dialog, id)) pwin_enable(item, on);
}

bool mvimport_checked(WindowId dialog, int32_t id) {
  WindowId item = pwin_get_item(dialog, id);
  return item && pwin_send(item, PCTL_BM_GETCHECK, 0, 0) != 0;
}

// The typed file as a file name record (null when none).
SpecRoot* mvimport_typed_file(WindowId dialog) {
  char path[XMOVIE_PATH_SIZE] = "";
  // A preset source wins over the typed name. It is copied because the caller frees the record it
  // gets in both cases.
  if (g_mvimport.source) return fspglue_copy_spec(g_mvimport.source);
  if (!stdfil_get_chosen_path(dialog, path, sizeof path)) return nullptr;
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(path, &spec) != ERR_NONE && spec) {
    fspglue_free_spec(spec);
    return nullptr;
  }
  return spec;
}

// Runs on each edit of the name. Preview is offered for external and built movies, but the options
// only for built ones, since nothing else reads them.
void mvimport_name_changed(WindowId dialog) {
  char name[XMOVIE_PATH_SIZE] = "";
  stdfil_get_typed_file_name(dialog, name, sizeof name);
  const int32_t kind = mvimport_classify(name);
  const bool known = kind == MVIMPORT_EXTERNAL || kind == MVIMPORT_BUILD;
  mvimport_enable(dialog, MVIMPORT_PREVIEW_BOX, known);
  mvimport_enable(dialog, MVIMPORT_OPTIONS_BUTTON, kind == MVIMPORT_BUILD);
}

// OK or a preview request: loads the typed file; true when something was
// loaded.
bool mvimport_load_typed(WindowId dialog, bool preview) {
  // The preview ends before the new load, which releases the old movie first and leaves the viewer
  // empty if the load fails.
  mvimp_stop_preview(dialog);
  mvimport_forget_result();
  SpecRoot* spec = mvimport_typed_file(dialog);
  if (!spec) return false;
  char name[XMOVIE_PATH_SIZE] = "";
  fspglue_get_file_name(spec, name, sizeof name);
  int32_t kind = mvimport_classify(name);
  // A preview plays straight from the importer instead of building all frames. The result kind is
  // then MVIMPORT_PREVIEW, and pressing OK loads the file again to get something that can be
  // stored.
  if (preview && kind == MVIMPORT_BUILD) kind = MVIMPORT_PREVIEW;
  bool loaded = false;
  waitcurs_start();
  if (kind == MVIMPORT_EXTERNAL) {
    if (preview) {
      loaded = g_mvimport.viewer && mvimport_set_external(g_mvimport.viewer, spec);
    } else {
      g_mvimport.descriptor = xmovie_open_for_import(spec, &g_mvimport.frames_per_second);
      loaded = g_mvimport.descriptor != 0;
    }
  } else if (kind == MVIMPORT_PREVIEW) {
    loaded = g_mvimport.viewer && mvimport_open_preview(spec, g_mvimport.viewer);
  } else if (kind == MVIMPORT_BUILD) {
    const uint8_t options = g_mvimport.options;
    // Built into a local and moved into the shared state only on success, so a failed build leaves
    // no partial result there.
    Fm2Built built;
    if (mvimport_build_movie(spec, options & MVIMPORT_OPTION_FULL_FRAMES ? 1 : 0,
                             options & MVIMPORT_OPTION_BLACK_TRANSPARENT ? 1 : 0, &built) == 0) {
      loaded = true;
      g_mvimport.built = std::move(built);
    }
  } else {
    mvimport_alert(MVIMPORT_NO_IMPORTER, spec);
  }
  waitcurs_stop();
  fspglue_free_spec(spec);
  // A kind of 0 tells mvimport_load_movie that there is nothing to store.
  g_mvimport.result_kind = loaded ? kind : 0;
  return loaded;
}

}  // namespace

// Adds preview, options and loading to the standard file dialog. Messages it does not finish
// itself go on to the standard hook, so file selection keeps its usual behaviour.
int32_t mvimp_dialog_hook(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_INITDIALOG) {
    stdfil_hook_proc(dialog, message, wparam, lparam);
    if (WindowId box = pwin_get_item(dialog, MVIMPORT_PREVIEW_BOX)) pwin_send(box, PCTL_BM_SETCHECK, 0, 0);
    mvimport_enable(dialog, MVIMPORT_OPTIONS_BUTTON, false);
    if (WindowId pane = pwin_get_item(dialog, MVIMPORT_PANE)) {
      PRect rect{};
      pwin_get_client_rect(pane, &rect);
      g_mvimport.viewer = pwin_create({MVIMPORT_VIEWER_CLASS, "", rect, pane, MVIMPORT_PANE, PWIN_STYLE_CHILD, true});
    }
    // With a preset source, OK is posted so that the load runs as a command after this setup,
    // without the author pressing anything.
    if (g_mvimport.source) pwin_post(dialog, MSG_COMMAND, 1, 0);
    return 1;
  }
  if (message != MSG_COMMAND) return stdfil_hook_proc(dialog, message, wparam, lparam);
  const auto id = static_cast<int32_t>(wparam & 0xFFFF);
  const auto notice = static_cast<uint32_t>(wparam >> 16);
  switch (id) {
    case STDFIL_NAME_EDIT:
      if (notice == PCTL_EN_CHANGE) mvimport_name_changed(dialog);
      break;
    case MVIMPORT_OPTIONS_BUTTON: {
      // The options are restored when their dialog ends with anything but 1. A running preview is
      // then loaded again.
      const uint8_t before = g_mvimport.options;
      if (pwin_run_modal_dialog(MVIMPORT_OPTIONS_TEMPLATE, dialog, mvimport_options_dialog_handler, 0) != 1)
        g_mvimport.options = before;
      mvimport_name_changed(dialog);
      if (mvimport_checked(dialog, MVIMPORT_PREVIEW_BOX)) mvimport_load_typed(dialog, true);
      return 1;
    }
    case MVIMPORT_PREVIEW_BOX:
      if (mvimport_checked(dialog, MVIMPORT_PREVIEW_BOX))
        mvimport_load_typed(dialog, true);
      else
        mvimp_stop_preview(dialog);
      return 1;
    case 1:
      // The dialog closes only when the file was loaded; after a failure it stays open for another
      // choice.
      if (mvimport_load_typed(dialog, false)) stdfil_accept(dialog, 1);
      return 1;
    case 2:
      mvimp_stop_preview(dialog);
      mvimport_forget_result();
      break;
    // Either of these commands ends the preview and clears its box, so the box agrees with the
    // empty viewer, before the standard hook handles the command.
    case 1091:
    case 1121:
      mvimp_stop_preview(dialog);
      if (WindowId box = pwin_get_item(dialog, MVIMPORT_PREVIEW_BOX)) pwin_send(box, PCTL_BM_SETCHECK, 0, 0);
      break;
    default:
      break;
  }
  return stdfil_hook_proc(dialog, message, wparam, lparam);
}

// Builds the whole movie in memory and stores nothing. Failures are shown here, so callers only
// need to test the answer for 0.
int32_t mvimport_build_movie(SpecRoot* spec, int32_t full_frames, int32_t black_transparent, Fm2Built* out) {
  char name[XMOVIE_PATH_SIZE] = "";
  char path[XMOVIE_PATH_SIZE] = "";
  fspglue_get_file_name(spec, name, sizeof name);
  fspglue_get_full_path(spec, path, sizeof path);
  const MvimportImporter* importer = mvimport_importer_for(name);
  if (!importer) {
    mvimport_alert(MVIMPORT_NO_IMPORTER, spec);
    return MVIMPORT_NO_IMPORTER;
  }
  // The source lives on the stack and is reached only through the three entries during the build
  // call.
  MvimportSource source{importer, path};
  const Fm2Source entries{mvimport_source_open, mvimport_source_next, mvimport_source_close};
  const int32_t error = fm2_build_movie(entries, &source, FM2_MODE_OPAQUE, full_frames, black_transparent, 0, 0,
                                        nullptr, nullptr, out);
  if (error != 0) {
    // An error from opening the file comes first because it is the importer's own; otherwise the
    // builder's error is translated.
    mvimport_alert(mvimport_error_message(source.error ? source.error : error), spec);
  }
  return error;
}

ErrorCode mvimport_store_external(NodeId icon, SpecRoot* spec, MemHandle descriptor) {
  // The icon is resolved to the one that holds the content; an answer of 0 means the given icon is
  // used itself.
  const NodeId resolved = clib_resolve_icon(icon);
  const NodeId target = resolved ? resolved : icon;
  // A movie built earlier and its old file reference are removed first, so the icon does not carry
  // both kinds of movie.
  ndgroup_delete_prop(target, static_cast<uint16_t>(NODE_PROP_MOVIE));
  ndgroup_delete_prop(target, static_cast<uint16_t>(NODE_PROP_MOVIE_FILE));
  ErrorCode error = xmovie_store_movie_file_reference(target, spec);
  if (error == ERR_NONE)
    error = ndgroup_set_prop_hand(target, static_cast<uint16_t>(NODE_PROP_EXTERNAL_MOVIE), descriptor,
                                  static_cast<uint32_t>(pmem_size(descriptor)));
  if (error != ERR_NONE) return error;
  node_set_attr(target, NODE_ATTR_MOVIE_MODE, EXMOVIE_OPAQUE);
  node_set_attr(target, NODE_ATTR_MOVIE_DIRECT_TO_SCREEN, 1);
  node_set_attr(target, NODE_ATTR_MOVIE_AUDIO, 1);
  node_set_attr(target, NODE_ATTR_MOVIE_PALETTE, 1);
  node_set_attr(target, NODE_ATTR_MOVIE_NO_FRAME_SKIPPING, 0);
  // Of the play modes, these two are replaced by repeat when the movie is external; any other
  // setting of the author is kept.
  const int32_t play_mode = node_get_attr(target, NODE_ATTR_MOVIE_PLAY);
  if (play_mode == MOVIEOBJ_WHILE_MOVING || play_mode == MOVIEOBJ_PER_CYCLE)
    node_set_attr(target, NODE_ATTR_MOVIE_PLAY, MOVIEOBJ_REPEAT);
  return ERR_NONE;
}

// The whole import as one step: checks and loading first, then the dialog, then storing what the
// dialog's hook left behind. It answers 1 only when the movie was stored; the frame rate stays 0
// except for an external movie.
int32_t mvimport_load_movie(NodeId icon, double* frames_per_second, int32_t replace, SpecRoot* source) {
  *frames_per_second = 0;
  if (!mvimp_register_viewer_class()) {
    message_alert(ALERT_MOVIE_NOT_READ, MVIMPORT_NO_VIEWER_CLASS, "");
    return 0;
  }
  const int32_t loaded = mvimport_load_importers();
  if (loaded == MVIMPORT_NO_IMPORTER_FILES) {
    message_alert(ALERT_MOVIE_NOT_READ, MVIMPORT_NO_IMPORTER_FILES, "");
    return 0;
  }
  // Importers of an old version alone still let external movies in.
  xmovie_load_drivers();
  int32_t driver_formats = 0;
  xmovie_formats(&driver_formats);
  // Outdated importers stop the import only when no external driver offers a format either.
  if (loaded == MVIMPORT_IMPORTERS_OUT_OF_DATE && driver_formats == 0) {
    message_alert(ALERT_MOVIE_NOT_READ, MVIMPORT_IMPORTERS_OUT_OF_DATE, "");
    return 0;
  }
  // The filter: each importer's formats, then the drivers'.
  std::string filter;
  for (const MvimportImporter& importer : g_mvimport.importers) {
    const ImporterRecord& r = importer.record;
    if (!r.type_codes || !r.names) continue;
    const auto* codes = static_cast<const uint32_t*>(pmem_lock(r.type_codes));
    const auto* names = static_cast<const char*>(pmem_lock(r.names));
    for (int32_t i = 0; i < r.formats; ++i) {
      char type[5] = {};
      // The low byte is the first character of the type, and the zeroed array ends the text even
      // when all four bytes are used.
      for (int32_t k = 0; k < 4; ++k) type[k] = static_cast<char>((codes[i] >> (8 * k)) & 0xFF);
      const std::string group =
          std::string(names + static_cast<ptrdiff_t>(i) * IMPORT_NAME_SIZE, strnlen(names + static_cast<ptrdiff_t>(i) * IMPORT_NAME_SIZE, IMPORT_NAME_SIZE)) +
          "|*." + type + "|";
      // Importer groups may fill less than half of the filter, 2048 bytes, which leaves the other
      // half to the drivers. A group that does not fit is left out, while a later, shorter one may
      // still go in.
      if (filter.size() + group.size() < static_cast<size_t>(kMvimportFilterSize) / 2) filter += group;
    }
    pmem_unlock(r.names);
    pmem_unlock(r.type_codes);
  }
  std::vector<char> drivers(static_cast<size_t>(kMvimportFilterSize) - filter.size());
  xmovie_build_filter(drivers.data(), static_cast<int32_t>(drivers.size()));
  filter += drivers.data();
  if (pmem_get_figures().avail_physical < MVIMPORT_MEMORY_NEEDED) {
    message_alert(MVIMPORT_ALERT_NO_MEMORY);
    return 0;
  }
  mvimport_forget_result();
  // Visible to the hook only while the dialog runs; it is cleared right after, so a later dialog
  // does not load this file again.
  g_mvimport.source = source;
  SpecRoot* chosen = nullptr;
  FileDialogRequest request{};
  request.template_id = MVIMPORT_TEMPLATE;
  request.title_text = "Load Movie";
  request.filter_text = filter.c_str();
  request.hook = mvimp_dialog_hook;
  request.result = &chosen;
  const int32_t answer = stdfil_get_import_file(&request);
  g_mvimport.source = nullptr;
  int32_t stored = 0;
  // The dialog's record is used when there is one, else a copy of the caller's. Either way spec is
  // owned here and freed below.
  SpecRoot* spec = chosen ? chosen : (source ? fspglue_copy_spec(source) : nullptr);
  // Storing needs an accepted dialog, a file record and a loaded result together; if one is
  // missing the icon is not touched.
  if (answer == 1 && spec && g_mvimport.result_kind) {
    const NodeId resolved = clib_resolve_icon(icon);
    const NodeId target = resolved ? resolved : icon;
    ErrorCode error = ERR_NONE;
    if (g_mvimport.result_kind == MVIMPORT_EXTERNAL) {
      *frames_per_second = g_mvimport.frames_per_second;
      error = mvimport_store_external(target, spec, g_mvimport.descriptor);
    } else {
      // The reverse of storing an external movie: its properties are removed so that the icon
      // holds only the built one.
      ndgroup_delete_prop(target, static_cast<uint16_t>(NODE_PROP_EXTERNAL_MOVIE));
      ndgroup_delete_prop(target, static_cast<uint16_t>(NODE_PROP_MOVIE_FILE));
      // The header goes in only after the chunks; a failure is reported
      // there (alert 22) and leaves the old movie.
      error = fm2_store_movie(target, g_mvimport.built, replace);
      if (error == ERR_NONE) {
        const bool black = (g_mvimport.options & MVIMPORT_OPTION_BLACK_TRANSPARENT) != 0;
        node_set_attr(target, NODE_ATTR_MOVIE_MODE, EXMOVIE_OPAQUE);
        node_set_attr(target, NODE_ATTR_MOVIE_BLACK_TRANSPARENT, black ? 1 : 0);
        node_set_attr(target, NODE_ATTR_MOVIE_DIRECT_TO_SCREEN, 1);
        node_set_attr(target, NODE_ATTR_MOVIE_NO_FRAME_SKIPPING, 0);
        node_set_attr(target, NODE_ATTR_MOVIE_AUDIO, 0);
        node_set_attr(target, NODE_ATTR_MOVIE_PALETTE, 0);
      }
    }
    // Only external movies are reported here, since fm2_store_movie shows its own alert.
    if (error != ERR_NONE && g_mvimport.result_kind == MVIMPORT_EXTERNAL) {
      // "computer memory" for a lack of memory, else "disk".
      message_alert(ALERT_FULL, error == ERR_OUT_OF_MEMORY ? 2 : 1);
    }
    stored = error == ERR_NONE ? 1 : 0;
  }
  if (spec) fspglue_free_spec(spec);
  mvimport_forget_result();
  mvimport_free_importers();
  return stored;
}
