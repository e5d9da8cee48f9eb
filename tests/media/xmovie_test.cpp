// External movies through the FFmpeg driver: the driver table and filter,
// shared driver loads, the driver's frames on the test clock, the import's
// descriptor and its failure, and Movie icons playing a movie file in a
// running piece. Movies are made by the tests' own library (frame n one flat
// colour, xmomovie_color).
#include "media/xmovie.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "graphics/dmlist.h"
#include "engine/hooks.h"
#include "media/exmovie.h"
#include "media/videos.h"
#include "platform/pbmp.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pdll.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "tests/engine/harness.h"

namespace {

using XmovieMakeFn = int (*)(const char* path, int width, int height, int frames, int fps, int tone);
using XmovieColorFn = uint32_t (*)(int n);
using XmovieMakeSwitchingFn = int (*)(const char* path, int width, int height, int frames, int fps, int first,
                                      int then);

// The movies are 12 frames at 10 a second: 1.2 seconds, one frame per 100 ms, with frame 11 the
// last. The times and frames expected below follow from these numbers.
constexpr int32_t kXmovieTestWidth = 32;
constexpr int32_t kXmovieTestHeight = 24;
constexpr int32_t kXmovieTestFrames = 12;
constexpr int32_t kXmovieTestRate = 10;
// The rate of the sound the driver hands to the program.
constexpr int64_t kXmovieTestSoundRate = 22050;

// The media code takes Windows-form paths, while the movie maker and the standard library take
// host paths. Tests convert at that border.
std::string xmovie_test_windows(const std::filesystem::path& host) { return ppath_from_host(host.string()); }

// Loads the movie maker as a library at run time and points the movie code at the folder of the
// driver under test. Movies have one flat colour per frame, so a single painted pixel tells which
// frame is shown.
class XmovieTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    pmodal_script_clear();
    const std::filesystem::path driver(KORVANA_XMO_DRIVER);
    driver_ = xmovie_test_windows(driver);
    // Set before a test loads the drivers, since the format table is built from this folder.
    videos_set_driver_folder(xmovie_test_windows(driver.parent_path()).c_str());
    ASSERT_EQ(pdll_load(xmovie_test_windows(KORVANA_TEST_XMOMOVIE).c_str(), &maker_), 0);
    make_ = reinterpret_cast<XmovieMakeFn>(pdll_symbol(maker_, "xmomovie_make"));
    make_switching_ = reinterpret_cast<XmovieMakeSwitchingFn>(pdll_symbol(maker_, "xmomovie_make_switching"));
    color_ = reinterpret_cast<XmovieColorFn>(pdll_symbol(maker_, "xmomovie_color"));
    // Stops the test here if a symbol is missing, before a null function pointer can be called.
    ASSERT_TRUE(make_ && make_switching_ && color_);
  }
  void TearDown() override {
    // The movies' objects go with the run, before the drivers.
    headless_close(&run_);
    xmovie_shutdown();
    videos_set_driver_folder(nullptr);
    // The three function pointers point into this library and must not be used after it is freed.
    pdll_free(maker_);
    pmodal_script_clear();
    EngineHarness::TearDown();
  }
  // A test movie in the test's folder; its Windows-form path.
  std::string make_movie(const char* name, int32_t frames = kXmovieTestFrames, int tone = 1) {
    // The maker gets the host path; the caller gets the same file back in Windows form.
    const std::filesystem::path file = path(name);
    EXPECT_EQ(make_(file.string().c_str(), kXmovieTestWidth, kXmovieTestHeight, frames, kXmovieTestRate, tone), 0);
    return xmovie_test_windows(file);
  }
  // The caller owns the result and frees it with fspglue_free_spec. The path need not name an
  // existing file.
  static SpecRoot* spec_of(const std::string& path) {
    SpecRoot* spec = nullptr;
    EXPECT_EQ(fspglue_new_spec_from_path(path.c_str(), &spec), 0);
    return spec;
  }
  // The colour the instance paints at the centre of a 64 x 48 memory surface.
  static uint32_t painted(MemHandle instance) {
    const GdiId dc = pdc_create_memory(0);
    const GdiId bitmap = pbmp_create(64, 48, 32);
    pdc_select_bitmap(dc, bitmap);
    // A viewer on the stack that only borrows the instance, so it is not closed here.
    XmovieViewer viewer{instance, 0};
    xmovie_viewer_paint(&viewer, dc, Rect{0, 0, 64, 48});
    // The top byte of a 32-bit pixel is no part of the colour and is masked off.
    const uint32_t pixel = pbmp_get_raw(bitmap, 32, 24) & 0xFFFFFF;
    // The surface goes first, because the bitmap is still selected into it.
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
    return pixel;
  }
  // The record is locked just for the length of the command, so its address must not be kept. Most
  // commands answer 0 for success; XMO_CMD_STOPPED answers non-zero for yes.
  static uint16_t send(MemHandle instance, uint16_t command, uintptr_t parameter) {
    auto* record = static_cast<MovieInstance*>(pmem_lock(instance));
    const uint16_t answer = xmovie_command(record, command, parameter);
    pmem_unlock(instance);
    return answer;
  }
  static int32_t current(MemHandle instance) {
    // Starts at -1, so a command that answers 0 without storing a frame is noticed.
    int32_t frame = -1;
    EXPECT_EQ(send(instance, XMO_CMD_CURRENT_FRAME, reinterpret_cast<uintptr_t>(&frame)), 0);
    return frame;
  }
  static int32_t load_count(const char* type) {
    int32_t count = 0;
    const MovieFormatRecord* formats = xmovie_formats(&count);
    for (int32_t i = 0; i < count; ++i) {
      if (std::strncmp(formats[i].type, type, XMO_FILE_TYPE_SIZE) == 0) return formats[i].load_count;
    }
    // Tells a type that is not in the table from one that is listed but not loaded, which gives 0.
    return -1;
  }
  // A Movie icon whose descriptor and file reference name the movie file.
  NodeId movie_icon(const char* title, const std::string& file, int32_t concurrency, int32_t play_mode) {
    const NodeId icon = piecebld_add(root_, NODE_MOVIE, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_TIMING, concurrency));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_PLAY, play_mode));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_MODE, EXMOVIE_OPAQUE));
    EXPECT_TRUE(piecebld_set_expression(icon, NODE_PROP_MOVIE_RATE, "10", 0));
    EXPECT_TRUE(piecebld_set_expression(icon, NODE_PROP_MOVIE_COUNT, "1", 0));
    uint8_t bytes[XMOVIE_DESCRIPTOR_SIZE];
    xmovie_write_descriptor(XmovieDescriptor{MOVIEOBJ_DATA_EXTERNAL, kXmovieTestFrames, kXmovieTestRate,
                                             kXmovieTestWidth, kXmovieTestHeight, 0},
                            bytes);
    EXPECT_EQ(ndgroup_set_prop(icon, NODE_PROP_EXTERNAL_MOVIE, bytes, sizeof bytes), 0);
    SpecRoot* spec = spec_of(file);
    EXPECT_EQ(xmovie_store_movie_file_reference(icon, spec), 0);
    // The reference is stored in the icon by then, so the spec is no longer needed.
    fspglue_free_spec(spec);
    return icon;
  }

  std::string driver_;
  PdllModule maker_ = 0;
  XmovieMakeFn make_ = nullptr;
  XmovieMakeSwitchingFn make_switching_ = nullptr;
  XmovieColorFn color_ = nullptr;
};

