// Internal frame movies: building from a frame source, the stored format,
// incremental rendering and damaged stored data.
#include "media/fm2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/noderec.h"
#include "graphics/color.h"
#include "graphics/dib.h"
#include "media/movieobj.h"
#include "interchange/mvimport.h"
#include "graphics/hooks.h"
#include "graphics/progress.h"
#include "media/exmovie.h"
#include "model/node.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pdib.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/posver.h"
#include "platform/ppal.h"
#include "platform/ppaint.h"
#include "platform/pblt.h"
#include "platform/pwin.h"
#include "tests/core/alert_util.h"
#include "tests/engine/harness.h"
#include "tests/graphics/golden_util.h"

namespace {

// A frame source of generated frames: raw images (or RLE8 differences when
// `coded`), with optional new colour tables at chosen frames.
struct Fm2TestSource {
  // At the default 32 x 24 a row needs no padding, so a raw frame is 32 * 24 = 768 bytes.
  int32_t width = 32, height = 24;
  uint32_t clear_flags = 0;  // open flags the source clears
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::vector<uint8_t>> tables;  // per frame: empty = no new table
  bool coded = false;
  // Counts the frames handed out and is not set back, so a source object serves one build; the
  // tests make a new one for each movie.
  size_t next = 0;
  // The coded bytes live in the source rather than in a local of fm2t_source_next, so they are
  // still there after that call has returned a frame whose bits refer to them.
  std::vector<uint8_t> coded_frame;
  // Set by fm2t_source_close; the tests read it to check that the builder closes its source after
  // a success and after an error alike.
  bool closed = false;
};

// Builds 256 four-byte entries with three equal colour bytes, so the order of the colours does not
// matter; the fourth byte stays zero. The shift rotates the greys: with 5, entry 0 is 5, entry 250
// is 255 and entry 255 wraps to 4. Different shifts thus give tables that tests can tell apart by
// content.
std::vector<uint8_t> fm2t_grey_table(int shift) {
  std::vector<uint8_t> t(1024);
  for (int i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>((i + shift) & 0xFF);
    t[i * 4] = v;
    t[i * 4 + 1] = v;
    t[i * 4 + 2] = v;
  }
  return t;
}

// The context is the Fm2TestSource whose address the test gave to the builder. The flags come in
// filled by the builder and only the bits in clear_flags are taken away, which is how a test
// refuses a way of building. The movie starts with the unshifted grey table, and zero lets the
// build go on.
int32_t fm2t_source_open(void* c, int32_t* w, int32_t* h, int32_t* count, uint32_t* flags,
                         std::vector<uint8_t>* table) {
  auto* s = static_cast<Fm2TestSource*>(c);
  *w = s->width;
  *h = s->height;
  *count = static_cast<int32_t>(s->frames.size());
  *flags &= ~s->clear_flags;
  *table = fm2t_grey_table(0);
  return 0;
}

// Returns 1 with a frame and 0 once the frames have run out. The frame struct is reset first, so
// flags and table of the frame before do not leak into this one.
int32_t fm2t_source_next(void* c, Fm2SourceFrame* frame) {
  auto* s = static_cast<Fm2TestSource*>(c);
  if (s->next >= s->frames.size()) return 0;
  size_t n = s->next++;
  *frame = Fm2SourceFrame{};
  // The table list may be shorter than the frame list: with three entries, frame 3 and later ones
  // simply bring no table.
  if (n < s->tables.size() && !s->tables[n].empty()) {
    frame->flags |= FM2_SRC_NEW_TABLE;
    frame->table = s->tables[n];
  }
  // Frame 0 has no predecessor to differ from, so it goes out raw even in a coded source.
  if (s->coded && n > 0) {
    // The fields are those of a BITMAPINFOHEADER: 40 bytes long, one plane, 8 bits a pixel, no
    // compression, 256 colours used.
    PDibHeader h{40, s->width, s->height, 1, 8, 0, 0, 0, 0, 256, 0};
    // The buffer is deliberately larger than the frame, since run-length coding can grow data that
    // does not repeat: 768 bytes of image get 1600 bytes of room. The returned length then cuts it
    // to the part in use.
    s->coded_frame.assign(s->frames[n].size() * 2 + 64, 0);
    int32_t len = dib_encode_rle(h, s->frames[n], s->frames[n - 1], s->coded_frame);
    s->coded_frame.resize(static_cast<size_t>(len));
    frame->flags |= FM2_SRC_RLE;
    frame->bits = s->coded_frame;
  } else {
    frame->bits = s->frames[n];
  }
  return 1;
}

void fm2t_source_close(void* c) { static_cast<Fm2TestSource*>(c)->closed = true; }

// The three callbacks share no globals; all their state is in the context pointer, so several
// sources can exist side by side.
const Fm2Source kFm2Source{fm2t_source_open, fm2t_source_next, fm2t_source_close};

// Rounds a row up to a multiple of four bytes, as device-independent bitmaps need: 37 becomes 40,
// while 32 and 40 stay.
int32_t fm2t_stride(int32_t w) { return (w + 3) & ~3; }

// Frames with a 6x6 square of colour 200 moving over a background of 10.
std::vector<std::vector<uint8_t>> fm2t_moving_square(int32_t w, int32_t h, int count) {
  // The square moves one pixel right and one row on with each frame, and the remainders bring it
  // back before it would leave the image. At 32 x 24 frame 9 has it at (9, 9), and frame 18 starts
  // again at row 0. Both sides must be larger than 6, or the remainder would divide by zero or the
  // index run outside the image.
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < count; ++f) {
    std::vector<uint8_t> img(static_cast<size_t>(fm2t_stride(w) * h), 10);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) img[static_cast<size_t>((y + f % (h - 6)) * fm2t_stride(w) + x + f % (w - 6))] = 200;
    frames.push_back(img);
  }
  return frames;
}

// The fixed seed gives the same bytes on every run. Random bytes hardly ever repeat, so run-length
// coding gains nothing on them; tests use such frames to force raw storage and to fill chunks
// quickly.
std::vector<uint8_t> fm2t_noise(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> img(static_cast<size_t>(fm2t_stride(w) * h));
  for (auto& b : img) b = static_cast<uint8_t>(rng());
  return img;
}

// Turns the header into its stored bytes, so that the tests open a movie through the same parsing
// as stored data. The vector must have its full size before the fixed-size span is laid over it.
std::vector<uint8_t> fm2t_header_bytes(const Fm2Header& h) {
  std::vector<uint8_t> out(FM2_HEADER_SIZE);
  fm2_write_header(h, std::span<uint8_t, FM2_HEADER_SIZE>(out.data(), FM2_HEADER_SIZE));
  return out;
}

// The common build: black not transparent, no palette, palette id 7 and no progress callback.
// Tests that depend on one of these call fm2_build_movie themselves.
int32_t fm2t_build(Fm2TestSource& s, Fm2Built* out, int32_t mode = FM2_MODE_OPAQUE, int32_t full = 0) {
  return fm2_build_movie(kFm2Source, &s, mode, full, 0, 0, 7, nullptr, nullptr, out);
}

// The expectation does not stop the test, so after a failed open the caller goes on with whatever
// the movie then holds.
Fm2Movie fm2t_open_built(const Fm2Built& built) {
  Fm2Movie movie;
  EXPECT_EQ(fm2_open_movie(fm2t_header_bytes(built.header), built.chunks, &movie), ERR_NONE);
  return movie;
}

// Reads by record_count, not frame_count, so the closing frame of a difference movie is the last
// element: ten frames give eleven records.
std::vector<Fm2FrameRecord> fm2t_records(const Fm2Movie& movie) {
  std::vector<Fm2FrameRecord> out(movie.head.record_count);
  for (int32_t i = 0; i < movie.head.record_count; ++i) EXPECT_TRUE(fm2_get_frame_record(movie, i, &out[i]));
  return out;
}

