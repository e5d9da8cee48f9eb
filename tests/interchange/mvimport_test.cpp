// Movie import: classification, the pane's placement and scale text, the
// viewer's forwarded copy-data, building from the tests' movie importer
// ("*.syn" files) and the import dialog (template 1011) taking an external
// movie or refusing an unknown file.
#include "interchange/mvimport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "dialogs/stdfil.h"
#include "interchange/import.h"
#include "media/exmovie.h"
#include "media/videos.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pdll.h"
#include "platform/pmodal.h"
#include "platform/ppaint.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "tests/engine/harness.h"

namespace {

using MvimportMakeFn = int (*)(const char*, int, int, int, int, int);
// The modal scripts know the import dialog by its template number raised by 1000.
constexpr int32_t kMvimportDialog = MVIMPORT_TEMPLATE + 1000;

std::string mvimport_test_windows(const std::filesystem::path& host) { return ppath_from_host(host.string()); }

// The message the forwarding target got.
uint32_t g_mvimport_forwarded = 0;
// Notes the code that arrives in wparam and still passes each message on to the default handling,
// so the window otherwise behaves normally.
int32_t mvimport_test_target(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MVIMPORT_MSG_FORWARDED) g_mvimport_forwarded = wparam;
  return pwin_default_proc(window, message, wparam, lparam);
}

// Points the engine at the tests' importers and movie driver and loads the module that makes
// external movies. Importers and drivers are not loaded here: each test loads those it needs,
// which lets one of them check what happens before that.
class MvimportTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    pmodal_script_clear();
    import_set_folder(mvimport_test_windows(KORVANA_TEST_MOVIE_IMPORTERS).c_str());
    videos_set_driver_folder(mvimport_test_windows(std::filesystem::path(KORVANA_XMO_DRIVER).parent_path()).c_str());
    ASSERT_EQ(pdll_load(mvimport_test_windows(KORVANA_TEST_XMOMOVIE).c_str(), &maker_), 0);
    // make_ points into the loaded module, so it may be called only until TearDown frees maker_.
    make_ = reinterpret_cast<MvimportMakeFn>(pdll_symbol(maker_, "xmomovie_make"));
    ASSERT_NE(make_, nullptr);
    ASSERT_TRUE(mvimp_register_viewer_class());
    mvimport_set_options(0);
  }
  void TearDown() override {
    // A failed assertion can end a test with a movie still in a viewer, so the windows go before
    // the importers and drivers that the content may depend on.
    for (WindowId w : windows_) pwin_destroy(w);
    mvimport_free_importers();
    xmovie_shutdown();
    import_set_folder(nullptr);
    videos_set_driver_folder(nullptr);
    pdll_free(maker_);
    pmodal_script_clear();
    EngineHarness::TearDown();
  }
  // Makes an external movie of 6 frames at a rate of 10, the numbers that the import test later
  // expects to read back.
  std::string movie(const char* name, int width, int height) {
    const std::filesystem::path file = path(name);
    EXPECT_EQ(make_(file.string().c_str(), width, height, 6, 10, 0), 0);
    return mvimport_test_windows(file);
  }
  // Writes the 11-byte header that is the whole "*.syn" file; no frame data follows. Width and
  // height are stored low byte first, and the frame count has one byte, so it can be 255 at most.
  // A 20 by 10 movie of 3 frames with rle 1 ends in the bytes 20, 0, 10, 0, 3, 0, 1.
  std::string synthetic(const char* name, int width, int height, int frames, int rle) {
    const std::filesystem::path file = path(name);
    std::ofstream out(file, std::ios::binary);
    const uint8_t head[11] = {'S', 'Y', 'N', 'M', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                              static_cast<uint8_t>(frames), 0, static_cast<uint8_t>(rle)};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    return mvimport_test_windows(file);
  }
  // The caller owns the result and gives it back with fspglue_free_spec.
  static SpecRoot* spec_of(const std::string& path) {
    SpecRoot* spec = nullptr;
    EXPECT_EQ(fspglue_new_spec_from_path(path.c_str(), &spec), 0);
    return spec;
  }
  // A parent makes it a child window, none makes it a popup. Only popups are noted for TearDown to
  // destroy.
  WindowId window(const char* class_name, PRect rect, WindowId parent, int32_t id) {
    const WindowId w = pwin_create({class_name, "", rect, parent, id, parent ? PWIN_STYLE_CHILD : PWIN_STYLE_POPUP, true});
    if (!parent) windows_.push_back(w);
    return w;
  }
  static std::string alert_text() {
    const PModalQuestion* asked = pmodal_last_question();
    if (!asked) return {};
    for (const PModalControl& c : asked->controls) {
      if (c.id == MESSAGE_TEXT_CONTROL) return c.text;
    }
    return {};
  }

  PdllModule maker_ = 0;
  MvimportMakeFn make_ = nullptr;
  std::vector<WindowId> windows_;
};