TEST_F(XmovieTest, TheDriverTableListsEveryFormatAndTheFilterFitsItsBuffer) {
  ASSERT_EQ(xmovie_load_drivers(), 1);
  int32_t count = 0;
  const MovieFormatRecord* formats = xmovie_formats(&count);
  ASSERT_EQ(count, 4);
  for (int32_t i = 0; i < count; ++i) {
    // Listing the formats leaves no driver loaded: no entry point and a count of 0 until a movie
    // is opened.
    EXPECT_EQ(formats[i].load_count, 0);
    EXPECT_EQ(formats[i].entry, nullptr);
    EXPECT_EQ(formats[i].format, 4 - i) << "formats are asked from the count down";
  }
  char filter[400];
  xmovie_build_filter(filter, sizeof filter);
  EXPECT_STREQ(filter,
               "All available|*.webm;*.avi;*.mkv;*.mp4|WebM Movie|*.webm|AVI Movie|*.avi|Matroska Movie|*.mkv|"
               "MPEG-4 Movie|*.mp4|");
  // Formats that do not fit are left out, and the text ends in the buffer.
  char small[62];
  // Filled with a visible character so that a missing terminator shows up in the comparison.
  std::memset(small, 'x', sizeof small);
  xmovie_build_filter(small, sizeof small);
  EXPECT_STREQ(small, "All available|*.webm;*.avi|WebM Movie|*.webm|AVI Movie|*.avi|");
  xmovie_build_filter(small, sizeof small - 1);
  EXPECT_STREQ(small, "All available|*.webm|WebM Movie|*.webm|") << "one character short: AVI is left out";
  // Too small even for the leading "All available|", so the result is empty and not a cut word.
  char tiny[8];
  xmovie_build_filter(tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "");

  // Neither file exists: the answer depends on the extension alone.
  SpecRoot* movie = spec_of("C:\\films\\clip.MKV");
  SpecRoot* other = spec_of("C:\\films\\clip.mov");
  EXPECT_EQ(xmovie_is_movie_file(movie), 1) << "extensions compare without case";
  EXPECT_EQ(xmovie_is_movie_file(other), 0);
  fspglue_free_spec(movie);
  fspglue_free_spec(other);
}

