// Frame movies kept inside the piece (internal movies).
//
// Stored format (little-endian, exact):
// - the icon's property 28, the 46-byte header: u16 kind 4098, i32 frame
//   count (without the closing frame), u16 scale 1, u16 0, u16 0, u16 width,
//   u16 height, u16 width, u16 height, u16 closing frame (its data chunk, 0 =
//   none), 24 zero bytes;
// - chunk 1 of the icon's content chunk list, the index: a 48-byte head
//   (u16 record count with the closing frame, u16 second record count, u16
//   colour table count, u16 colour table bytes, i32 offset of the records
//   (48), i32 offset of the second records, i32 offset of the 40-byte frame
//   header, i32 offset of the colour tables, u16 built without differences,
//   i32 palette id of the index tables, i32 offset of the index tables, 14
//   zero bytes), then the 32-byte frame records, the second records, the
//   frame header, the colour tables (4-byte quads) and the palette-index
//   tables (u16 per colour);
// - chunks 2, 3, ...: frame images and mattes packed in order, at most
//   0xFFFD used bytes each, stored with their used length + 2.
//
// A frame record: u16 flags (FM2_FLAG_*), i16 x 4 changed rectangle, u16
// colour table, u16 image chunk, i32 image offset, i32 image length, u16
// matte chunk (0 = none), i32 matte offset, i32 matte length.
//
// Invariant: stored data is untrusted. Every record is checked against its
// chunk's length, colour-table numbers against the count and run-length
// data to its end before it is used; a bad frame is skipped and reported,
// never read outside its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/errcode.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

using NodeId = uint32_t;

constexpr uint16_t FM2_KIND = 4098;
constexpr int32_t FM2_HEADER_SIZE = 46;
constexpr int32_t FM2_INDEX_SIZE = 48;
constexpr int32_t FM2_RECORD_SIZE = 32;
constexpr int32_t FM2_CHUNK_LIMIT = 0xFFFD;

constexpr uint16_t FM2_FLAG_IMAGE_RLE = 1;
constexpr uint16_t FM2_FLAG_MATTE_RLE = 2;
constexpr uint16_t FM2_FLAG_CARRIED = 0x10;
constexpr uint16_t FM2_FLAG_NEW_TABLE = 0x20;
constexpr uint16_t FM2_FLAG_KEY = 0x40;

// Source frame flags.
constexpr uint32_t FM2_SRC_NEW_TABLE = 0x20;
constexpr uint32_t FM2_SRC_RLE = 0x80;
constexpr uint32_t FM2_SRC_CARRIED = 0x4000;
// Source open flags: bit 0 differences, bit 2 closing frame, bit 15 full.
constexpr uint32_t FM2_OPEN_DIFFERENCES = 1;
constexpr uint32_t FM2_OPEN_CLOSING = 4;
constexpr uint32_t FM2_OPEN_FULL = 0x8000;

// Drawing modes (the icon's drawing-mode attribute).
constexpr int32_t FM2_MODE_TRANSPARENT = 0;
constexpr int32_t FM2_MODE_MATTED = 1;
constexpr int32_t FM2_MODE_INVERSE = 2;
constexpr int32_t FM2_MODE_OPAQUE = 3;

constexpr uint32_t FM2_ROP_INVERSE = 0x990066;

struct Fm2Header {
  uint16_t kind;
  int32_t frame_count;
  uint16_t scale;
  uint16_t width;
  uint16_t height;
  uint16_t closing_chunk;  // 0 = no closing frame
};

struct Fm2IndexHead {
  uint16_t record_count;
  uint16_t second_count;
  uint16_t table_count;
  uint16_t table_bytes;
  int32_t records_offset;
  int32_t second_offset;
  int32_t info_offset;
  int32_t tables_offset;
  uint16_t full_frames;
  int32_t palette_id;
  int32_t index_tables_offset;
};

struct Fm2FrameRecord {
  uint16_t flags;
  int16_t rect[4];  // left, top, right, bottom
  uint16_t table;
  uint16_t image_chunk;
  int32_t image_offset;
  int32_t image_length;
  uint16_t matte_chunk;
  int32_t matte_offset;
  int32_t matte_length;
};