// Follows a plain difference movie through build and open. Frame 0 has to be a key frame with a
// table, since nothing precedes it; the later records hold changes only, and the extra last one
// leads from frame 9 back to frame 0.
TEST(Fm2Build, DifferenceMovieHasKeyFirstFrameAndClosingFrame) {
  Fm2TestSource s;
  s.frames = fm2t_moving_square(s.width, s.height, 10);
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  EXPECT_TRUE(s.closed);
  EXPECT_EQ(built.header.kind, FM2_KIND);
  EXPECT_EQ(built.header.frame_count, 10);
  // Chunk numbers count from 1 and the index is chunk 1, so 2 is the first data chunk; this small
  // movie has its closing frame there too.
  EXPECT_EQ(built.header.closing_chunk, 2);
  EXPECT_EQ(built.header.width, 32);
  Fm2Movie movie = fm2t_open_built(built);
  EXPECT_EQ(movie.head.record_count, 11);
  EXPECT_EQ(movie.head.full_frames, 0);
  EXPECT_EQ(movie.head.palette_id, 7);
  auto records = fm2t_records(movie);
  EXPECT_EQ(records[0].flags, FM2_FLAG_NEW_TABLE | FM2_FLAG_KEY | FM2_FLAG_IMAGE_RLE);
  // A step of one row touches the six old rows and one new one, hence 7. The closing frame joins
  // rows 0 to 5 with rows 9 to 14, hence 15.
  for (int i = 1; i < 11; ++i) {
    EXPECT_EQ(records[i].flags & (FM2_FLAG_KEY | FM2_FLAG_NEW_TABLE), 0) << i;
    EXPECT_TRUE(records[i].flags & FM2_FLAG_IMAGE_RLE) << i;
    // Only the rows of the square's old and new places change.
    // The closing frame moves it from (9, 9) back to (0, 0).
    EXPECT_LE(records[i].rect[3] - records[i].rect[1], i == 10 ? 15 : 7) << i;
  }
}

// Each case changes one thing about the same four-frame movie and looks at frame 2, the frame
// where noise or a new table is put in.
TEST(Fm2Build, FlagsAndRectanglesByFrameKind) {
  struct Case {
    const char* name;
    int32_t full;
    bool noisy;
    bool new_table_at_2;
    uint16_t key_flag;  // on every frame
    bool frame2_coded;
    bool frame2_whole_rect;
  };
  // A new table makes frame 2 cover the whole rectangle although few pixels differ, because old
  // pixels change their look with the colours. It is still coded and still no key frame.
  const Case cases[] = {
      {"differences", 0, false, false, 0, true, false},
      {"full frames", 1, false, false, FM2_FLAG_KEY, true, true},
      {"fm2t_noise is stored raw", 0, true, false, 0, false, true},
      {"new table", 0, false, true, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fm2TestSource s;
    s.frames = fm2t_moving_square(s.width, s.height, 4);
    if (c.noisy) s.frames[2] = fm2t_noise(s.width, s.height, 3);
    if (c.new_table_at_2) s.tables = {{}, {}, fm2t_grey_table(5)};
    Fm2Built built;
    ASSERT_EQ(fm2t_build(s, &built, FM2_MODE_OPAQUE, c.full), 0);
    Fm2Movie movie = fm2t_open_built(built);
    auto records = fm2t_records(movie);
    EXPECT_EQ(movie.head.full_frames, c.full);
    // A movie of full frames needs no closing frame: its frame 0 can be drawn without any frame
    // before it.
    EXPECT_EQ(built.header.closing_chunk != 0, c.full == 0);
    // Starts at 1 because frame 0 is a key frame in both kinds of movie and would not tell them
    // apart.
    for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].flags & FM2_FLAG_KEY, c.key_flag) << i;
    const Fm2FrameRecord& r = records[2];
    EXPECT_EQ((r.flags & FM2_FLAG_IMAGE_RLE) != 0, c.frame2_coded);
    // A raw image has no coding to shorten it, so its length is exactly the padded rows times the
    // height, here 768 bytes.
    if (!c.frame2_coded) {
      EXPECT_EQ(r.image_length, fm2t_stride(s.width) * s.height);
    }
    bool whole = r.rect[0] == 0 && r.rect[1] == 0 && r.rect[2] == s.width && r.rect[3] == s.height;
    EXPECT_EQ(whole, c.frame2_whole_rect);
    EXPECT_EQ((r.flags & FM2_FLAG_NEW_TABLE) != 0, c.new_table_at_2);
    // A difference movie with a table at frame 2 counts three: the opening table, the new one, and
    // the closing frame's own copy of the opening one. Without a change there is just the opening
    // table.
    EXPECT_EQ(movie.head.table_count, c.new_table_at_2 ? (c.full ? 2 : 3) : 1);
  }
}

// The build asks for differences (full is 0), but the source clears that flag when it is opened,
// and the source's answer wins: every record is a key frame and there is no closing frame.
TEST(Fm2Build, SourceCanRefuseDifferences) {
  Fm2TestSource s;
  s.clear_flags = FM2_OPEN_DIFFERENCES;
  s.frames = fm2t_moving_square(s.width, s.height, 3);
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  Fm2Movie movie = fm2t_open_built(built);
  EXPECT_EQ(movie.head.full_frames, 1);
  EXPECT_EQ(built.header.closing_chunk, 0);
  for (const auto& r : fm2t_records(movie)) EXPECT_TRUE(r.flags & FM2_FLAG_KEY);
}

TEST(Fm2Build, ChunksStayWithinTheLimit) {
  Fm2TestSource s;
  s.width = 100;
  s.height = 100;
  // Thirty noise frames of 10,000 bytes each make about 300,000 bytes of data that cannot be coded
  // smaller, enough to spread over several chunks.
  for (uint32_t i = 0; i < 30; ++i) s.frames.push_back(fm2t_noise(s.width, s.height, i));
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  ASSERT_GT(built.chunks.size(), 3u);
  // Starts at 1 to leave out the index chunk. The stored chunk may be two bytes longer than the
  // limit, while the image ranges checked below must end within the limit itself.
  for (size_t i = 1; i < built.chunks.size(); ++i) EXPECT_LE(built.chunks[i].size(), size_t{FM2_CHUNK_LIMIT} + 2) << i;
  Fm2Movie movie = fm2t_open_built(built);
  for (const auto& r : fm2t_records(movie)) {
    // Chunk 1 is the index, so an image must name chunk 2 or a later one. The end is added up in
    // 64 bits so that a bad offset cannot overflow the sum and pass.
    ASSERT_GE(r.image_chunk, 2);
    EXPECT_LE(int64_t{r.image_offset} + r.image_length, int64_t{FM2_CHUNK_LIMIT});
  }
}

// The two ways to fail give different results: -2 for a refusal by the progress callback, 2 for
// frame data of the wrong size. Both must leave the chunk list empty and the source closed.
TEST(Fm2Build, ErrorsLeaveNothingBuilt) {
  struct Case {
    const char* name;
    int cancel_at;    // progress refuses at this frame, -1 never
    size_t bad_size;  // frame 1 with this many bytes, 0 = fine
    int32_t result;
  };
  const Case cases[] = {{"cancel", 2, 0, -2}, {"wrong raw size", -1, 5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fm2TestSource s;
    s.frames = fm2t_moving_square(s.width, s.height, 4);
    // Frame 1 shrinks from 768 bytes to 5 while the source still reports 32 x 24, so size and data
    // no longer agree.
    if (c.bad_size) s.frames[1].resize(c.bad_size);
    Fm2Built built;
    // Returning false asks the builder to stop. The lambda captures nothing, as it is passed as a
    // plain callback, and gets the frame to refuse at through the context pointer.
    auto progress = [](void* ctx, int32_t frame, int32_t) { return frame != *static_cast<int*>(ctx); };
    int cancel_at = c.cancel_at;
    EXPECT_EQ(fm2_build_movie(kFm2Source, &s, FM2_MODE_OPAQUE, 0, 0, 0, 0, progress, &cancel_at, &built), c.result);
    EXPECT_TRUE(built.chunks.empty());
    EXPECT_TRUE(s.closed);
  }
}

// ---------------------------------------------------------------- rendering

std::vector<uint8_t> fm2t_render_at(const Fm2Movie& movie, Fm2Render& render, int32_t n) {
  // A result of 1 means that no frame on the way was damaged. The image is returned by value, so a
  // later render into the same state does not change what the caller holds.
  EXPECT_EQ(fm2_render_frames(movie, &render, n), 1) << n;
  return render.frame;
}

// Renders with one state through steps, jumps, backward moves and loops, and compares each image
// with the source frame. It does so for raw and coded sources, each built as differences and as
// full frames; the stored form must not show in the result.
TEST(Fm2Render, AnyOrderOfFramesMatchesTheSource) {
  for (bool coded : {false, true})
    for (int32_t full : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "coded " << coded << " full " << full);
      Fm2TestSource s;
      s.coded = coded;
      s.frames = fm2t_moving_square(s.width, s.height, 12);
      // A raw frame in the middle and a new table at frame 7 make the walks cross a change of
      // storage and a change of colours.
      s.frames[5] = fm2t_noise(s.width, s.height, 9);
      s.tables = {{}, {}, {}, {}, {}, {}, {}, fm2t_grey_table(3)};
      Fm2Built built;
      ASSERT_EQ(fm2t_build(s, &built, FM2_MODE_OPAQUE, full), 0);
      Fm2Movie movie = fm2t_open_built(built);
      Fm2Render render;
      fm2_render_init(movie, FM2_MODE_OPAQUE, 0, &render);
      // 7 to 3 and 11 to 4 go backwards, 11 to 0 goes round the end, and 5 to 6 is a single step
      // away from the noise frame.
      for (int32_t n : {0, 1, 2, 7, 3, 11, 0, 5, 6, 11, 4, 0}) {
        EXPECT_EQ(fm2t_render_at(movie, render, n), s.frames[static_cast<size_t>(n)]) << n;
        EXPECT_EQ(render.last_rendered, n);
        // The closing frame carries frame 0's table as a table of its own.
        const uint8_t* table = movie.index.data() + movie.head.tables_offset + render.table * 1024;
        // Compares the 1024 bytes of the table instead of its number, because frame 0 may be
        // reached with either of two tables of equal content. From frame 7 on the greys are
        // shifted by 3, before it they are not.
        EXPECT_EQ(std::vector<uint8_t>(table, table + 1024), fm2t_grey_table(n >= 7 ? 3 : 0)) << n;
      }
    }
}