TEST_F(XmovieTest, TwoFormatsOfOneDriverShareOneLoad) {
  const std::string mkv = make_movie("a.mkv");
  const std::string avi = make_movie("b.avi");
  ASSERT_EQ(xmovie_load_drivers(), 1);
  // Building the table has let go of the driver again; only opening a movie loads it.
  EXPECT_FALSE(pdll_is_loaded(driver_.c_str()));
  SpecRoot* first = spec_of(mkv);
  SpecRoot* second = spec_of(avi);
  MovieInstance a{}, b{};
  ASSERT_EQ(xmovie_open_driver(&a, first), 1);
  ASSERT_EQ(xmovie_open_driver(&b, second), 1);
  EXPECT_EQ(a.entry, b.entry);
  // The count belongs to the driver, so both of its formats show 2 although each was opened once.
  EXPECT_EQ(load_count("mkv"), 2);
  EXPECT_EQ(load_count("avi"), 2);
  EXPECT_TRUE(pdll_is_loaded(driver_.c_str()));
  xmovie_release_driver(&a);
  EXPECT_EQ(load_count("mkv"), 1);
  EXPECT_TRUE(pdll_is_loaded(driver_.c_str())) << "one movie still holds the driver";
  xmovie_release_driver(&b);
  // The count is already 0 here; taking it below would upset the next load.
  xmovie_release_driver(&b);  // a second release changes nothing
  EXPECT_EQ(load_count("avi"), 0);
  EXPECT_FALSE(pdll_is_loaded(driver_.c_str()));
  fspglue_free_spec(first);
  fspglue_free_spec(second);
}