// Byte codecs of the stored records; read answers false when the span is
// short.
void fm2_write_header(const Fm2Header& header, std::span<uint8_t, FM2_HEADER_SIZE> out);
bool fm2_read_header(std::span<const uint8_t> bytes, Fm2Header* header);
void fm2_write_index_head(const Fm2IndexHead& head, std::span<uint8_t, FM2_INDEX_SIZE> out);
bool fm2_read_index_head(std::span<const uint8_t> bytes, Fm2IndexHead* head);
void fm2_write_record(const Fm2FrameRecord& record, std::span<uint8_t, FM2_RECORD_SIZE> out);
bool fm2_read_record(std::span<const uint8_t> bytes, Fm2FrameRecord* record);

// A frame delivered by a movie source.
struct Fm2SourceFrame {
  uint32_t flags;                  // FM2_SRC_*
  std::span<const uint8_t> bits;   // uncoded bottom-up rows, or RLE8 with delta escapes
  std::span<const uint8_t> table;  // with FM2_SRC_NEW_TABLE: 4-byte quads, 256 entries
};
// A movie source: an importer's three entries or the stored movie itself.
// open fills width, height, frame count, the first colour table and may
// clear bits of *flags; next answers 1 with a frame, 0 at the end, or an
// error code below 0 / above 1 (negated); close ends it.
struct Fm2Source {
  int32_t (*open)(void* context, int32_t* width, int32_t* height, int32_t* frame_count, uint32_t* flags,
                  std::vector<uint8_t>* first_table);
  int32_t (*next)(void* context, Fm2SourceFrame* frame);
  void (*close)(void* context);
};

// A built movie before it is attached: the header and the chunks in
// order (chunks[0] is chunk 1, the index).
struct Fm2Built {
  Fm2Header header;
  std::vector<std::vector<uint8_t>> chunks;
};
// Progress: called per frame with (frame, count); answers false to cancel.
using Fm2Progress = bool (*)(void* context, int32_t frame, int32_t count);

// Builds a movie from a source. 0 or an error: ERR_NO_MEMORY-like 3 no
// memory, 2 a raw frame of the wrong size, -2 cancelled, or the source's
// code. palette: the palette of the index tables (0: identity indexes) and
// its id.
int32_t fm2_build_movie(const Fm2Source& source, void* source_context, int32_t mode, int32_t full_frames,
                        int32_t black_transparent, GdiId palette, int32_t palette_id, Fm2Progress progress,
                        void* progress_context, Fm2Built* out);

// A stored movie read back and checked: the index head, its records and
// access to the chunks' bytes. A movie read from an icon keeps the icon's
// chunk list open and loads data chunks on first use (fm2_prefetch_next
// loads the next frame's ahead); one made from built chunks holds them all.
struct Fm2Movie {
  Fm2Header header;
  Fm2IndexHead head;
  std::vector<uint8_t> index;                        // chunk 1
  mutable std::vector<std::vector<uint8_t>> chunks;  // chunks 1.. (index copy at 0); empty until loaded
  MemHandle list = 0;                                // the icon's chunk list, 0 when all chunks are held
  mutable std::vector<uint8_t> loaded;               // per chunk: 1 once loaded (with a list)
};
// Checks the header, index and every record against the chunks. 0, or
// ERR_FILE_DAMAGED for a movie that cannot be used at all (a frame count
// not above 0, a bad index); a bad record alone leaves the movie usable
// and is refused when rendered.
ErrorCode fm2_open_movie(std::span<const uint8_t> header, std::vector<std::vector<uint8_t>> chunks, Fm2Movie* movie);
// Copies frame record n; false when n is out of range.
bool fm2_get_frame_record(const Fm2Movie& movie, int32_t n, Fm2FrameRecord* record);