// Checks the plan of a walk as well as its result, because the right image alone would not show
// whether the short way through the closing frame was taken.
TEST(Fm2Render, LoopRendersFrameZeroThroughTheClosingFrame) {
  Fm2TestSource s;
  s.frames = fm2t_moving_square(s.width, s.height, 10);
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  Fm2Movie movie = fm2t_open_built(built);
  Fm2Render render;
  fm2_render_init(movie, FM2_MODE_OPAQUE, 0, &render);
  fm2t_render_at(movie, render, 9);
  // With ten frames the closing frame is record 10. Coming from frame 9 it alone has to be
  // rendered, and its image is that of frame 0.
  Fm2Walk walk = fm2_frames_to_render(movie, render, 0);
  EXPECT_EQ(walk.first, 10);
  EXPECT_EQ(walk.last, 10);
  EXPECT_EQ(walk.wrap, 10);
  EXPECT_EQ(fm2t_render_at(movie, render, 0), s.frames[0]);
  // From frame 8 on to frame 2: 9, the closing frame, 1, 2.
  fm2t_render_at(movie, render, 8);
  walk = fm2_frames_to_render(movie, render, 2);
  EXPECT_EQ(walk.first, 9);
  EXPECT_EQ(walk.last, 2);
  EXPECT_EQ(fm2t_render_at(movie, render, 2), s.frames[2]);
  int16_t rect[4];
  // Frame 3 follows the rendered frame 2, so only the join of two squares one pixel apart changes,
  // 7 columns of the 32.
  fm2_frame_bounds(movie, render, 3, rect);
  EXPECT_LT(rect[2] - rect[0], s.width);
}

// With a fresh render state nothing is on hand to build on, yet frame 6 needs no earlier frame,
// since each frame of this movie is a key frame.
TEST(Fm2Render, WalkStopsAtTheNearestKeyFrame) {
  Fm2TestSource s;
  s.frames = fm2t_moving_square(s.width, s.height, 10);
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built, FM2_MODE_OPAQUE, 1), 0);
  Fm2Movie movie = fm2t_open_built(built);
  Fm2Render render;
  fm2_render_init(movie, FM2_MODE_OPAQUE, 0, &render);
  Fm2Walk walk = fm2_frames_to_render(movie, render, 6);
  EXPECT_EQ(walk.first, 6);
  EXPECT_EQ(walk.last, 6);
}

// ---------------------------------------------------------------- damage

TEST(Fm2Stored, LimitsOfTheHeader) {
  Fm2TestSource s;
  s.frames = fm2t_moving_square(s.width, s.height, 3);
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  struct Case {
    const char* name;
    int32_t frame_count;
    uint16_t width;
    uint16_t kind;
    ErrorCode result;
  };
  // The three-frame movie holds four records, but the fourth is the closing frame, so a frame
  // count of 4 is already one too many. The extreme values check that size calculations do not
  // wrap into something that looks valid.
  const Case cases[] = {
      {"as built", 3, 32, FM2_KIND, ERR_NONE},
      {"no frames", 0, 32, FM2_KIND, ERR_FILE_DAMAGED},
      {"negative count", -1, 32, FM2_KIND, ERR_FILE_DAMAGED},
      {"count past the records", 4, 32, FM2_KIND, ERR_FILE_DAMAGED},
      {"largest count", INT32_MAX, 32, FM2_KIND, ERR_FILE_DAMAGED},
      {"zero width", 3, 0, FM2_KIND, ERR_FILE_DAMAGED},
      {"largest width", 3, 0xFFFF, FM2_KIND, ERR_FILE_DAMAGED},
      {"other kind", 3, 32, 8192, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a copy of the good header, and the first case leaves it as built,
    // which shows that the other refusals come from the changed field.
    Fm2Header h = built.header;
    h.frame_count = c.frame_count;
    h.width = c.width;
    h.kind = c.kind;
    Fm2Movie movie;
    EXPECT_EQ(fm2_open_movie(fm2t_header_bytes(h), built.chunks, &movie), c.result);
  }
  Fm2Movie movie;
  // Ten bytes are too few for a header, and a good header without chunks has no index; both must
  // be refused rather than read past their end.
  EXPECT_EQ(fm2_open_movie(std::vector<uint8_t>(10), built.chunks, &movie), ERR_FILE_DAMAGED);
  EXPECT_EQ(fm2_open_movie(fm2t_header_bytes(built.header), {}, &movie), ERR_FILE_DAMAGED);
}

// Damage in a single record does not stop a movie from opening. The walk leaves the bad frame out,
// counts it, reports 0 and still reaches the frame asked for.
TEST(Fm2Stored, DamagedRecordIsSkippedAndCounted) {
  Fm2TestSource s;
  s.frames = fm2t_moving_square(s.width, s.height, 4);
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  struct Case {
    const char* name;
    size_t offset;  // within record 2
    uint32_t value;
    int width;
  };
  // The movie has one colour table, numbered 0, so table 1 is already past the count. Chunk 0 is
  // invalid because chunk numbers start at 1. The large offsets and lengths would overflow a
  // careless 32-bit sum.
  const Case cases[] = {
      {"table past the count", 10, 1, 2},
      {"chunk past the list", 12, 9, 2},
      {"chunk 0", 12, 0, 2},
      {"negative offset", 14, 0xFFFFFFFF, 4},
      {"offset past the chunk", 14, 0x7FFFFFFF, 4},
      {"length past the chunk", 18, 0x7FFFFFFF, 4},
      {"length zero", 18, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fm2Built bad = built;
    // The records follow the index head in chunk 0, so record 2 starts two record sizes after it.
    uint8_t* p = bad.chunks[0].data() + FM2_INDEX_SIZE + 2 * FM2_RECORD_SIZE + c.offset;
    // Writes the value low byte first in the width of the field: 9 in two bytes becomes 09 00.
    for (int i = 0; i < c.width; ++i) p[i] = static_cast<uint8_t>(c.value >> (8 * i));
    Fm2Movie movie = fm2t_open_built(bad);
    Fm2Render render;
    fm2_render_init(movie, FM2_MODE_OPAQUE, 0, &render);
    // Frame 1 lies before the damage and renders fully. The walk on to frame 3 passes record 2,
    // which gives the result 0 and one bad frame.
    EXPECT_EQ(fm2_render_frames(movie, &render, 1), 1);
    EXPECT_EQ(fm2_render_frames(movie, &render, 3), 0);
    EXPECT_EQ(render.bad_frames, 1);
    EXPECT_EQ(render.last_rendered, 3);
  }
}

// Damages a good movie at random 600 times. Opening may refuse it, but whatever opens must be
// rendered and drawn without a crash; the images themselves are not compared.
TEST(Fm2Stored, MutatedMoviesNeverFault) {
  Fm2TestSource s;
  s.frames = fm2t_moving_square(s.width, s.height, 8);
  s.frames[4] = fm2t_noise(s.width, s.height, 4);
  s.tables = {{}, {}, {}, fm2t_grey_table(9)};
  Fm2Built built;
  // Built with mattes, a raw frame and a second table, so that the damage can fall on each of
  // these kinds of data.
  ASSERT_EQ(fm2_build_movie(kFm2Source, &s, FM2_MODE_MATTED, 0, 0, 0, 0, nullptr, nullptr, &built), 0);
  std::vector<uint8_t> header = fm2t_header_bytes(built.header);
  // A fixed seed makes a failing round repeatable. Each added or removed draw shifts all the
  // rounds after it.
  std::mt19937 rng(67);
  int opened = 0;
  for (int round = 0; round < 600; ++round) {
    Fm2Built bad = built;
    std::vector<uint8_t> h = header;
    // Mutate a few bytes of one part: header, index head, records, or a
    // data chunk; sometimes cut a chunk short.
    const int part = static_cast<int>(rng() % 4);
    std::vector<uint8_t>& target = part == 0   ? h
                                   : part == 3 ? bad.chunks[1 + rng() % (bad.chunks.size() - 1)]
                                               : bad.chunks[0];
    // Limits the damage to the chosen part. The 9 records are the eight frames and the closing
    // one.
    const size_t span = part == 1 ? FM2_INDEX_SIZE : part == 2 ? FM2_INDEX_SIZE + 9 * FM2_RECORD_SIZE : target.size();
    // The bound is drawn again on every pass, so between one and four bytes change, with small
    // numbers more frequent.
    for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) {
      size_t at = (part == 2 ? FM2_INDEX_SIZE : 0) + rng() % (span - (part == 2 ? FM2_INDEX_SIZE : 0));
      if (at < target.size()) target[at] = static_cast<uint8_t>(rng());
    }
    // One round in eight also cuts the part to a random length from nothing up to its full size.
    if (rng() % 8 == 0) target.resize(rng() % (target.size() + 1));
    Fm2Movie movie;
    if (fm2_open_movie(h, bad.chunks, &movie) != ERR_NONE) continue;
    ++opened;
    // Every other movie is rendered as a shown one, into its bitmaps too
    // (changed rectangles come from the records) and blitted.
    const bool shown = round % 2 != 0;
    Fm2Render render;
    fm2_render_init(movie, FM2_MODE_MATTED, 0, &render);
    // Preparing must succeed even for a damaged movie that opened; only the shown rounds call it.
    ASSERT_TRUE(!shown || fm2_prepare_render(movie, 0, &render));
    const GdiId surface = shown ? pbmp_create(s.width, s.height, 32) : 0;
    const GdiId dc = shown ? pdc_create_memory(0) : 0;
    const GdiId previous = shown ? pdc_select_bitmap(dc, surface) : 0;
    // Frame 8 is the closing frame, and -1 and 100 lie outside the movie; the calls must cope with
    // these too.
    for (int32_t n : {0, 3, 8, 1, 7, 0, 2, -1, 100}) {
      int16_t rect[4];
      fm2_frame_bounds(movie, render, n, rect);
      fm2_render_frames(movie, &render, n);
      if (shown) fm2_blit_frame(dc, movie, render, 0, 0);
    }
    if (shown) {
      // The previous bitmap goes back first, so that the surface is not selected in a device
      // context when it is deleted.
      pdc_select_bitmap(dc, previous);
      pdc_delete(dc);
      pgdi_delete_object(surface);
    }
    fm2_release_render(&render);
  }
  // Guards the test itself: if nearly all damaged movies were refused on opening, the rendering
  // would hardly be tested.
  EXPECT_GT(opened, 100);
}

}  // namespace