TEST_F(XmovieTest, TheDriverShowsTheFrameOfItsTimeSeeksStepsAndPlaysRanges) {
  pclock_freeze(5000);
  SpecRoot* spec = spec_of(make_movie("clip.mkv"));
  ASSERT_EQ(xmovie_load_drivers(), 1);
  XmovieViewer viewer{};
  ASSERT_EQ(xmovie_viewer_open(0, spec, &viewer), 1);
  // The handle is kept apart from the viewer so that the helpers can lock it for their commands.
  const MemHandle instance = viewer.instance;
  int32_t frames = 0;
  ASSERT_EQ(send(instance, XMO_CMD_FRAME_COUNT, reinterpret_cast<uintptr_t>(&frames)), 0);
  EXPECT_EQ(frames, kXmovieTestFrames);
  EXPECT_EQ(painted(instance), color_(0));

  // One command followed by a move of the clock. Rows build on each other, so their order matters;
  // a command of 0 only lets time pass.
  struct Step {
    const char* what;
    uint16_t command;
    int32_t value;  // the frame, or the last frame of a play (forward when above the current)
    uint32_t advance;
    int32_t frame;
    bool stopped;
  };
  // From frame 3, 250 ms are two and a half frames, giving 5; another 300 ms make 5.5 in all,
  // giving 8. Backward from 11, 450 ms give 7. A play stops at the last frame of its range,
  // however late the clock is.
  const Step steps[] = {
      {"seek", XMO_CMD_SEEK, 7, 0, 7, true},
      {"seek back", XMO_CMD_SEEK, 2, 0, 2, true},
      {"step", XMO_CMD_STEP, 3, 0, 3, true},
      {"play forward", XMO_CMD_PLAY, 11, 250, 5, false},
      {"later", 0, 0, 300, 8, false},
      {"past the end", 0, 0, 1000, 11, true},
      {"play backward", XMO_CMD_PLAY, 1, 450, 7, false},
      {"to the first", 0, 0, 2000, 1, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.command == XMO_CMD_PLAY) {
      // The second field is the direction, 1 for forward, taken from where the movie stands now.
      XmoPlayRange range{s.value, s.value > current(instance) ? 1 : 0};
      ASSERT_EQ(send(instance, XMO_CMD_PLAY, reinterpret_cast<uintptr_t>(&range)), 0);
    } else if (s.command) {
      // Seek and step take the frame number itself as the parameter, where a play takes the
      // address of a range.
      ASSERT_EQ(send(instance, s.command, static_cast<uintptr_t>(s.value)), 0);
    }
    // Freezing again at a later tick is how the frozen clock is moved on.
    pclock_freeze(pclock_tick_ms() + s.advance);
    EXPECT_EQ(current(instance), s.frame);
    EXPECT_EQ(send(instance, XMO_CMD_STOPPED, 0) != 0, s.stopped);
    EXPECT_EQ(painted(instance), color_(s.frame));
  }
  // Frozen, the movie keeps its frame; thawed, it goes on from it.
  XmoPlayRange range{11, 1};
  ASSERT_EQ(send(instance, XMO_CMD_PLAY, reinterpret_cast<uintptr_t>(&range)), 0);
  ASSERT_EQ(send(instance, XMO_CMD_FREEZE, 1), 0);
  pclock_freeze(pclock_tick_ms() + 500);
  // The table left the movie at frame 1. The 500 ms spent frozen do not count, so 200 ms after the
  // thaw it shows frame 3 and not 8.
  EXPECT_EQ(current(instance), 1);
  ASSERT_EQ(send(instance, XMO_CMD_FREEZE, 0), 0);
  pclock_freeze(pclock_tick_ms() + 200);
  EXPECT_EQ(current(instance), 3);
  // Frames outside the movie are refused.
  EXPECT_NE(send(instance, XMO_CMD_SEEK, static_cast<uintptr_t>(kXmovieTestFrames)), 0);
  // Widened through intptr_t so that -1 arrives with its sign on a 64-bit parameter.
  EXPECT_NE(send(instance, XMO_CMD_SEEK, static_cast<uintptr_t>(intptr_t{-1})), 0);
  xmovie_viewer_close(&viewer);
  EXPECT_FALSE(pdll_is_loaded(driver_.c_str()));
  fspglue_free_spec(spec);
}

TEST_F(XmovieTest, TheDriverSoundsThroughTheProgramOnlyWhenTheMovieHasSound) {
  pclock_freeze(1000);
  SpecRoot* tone = spec_of(make_movie("tone.mkv", kXmovieTestFrames, 1));
  SpecRoot* silent = spec_of(make_movie("silent.mkv", kXmovieTestFrames, 0));
  ASSERT_EQ(xmovie_load_drivers(), 1);
  XmovieViewer with{}, without{};
  ASSERT_EQ(xmovie_viewer_open(0, tone, &with), 1);
  ASSERT_EQ(xmovie_viewer_open(0, silent, &without), 1);
  EXPECT_EQ(send(with.instance, XMO_CMD_SOUND, 3), 0);
  EXPECT_NE(send(without.instance, XMO_CMD_SOUND, 3), 0) << "no sound to turn on";
  XmoPlayRange range{11, 1};
  ASSERT_EQ(send(with.instance, XMO_CMD_PLAY, reinterpret_cast<uintptr_t>(&range)), 0);
  // The program paints at every tick; the sound read with the frames goes out.
  for (uint32_t t = 1100; t <= 1600; t += 100) {
    pclock_freeze(t);
    painted(with.instance);
  }
  EXPECT_EQ(painted(with.instance), color_(6));
  EXPECT_GT(xmovie_sound_frames_queued(), 0) << "the tone reached the program's sound output";
  EXPECT_EQ(with.palette_claimed, 1);
  // Both viewers are open at once, the one with sound opened first.
  EXPECT_EQ(without.palette_claimed, 0) << "only the first movie claims the palette";
  xmovie_viewer_close(&with);
  xmovie_viewer_close(&without);
  fspglue_free_spec(tone);
  fspglue_free_spec(silent);
}