// The rendering state of an internal movie (the internal part of the movie
// object): the frame as uncoded 8-bit bottom-up rows, the matte (one byte
// per pixel, 0 transparent, 0xFF opaque) and the last rendered frame. A
// shown movie also has the off-screen bitmaps (fm2_prepare_render): the
// frame in the screen's format and, in Transparent and Matted mode, the
// matte; rendering brings them up to the rows over the changed rectangles
// only, through colour caches built per colour table. The bitmaps are
// owned: fm2_release_render deletes them.
struct Fm2Render {
  int32_t mode;
  int32_t black_transparent;
  int32_t width, height, stride;
  std::vector<uint8_t> frame;
  std::vector<uint8_t> matte;
  int32_t table;          // colour table of the shown frame
  int32_t last_rendered;  // -1 = none
  int32_t bad_frames;     // frames skipped as damaged
  GdiId bitmap;           // 0: rows only
  GdiId matte_bitmap;     // 0: no matte drawn from a bitmap
  uint32_t colour_use;    // PDIB_PAL_COLORS on a palette screen, else PDIB_RGB_COLORS
  int32_t colour_bytes;   // 2 or 4
  uint32_t palette_id;    // the piece palette the caches were built for
  // Per colour table, the 40-byte header and the colours in the colour
  // use (frame) or two-level black and white quads (matte); empty until
  // built.
  std::vector<std::vector<uint8_t>> frame_cache;
  std::vector<std::vector<uint8_t>> matte_cache;
};
void fm2_render_init(const Fm2Movie& movie, int32_t mode, int32_t black_transparent, Fm2Render* render);
struct Fm2Walk {
  int32_t first, last, step, wrap;
};
// The frames to apply to reach `current` from the last rendered frame.
Fm2Walk fm2_frames_to_render(const Fm2Movie& movie, const Fm2Render& render, int32_t current);
// Brings the off-screen frame up to `current`. 1 on success; 0 when a
// frame was damaged (skipped, counted in bad_frames).
int32_t fm2_render_frames(const Fm2Movie& movie, Fm2Render* render, int32_t current);
// The off-screen frame: a bitmap compatible with the screen device
// context (0: the screen); 0 when it cannot be made.
GdiId fm2_create_frame_bitmap(GdiId screen, int32_t width, int32_t height);
// Gives a rendering state its off-screen bitmaps for the screen, chooses
// the colour use, builds the colour caches and prefetches the next frame.
// false when the frame bitmap cannot be made.
bool fm2_prepare_render(const Fm2Movie& movie, GdiId screen, Fm2Render* render);
// Builds the frame colour cache of the first five colour tables at most
// (the others on first use) for the current piece palette, and the matte
// bitmap with its colour cache in Transparent and Matted mode (dropped in
// the other modes).
void fm2_build_colour_caches(const Fm2Movie& movie, Fm2Render* render);
// Loads the data chunk of the frame after the last rendered one (frame 1
// after the last frame), and its matte chunk in Matted mode.
void fm2_prefetch_next(const Fm2Movie& movie, const Fm2Render& render);
// Deletes the bitmaps and frees the caches.
void fm2_release_render(Fm2Render* render);
// Union of the changed rectangles of the frames to apply.
void fm2_frame_bounds(const Fm2Movie& movie, const Fm2Render& render, int32_t current, int16_t rect[4]);

// The start-up test of the display driver: draws a 16 x 16 RLE8 picture
// whose even colours are black and odd ones white into a one-bit bitmap and
// reads it back. The driver passes when every byte is 0x55 and the system
// is not Windows NT; passing lets mattes be one-bit pictures, else they are
// drawn at the frame's depth. Always answers 1: start-up goes on whatever
// the outcome.
int32_t fm2_test_rle_support();
// The outcome of the last start-up test (false before any).
bool fm2_mattes_monochrome();
void fm2_shutdown();

// Blits the rendered frame at (x, y) of the device context by drawing mode:
// Opaque SRCCOPY; Inverse 0x990066; Transparent and Matted the matte first
// (SRCAND with black transparent, else SRCPAINT; text black, background
// white, opaque) then the frame (the other operation). From the off-screen
// bitmaps when the state has them, else from the rows.
int32_t fm2_blit_frame(GdiId dc, const Fm2Movie& movie, const Fm2Render& render, int32_t x, int32_t y);