// ---------------------------------------------------------------- drawing

namespace {

// A 40 x 28 frame: white border (the white-transparent colour), a black
// ring (black-transparent) holding a white centre, grey bars.
std::vector<uint8_t> fm2t_shape_frame() {
  const int32_t w = 40, h = 28;
  std::vector<uint8_t> img(static_cast<size_t>(fm2t_stride(w) * h), 255);
  for (int32_t y = 4; y < 24; ++y)
    for (int32_t x = 4; x < 36; ++x) {
      // The ring is four pixels thick, inside columns 4 to 35 and rows 4 to 23. Within it the bars
      // are four columns wide: 8 to 11 stay white, 12 to 15 are grey 128, and so on. White
      // therefore occurs both outside and inside the ring, which separates matted from transparent
      // drawing.
      const bool ring = y < 8 || y >= 20 || x < 8 || x >= 32;
      img[static_cast<size_t>(y * fm2t_stride(w) + x)] = ring ? 0 : ((x / 4) % 2 ? 128 : 255);
    }
  return img;
}

// Blits the rendered frame onto the bitmap at (at, at).
int32_t fm2t_blit_onto(GdiId target, const Fm2Movie& movie, const Fm2Render& render, int32_t at) {
  // Uses a memory device context of its own for each call and returns the result of the blit, so
  // callers can check that something was drawn.
  const GdiId dc = pdc_create_memory(0);
  const GdiId previous = pdc_select_bitmap(dc, target);
  const int32_t drawn = fm2_blit_frame(dc, movie, render, at, at);
  pdc_select_bitmap(dc, previous);
  pdc_delete(dc);
  return drawn;
}

TEST(Fm2Draw, GoldenDrawingModes) {
  struct Case {
    const char* png;
    int32_t mode;
    int32_t black;
  };
  const Case cases[] = {
      {"fm2_opaque", FM2_MODE_OPAQUE, 0},
      {"fm2_transparent_white", FM2_MODE_TRANSPARENT, 0},
      {"fm2_transparent_black", FM2_MODE_TRANSPARENT, 1},
      {"fm2_matted", FM2_MODE_MATTED, 0},
      {"fm2_inverse", FM2_MODE_INVERSE, 0},
  };
  // Each mode is drawn on an 8-bit and a 32-bit target, and each pair has its own picture file,
  // such as fm2_matted_8.png.
  for (int32_t bits : {8, 32})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.png << " " << bits);
      Fm2TestSource s;
      s.width = 40;
      s.height = 28;
      s.frames = {fm2t_shape_frame()};
      Fm2Built built;
      // The mode and the black setting go into the build and again into the render state below;
      // the two must agree, as the stored data is made for them.
      ASSERT_EQ(fm2_build_movie(kFm2Source, &s, c.mode, 0, c.black, 0, 0, nullptr, nullptr, &built), 0);
      Fm2Movie movie = fm2t_open_built(built);
      Fm2Render render;
      fm2_render_init(movie, c.mode, c.black, &render);
      ASSERT_EQ(fm2_render_frames(movie, &render, 0), 1);
      // The target is 16 pixels wider and higher than the 40 x 28 frame. Drawn at (8, 8) it leaves
      // a margin of 8 on all sides, where a blit outside its rectangle would show.
      const GdiId target = pbmp_create(56, 44, bits);
      ASSERT_NE(target, 0u);
      // A striped background shows what the movie leaves transparent.
      for (int32_t y = 0; y < 44; ++y)
        for (int32_t x = 0; x < 56; ++x)
          pbmp_set_raw(target, x, y, bits == 8 ? ((x / 3) % 2 ? 0x2 : 0x4) : ((x / 3) % 2 ? 0xC02020u : 0x2040E0u));
      EXPECT_EQ(fm2t_blit_onto(target, movie, render, 8), 1);
      goldentest::compare_or_rewrite(target, std::string(c.png) + "_" + std::to_string(bits) + ".png");
      pgdi_delete_object(target);
    }
}