TEST_F(XmovieTest, SoundWhoseChannelCountChangesMidwayPlaysToTheEndTwice) {
  struct Case {
    const char* what;
    const char* name;
    int first;
    int then;
  };
  // Both directions are tried, since the sound handed to the program has to survive a gain and a
  // loss of a channel.
  const Case cases[] = {
      {"stereo then mono", "down.mkv", 2, 1},
      {"mono then stereo", "up.mkv", 1, 2},
  };
  pclock_freeze(1000);
  ASSERT_EQ(xmovie_load_drivers(), 1);
  const int32_t last = kXmovieTestFrames - 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = path(c.name);
    ASSERT_EQ(make_switching_(file.string().c_str(), kXmovieTestWidth, kXmovieTestHeight, kXmovieTestFrames,
                              kXmovieTestRate, c.first, c.then),
              0);
    SpecRoot* spec = spec_of(xmovie_test_windows(file));
    XmovieViewer viewer{};
    ASSERT_EQ(xmovie_viewer_open(0, spec, &viewer), 1);
    ASSERT_EQ(send(viewer.instance, XMO_CMD_SOUND, 3), 0);
    // Played through, then from the start again across the same change.
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(pass);
      // The counter keeps running across movies and passes, so only its growth is compared. A
      // whole pass is 12 * 22050 / 10 = 26460 sound frames; the check asks for more than two
      // thirds, 17640, where one half alone gives about 13230.
      const int64_t queued = xmovie_sound_frames_queued();
      // Brings the second pass back from the last frame, so that the sound crosses the change of
      // channels once more.
      ASSERT_EQ(send(viewer.instance, XMO_CMD_SEEK, 0), 0);
      XmoPlayRange range{last, 1};
      ASSERT_EQ(send(viewer.instance, XMO_CMD_PLAY, reinterpret_cast<uintptr_t>(&range)), 0);
      // Thirteen steps of 100 ms make 1.3 seconds, just past the movie's 1.2, so the play has
      // surely ended.
      for (int32_t tick = 0; tick <= kXmovieTestFrames; ++tick) {
        pclock_freeze(pclock_tick_ms() + 1000 / kXmovieTestRate);
        painted(viewer.instance);
      }
      EXPECT_NE(send(viewer.instance, XMO_CMD_STOPPED, 0), 0);
      EXPECT_EQ(current(viewer.instance), last);
      EXPECT_EQ(painted(viewer.instance), color_(last));
      // Both halves sounded: well over the first half alone (a seek skips
      // the sound before the frame it lands on).
      EXPECT_GT(xmovie_sound_frames_queued() - queued,
                kXmovieTestFrames * kXmovieTestSoundRate / kXmovieTestRate * 2 / 3);
    }
    xmovie_viewer_close(&viewer);
    fspglue_free_spec(spec);
  }
}

TEST_F(XmovieTest, APlaylistNamedAsAMovieIsRefusedAndTheFileItNamesNeverOpened) {
  // A real movie, so that following a playlist to it would succeed. Only then does a refusal show
  // that the playlist itself was turned down.
  make_movie("named.avi");
  // Without blocking, a read on a watch with no events returns at once instead of hanging the
  // test.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Added after the movie is written, so that making it does not count as a touch.
  ASSERT_GE(inotify_add_watch(watch, path("named.avi").c_str(), IN_OPEN | IN_ACCESS), 0);
  // Whether the named movie was opened or read since the last look.
  const auto touched = [watch] {
    // Aligned for the event records the kernel writes into it.
    alignas(inotify_event) char events[4096];
    bool any = false;
    while (read(watch, events, sizeof events) > 0) any = true;
    return any;
  };
  const char* const concat = "ffconcat version 1.0\nfile 'named.avi'\n";
  const char* const hls = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.2,\nnamed.avi\n#EXT-X-ENDLIST\n";
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"list.mkv", concat}, {"live.mkv", hls}, {"list.MP4", concat}, {"live.avi", hls}, {"list.webm", concat},
  };
  ASSERT_EQ(xmovie_load_drivers(), 1);
  // Counted after the table is built; an import that fails must give back the driver it loaded.
  const size_t modules = pdll_live_modules();
  double rate = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the import looks at it.
    std::ofstream(path(c.name), std::ios::binary) << c.text;
    SpecRoot* spec = spec_of(xmovie_test_windows(path(c.name)));
    // The refusal raises an alert inside the import, so its answer has to be waiting beforehand.
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    const MemHandle descriptor = xmovie_open_for_import(spec, &rate);
    EXPECT_EQ(descriptor, 0u) << "the playlist is not a movie of its extension";
    // Frees a descriptor that should not exist, so that one wrong result does not leak into the
    // next case.
    if (descriptor) pmem_free(descriptor);
    EXPECT_FALSE(touched()) << "the file the playlist names stays closed";
    fspglue_free_spec(spec);
  }
  EXPECT_EQ(pdll_live_modules(), modules);
  // Real movies still open, the named one and one whose extension is in
  // capitals; opening the named one is seen.
  const std::string capitals = make_movie("clip.MKV");
  for (const std::string& file : {xmovie_test_windows(path("named.avi")), capitals}) {
    SCOPED_TRACE(file);
    SpecRoot* spec = spec_of(file);
    const MemHandle descriptor = xmovie_open_for_import(spec, &rate);
    EXPECT_NE(descriptor, 0u);
    if (descriptor) pmem_free(descriptor);
    EXPECT_DOUBLE_EQ(rate, kXmovieTestRate);
    fspglue_free_spec(spec);
  }
  // Without this, a watch that never reported anything would let the checks above pass.
  EXPECT_TRUE(touched()) << "the watch sees the named movie opened";
  close(watch);
}