TEST_F(MvimportTest, FilesAreClassifiedByTheirExtension) {
  ASSERT_EQ(xmovie_load_drivers(), 1);
  // The drivers are already loaded at this point, so they alone do not make "syn" a known
  // extension.
  EXPECT_EQ(mvimport_classify("C:\\a\\clip.syn"), MVIMPORT_UNKNOWN) << "no importer loaded yet";
  ASSERT_EQ(mvimport_load_importers(), 0);
  // Case does not matter, and in the last path the dot belongs to the folder, so that file has no
  // extension at all.
  struct Case {
    const char* name;
    int32_t kind;
  } const cases[] = {
      {"C:\\a\\clip.syn", MVIMPORT_BUILD}, {"C:\\a\\CLIP.SYN", MVIMPORT_BUILD}, {"C:\\a\\clip.mkv", MVIMPORT_EXTERNAL},
      {"C:\\a\\clip.WebM", MVIMPORT_EXTERNAL}, {"C:\\a\\clip.xyz", MVIMPORT_UNKNOWN}, {"C:\\a.syn\\clip", MVIMPORT_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(mvimport_classify(c.name), c.kind) << c.name;
}

TEST_F(MvimportTest, AMovieFitsThePaneAtFullSizeOrScaledAndCentred) {
  // The tighter side sets the scale, which never goes above 100, and the spare room is halved. For
  // 320 by 100 the width gives 160 / 320 = 50%, so the height is 50 and the top (120 - 50) / 2 =
  // 35. The last row is so flat that its height and scale round down to 0, which must still give a
  // centred position.
  struct Case {
    int32_t width, height;
    int32_t left, top, fit_width, fit_height, scale;
  } const cases[] = {
      {100, 50, 30, 35, 100, 50, 100},   // fits: centred at 100
      {160, 120, 0, 0, 160, 120, 100},   // exactly the pane
      {640, 480, 0, 0, 160, 120, 25},    // both sides too big
      {320, 100, 0, 35, 160, 50, 50},    // too wide
      {100, 240, 55, 0, 50, 120, 50},    // too high
      {65535, 1, 0, 60, 160, 0, 0},      // a limit: no overflow
  };
  for (const Case& c : cases) {
    MvimportContent content{};
    content.movie_width = c.width;
    content.movie_height = c.height;
    mvimport_fit(&content, 0, 0, 160, 120);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(content.left, c.left);
    EXPECT_EQ(content.top, c.top);
    EXPECT_EQ(content.width, c.fit_width);
    EXPECT_EQ(content.height, c.fit_height);
    EXPECT_EQ(content.scale, c.scale);
  }
}

TEST_F(MvimportTest, ALargerExternalMoviePreviewsScaledWithItsPercentageShown) {
  const std::string file = movie("big.mkv", 160, 120);
  ASSERT_EQ(xmovie_load_drivers(), 1);
  const WindowId dialog = window("static", PRect{0, 0, 300, 200}, 0, 0);
  const WindowId text = window("static", PRect{0, 0, 200, 20}, dialog, MVIMPORT_SCALE_TEXT);
  const WindowId pane = window("static", PRect{0, 30, 64, 78}, dialog, MVIMPORT_PANE);
  // The viewer sits in the pane, and the scale text is a child of the dialog, so painting has to
  // reach a window outside the viewer's own parent.
  const WindowId viewer = window(MVIMPORT_VIEWER_CLASS, PRect{0, 0, 64, 48}, pane, MVIMPORT_PANE);
  ASSERT_NE(viewer, 0u);
  SpecRoot* spec = spec_of(file);
  ASSERT_EQ(mvimport_set_external(viewer, spec), 1);
  MvimportContent* content = mvimport_content_of(viewer);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->kind, MVIMPORT_EXTERNAL);
  // 64 / 160 and 48 / 120 both come to 40%.
  EXPECT_EQ(content->scale, 40);
  // The text is compared only after a paint.
  pwin_send(viewer, MSG_PAINT, 0, 0);
  EXPECT_EQ(pwin_get_text(text), "Movie at 40% of actual size");
  mvimport_clear_content(viewer);
  // Clearing empties the content record but leaves it in place while the viewer lives, so the
  // pointer taken earlier can still be read.
  EXPECT_EQ(content->kind, 0);
  fspglue_free_spec(spec);
}

TEST_F(MvimportTest, TheViewerPlaysAnImportersFramesAndABuiltMovieInTurn) {
  ASSERT_EQ(mvimport_load_importers(), 0);
  const WindowId dialog = window("static", PRect{0, 0, 300, 200}, 0, 0);
  const WindowId text = window("static", PRect{0, 0, 200, 20}, dialog, MVIMPORT_SCALE_TEXT);
  const WindowId pane = window("static", PRect{0, 30, 64, 78}, dialog, MVIMPORT_PANE);
  const WindowId viewer = window(MVIMPORT_VIEWER_CLASS, PRect{0, 0, 64, 48}, pane, MVIMPORT_PANE);
  // A 20 by 10 movie centred in the 64 by 48 viewer covers 22 to 42 across and 19 to 29 down, so
  // this point is inside the picture and away from its edges.
  const PPoint centre = pwin_client_to_screen(viewer, PPoint{32, 24});
  // Each call paints once and so moves the movie on by one frame; the order and number of calls
  // below matter. The mask drops the top byte and leaves the colour, such as 0x020202 for frame 2.
  auto shown = [&] {
    ppaint_invalidate_rect(viewer, nullptr, false);
    pwin_send(viewer, MSG_PAINT, 0, 0);
    return pblt_get_pixel(pdc_get_screen(), centre.x, centre.y) & 0xFFFFFF;
  };
  for (int rle : {0, 1}) {
    SCOPED_TRACE(rle);
    SpecRoot* spec = spec_of(synthetic(rle ? "rle.syn" : "raw.syn", 20, 10, 3, rle));
    ASSERT_EQ(mvimport_open_preview(spec, viewer), 1);
    // Frame n is colour index n of a grey ramp; the stream loops.
    for (uint32_t n : {0u, 1u, 2u}) EXPECT_EQ(shown(), n * 0x010101u) << n;
    EXPECT_EQ(pwin_get_text(text), "Movie at 100% of actual size");
    shown();  // the end: the count restarts
    EXPECT_EQ(mvimport_content_of(viewer)->frames_shown, 0);
    Fm2Built built;
    // Building uses the same spec while its preview is still in the viewer, so the two must not
    // disturb each other.
    ASSERT_EQ(mvimport_build_movie(spec, 0, 0, &built), 0);
    ASSERT_EQ(mvimport_set_built(viewer, built, FM2_MODE_OPAQUE, 0), 1);
    EXPECT_EQ(mvimport_content_of(viewer)->kind, MVIMPORT_BUILD);
    // The built movie starts again at frame 0 wherever the preview had stopped, and the fourth
    // paint shows that it loops.
    for (uint32_t n : {0u, 1u, 2u, 0u}) EXPECT_EQ(shown(), n * 0x010101u) << "built frame " << n;
    // The viewer lets go of the movie before the spec is freed and before the next round reuses
    // the window.
    mvimport_clear_content(viewer);
    fspglue_free_spec(spec);
  }
}

TEST_F(MvimportTest, TheViewerForwardsCopyDataOnlyToALiveWindowWithACodeInRange) {
  // The class has to be registered before a window of it can be made.
  PWinClass target_class{};
  target_class.name = "MvimportTestTarget";
  target_class.proc = mvimport_test_target;
  pwin_register_class(target_class);
  const WindowId target = window("MvimportTestTarget", PRect{0, 0, 10, 10}, 0, 0);
  const WindowId viewer = window(MVIMPORT_VIEWER_CLASS, PRect{0, 0, 64, 48}, 0, 0);
  // forwarded is the code the target should get, or 0 when nothing may arrive. Codes 512 and 515
  // pass and 522 is already out of range; the last two rows fail on the kind and on the window.
  struct Case {
    uint32_t window;
    int32_t code;
    uint32_t kind;
    uint32_t forwarded;
  } const cases[] = {
      {target, 515, MVIMPORT_COPYDATA_KIND, 515},
      {target, 512, MVIMPORT_COPYDATA_KIND, 512},
      {target, 522, MVIMPORT_COPYDATA_KIND, 0},
      {target, 515, 1223, 0},
      {0x7FFFFFF0u, 515, MVIMPORT_COPYDATA_KIND, 0},  // names no window of this program
  };
  for (const Case& c : cases) {
    // Without the reset, a code forwarded in the row before would look like an answer to this one.
    g_mvimport_forwarded = 0;
    uint8_t payload[8];
    // The payload is 8 bytes: the target window in the first four, the code in the next four.
    std::memcpy(payload, &c.window, 4);
    std::memcpy(payload + 4, &c.code, 4);
    pwin_send_copy_data(viewer, target, c.kind, payload, sizeof payload);
    EXPECT_EQ(g_mvimport_forwarded, c.forwarded) << c.code;
  }
}

// Passes 1 where the viewer test passes 0, which asks for full frames; then no frame may depend on
// the one before it, whether the source is raw or run-length coded.
TEST_F(MvimportTest, FullFramesBuildKeyFramesOnlyFromRawAndRle8Frames) {
  ASSERT_EQ(mvimport_load_importers(), 0);
  for (int rle : {0, 1}) {
    SCOPED_TRACE(rle);
    SpecRoot* spec = spec_of(synthetic(rle ? "rle.syn" : "raw.syn", 20, 10, 4, rle));
    Fm2Built built;
    ASSERT_EQ(mvimport_build_movie(spec, 1, 0, &built), 0);
    // The header is written out as bytes and opened again, so the checks run on the stored form
    // and not on the values the builder left in memory.
    std::array<uint8_t, FM2_HEADER_SIZE> header{};
    fm2_write_header(built.header, header);
    Fm2Movie movie;
    ASSERT_EQ(fm2_open_movie(header, built.chunks, &movie), 0);
    EXPECT_EQ(movie.header.frame_count, 4);
    EXPECT_EQ(movie.head.full_frames, 1);
    // A single frame without the key flag would break the promise of full frames, so all four
    // records are read.
    for (int32_t n = 0; n < 4; ++n) {
      Fm2FrameRecord record{};
      ASSERT_TRUE(fm2_get_frame_record(movie, n, &record));
      EXPECT_TRUE(record.flags & FM2_FLAG_KEY) << n;
    }
    fspglue_free_spec(spec);
  }
  // A file the importer refuses shows alert 11 with its sub-message.
  const std::filesystem::path bad = path("bad.syn");
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // importer opens the file.
  std::ofstream(bad) << "nope";
  SpecRoot* spec = spec_of(mvimport_test_windows(bad));
  // The alert needs its answer in the script before the build that raises it.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  Fm2Built built;
  EXPECT_NE(mvimport_build_movie(spec, 1, 0, &built), 0);
  EXPECT_NE(alert_text().find("is damaged"), std::string::npos) << alert_text();
  fspglue_free_spec(spec);
}

TEST_F(MvimportTest, AnExternalMovieImportedIntoAMotionPlayModeRepeats) {
  const std::string file = movie("clip.mkv", 32, 24);
  // The two modes tied to motion turn into repeat, while the mode with a number of times is kept.
  for (int16_t mode : {MOVIEOBJ_WHILE_MOVING, MOVIEOBJ_PER_CYCLE, MOVIEOBJ_TIMES}) {
    SCOPED_TRACE(mode);
    const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
    // The icon starts with settings that differ from those expected afterwards, and with an
    // internal movie of zeros, so the checks show that the import really changed or removed them.
    ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_PLAY, mode));
    ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_MODE, EXMOVIE_MATTED));
    ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_NO_FRAME_SKIPPING, 1));
    const uint8_t old_header[46] = {};
    ASSERT_EQ(ndgroup_set_prop(icon, NODE_PROP_MOVIE, old_header, sizeof old_header), 0);
    // The path goes into the name field first, then answer 1 presses OK on the same dialog.
    pmodal_script_value(kMvimportDialog, STDFIL_NAME_EDIT, file.c_str());
    pmodal_script_answer(kMvimportDialog, 1);
    double rate = 0;
    ASSERT_EQ(mvimport_load_movie(icon, &rate, 1, nullptr), 1);
    // The caller gets the movie's own rate back through the pointer, replacing the 0 set above.
    EXPECT_DOUBLE_EQ(rate, 10);
    EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_PLAY), mode == MOVIEOBJ_TIMES ? MOVIEOBJ_TIMES : MOVIEOBJ_REPEAT);
    EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_MODE), EXMOVIE_OPAQUE);
    EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_DIRECT_TO_SCREEN), 1);
    EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_AUDIO), 1);
    EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_PALETTE), 1);
    EXPECT_EQ(node_get_attr(icon, NODE_ATTR_MOVIE_NO_FRAME_SKIPPING), 0);
    uint16_t length = 0;
    EXPECT_EQ(ndgroup_find_prop(icon, NODE_PROP_MOVIE, &length), nullptr) << "the internal movie is gone";
    const uint8_t* descriptor = ndgroup_find_prop(icon, NODE_PROP_EXTERNAL_MOVIE, &length);
    ASSERT_NE(descriptor, nullptr);
    XmovieDescriptor d{};
    ASSERT_TRUE(xmovie_read_descriptor(descriptor, length, &d));
    EXPECT_EQ(d.frame_count, 6);
    EXPECT_EQ(d.width, 32);
    // Reads the reference back from the icon, as a later use of it would; the spec returned is
    // freed by the test below.
    SpecRoot* stored = xmovie_update_movie_file_reference(icon);
    ASSERT_NE(stored, nullptr);
    char path_text[261] = "";
    fspglue_get_full_path(stored, path_text, sizeof path_text);
    // The path may come back in other letter case, which names the same file on Windows.
    EXPECT_STRCASEEQ(path_text, file.c_str());
    fspglue_free_spec(stored);
  }
}

TEST_F(MvimportTest, AnUnknownExtensionIsRefusedWithAlert11) {
  const std::filesystem::path file = path("notes.xyz");
  std::ofstream(file) << "text";
  const NodeId icon = piecebld_add(root_, NODE_MOVIE, "Movie");
  // The script follows the order of events: OK with the unknown file, the alert, and then Cancel,
  // because the dialog stays open after refusing a file and would otherwise have no answer.
  pmodal_script_value(kMvimportDialog, STDFIL_NAME_EDIT, mvimport_test_windows(file).c_str());
  pmodal_script_answer(kMvimportDialog, 1);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  pmodal_script_answer(kMvimportDialog, 2);
  double rate = 0;
  EXPECT_EQ(mvimport_load_movie(icon, &rate, 1, nullptr), 0);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "OK, the alert, then Cancel were all asked";
  uint16_t length = 0;
  // A refused file must leave no external movie on the icon.
  EXPECT_EQ(ndgroup_find_prop(icon, NODE_PROP_EXTERNAL_MOVIE, &length), nullptr);
}

}  // namespace