TEST(Fm2Draw, StartUpTestChoosesTheMatteDepth) {
  // The host answers as Windows NT: the test fails and mattes are drawn at
  // the frame's depth; as Windows 95 it passes.
  struct Case {
    uint32_t platform;
    bool monochrome;
  };
  const Case cases[] = {{POSVER_NT, false}, {POSVER_WINDOWS, true}};
  std::vector<uint32_t> drawings[2];
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k].platform);
    // Only the platform of the real version is changed. The support test runs while the changed
    // version is installed and its outcome is remembered, so the version can be put back before
    // anything is drawn.
    PosVersion v = posver_query();
    v.platform = cases[k].platform;
    posver_set(&v);
    EXPECT_EQ(fm2_test_rle_support(), 1);
    EXPECT_EQ(fm2_mattes_monochrome(), cases[k].monochrome);
    posver_set(nullptr);
    Fm2TestSource s;
    s.width = 40;
    s.height = 28;
    s.frames = {fm2t_shape_frame()};
    Fm2Built built;
    ASSERT_EQ(fm2_build_movie(kFm2Source, &s, FM2_MODE_TRANSPARENT, 0, 0, 0, 0, nullptr, nullptr, &built), 0);
    Fm2Movie movie = fm2t_open_built(built);
    Fm2Render render;
    fm2_render_init(movie, FM2_MODE_TRANSPARENT, 0, &render);
    ASSERT_EQ(fm2_render_frames(movie, &render, 0), 1);
    const GdiId target = pbmp_create(40, 28, 32);
    for (int32_t y = 0; y < 28; ++y)
      for (int32_t x = 0; x < 40; ++x) pbmp_set_raw(target, x, y, 0x336699);
    EXPECT_EQ(fm2t_blit_onto(target, movie, render, 0), 1);
    // Reads back the whole target, so that the two matte depths can be compared pixel by pixel
    // after the loop.
    for (int32_t y = 0; y < 28; ++y)
      for (int32_t x = 0; x < 40; ++x) drawings[k].push_back(pbmp_get_raw(target, x, y));
    pgdi_delete_object(target);
  }
  // Runs the test again under the host's own version, because the remembered choice would
  // otherwise carry over from the last case into later tests.
  fm2_test_rle_support();
  EXPECT_FALSE(fm2_mattes_monochrome());
  EXPECT_EQ(drawings[0], drawings[1]) << "both matte depths draw alike";
  EXPECT_EQ(drawings[0][0] & 0xFFFFFF, 0x336699u) << "the white border is transparent";
}

// Frames of the shape with a square of colour 90 moving over it, a new
// colour table at frame 3 (white becomes 250, so the border goes opaque).
Fm2TestSource fm2t_shape_movie() {
  Fm2TestSource s;
  s.width = 40;
  s.height = 28;
  // The square moves 6 columns and 3 rows a frame, from (0, 2) to (30, 17) in frame 5, and so
  // crosses border, ring and bars without leaving the 40 x 28 image.
  for (int32_t f = 0; f < 6; ++f) {
    std::vector<uint8_t> img = fm2t_shape_frame();
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 5; ++x) img[static_cast<size_t>((y + 2 + f * 3) * fm2t_stride(40) + x + f * 6)] = 90;
    s.frames.push_back(img);
  }
  s.tables = {{}, {}, {}, fm2t_grey_table(5)};
  return s;
}

// An odd width (rows padded) whose frames change the corner pixels in
// turn: changed rectangles at the first and last rows and columns.
Fm2TestSource fm2t_corner_movie() {
  Fm2TestSource s;
  s.width = 37;
  s.height = 9;
  const int32_t stride = fm2t_stride(s.width);
  // With a width of 37 the stride is 40, so the four corners are at bytes 0, 36, 320 and 356; the
  // three padding bytes of each row are not touched.
  const size_t corners[] = {0, 36, static_cast<size_t>(8 * stride), static_cast<size_t>(8 * stride + 36)};
  std::vector<uint8_t> img(static_cast<size_t>(stride * s.height), 255);
  // The image is kept between frames, so a frame differs from the one before by its own corner
  // alone. Frame 4 returns to the first corner with 160, and frame 5 changes the last column of
  // row 0 and a pixel in the middle, which gives a larger rectangle.
  for (int32_t f = 0; f < 6; ++f) {
    img[corners[f % 4]] = static_cast<uint8_t>(f * 40);
    if (f == 5) img[static_cast<size_t>(4 * stride + 18)] = 0;
    s.frames.push_back(img);
  }
  return s;
}

// Draws every frame twice, once from the rows in memory and once from prepared bitmaps, and
// requires equal pixels. The bitmaps are updated by changed rectangles only, so a rectangle that
// is too small shows up as a difference.
TEST(Fm2Draw, ScreenBitmapsDrawAsTheRows) {
  struct Case {
    int32_t mode;
    int32_t black;
  };
  const Case cases[] = {{FM2_MODE_OPAQUE, 0},
                        {FM2_MODE_TRANSPARENT, 0},
                        {FM2_MODE_TRANSPARENT, 1},
                        {FM2_MODE_MATTED, 0},
                        {FM2_MODE_MATTED, 1},
                        {FM2_MODE_INVERSE, 0}};
  // The screen depth is global state; it is saved here and put back at the end, so that other
  // tests see the depth they expect.
  const int32_t screen_depth = pgdi_screen_depth();
  for (uint32_t platform : {POSVER_NT, POSVER_WINDOWS})
    for (int32_t depth : {8, 32})
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "platform " << platform << " depth " << depth << " mode " << c.mode
                                        << " black " << c.black);
        // The matte depth is chosen by the support test and stays chosen after the version is put
        // back, so this must come before the movie is prepared and drawn.
        PosVersion v = posver_query();
        v.platform = platform;
        posver_set(&v);
        fm2_test_rle_support();
        posver_set(nullptr);
        pgdi_set_screen_depth(depth);
        for (bool corners : {false, true}) {
          SCOPED_TRACE(corners ? "corners" : "shape");
          Fm2TestSource s = corners ? fm2t_corner_movie() : fm2t_shape_movie();
          Fm2Built built;
          ASSERT_EQ(fm2_build_movie(kFm2Source, &s, c.mode, 0, c.black, 0, 0, nullptr, nullptr, &built), 0);
          Fm2Movie movie = fm2t_open_built(built);
          Fm2Render rows, shown;
          fm2_render_init(movie, c.mode, c.black, &rows);
          fm2_render_init(movie, c.mode, c.black, &shown);
          // Taken before the bitmaps are made, so the comparison after the release shows whether
          // all of them were deleted.
          const size_t live = pgdi_live_objects();
          ASSERT_TRUE(fm2_prepare_render(movie, 0, &shown));
          // Only transparent and matted drawing need a mask; opaque and inverse movies get no
          // matte bitmap.
          EXPECT_EQ(shown.matte_bitmap != 0, c.mode == FM2_MODE_TRANSPARENT || c.mode == FM2_MODE_MATTED);
          // Forward, across the new table, back over it and round the loop.
          for (int32_t n : {0, 1, 2, 3, 4, 1, 5, 0, 2, 6, 0}) {
            SCOPED_TRACE(n);
            ASSERT_EQ(fm2_render_frames(movie, &rows, n), 1);
            ASSERT_EQ(fm2_render_frames(movie, &shown, n), 1);
            std::vector<uint32_t> drawn[2];
            // Pass 0 draws the rows and pass 1 the bitmaps, each on a new target with the same
            // stripes, so nothing of the first drawing is left under the second.
            for (int k = 0; k < 2; ++k) {
              const GdiId target = pbmp_create(56, 44, depth);
              for (int32_t y = 0; y < 44; ++y)
                for (int32_t x = 0; x < 56; ++x)
                  pbmp_set_raw(target, x, y,
                               depth == 8 ? ((x / 3) % 2 ? 0x2 : 0x4) : ((x / 3) % 2 ? 0xC02020u : 0x2040E0u));
              EXPECT_EQ(fm2t_blit_onto(target, movie, k ? shown : rows, 8), 1);
              for (int32_t y = 0; y < 44; ++y)
                for (int32_t x = 0; x < 56; ++x) drawn[k].push_back(pbmp_get_raw(target, x, y));
              pgdi_delete_object(target);
            }
            // Covers the margin as well as the movie, and stops at the first difference because
            // later frames build on this one.
            ASSERT_EQ(drawn[0], drawn[1]);
          }
          fm2_release_render(&shown);
          EXPECT_EQ(pgdi_live_objects(), live) << "the bitmaps are deleted";
        }
      }
  pgdi_set_screen_depth(screen_depth);
  fm2_test_rle_support();
}

// The harness supplies a piece with the node root_, under which each test adds its own movie icon.
class Fm2IconTest : public harness::EngineHarness {};