TEST_F(XmovieTest, TheImportDescribesAMovieAndReportsADamagedOne) {
  SpecRoot* good = spec_of(make_movie("clip.avi"));
  const std::filesystem::path bad_file = path("broken.mkv");
  {
    std::ofstream out(bad_file, std::ios::binary);
    // The space after the last escape ends it; a hex digit there would be read as part of the
    // number.
    out << "\x1a\x45\xdf\xa3 not really a movie";
  }
  SpecRoot* bad = spec_of(xmovie_test_windows(bad_file));
  // This file is never made, and no driver lists its extension.
  SpecRoot* unknown = spec_of(xmovie_test_windows(path("clip.xyz")));
  ASSERT_EQ(xmovie_load_drivers(), 1);
  const size_t modules = pdll_live_modules();
  double rate = 0;
  MemHandle descriptor = xmovie_open_for_import(good, &rate);
  ASSERT_NE(descriptor, 0u);
  EXPECT_DOUBLE_EQ(rate, kXmovieTestRate);
  // The import answers a block holding exactly one descriptor, and the caller frees it.
  ASSERT_EQ(pmem_size(descriptor), static_cast<size_t>(XMOVIE_DESCRIPTOR_SIZE));
  XmovieDescriptor d{};
  ASSERT_TRUE(xmovie_read_descriptor(static_cast<const uint8_t*>(pmem_lock(descriptor)), XMOVIE_DESCRIPTOR_SIZE, &d));
  pmem_unlock(descriptor);
  pmem_free(descriptor);
  EXPECT_EQ(d.frame_count, kXmovieTestFrames);
  EXPECT_EQ(d.frames_per_second, kXmovieTestRate);
  EXPECT_EQ(d.width, kXmovieTestWidth);
  EXPECT_EQ(d.height, kXmovieTestHeight);
  EXPECT_EQ(d.flags, 0u);
  EXPECT_FALSE(pdll_is_loaded(driver_.c_str())) << "the import's instance is closed";

  for (SpecRoot* spec : {bad, unknown}) {
    // One alert for each failing import, so one answer is queued per round.
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    EXPECT_EQ(xmovie_open_for_import(spec, &rate), 0u);
    ASSERT_NE(pmodal_last_question(), nullptr);
    bool named = false;
    // The text may sit in any control of the alert, so all are searched and an earlier hit is
    // kept.
    for (const PModalControl& c : pmodal_last_question()->controls)
      named = named || c.text.find("Unable to process external movie file:") != std::string::npos;
    EXPECT_TRUE(named);
  }
  EXPECT_EQ(pdll_live_modules(), modules) << "every driver load was given back";
  fspglue_free_spec(good);
  fspglue_free_spec(bad);
  fspglue_free_spec(unknown);
}