// An icon's movie ready to show: the checked stored movie and its
// rendering state (the internal part of the movie object). A player owns
// its chunk list and bitmaps: it is not copied, and releases them when it
// ends.
struct Fm2Player {
  Fm2Movie movie;
  Fm2Render render;
  Fm2Player() = default;
  Fm2Player(const Fm2Player&) = delete;
  Fm2Player& operator=(const Fm2Player&) = delete;
  ~Fm2Player();
};
// Reads the icon's property 28 and index into the movie; the chunk list
// stays open for the frames' data. 0, or ERR_FILE_DAMAGED for a movie that
// cannot be used, or the chunk store's error.
ErrorCode fm2_load_movie(NodeId icon, Fm2Movie* movie);
// Loads the movie and prepares it to be shown on the screen (its
// off-screen bitmaps, colour caches and the first prefetch). 0, or
// ERR_FILE_DAMAGED for a movie that cannot be used (the caller shows code 5
// and alert 45), ERR_OUT_OF_MEMORY without a bitmap, or the chunk store's
// error.
ErrorCode fm2_prepare_movie(NodeId icon, int32_t mode, int32_t black_transparent, Fm2Player* player);
// Renders frame `current` and blits it at (x, y). 1 when drawn; 0 when a
// frame was damaged (drawn without it; the caller reports out of memory
// for the icon).
int32_t fm2_draw(GdiId dc, Fm2Player* player, int32_t current, int32_t x, int32_t y);
// Deletes the bitmaps, frees the caches and closes the chunk list.
void fm2_release(Fm2Player* player);

// Gives the icon a built movie: the chunks go into a new list, the list is
// attached (replacing the old chunks when `replace`), and only then is the
// header stored as property 28. When attaching fails (8 or 112) the new
// chunks are deleted, the old movie stays, alert 22 names the cause
// ("computer memory" for out of memory, else "disk") and the error is
// answered.
ErrorCode fm2_store_movie(NodeId icon, const Fm2Built& built, int32_t replace);

// Re-encodes the icon's movie from itself in a new drawing mode (Matted
// makes mattes, other modes drop them), keeping the full-frames choice of
// its index, stores it as fm2_store_movie does and sets the icon's drawing
// mode and black-transparent attributes. With a progress title the
// progress dialog shows "Processing frame %d" and Cancel answers -2. 0 or
// an error: the stored movie's (ERR_FILE_DAMAGED), the build's, or the
// store's.
ErrorCode fm2_rebuild_movie(NodeId icon, int32_t mode, int32_t black_transparent, const char* progress_title,
                            int32_t replace);
// The movie copied without its mattes ("Removing mattes"); the icon's
// attributes stay.
ErrorCode fm2_remove_mattes(NodeId icon);

// Printing: the icon's movie prepared for drawing frames stretched into a
// rectangle (left, top, right, bottom) with SRCCOPY.
ErrorCode fm2_print_prepare(NodeId icon, Fm2Player* player);
int32_t fm2_print_frame(Fm2Player* player, GdiId dc, int32_t current, const int32_t rect[4]);
void fm2_print_release(Fm2Player* player);

// Previews: the movie of the icon that counts for the icon, prepared in
// the icon's drawing mode and rendered up to its first frame; null when the
// icon has no frame movie, the movie is damaged or memory runs out. Freeing
// takes a null player too.
Fm2Player* fm2_prepare_preview(NodeId icon);
void fm2_free_preview(Fm2Player* player);
// Draws the rendered frame composed by drawing mode on white, stretched
// onto the rectangle (left, top, right, bottom) with SRCCOPY; 0 when
// nothing could be drawn.
int32_t fm2_draw_stretched(GdiId dc, const Fm2Player& player, const int32_t rect[4]);

// For an internal frame movie, rebuilds each colour table's palette-index
// table for the current palette unless it was built for that palette id,
// then stores the new id. 1 on success and for icons that are not internal
// frame movies; 0 on failure.
int32_t fm2_remap_movie_palette(NodeId icon);
// Rebuilds the index tables of an index (chunk 1) for a palette; false
// when they were already built for that id (nothing changes).
bool fm2_remap_index(std::vector<uint8_t>& index, GdiId palette, int32_t palette_id);