TEST_F(Fm2IconTest, StoredMovieIsPreparedAndReplaced) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  ASSERT_NE(icon, 0u);
  Fm2Player player;
  EXPECT_EQ(fm2_prepare_movie(icon, FM2_MODE_OPAQUE, 0, &player), ERR_FILE_DAMAGED) << "no movie yet";
  Fm2TestSource s;
  s.width = 100;
  s.height = 100;
  for (uint32_t i = 0; i < 12; ++i) s.frames.push_back(fm2t_noise(s.width, s.height, i));
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  ASSERT_EQ(fm2_store_movie(icon, built, 1), 0);
  const int32_t chunks = ndchunk_count_chunks(icon);
  EXPECT_EQ(chunks, static_cast<int32_t>(built.chunks.size()));
  ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_OPAQUE, 0, &player), ERR_NONE);
  EXPECT_EQ(player.movie.header.frame_count, 12);
  // Renders forward over several frames and then from the last frame round to the first, reading
  // the chunks back from the node.
  for (int32_t n : {3, 11, 0}) {
    ASSERT_EQ(fm2_render_frames(player.movie, &player.render, n), 1);
    EXPECT_EQ(player.render.frame, s.frames[static_cast<size_t>(n)]);
  }
  // Releases the loaded movie before its stored chunks are replaced; the same player is then
  // prepared again.
  fm2_release(&player);
  // A smaller movie replaces it; the old chunks go.
  Fm2TestSource small;
  small.frames = fm2t_moving_square(small.width, small.height, 3);
  Fm2Built second;
  ASSERT_EQ(fm2t_build(small, &second), 0);
  ASSERT_EQ(fm2_store_movie(icon, second, 1), 0);
  // An exact match with the new movie's count shows that no chunk of the larger movie was left
  // behind.
  EXPECT_EQ(ndchunk_count_chunks(icon), static_cast<int32_t>(second.chunks.size()));
  ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_OPAQUE, 0, &player), ERR_NONE);
  EXPECT_EQ(player.movie.header.frame_count, 3);
}

// Lets the store run out of memory at one point after another and checks after each failure that
// the old three-frame movie still opens. The loop ends with the first store that succeeds.
TEST_F(Fm2IconTest, FailedStoreKeepsTheOldMovie) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  Fm2TestSource a;
  a.frames = fm2t_moving_square(a.width, a.height, 3);
  Fm2Built first;
  ASSERT_EQ(fm2t_build(a, &first), 0);
  ASSERT_EQ(fm2_store_movie(icon, first, 1), 0);
  Fm2TestSource b;
  b.width = 100;
  b.height = 100;
  for (uint32_t i = 0; i < 8; ++i) b.frames.push_back(fm2t_noise(b.width, b.height, i));
  Fm2Built second;
  ASSERT_EQ(fm2t_build(b, &second), 0);
  int failures = 0;
  for (int n = 0; n < 200; ++n) {
    // A failing store shows an alert, so the answer is scripted beforehand or the call would wait
    // for a user.
    answer_alert(1);
    pmem_fail_after(n);
    const ErrorCode error = fm2_store_movie(icon, second, 1);
    // The failure is switched off and the unused answers are dropped before the movie is prepared,
    // since the check itself needs memory and must not inherit an answer.
    pmem_fail_after(-1);
    pmodal_script_clear();
    Fm2Player player;
    ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_OPAQUE, 0, &player), ERR_NONE) << n;
    if (error == 0) {
      EXPECT_EQ(player.movie.header.frame_count, 8) << n;
      break;
    }
    ++failures;
    // Frame count and chunk count must both be the old ones: the first shows that the old movie is
    // still in place, the second that no half-stored chunks remain.
    EXPECT_EQ(player.movie.header.frame_count, 3) << n;
    EXPECT_EQ(ndchunk_count_chunks(icon), static_cast<int32_t>(first.chunks.size())) << n;
    EXPECT_NE(alerttest::last_alert_text().find("is full"), std::string::npos) << n;
  }
  // At least one failure must have happened, or the loop would have ended at once without testing
  // anything.
  EXPECT_GT(failures, 0);
}

TEST_F(Fm2IconTest, ShownMovieCachesColoursAndPrefetchesTheNextFrame) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  // Seven colour tables, one per frame; noise keeps each frame's data in
  // a chunk of its own.
  Fm2TestSource s;
  s.width = 200;
  s.height = 200;
  for (uint32_t i = 0; i < 7; ++i) {
    s.frames.push_back(fm2t_noise(s.width, s.height, i));
    // Frame 0 brings no table because the source already opens with the unshifted one; frames 1 to
    // 6 add theirs, which makes seven.
    s.tables.push_back(i ? fm2t_grey_table(static_cast<int>(i)) : std::vector<uint8_t>{});
  }
  Fm2Built built;
  // Built with the current palette and its id, so that the stored index tables fit and preparing
  // the movie can copy them.
  ASSERT_EQ(fm2_build_movie(kFm2Source, &s, FM2_MODE_TRANSPARENT, 0, 0, color_get_palette(),
                            static_cast<int32_t>(color_get_palette_id()), nullptr, nullptr, &built),
            0);
  ASSERT_EQ(fm2_store_movie(icon, built, 1), 0);
  const int32_t screen_depth = pgdi_screen_depth();
  for (int32_t depth : {8, 32}) {
    SCOPED_TRACE(depth);
    pgdi_set_screen_depth(depth);
    const size_t live = pgdi_live_objects();
    {
      Fm2Player player;
      ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_TRANSPARENT, 0, &player), ERR_NONE);
      const Fm2Render& r = player.render;
      EXPECT_NE(r.bitmap, 0u);
      EXPECT_NE(r.matte_bitmap, 0u);
      const bool indexes = depth == 8 && color_get_palette() != 0;
      EXPECT_EQ(r.colour_use, indexes ? PDIB_PAL_COLORS : PDIB_RGB_COLORS);
      ASSERT_EQ(r.frame_cache.size(), 8u) << "seven tables and the closing frame's";
      // Preparing fills the caches of the first five tables only; the others stay empty until a
      // frame that uses them is drawn.
      for (size_t t = 0; t < 8; ++t) EXPECT_EQ(r.frame_cache[t].empty(), t >= 5) << t;
      // An entry is the bitmap header followed by 256 colours, each a 2-byte palette index or a
      // 4-byte colour: 512 or 1024 bytes after the header.
      const size_t entry = PDIB_HEADER_SIZE + 256u * static_cast<size_t>(indexes ? 2 : 4);
      EXPECT_EQ(r.frame_cache[0].size(), entry);
      if (indexes) {
        // The stored index table was built for this palette: it is copied.
        const uint8_t* stored = player.movie.index.data() + player.movie.head.index_tables_offset;
        EXPECT_EQ(std::memcmp(r.frame_cache[0].data() + PDIB_HEADER_SIZE, stored, 512), 0);
      }
      Fm2FrameRecord rec{};
      // Tells whether the chunk with a frame's image is in memory. Chunk numbers start at 1 and
      // the loaded list at 0, hence the subtraction.
      auto loaded = [&](int32_t frame) {
        EXPECT_TRUE(fm2_get_frame_record(player.movie, frame, &rec));
        return player.movie.loaded[rec.image_chunk - 1u] != 0;
      };
      EXPECT_TRUE(loaded(0)) << "prefetched by the preparation";
      EXPECT_FALSE(loaded(1));
      const GdiId target = pbmp_create(200, 200, depth);
      const GdiId dc = pdc_create_memory(0);
      const GdiId previous = pdc_select_bitmap(dc, target);
      // Each draw must also load the chunk of the record after it; for frame 6 that is record 7,
      // the closing frame.
      for (int32_t n = 0; n < 7; ++n) {
        ASSERT_EQ(fm2_draw(dc, &player, n, 0, 0), 1) << n;
        EXPECT_TRUE(loaded(n + 1)) << n;
        EXPECT_FALSE(r.frame_cache[static_cast<size_t>(n)].empty()) << "built on first use";
      }
      // After the closing frame the prefetch takes frame 1.
      player.movie.loaded.assign(player.movie.loaded.size(), 0);
      ASSERT_EQ(fm2_draw(dc, &player, 7, 0, 0), 1);
      EXPECT_TRUE(loaded(1));
      ASSERT_EQ(fm2_draw(dc, &player, 0, 0, 0), 1) << "a chunk dropped from the cache loads again";
      EXPECT_EQ(player.render.frame, s.frames[0]);
      pdc_select_bitmap(dc, previous);
      pdc_delete(dc);
      pgdi_delete_object(target);
    }
    EXPECT_EQ(pgdi_live_objects(), live) << "the player deletes its bitmaps";
  }
  pgdi_set_screen_depth(screen_depth);
}