TEST_F(XmovieTest, DescriptorsReadWithinTheirBytes) {
  uint8_t bytes[XMOVIE_DESCRIPTOR_SIZE];
  // The largest values of the fields, to show that none is cut or turned negative on the way
  // through the bytes.
  const XmovieDescriptor full{MOVIEOBJ_DATA_EXTERNAL, INT32_MAX, 65535, 65535, 1, 0xFFFFFFFFu};
  xmovie_write_descriptor(full, bytes);
  XmovieDescriptor d{};
  ASSERT_TRUE(xmovie_read_descriptor(bytes, sizeof bytes, &d));
  EXPECT_EQ(d.frame_count, INT32_MAX);
  EXPECT_EQ(d.width, 65535);
  EXPECT_EQ(d.flags, 0xFFFFFFFFu);
  // The same variable is read into again: its flags were all ones, so the 0 below shows that the
  // reader sets them and does not leave the old value.
  ASSERT_TRUE(xmovie_read_descriptor(bytes, 12, &d));
  EXPECT_EQ(d.flags, 0u) << "a 12-byte descriptor asks for nothing at open";
  // One byte less than the short form is refused instead of being read past its end.
  EXPECT_FALSE(xmovie_read_descriptor(bytes, 11, &d));
  // Overwrites the kind at the start. The length is still full, so the refusal comes from the kind
  // alone.
  rmfmt_put16(bytes, MOVIEOBJ_DATA_INTERNAL);
  EXPECT_FALSE(xmovie_read_descriptor(bytes, sizeof bytes, &d));
}

TEST_F(XmovieTest, AMovieIconPlaysItsFileUntilDoneAndAPreloadedMovieOutlivesItsErase) {
  const std::string file = make_movie("clip.mkv");
  const NodeId icon = movie_icon("Clip", file, EXMOVIE_WAIT_UNTIL_DONE, MOVIEOBJ_TIMES);
  // Follows the movie icon, so the run reaches it only once the wait for the movie is over.
  const NodeId after = piecebld_add(root_, NODE_WAIT, "After");
  ASSERT_TRUE(piecebld_set_expression(after, 1007, "100", 0));
  play();
  start();
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), icon);
  EXPECT_EQ(exmovie_is_playing(icon), 1);
  EXPECT_TRUE(pdll_is_loaded(driver_.c_str()));
  int32_t width = 0, height = 0;
  advance(450);
  run_until_idle();
  // Positions count from 1 and the colours of the test movies from 0.
  const int32_t shown = exmovie_get_position(icon) - 1;
  // 450 ms stand for frame 4; one frame either way is allowed because the play began somewhere
  // inside the run.
  EXPECT_GE(shown, 3);
  EXPECT_LE(shown, 5);
  const std::vector<uint32_t> screen = pixels(&width, &height);
  ASSERT_FALSE(screen.empty());
  DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY);
  ASSERT_NE(object, nullptr);
  // Copied out before the list is unlocked, since the object must not be used after that.
  const Rect bounds = object->bounds;
  dmlist_unlock(dispobj_presentation_list());
  EXPECT_EQ(bounds.right - bounds.left, kXmovieTestWidth);
  const int32_t cx = (bounds.left + bounds.right) / 2, cy = (bounds.top + bounds.bottom) / 2;
  // Checked before the pixel is read, so that a misplaced movie fails the test instead of reading
  // outside the screen.
  ASSERT_TRUE(cx >= 0 && cx < width && cy >= 0 && cy < height);
  EXPECT_EQ(screen[static_cast<size_t>(cy) * static_cast<size_t>(width) + static_cast<size_t>(cx)] & 0xFFFFFF,
            color_(shown))
      << "the presentation shows the frame of the clock";
  const MemHandle before = xmovie_find_preloaded(icon);
  EXPECT_EQ(before, 0u);
  // Enters the instance already on the screen, which is why the movie need not be opened a second
  // time.
  EXPECT_EQ(xmovie_preload(icon), 1) << "the shown movie's instance is entered";
  const MemHandle preloaded = xmovie_find_preloaded(icon);
  EXPECT_NE(preloaded, 0u);
  EXPECT_NE(xmovie_get_instance(icon), 0);
  EXPECT_EQ(xmovie_unload(icon), 0) << "a shown movie is not unloaded";
  // With the 450 ms before, the clock is well past the 1.2 seconds of the movie.
  advance(1500);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), after) << "the wait ended with the play";
  // The last frame, 11, as a position counted from 1.
  EXPECT_EQ(exmovie_get_position(icon), kXmovieTestFrames);
  EXPECT_EQ(xmovie_find_preloaded(icon), preloaded) << "the preloaded instance stays";
  EXPECT_TRUE(pdll_is_loaded(driver_.c_str()));
  EXPECT_EQ(xmovie_unload(static_cast<NodeId>(-1)), 0) << "the shown movie's entry stays";
  EXPECT_EQ(xmovie_find_preloaded(icon), preloaded);
}