TEST_F(Fm2IconTest, MovieWithoutABitmapIsNotShown) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  Fm2TestSource s = fm2t_shape_movie();
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built, FM2_MODE_TRANSPARENT), 0);
  ASSERT_EQ(fm2_store_movie(icon, built, 1), 0);
  const size_t live = pgdi_live_objects();
  Fm2Player player;
  // Makes the creation of plain bitmaps fail. The preparation must then undo what it had done
  // already: the chunk list is let go and no graphics object stays alive.
  pbmp_set_refusal(PBMP_REFUSE_PLAIN);
  EXPECT_EQ(fm2_prepare_movie(icon, FM2_MODE_TRANSPARENT, 0, &player), ERR_OUT_OF_MEMORY);
  pbmp_set_refusal(0);
  EXPECT_EQ(player.movie.list, 0u) << "the chunk list was released";
  EXPECT_EQ(pgdi_live_objects(), live);
  // Memory back: the same player shows it.
  ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_TRANSPARENT, 0, &player), ERR_NONE);
  EXPECT_NE(player.render.matte_bitmap, 0u);
  fm2_release(&player);
  EXPECT_EQ(pgdi_live_objects(), live);
}

TEST_F(Fm2IconTest, ShownMovieFollowsAPaletteChange) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  const int32_t screen_depth = pgdi_screen_depth();
  pgdi_set_screen_depth(8);
  // Installs a palette whose entry i is i times each factor. With (1, 1, 1) entry 200 is a grey of
  // 200; with (1, 0, 0) it is a red of 200 without green or blue.
  auto install = [](int red, int green, int blue) {
    std::vector<PgdiPaletteEntry> entries(256);
    for (int i = 0; i < 256; ++i)
      entries[static_cast<size_t>(i)] = {static_cast<uint8_t>(i * red), static_cast<uint8_t>(i * green),
                                         static_cast<uint8_t>(i * blue), 0};
    return color_set_palette(ppal_create(entries), 1, 0);
  };
  ASSERT_EQ(install(1, 1, 1), 1);
  Fm2TestSource s = fm2t_shape_movie();
  Fm2Built built;
  ASSERT_EQ(fm2_build_movie(kFm2Source, &s, FM2_MODE_OPAQUE, 0, 0, color_get_palette(),
                            static_cast<int32_t>(color_get_palette_id()), nullptr, nullptr, &built),
            0);
  ASSERT_EQ(fm2_store_movie(icon, built, 1), 0);
  // Draws one frame on a new 32-bit bitmap and returns the visible colours, leaving out the unused
  // top byte. The player is passed by reference, so its render state carries on from call to call.
  auto drawing = [](Fm2Player& player, int32_t n) {
    const GdiId target = pbmp_create(40, 28, 32);
    const GdiId dc = pdc_create_memory(0);
    const GdiId previous = pdc_select_bitmap(dc, target);
    EXPECT_EQ(fm2_draw(dc, &player, n, 0, 0), 1);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < 28; ++y)
      for (int32_t x = 0; x < 40; ++x) out.push_back(pbmp_get_raw(target, x, y) & 0xFFFFFF);
    pdc_select_bitmap(dc, previous);
    pdc_delete(dc);
    pgdi_delete_object(target);
    return out;
  };
  Fm2Player shown;
  ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_OPAQUE, 0, &shown), ERR_NONE);
  // The test has meaning only if the player draws with palette indexes, so it stops here
  // otherwise.
  ASSERT_EQ(shown.render.colour_use, PDIB_PAL_COLORS) << "a palette screen with the piece palette";
  const std::vector<uint32_t> first = drawing(shown, 3);
  const uint32_t before = color_get_palette_id();
  ASSERT_EQ(install(1, 0, 0), 1) << "reds only";
  ASSERT_NE(color_get_palette_id(), before);
  // The same frame is drawn again, so there is no new image to render; a different picture can
  // come only from noticing the new palette id.
  const std::vector<uint32_t> again = drawing(shown, 3);
  EXPECT_NE(again, first);
  EXPECT_EQ(shown.render.palette_id, color_get_palette_id()) << "the caches were built again";
  Fm2Player fresh;
  ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_OPAQUE, 0, &fresh), ERR_NONE);
  // A player prepared under the new palette gives the reference. If only the changed rectangle had
  // been refreshed, the rest would still have the old colours and differ.
  EXPECT_EQ(again, drawing(fresh, 3)) << "the whole frame was set anew";
  color_reset_palette();
  pgdi_set_screen_depth(screen_depth);
}

namespace {

// Has to be global: the progress callbacks take no context argument, so the replacements have
// nowhere else to record their calls.
struct Fm2ThermLog {
  int opened = 0, statuses = 0, closed = 0;
  std::string title, last;
} g_fm2t_therm;

}  // namespace

TEST_F(Fm2IconTest, RebuildShowsProgressAndSetsTheAttributes) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  Fm2TestSource s = fm2t_shape_movie();
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  ASSERT_EQ(fm2_store_movie(icon, built, 1), 0);
  // The real service is kept to be put back later. The replacement starts as a copy, so the
  // callbacks that are not replaced keep working.
  const ProgressService saved = progress_service();
  ProgressService fake = saved;
  g_fm2t_therm = {};
  fake.open = [](const char* title, int32_t, int32_t) {
    ++g_fm2t_therm.opened;
    g_fm2t_therm.title = title;
    return int32_t{1};
  };
  fake.set_status = [](const char* status) {
    ++g_fm2t_therm.statuses;
    g_fm2t_therm.last = status;
  };
  fake.close = [] { ++g_fm2t_therm.closed; };
  fake.poll_cancel = [] { return int32_t{0}; };
  progress_install(fake);
  EXPECT_EQ(fm2_rebuild_movie(icon, FM2_MODE_MATTED, 1, "Creating mattes for Movie", 1), 0);
  EXPECT_EQ(g_fm2t_therm.opened, 1);
  EXPECT_EQ(g_fm2t_therm.title, "Creating mattes for Movie");
  // The status counts frames from 1, so the last of the six frames is shown as 6.
  EXPECT_EQ(g_fm2t_therm.last, "Processing frame 6");
  EXPECT_EQ(g_fm2t_therm.closed, 1);
  EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_MODE), FM2_MODE_MATTED);
  EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_BLACK_TRANSPARENT), 1);
  // Cancel leaves the movie as it was.
  fake.poll_cancel = [] { return int32_t{1}; };
  progress_install(fake);
  // A poll that returns 1 cancels the rebuild with the same -2 that the builder gives for a
  // refused frame. The mode attribute must stay as the first rebuild set it, and the progress
  // display must be closed here too.
  EXPECT_EQ(fm2_rebuild_movie(icon, FM2_MODE_OPAQUE, 0, "Again", 1), -2);
  EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_MODE), FM2_MODE_MATTED);
  EXPECT_EQ(g_fm2t_therm.closed, 2);
  progress_install(saved);
  Fm2Player player;
  ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_MATTED, 1, &player), ERR_NONE);
  Fm2FrameRecord rec{};
  ASSERT_TRUE(fm2_get_frame_record(player.movie, 0, &rec));
  EXPECT_NE(rec.matte_chunk, 0) << "the mattes are still there";
}

TEST_F(Fm2IconTest, PaletteChangeRebuildsTheIndexTablesOnce) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  Fm2TestSource s;
  s.frames = fm2t_moving_square(s.width, s.height, 3);
  Fm2Built built;
  // The id -5 stands for some other palette, so the stored index tables count as out of date and
  // the rebuild further down has work to do.
  ASSERT_EQ(fm2_build_movie(kFm2Source, &s, FM2_MODE_OPAQUE, 0, 0, 0, -5, nullptr, nullptr, &built), 0);
  std::vector<uint8_t> index = built.chunks[0];
  // Works on a copy of the index chunk. The first call rewrites the tables and notes id 9; the
  // second finds that id and reports that nothing changed. The movie in built keeps -5.
  EXPECT_TRUE(fm2_remap_index(index, 0, 9));
  EXPECT_FALSE(fm2_remap_index(index, 0, 9)) << "already built for that palette";
  Fm2IndexHead head{};
  ASSERT_TRUE(fm2_read_index_head(index, &head));
  EXPECT_EQ(head.palette_id, 9);
  ASSERT_EQ(fm2_store_movie(icon, built, 1), 0);
  EXPECT_EQ(fm2_remap_movie_palette(icon), 1);
  Fm2Player player;
  ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_OPAQUE, 0, &player), ERR_NONE);
  EXPECT_EQ(player.movie.head.palette_id, static_cast<int32_t>(color_get_palette_id()));
  // The root is no movie, and the call reports success without work, so it can be made for nodes
  // of other kinds.
  EXPECT_EQ(fm2_remap_movie_palette(root_), 1) << "not a movie";
}

TEST_F(Fm2IconTest, RebuildCreatesAndRemovesMattes) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  Fm2TestSource s;
  s.width = 40;
  s.height = 28;
  s.frames = {fm2t_shape_frame(), fm2t_shape_frame(), fm2t_shape_frame()};
  // Byte 200 is row 5, column 0 with a stride of 40: one border pixel turns grey, so the otherwise
  // equal frames have a difference to store.
  s.frames[1][200] = 128;
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  ASSERT_EQ(fm2_store_movie(icon, built, 1), 0);
  // Prepares the stored movie and checks whether every record, the closing one included, names a
  // matte chunk. It also renders all frames round to the first, because adding or removing mattes
  // must not alter the images.
  auto mattes = [&](bool expected) {
    Fm2Player player;
    ASSERT_EQ(fm2_prepare_movie(icon, FM2_MODE_MATTED, 0, &player), ERR_NONE);
    EXPECT_EQ(player.movie.header.frame_count, 3);
    for (const auto& r : fm2t_records(player.movie)) EXPECT_EQ(r.matte_chunk != 0, expected);
    for (int32_t n : {0, 1, 2, 0}) {
      ASSERT_EQ(fm2_render_frames(player.movie, &player.render, n), 1);
      EXPECT_EQ(player.render.frame, s.frames[static_cast<size_t>(n)]) << n;
    }
    if (expected) {
      EXPECT_EQ(player.render.matte[0], 0) << "the white border is outside the matte";
    }
  };
  ASSERT_EQ(fm2_rebuild_movie(icon, FM2_MODE_MATTED, 0, nullptr, 1), 0);
  mattes(true);
  ASSERT_EQ(fm2_remove_mattes(icon), 0);
  mattes(false);
  Fm2Player player;
  ASSERT_EQ(fm2_print_prepare(icon, &player), ERR_NONE);
  const GdiId target = pbmp_create(80, 56, 32);
  const GdiId dc = pdc_create_memory(0);
  const GdiId previous = pdc_select_bitmap(dc, target);
  // The rectangle is twice the frame in both directions, so the target pixel (10, 10) comes from
  // (5, 5), which lies in the black ring.
  const int32_t rect[4] = {0, 0, 80, 56};
  EXPECT_EQ(fm2_print_frame(&player, dc, 0, rect), 1);
  EXPECT_EQ(pbmp_get_raw(target, 10, 10) & 0xFFFFFF, 0u) << "the ring, doubled";
  pdc_select_bitmap(dc, previous);
  pdc_delete(dc);
  pgdi_delete_object(target);
  fm2_print_release(&player);
}


// A screen pixel (0x00BBGGRR).
ColorRef fm2t_screen_pixel(PPoint at) {
  // Each call gets a screen device context and gives it back, so reading pixels does not use up
  // contexts.
  const GdiId screen = pdc_get_screen();
  const ColorRef c = pblt_get_pixel(screen, at.x, at.y);
  pdc_delete(screen);
  return c & 0xFFFFFF;
}

TEST_F(Fm2IconTest, PreviewPlaysTheFirstFrameOnInAViewer) {
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  ASSERT_NE(icon, 0u);
  EXPECT_EQ(movieobj_get_movie_kind(icon), 0);
  EXPECT_EQ(fm2_prepare_preview(icon), nullptr) << "no movie";
  Fm2TestSource s;  // 32 x 24, a square of grey 200 on grey 10
  s.frames = fm2t_moving_square(s.width, s.height, 3);
  Fm2Built built;
  ASSERT_EQ(fm2t_build(s, &built), 0);
  ASSERT_EQ(fm2_store_movie(icon, built, 1), 0);
  EXPECT_EQ(movieobj_get_movie_kind(icon), FM2_KIND);
  Fm2Player* player = fm2_prepare_preview(icon);
  ASSERT_NE(player, nullptr);
  // The preview comes with frame 0 already rendered, so a viewer can paint it at once.
  EXPECT_EQ(player->render.last_rendered, 0);
  EXPECT_EQ(player->render.frame, s.frames[0]);

  // A viewer with a 40 x 30 client shows the movie at its size, centred.
  ASSERT_TRUE(mvimp_register_viewer_class());
  PWinCreate create{};
  create.class_name = MVIMPORT_VIEWER_CLASS;
  create.text = "";
  // The rectangle is 40 x 30 on the screen. The 32 x 24 movie is centred in it with a left margin
  // of (40 - 32) / 2 = 4 and a top margin of (30 - 24) / 2 = 3, the offsets used for the points
  // below.
  create.rect = {100, 100, 140, 130};
  create.style = PWIN_STYLE_POPUP;
  create.visible = true;
  const WindowId viewer = pwin_create(create);
  ASSERT_NE(viewer, 0u);
  EXPECT_EQ(mvimport_current_frame(viewer), -1) << "empty";
  ASSERT_TRUE(mvimport_play_player(viewer, player));
  EXPECT_EQ(mvimport_current_frame(viewer), 0);
  ppaint_update_window(viewer);
  EXPECT_EQ(mvimport_current_frame(viewer), 1) << "each paint steps on";
  // Rows are stored bottom-up: frame 0's square lies at the bottom left.
  const PPoint square = pwin_client_to_screen(viewer, {4 + 2, 3 + 24 - 3});
  const PPoint ground = pwin_client_to_screen(viewer, {4 + 20, 3 + 5});
  // Grey 200 is C8 and grey 10 is 0A in each colour byte, as the movie's table is the unshifted
  // one.
  EXPECT_EQ(fm2t_screen_pixel(square), 0xC8C8C8u);
  EXPECT_EQ(fm2t_screen_pixel(ground), 0x0A0A0Au);
  // The first paint has moved on to frame 1. The next one leads to 2, and the one after that goes
  // past the last of three frames back to 0.
  for (int32_t paint : {2, 0}) {
    // Without an invalid area the update would have nothing to paint, and the frame would not step
    // on.
    ppaint_invalidate_rect(viewer, nullptr, false);
    ppaint_update_window(viewer);
    EXPECT_EQ(mvimport_current_frame(viewer), paint) << "the last frame wraps to the first";
  }
  // The viewer lets go of the player before the player is freed; in the other order it would be
  // left with a pointer to freed memory.
  mvimport_clear_content(viewer);
  pwin_destroy(viewer);
  fm2_free_preview(player);
  fm2_free_preview(nullptr);
}

TEST_F(Fm2IconTest, MovieKindIsTheFirstWordOfTheStoredData) {
  struct Case {
    uint16_t property;
    std::vector<uint8_t> value;
    int32_t kind;
  };
  // The word is stored low byte first: 02 10 reads as 0x1002 = 4098, and 00 20 as 0x2000 = 8192.
  // One byte is too short for a word and gives 0, as does a property that is neither 28 nor 33.
  const Case cases[] = {
      {28, {0x02, 0x10, 0, 0}, 4098},
      {33, {0x00, 0x20, 1, 2}, 8192},
      {33, {0x00}, 0},  // shorter than the word
      {40, {0x02, 0x10}, 0},  // neither property
  };
  int n = 0;
  for (const Case& c : cases) {
    // Every case gets an icon of its own, so a property set for one case cannot decide the kind
    // found in the next.
    const NodeId icon = piecebld_add(root_, NODE_MOVIE, ("Movie " + std::to_string(n++)).c_str());
    ASSERT_EQ(ndgroup_set_prop(icon, c.property, c.value.data(), static_cast<uint32_t>(c.value.size())), 0);
    EXPECT_EQ(movieobj_get_movie_kind(icon), c.kind) << c.property;
  }
}

}  // namespace