TEST_F(XmovieTest, AMissingFileIsCodeOneAndAFileNoDriverOpensIsAlert101) {
  const NodeId missing = movie_icon("Missing", xmovie_test_windows(path("gone.mkv")), EXMOVIE_CONCURRENT,
                                    MOVIEOBJ_TIMES);
  make_movie("clip.mkv");
  // A good movie under an extension no driver lists, so it is the name and not the content that
  // fails.
  std::filesystem::copy_file(path("clip.mkv"), path("clip.mov"));
  const NodeId no_driver = movie_icon("No driver", xmovie_test_windows(path("clip.mov")), EXMOVIE_CONCURRENT,
                                      MOVIEOBJ_TIMES);
  play();
  const XmovieFiles saved = xmovie_files();
  // Only the file chooser is replaced; the other functions stay as they were.
  XmovieFiles cancelled = saved;
  // Answers as if the user had cancelled the search for the missing file.
  cancelled.choose = [](const char*, const char*, SpecRoot*) { return 0; };
  xmovie_set_files(&cancelled);
  // Queued before the run starts, since both icons go wrong as soon as they are shown.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  start();
  run_until_idle();
  // Called directly to see the code itself, which the run does not hand to the test.
  EXPECT_EQ(exmovie_show_movie(missing), EXMOVIE_FILE_MISSING);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(exmovie_show_movie(no_driver), EXMOVIE_OPEN_FAILED);
  EXPECT_NE(pmodal_last_question(), nullptr);
  // This fixture's TearDown does not restore the functions, so the test has to do it.
  xmovie_set_files(&saved);
}

TEST_F(XmovieTest, UnderUserControlTheObjectHoldsTheControllerAndStoredSizesDoNot) {
  // Replaces the folder set in SetUp, and has to do so before the run builds its table of drivers.
  videos_set_driver_folder(xmovie_test_windows(KORVANA_TEST_XMO_DRIVERS).c_str());
  // The content is no movie; the driver in this folder accepts the file all the same.
  std::ofstream(path("clip.fak")) << "any";
  const NodeId icon =
      movie_icon("Controlled", xmovie_test_windows(path("clip.fak")), EXMOVIE_CONCURRENT, MOVIEOBJ_USER_CONTROL);
  play();
  start();
  run_until_idle();
  int32_t count = 0;
  xmovie_formats(&count);
  EXPECT_EQ(count, 1) << "the driver of another kind is ignored";
  DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY);
  ASSERT_NE(object, nullptr);
  const Rect bounds = object->bounds;
  dmlist_unlock(dispobj_presentation_list());
  EXPECT_EQ(bounds.right - bounds.left, kXmovieTestWidth);
  // The frame's 24 lines and the controller's 16 make an object 40 high.
  EXPECT_EQ(bounds.bottom - bounds.top, kXmovieTestHeight + 16) << "the controller's height is added";
  DisplayMessageBlock block{};
  // 66 high on purpose: without the 16 of the controller the movie is left with 50, the value the
  // descriptor must hold.
  block.rect = Rect{bounds.left, bounds.top, bounds.left + 50, bounds.top + 66};
  exobj_send_object_message(icon, EXOBJ_ROLE_DISPLAY, DM_SET_BOUNDS, &block);
  uint16_t length = 0;
  // Read back from the icon, because setting the bounds is expected to rewrite the stored
  // descriptor and not just move the object.
  const uint8_t* stored = ndgroup_find_prop(icon, NODE_PROP_EXTERNAL_MOVIE, &length);
  ASSERT_NE(stored, nullptr);
  XmovieDescriptor d{};
  ASSERT_TRUE(xmovie_read_descriptor(stored, length, &d));
  EXPECT_EQ(d.width, 50);
  EXPECT_EQ(d.height, 50) << "the stored size leaves the controller out";
  EXPECT_EQ(xmovie_get_instance(icon), 77);
}

}  // namespace
