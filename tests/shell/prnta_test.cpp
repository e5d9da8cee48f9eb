// Printing a piece to the recording printer: page range, copies and index,
// paths, design windows, selected icons, library links in the index, the
// device scale, printer fonts, printer failures, the options dialog, Print
// Screen, and a PDF file read back with pdftoppm.
#include "shell/prnta.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "flowline/hooks.h"
#include "flowline/maputil.h"
#include "engine/exanswer.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "model/title.h"
#include "piece/piecebld.h"
#include "platform/pbmp.h"
#include "platform/pclock.h"
#include "platform/pfiledlg.h"
#include "platform/pgdi.h"
#include "platform/pmodal.h"
#include "platform/ppaint.h"
#include "platform/pprint.h"
#include "platform/pwin.h"
#include "script/var.h"
#include "shell/open.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

// Node types handed to node_create. make() takes kDisplay unless told otherwise, and kMap nodes
// are the ones given children in these tests.
constexpr int32_t kDisplay = 1;
constexpr int32_t kMap = 6;

// While it lives, PATH is an empty folder: no CUPS tools, so no printer
// but the built-in PDF file one.
class PrntaNoCupsTools {
 public:
  // The old value is copied into a string before setenv, because the pointer from getenv need not
  // stay good once the environment changes. create_directories accepts a folder that is already
  // there, so one test can make several of these on the same dir, one for each job.
  explicit PrntaNoCupsTools(const std::filesystem::path& dir) {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    const std::filesystem::path no_tools = dir / "no-tools";
    std::filesystem::create_directories(no_tools);
    setenv("PATH", no_tools.c_str(), 1);
  }
  // Tests that read the PDF back close the scope of this object before they call std::system,
  // since the shell needs the real PATH to find pdftoppm.
  ~PrntaNoCupsTools() { setenv("PATH", old_path_.c_str(), 1); }
  // A copy would put the old PATH back a second time when it ended, perhaps in the middle of
  // another object's life.
  PrntaNoCupsTools(const PrntaNoCupsTools&) = delete;
  PrntaNoCupsTools& operator=(const PrntaNoCupsTools&) = delete;

 private:
  std::string old_path_;
};

// Base fixture: the program runs with a new empty piece as file 1, and printer_ takes the place of
// a printer, so a test compares recorded operations and events. Modal dialogs are answered from a
// script that has to be queued before the call that opens them.
class PrntaTest : public testing::Test {
 protected:
  // The clock is frozen before the program starts, so the start-up already sees the fixed time. If
  // the start fails, the assertion leaves SetUp at once and the later steps don't run on a
  // half-started program. root_ can be looked up only after open_new_piece has made file 1. The
  // window class is registered under a check, because it may remain from an earlier test in the
  // same process.
  void SetUp() override {
    dir_ = shelltest::fresh_folder("prnta");
    pclock_freeze(1000);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    open_new_piece();
    maputil_reset();
    prnta_reset_options();
    pprint_set_recorder(&printer_);
    root_ = ndworld_node(1, NODE_ROOT);
    if (!pwin_class_exists("PrntaTestWindow")) pwin_register_class({"PrntaTestWindow", nullptr, 0, 0, 0, 0});
  }
  // The recorder is detached first, because printer_ is a member and dies with the fixture while
  // the printing module would still hold its address. Clearing the script drops answers a failed
  // test left over, which would otherwise be given to the next test's dialogs. The folder goes
  // last, after the program that may use it has stopped.
  void TearDown() override {
    pprint_set_recorder(nullptr);
    prnta_release_printer();
    maputil_reset();
    pmodal_script_clear();
    shelltest::stop_program();
    pclock_unfreeze();
    std::filesystem::remove_all(dir_);
  }

  // Appends a new node of file 1 as the parent's last child: under a parent with two children the
  // position is 2 + 1 = 3. A failed link is reported by the EXPECT but the node is still returned,
  // so the test goes on.
  NodeId make(NodeId parent, const char* title, int32_t type = kDisplay) {
    const NodeId n = node_create(1, type, title, 0);
    EXPECT_EQ(node_link_at(n, parent, 2, node_count_children(parent) + 1), 1);
    return n;
  }

  // Options as the dialog would store them, then the job.
  void print(int32_t bits, int32_t first = 1, int32_t last = PRNTA_LAST_PAGE, int32_t copies = 1,
             bool script_cancel = true) {
    // Callers that need more answers during the job pass false and queue the Cancel for 224
    // themselves, ahead of the others. Without some answer for 224 the next call would open the
    // options dialog with nothing scripted for it.
    if (script_cancel) pmodal_script_answer(224, 2);
    prnta_print_file(root_);  // sets the root; the dialog is answered Cancel
    // These fields overwrite what is stored rather than add to it, so bits is the complete set for
    // this job. selected_only and scope are left as they were; a test that needs them sets the
    // options by hand.
    PrntaOptions& o = prnta_options();
    o.bits = bits;
    o.first_page = first;
    o.last_page = last;
    o.copies = copies;
    o.display_mode = 0;  // Full Size: every display prints its "Display:" line
    prnta_run_job();
  }

  // The page numbers printed in the footers of the pages sent, in order.
  std::vector<int32_t> footer_pages() const {
    std::vector<int32_t> out;
    for (const PprintRecordedPage& page : printer_.pages) {
      for (const std::string& op : page.operations) {
        // The last " Page " is taken, so a title that has the word in it doesn't mislead the
        // search. The number starts 6 characters on, the length of " Page ". rfind with position 0
        // is a prefix test: the operation must begin with font 0, so text in other fonts is passed
        // over.
        const size_t at = op.rfind(" Page ");
        if (op.rfind("text 0 ", 0) == 0 && at != std::string::npos) out.push_back(std::atoi(op.c_str() + at + 6));
      }
    }
    return out;
  }
  // The last question's text: an alert's is its message control's.
  static std::string asked() {
    const PModalQuestion* q = pmodal_last_question();
    if (!q) return "";
    std::string text = q->text;
    // The controls are joined to the question's own text, so a search finds the words wherever the
    // alert put them, and a failure message shows the whole dialog.
    for (const PModalControl& control : q->controls) text += " | " + control.text;
    return text;
  }
  static bool has(const PprintRecordedPage& page, const std::string& needle) {
    for (const std::string& op : page.operations) {
      if (op.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  // Counts exact matches, unlike has(), which accepts a part of an operation. An event with a
  // document name, such as "start_doc Korvana", has to be given in full.
  int32_t count_events(const std::string& event) const {
    int32_t n = 0;
    for (const std::string& e : printer_.events) n += e == event ? 1 : 0;
    return n;
  }

  std::filesystem::path dir_;
  PprintRecorder printer_;
  NodeId root_ = 0;
};

// A piece of a root and three maps: with Design Windows each map begins a
// page, so the layout has four pages.
class PrntaPieceTest : public PrntaTest {
 protected:
  // Page 1 holds the root's own content with Intro; M1, M2 and M3 begin pages 2, 3 and 4. The page
  // numbers in the tests below rest on this order. Each map gets a child of its own, so it is not
  // empty.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrntaTest::SetUp());
    make(root_, "Intro");
    for (const char* title : {"M1", "M2", "M3"}) {
      const NodeId map = make(root_, title, kMap);
      make(map, (std::string(title) + " inside").c_str());
    }
  }
};

TEST_F(PrntaPieceTest, APageRangeLaysOutEveryPageAndSendsOnlyItsPages) {
  // Pages 3 and 4 of the layout are the ones that M2 and M3 begin. The footers must read 3 and 4
  // and not 1 and 2, which shows that the skipped pages were still counted, although the recorder
  // got two pages.
  print(PRNTA_OPT_DESIGN, 3, 4);
  EXPECT_EQ(footer_pages(), (std::vector<int32_t>{3, 4}));
  ASSERT_EQ(printer_.pages.size(), 2u);
  EXPECT_TRUE(has(printer_.pages[0], "heading M2"));
  EXPECT_TRUE(has(printer_.pages[1], "heading M3"));
  EXPECT_EQ(count_events("end_doc"), 1);
}

TEST_F(PrntaPieceTest, TheIndexKeepsThePageNumbersOfTheWholeLayout) {
  print(PRNTA_OPT_DESIGN | PRNTA_OPT_INDEX, 3, 4);
  // Pages 3 and 4, then the index, numbered from 1 and always printed.
  EXPECT_EQ(footer_pages(), (std::vector<int32_t>{3, 4, 1}));
  const PprintRecordedPage& index = printer_.pages.back();
  EXPECT_TRUE(has(index, "M2")) << "icons of printed pages are indexed";
  // The index page's own footer reads Page 1, so " Page 3" here comes from an index entry and
  // carries the number from the full layout.
  EXPECT_TRUE(has(index, " Page 3"));
  EXPECT_TRUE(has(index, " 4"));
  EXPECT_FALSE(has(index, "Intro")) << "pages outside the range add no entries";
}

TEST_F(PrntaPieceTest, ToBelowFromStartsNoJob) {
  pmodal_script_value(224, 104, "5");
  pmodal_script_value(224, 105, "2");
  pmodal_script_answer(224, 1);
  // The result 1 tells that the dialog was closed with OK, not that something was printed. The
  // reversed range is stored as typed, and the job is given up before the recorder notes a single
  // event.
  EXPECT_EQ(prnta_print_file(root_), 1);
  EXPECT_EQ(prnta_options().first_page, 5);
  EXPECT_EQ(prnta_options().last_page, 2);
  EXPECT_TRUE(printer_.events.empty());
}

TEST_F(PrntaPieceTest, TwoCopiesPrintTwiceWithTheIndexBuiltAnew) {
  print(PRNTA_OPT_DESIGN | PRNTA_OPT_INDEX, 1, PRNTA_LAST_PAGE, 2);
  const std::vector<int32_t> pages = footer_pages();
  // Both copies go into one list, so the halves can be compared. Here it has 10 entries: the four
  // layout pages and the index, twice over. An odd count would mean that the copies differ in
  // length.
  ASSERT_EQ(pages.size() % 2, 0u);
  const std::vector<int32_t> first(pages.begin(), pages.begin() + static_cast<long>(pages.size() / 2));
  const std::vector<int32_t> second(pages.begin() + static_cast<long>(pages.size() / 2), pages.end());
  EXPECT_EQ(first, (std::vector<int32_t>{1, 2, 3, 4, 1}));
  EXPECT_EQ(first, second);
  // Pages 4 and 9, counted from 0, are the index pages of the two copies. Entries carried over
  // from the first copy would make the second index longer, and the operations would differ. The
  // single start_doc shows that both copies belong to one document.
  EXPECT_EQ(printer_.pages[4].operations, printer_.pages[9].operations) << "the same index, not a doubled one";
  EXPECT_EQ(count_events("start_doc Korvana"), 1);
}

TEST_F(PrntaPieceTest, AMapWithDesignWindowsBeginsANewPage) {
  print(PRNTA_OPT_DESIGN);
  ASSERT_EQ(printer_.pages.size(), 4u);
  const char* maps[] = {"heading ", "heading M1", "heading M2", "heading M3"};
  // Starts at 1 because page 0 belongs to the root and no design window's frame is asked of it;
  // maps[0] is there to keep the indexes in step with the page numbers.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(has(printer_.pages[i], maps[i])) << i;
    EXPECT_TRUE(has(printer_.pages[i], std::string("frame 20 "))) << "the design window's frame";
  }
  // Without Design Windows everything follows on one page.
  printer_ = {};
  print(PRNTA_OPT_DISPLAY);
  EXPECT_EQ(printer_.pages.size(), 1u);
}

// A display wider than the page is reduced into it with its percentage
// noted; at full size it is framed at its place; one without graphics is
// skipped without a message.
TEST_F(PrntaTest, DisplaysPrintCroppedWithTheirReductionOrAtFullSize) {
  const NodeId wide = make(root_, "Wide");
  PiecebldGraphics g{};
  ASSERT_TRUE(piecebld_graphics_begin(&g, wide));
  // The rectangle gives the display its width. 1552 is far more than the 816 dots of a Letter page
  // at 96 dots per inch, so the crop mode has to reduce it.
  ASSERT_TRUE(piecebld_rect(&g, {0, 0, 1552, 100}));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  make(root_, "Empty");
  for (int32_t mode : {PRNTA_DISPLAY_CROP, 0}) {
    SCOPED_TRACE(mode);
    // Assigning a fresh recorder empties it in place. The address given to pprint_set_recorder
    // stays the same, so it needn't be set again, but settings such as the resolution and the PDF
    // path go back to their defaults too.
    printer_ = {};
    pmodal_script_answer(224, 2);
    prnta_print_file(root_);
    PrntaOptions& o = prnta_options();
    o.bits = PRNTA_OPT_DISPLAY;
    o.display_mode = mode;
    prnta_run_job();
    ASSERT_EQ(printer_.pages.size(), 1u);
    const PprintRecordedPage& page = printer_.pages[0];
    EXPECT_TRUE(has(page, "heading Wide"));
    EXPECT_TRUE(has(page, "display ")) << "drawn straight on the printer";
    // Comparing two bools checks both directions with one line: in the crop mode the percentage
    // must be there, and at full size it must be absent.
    EXPECT_EQ(has(page, "%"), mode == PRNTA_DISPLAY_CROP) << "only a cropped display is reduced";
    EXPECT_EQ(has(page, "heading Empty"), mode == 0) << "only the full size form prints its line first";
  }
  // As a screen image the display goes through a 16-colour picture.
  printer_ = {};
  pmodal_script_answer(224, 2);
  prnta_print_file(root_);
  prnta_options().bits = PRNTA_OPT_DISPLAY | PRNTA_OPT_SCREEN_IMAGE;
  prnta_options().display_mode = PRNTA_DISPLAY_CROP | PRNTA_DISPLAY_THUMBNAILS;
  prnta_run_job();
  ASSERT_EQ(printer_.pages.size(), 1u);
  EXPECT_TRUE(has(printer_.pages[0], "image 20 "));
  int32_t images = 0;
  // The prefix test counts drawing operations, not text that happens to contain the word image.
  for (const std::string& op : printer_.pages[0].operations) images += op.rfind("image ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(images, 2) << "the display and its thumbnail";
}

TEST_F(PrntaTest, ALongPathKeepsItsEndAfterDots) {
  prnta_reset_copy();
  std::string last;
  // Each title has 30 or 31 characters, so thirty of them come to at least 920 before any
  // separators. That is meant to overflow the path, which must then lose its beginning and keep
  // the newest title whole at its end.
  for (int32_t i = 0; i < 30; ++i) {
    last = "Map number " + std::to_string(i) + " with a long title";
    prnta_push_path(last.c_str());
  }
  const std::string& path = prnta_page().path;
  EXPECT_LE(path.size(), static_cast<size_t>(PRNTA_PATH_MAX));
  EXPECT_EQ(path.rfind("...", 0), 0u);
  EXPECT_EQ(path.substr(path.size() - last.size()), last);
  // A child that adds nothing to a full path leaves "*".
  prnta_cut_path(path.size(), false);
  EXPECT_EQ(prnta_page().path, "*");
}

TEST_F(PrntaTest, ForSelectedIconsOnlyPrintsThoseAndTheirDescendants) {
  const NodeId a = make(root_, "A");
  make(root_, "B");
  const NodeId group = make(root_, "Group", kMap);
  make(group, "Inner");
  make(root_, "C");
  // The selection scope is looked up through an authoring map window. This one is opened on the
  // root, which is why prnta_selection_scope below has to return root_.
  const WindowId map = shelltest::authoring_child("PrntaTestWindow", WND_KIND_MAP, static_cast<int32_t>(root_));
  (void)map;
  maputil_set_selected(a, true);
  maputil_set_selected(group, true);
  WindowId scope_window = 0;
  EXPECT_EQ(prnta_selection_scope(&scope_window), root_);
  pmodal_script_answer(224, 2);
  prnta_print_file(root_);
  PrntaOptions& o = prnta_options();
  // The dialog was answered with Cancel, so the choice of selected icons and their scope is
  // written straight into the options, after prnta_print_file has set the root.
  o.selected_only = true;
  o.scope = root_;
  o.bits = PRNTA_OPT_DISPLAY;
  o.display_mode = 0;
  prnta_run_job();
  ASSERT_FALSE(printer_.pages.empty());
  std::vector<std::string> headings;
  for (const PprintRecordedPage& page : printer_.pages) {
    for (const std::string& op : page.operations) {
      if (op.rfind("heading ", 0) == 0) headings.push_back(op.substr(8));
    }
  }
  // Comparing the whole list checks the order and also that B and C are missing. Inner is printed
  // though it isn't selected itself, because its parent Group is. Group has no heading in the
  // list, as the Design Windows option is off.
  EXPECT_EQ(headings, (std::vector<std::string>{"A", "Inner"}));
}

TEST_F(PrntaTest, TheIndexShowsALibraryLinkInItalics) {
  const NodeId plain = make(root_, "Plain");
  const NodeId link = make(root_, "Linked");
  node_set_attr(link, NODE_ATTR_LIBRARY_LINK, 1);
  (void)plain;
  print(PRNTA_OPT_DISPLAY | PRNTA_OPT_INDEX);
  const PprintRecordedPage& index = printer_.pages.back();
  // A text operation reads "text", font, x, y and then the words, so the number straight after
  // "text " tells which font a title was drawn in.
  EXPECT_TRUE(has(index, "text " + std::to_string(PRNTA_FONT_CONTENTS_ITALIC) + " ")) << "the link's title";
  bool italic_plain = false;
  for (const std::string& op : index.operations) {
    if (op.find("Plain") != std::string::npos && op.rfind("text 4 ", 0) == 0) italic_plain = true;
  }
  EXPECT_FALSE(italic_plain);
}

TEST_F(PrntaTest, ALinksLibraryLineNamesTheLibraryByItsHostPath) {
  const std::string host = (dir_ / "shapes.kl3").string();
  SpecRoot* library = opentest::spec_of(host);
  // The steps build on each other: the library file is made as a world, its spec becomes the
  // primary location of a library entry, and the link in file 1 refers to that entry by its number
  // n. The node then carries the link's number in its attribute, and from there the printed line
  // has to find its way back to the path.
  int32_t world = 0;
  ASSERT_EQ(open_create_world(library, 1, &world), 0);
  FileSpecList* locations = fspglue_new_spec_list();
  ASSERT_EQ(fspglue_spec_list_set_primary(locations, library), 0);
  const int32_t n = cllibs_new_entry(1, world, locations);
  ASSERT_NE(n, 0);
  clib_new_link_table(1);
  const int32_t link_number = clib_add_link(1, 1, n, 0, kDisplay, 0, 0);
  ASSERT_GT(link_number, 0);
  const NodeId link = make(root_, "Linked");
  node_set_attr(link, NODE_ATTR_LIBRARY_LINK, static_cast<int16_t>(link_number));
  print(PRNTA_OPT_DISPLAY);
  ASSERT_FALSE(printer_.pages.empty());
  EXPECT_TRUE(has(printer_.pages[0], "Library: '" + host + "'"))
      << testing::PrintToString(printer_.pages[0].operations);
  EXPECT_FALSE(has(printer_.pages[0], "Library: 'C:"));
  // Taken down in the reverse order: the entry that refers to the world, then the world, then the
  // spec that both were made from.
  cllibs_free_entry(n);
  ndworld_close_file(world);
  fspglue_free_spec(library);
}

TEST_F(PrntaTest, TheScaleIsDotsPerInchOver96AndShrinksOnlyWhenTheContentBarelyFits) {
  // want is worked out from dots per inch over 96 and from the width's fit, page over screen. At
  // 300 dots per inch it is 300 / 96 = 3.125. A screen 1024 wide fits 816 / 1024 = 0.797 times, so
  // the scale is that less one percent, 0.789. The height fits better in these cases, 1056 / 768 =
  // 1.375 for instance, yet both axes must take the same factor so that the picture isn't
  // distorted.
  struct Case {
    int32_t dpi;
    int32_t screen_width, screen_height;
    double want;
  };
  // Letter at 96 dpi is 816 x 1056 dots.
  const Case cases[] = {
      {96, 640, 480, 1.0},
      {300, 640, 480, 300 / 96.0},
      {96, 1024, 768, 816.0 / 1024 * 0.99},
      {96, 808, 600, 816.0 / 808 * 0.99},  // fit 1.0099: shrinks
      {96, 800, 600, 1.0},                 // fit 1.02: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen_width);
    // Resolution and screen size are set before the device context is made and the scale computed
    // from them; changing them afterwards would leave the old scale in force.
    printer_.dpi = c.dpi;
    const PPoint size{c.screen_width, c.screen_height};
    pwin_set_screen_size(&size);
    const GdiId dc = pprint_create_dc("CUPS", "Recorder", "Recorder", nullptr);
    ASSERT_NE(dc, 0u);
    prnta_set_device_scale(dc, 1);
    EXPECT_NEAR(prnta_scale_factor_x(), c.want, 1e-9);
    EXPECT_NEAR(prnta_scale_factor_y(), c.want, 1e-9);
    // Scaled coordinates stay within 32 bits.
    const int32_t top = c.want > 1 ? INT32_MAX : static_cast<int32_t>(INT32_MAX * c.want);
    // With the scale 3.125 the product is beyond 32 bits and the result must stop at the limit.
    // The expected value names the limit itself, because casting a double that is out of range to
    // int32_t is undefined. Below 1 the product fits and is cut towards zero.
    EXPECT_EQ(prnta_scale_x(INT32_MAX), top);
    EXPECT_EQ(prnta_scale_y(INT32_MIN), c.want > 1 ? INT32_MIN : static_cast<int32_t>(INT32_MIN * c.want));
    pprint_delete_dc(dc);
  }
  pwin_set_screen_size(nullptr);
}

TEST(PrntaFonts, AnOverrideGivesTheFaceAndASizeFrom1To48) {
  // Each case starts from Helv 9, and what the override doesn't give validly stays. "Arial,60"
  // changes the face but 60 is above 48, so the size remains 9. Extra commas and blanks before the
  // size are skipped. Without a comma, or without a face before it, nothing is taken at all: ",12"
  // doesn't even change the size. The long name is cut to 31 characters, which leaves room for the
  // closing zero in a field of 32.
  struct Case {
    const char* value;
    const char* face;
    int32_t points;
  };
  const Case cases[] = {
      {"Arial,60", "Arial", 9},      {"Arial, 12", "Arial", 12}, {"Times New Roman,,  48", "Times New Roman", 48},
      {"Courier,0", "Courier", 9},   {"Arial", "Helv", 9},       {",12", "Helv", 9},
      {"Arial,x", "Arial", 9},
      {"A face name far longer than the font record's field,10", "A face name far longer than the", 10},
  };
  for (const Case& c : cases) {
    // Both are read as well as written by the call, so they are set again for each case; otherwise
    // a kept default would show the result of the case before.
    char face[32] = "Helv";
    int32_t points = 9;
    prnta_parse_font_override(c.value, face, sizeof face, &points);
    EXPECT_STREQ(face, c.face) << c.value;
    EXPECT_EQ(points, c.points) << c.value;
  }
}

TEST(PrntaOptions, CopiesAreClampedAndOkFollowsTheChecks) {
  EXPECT_EQ(prnta_clamp_copies(0), 1);
  EXPECT_EQ(prnta_clamp_copies(-5), 1);
  EXPECT_EQ(prnta_clamp_copies(100000), 999);
  EXPECT_EQ(prnta_clamp_copies(7), 7);
  // The first argument tells that a library is being printed and the second is the state of
  // control 106. That check alone is enough for a piece but not for a library. The last three
  // arguments each allow OK by themselves.
  EXPECT_TRUE(prnta_ok_allowed(false, true, false, false, false));
  EXPECT_FALSE(prnta_ok_allowed(true, true, false, false, false)) << "a library's 106 is no content";
  EXPECT_FALSE(prnta_ok_allowed(false, false, false, false, false));
  EXPECT_TRUE(prnta_ok_allowed(true, false, true, false, false));
  EXPECT_TRUE(prnta_ok_allowed(true, false, false, true, false));
  EXPECT_TRUE(prnta_ok_allowed(false, false, false, false, true));
}

TEST_F(PrntaTest, TheCopiesFieldIsClampedWhenOkStoresIt) {
  pmodal_script_answer(224, 2);
  prnta_print_file(root_);
  for (const auto& [typed, want] : std::vector<std::pair<const char*, int32_t>>{{"0", 1}, {"-5", 1}, {"100000", 999}}) {
    // Nothing checked that prints: OK stays disabled and gives nothing.
    for (int32_t click : {106, 107, 109, 1, 2}) pmodal_script_answer(224, click);
    EXPECT_EQ(prnta_show_options(), 0);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_value(224, 101, typed);
    pmodal_script_answer(224, 1);
    EXPECT_EQ(prnta_show_options(), 1);
    EXPECT_EQ(prnta_options().copies, want) << typed;
  }
}

TEST_F(PrntaTest, WithoutUserVariablesTheCrossReferenceIsCleared) {
  prnta_options().bits |= PRNTA_OPT_CROSS_REF;
  pmodal_script_answer(224, 2);
  prnta_print_file(root_);
  // The flag is dropped although the dialog was cancelled, so this happens while the dialog is
  // prepared and not when its answers are stored. That is why the flag has to be set again below
  // once a variable exists.
  EXPECT_EQ(prnta_options().bits & PRNTA_OPT_CROSS_REF, 0);
  // With one it stays, and the cross-reference is printed.
  ASSERT_NE(var_define_variable(0, nullptr, 1, "Score"), 0);
  prnta_options().bits |= PRNTA_OPT_CROSS_REF;
  pmodal_script_answer(224, 1);
  EXPECT_EQ(prnta_print_file(root_), 1);
  ASSERT_FALSE(printer_.pages.empty());
  bool listed = false;
  // Searches every page, since the place of the cross-reference in the printout is not what is
  // tested here.
  for (const PprintRecordedPage& page : printer_.pages) listed = listed || has(page, "Score");
  EXPECT_TRUE(listed);
  bool unreferenced = false;
  for (const PprintRecordedPage& page : printer_.pages) unreferenced = unreferenced || has(page, "Not referenced");
  EXPECT_TRUE(unreferenced);
}

TEST_F(PrntaPieceTest, AnOutOfDiskSpoolErrorIsShownOnceAndCancels) {
  // Three pages in turn would report the error, but one answer for the alert 229 is queued. The
  // empty script afterwards shows that the alert was asked for, and abort_doc counted once shows
  // that the job stopped instead of trying on.
  printer_.page_end_results = {{1, PPRINT_SP_OUTOFDISK}, {2, PPRINT_SP_OUTOFDISK}, {3, PPRINT_SP_OUTOFDISK}};
  pmodal_script_answer(224, 2);
  pmodal_script_answer(229, 1);
  print(PRNTA_OPT_DESIGN, 1, PRNTA_LAST_PAGE, 1, false);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_NE(asked().find("Not enough disk space"), std::string::npos) << asked();
  EXPECT_TRUE(prnta_is_cancelled());
  EXPECT_EQ(count_events("end_doc"), 0) << "nothing half sent";
  // The device context is given back on the failure path too, and after abort_doc, so it must be
  // the last event.
  EXPECT_EQ(printer_.events.back(), "delete_dc");
  EXPECT_EQ(count_events("abort_doc"), 1);
  // The next job starts afresh.
  printer_ = {};
  print(PRNTA_OPT_DESIGN);
  EXPECT_EQ(printer_.pages.size(), 4u);
}

TEST_F(PrntaTest, CancelBeforeAPageIsFinishedAbortsTheDocument) {
  make(root_, "Only");
  // The first page's end reports a user abort. The page then doesn't count as sent, and the
  // document has to be closed with abort_doc in place of end_doc.
  printer_.page_end_results = {{1, PPRINT_SP_USERABORT}};
  print(PRNTA_OPT_DISPLAY);
  EXPECT_TRUE(printer_.pages.empty());
  EXPECT_EQ(count_events("end_doc"), 0);
  EXPECT_EQ(count_events("abort_doc"), 1);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "a cancel shows no alert";
}

TEST_F(PrntaTest, APrinterThatCannotPrintRefusesWithItsSubMessage) {
  struct Case {
    bool destination, bitblt;
    const char* text;
  };
  const Case cases[] = {{false, true, "Cannot load default printer"},
                        {true, false, "does not support bitmap transfer"}};
  for (const Case& c : cases) {
    printer_.has_destination = c.destination;
    printer_.bitblt = c.bitblt;
    // Nothing is queued for the options dialog 224, as the refusal comes before it: the alert 229
    // is the one question expected, and no event may reach the recorder.
    pmodal_script_answer(229, 1);
    EXPECT_EQ(prnta_print_file(root_), 0);
    ASSERT_NE(pmodal_last_question(), nullptr);
    EXPECT_NE(asked().find(c.text), std::string::npos) << asked();
    EXPECT_TRUE(printer_.events.empty());
  }
}

TEST_F(PrntaTest, PrintScreenPrintsTheFrontWindowOrTheWholeScreen) {
  const WindowId front = shelltest::authoring_child("PrntaTestWindow", WND_KIND_MAP, static_cast<int32_t>(root_));
  PRect rect{};
  pwin_get_rect(front, &rect);
  // Builds the expected operation from a size in screen pixels. The scale is read when the lambda
  // is called, so it is called after the print, when the scale is the one that job used.
  auto image_op = [](int32_t width, int32_t height) {
    return "image 0 0 " + std::to_string(prnta_scale_x(width)) + " " + std::to_string(prnta_scale_y(height));
  };
  prnta_print_screen(0);
  ASSERT_EQ(printer_.pages.size(), 1u);
  // right - left + 1 counts one column more than the rectangle's width: edges at 0 and 100 give
  // 101.
  EXPECT_TRUE(has(printer_.pages[0], image_op(rect.right - rect.left + 1, rect.bottom - rect.top + 1)))
      << "the front window, one pixel wider and taller";
  EXPECT_EQ(printer_.events.front(), "start_doc Korvana");
  EXPECT_EQ(count_events("end_doc"), 1);

  printer_ = {};
  prnta_print_screen(1);
  ASSERT_EQ(printer_.pages.size(), 1u);
  const PPoint screen = pwin_screen_size();
  EXPECT_TRUE(has(printer_.pages[0], image_op(screen.x, screen.y)));

  // A presentation that reaches the screen's height: the whole screen.
  PRect presentation{};
  wndpt_get_presentation_rect(&presentation);
  // The screen is made exactly as high as the presentation, so the presentation reaches its full
  // height. The argument of the next print is 0, as in the first one, so the changed screen size
  // is what turns the front window into the whole screen.
  const PPoint small{std::max<int32_t>(presentation.right - presentation.left, 300),
                     presentation.bottom - presentation.top};
  pwin_set_screen_size(&small);
  printer_ = {};
  prnta_print_screen(0);
  ASSERT_EQ(printer_.pages.size(), 1u);
  EXPECT_TRUE(has(printer_.pages[0], image_op(small.x, small.y))) << printer_.pages[0].operations.at(0);
  pwin_set_screen_size(nullptr);
}

TEST_F(PrntaTest, PageSetupKeepsItsSettingsUntilThePrinterChanges) {
  // In the Page Setup dialog 103 picks landscape and 1 is OK. The kept settings then have to show
  // up in a device context made by a later job, where the printable width exceeds the height.
  pmodal_script_answer(225, 103);
  pmodal_script_answer(225, 1);
  EXPECT_EQ(prnta_page_setup(), 1);
  ASSERT_NE(prnta_kept_settings(), nullptr);
  EXPECT_EQ(prnta_kept_settings()->orientation, PPRINT_LANDSCAPE);
  PprintCaps caps{};
  const GdiId dc = prnta_begin_job();
  ASSERT_NE(dc, 0u);
  ASSERT_TRUE(pprint_get_caps(dc, &caps));
  EXPECT_GT(caps.horzres, caps.vertres) << "the job takes the kept orientation";
  prnta_end_job(dc, 0);
  prnta_printer_settings_changed("windows");
  EXPECT_NE(prnta_kept_settings(), nullptr) << "the same printer";
  // The recorder now reports another device, so the same notice that left the settings alone a
  // moment ago has to drop them: settings kept for one printer must not be applied to another.
  printer_.device = "Another";
  prnta_printer_settings_changed(nullptr);
  EXPECT_EQ(prnta_kept_settings(), nullptr);
}

TEST_F(PrntaTest, DialogLinesPrintInTheOptionsFont) {
  pmodal_script_answer(224, 2);
  prnta_print_file(root_);
  // Called through the hook table, as the dialogs' own code would reach it. Before a job there is
  // no page to draw on, and the last check makes sure that the line isn't held back and printed
  // later.
  upper_hooks.prnta_print_line("outside a job", 0);  // no job: nothing
  const GdiId dc = prnta_begin_job();
  ASSERT_NE(dc, 0u);
  // The job's steps are run by hand here, so fonts and page metrics have to be made before the
  // first line, and both need the open device context.
  ASSERT_EQ(prnta_make_fonts(dc, 0), 1);
  prnta_compute_page_metrics(dc);
  prnta_reset_copy();
  upper_hooks.prnta_print_bold_line("Wait Options", 0);
  upper_hooks.prnta_print_line("Time Limit: 2", 15);
  prnta_end_job(dc, 1);
  prnta_delete_fonts();
  ASSERT_EQ(printer_.pages.size(), 1u);
  // The number after the font is x, so the second argument of the hooks is an indent from the
  // margin at 20: 0 gives 20 and 15 gives 35. The bold line uses font 6, the plain one font 5.
  EXPECT_TRUE(has(printer_.pages[0], "text 6 20 "));
  EXPECT_TRUE(has(printer_.pages[0], "Wait Options"));
  EXPECT_TRUE(has(printer_.pages[0], "text 5 35 "));
  EXPECT_FALSE(has(printer_.pages[0], "outside a job"));
}

// The PDF drawn from the page shows dark pixels where the recorder noted the
// header box, the path and "Page 1".
TEST_F(PrntaTest, APdfShowsTheHeaderThePathAndThePageNumber) {
  make(root_, "Welcome");
  ASSERT_GE(title_set_title(root_, "Lessons"), 0);
  const std::filesystem::path pdf = dir_ / "out.pdf";
  printer_.pdf_path = pdf.string();
  print(PRNTA_OPT_DISPLAY);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::filesystem::path png = dir_ / "page";
  // Drawn at 96 dots per inch, so that a recorded coordinate can be used as a pixel of the picture
  // without conversion.
  const std::string command = "pdftoppm -r 96 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(png.string() + ".png", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const GdiId image = pbmp_decode_png(bytes);
  ASSERT_NE(image, 0u);
  const PgdiBitmap* bitmap = pgdi_bitmap(image);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(printer_.pages.size(), 1u);
  // Looks for one pixel with red, green and blue all below 96 in the given box, cut to the
  // bitmap's edges. A box wholly outside finds nothing and returns false.
  auto dark_near = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t yy = std::max(0, y); yy < std::min(bitmap->height, y + h); ++yy) {
      for (int32_t xx = std::max(0, x); xx < std::min(bitmap->width, x + w); ++xx) {
        const uint32_t p = bitmap->pixels[static_cast<size_t>(yy) * static_cast<size_t>(bitmap->width) +
                                          static_cast<size_t>(xx)];
        if (((p >> 16) & 0xFF) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96) return true;
      }
    }
    return false;
  };
  int32_t checked = 0;
  for (const std::string& op : printer_.pages[0].operations) {
    std::istringstream read(op);
    std::string what;
    read >> what;
    // Frames are looked at until something has been checked, so the first one on the page, the
    // header box, is the one tested.
    if (what == "frame" && checked == 0) {
      int32_t l = 0, t = 0, r = 0, b = 0;
      read >> l >> t >> r >> b;
      EXPECT_TRUE(dark_near(l, t, r - l, 2)) << "the header box's top edge";
      ++checked;
    } else if (what == "text") {
      int32_t font = 0, x = 0, y = 0;
      read >> font >> x >> y;
      std::string text;
      // getline keeps the blank between y and the words, which is why the comparison is with "
      // Page 1". The text's box begins 10 rows above the recorded y: for y = 40 the rows 30 to 41
      // are searched.
      std::getline(read, text);
      if (font == PRNTA_FONT_MARGIN_BOLD || text == " Page 1") {
        EXPECT_TRUE(dark_near(x, y - 10, 60, 12)) << text;
        ++checked;
      }
    }
  }
  // Without this count the test would pass even if no operation had matched and nothing had been
  // looked at.
  EXPECT_GE(checked, 3) << "the header box, the path and the page number";
  pgdi_delete_object(image);
}

}  // namespace

namespace {

// The rows of the 72-dots-per-inch picture (one point each) between top
// and bottom that have a dark pixel from x0 to x1, in runs of adjacent rows.
std::vector<std::pair<int32_t, int32_t>> prnta_dark_runs(const PgdiBitmap& b, int32_t x0, int32_t x1, int32_t top,
                                                         int32_t bottom) {
  // Each pair is the first dark row and the row after the last one, so second - first is the
  // height. Dark rows 5, 6 and 9 give {5, 7} and {9, 10}. The columns x0 to x1 are both searched,
  // while the row bottom is not.
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (int32_t y = std::max(0, top); y < std::min(b.height, bottom); ++y) {
    bool dark = false;
    for (int32_t x = std::max(0, x0); x <= std::min(b.width - 1, x1) && !dark; ++x) {
      const uint32_t p = b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)];
      dark = ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128;
    }
    if (!dark) continue;
    // A run's end is the row after it, so if that is the present row the two touch and the run
    // grows; otherwise a light row lay between and a new run begins.
    if (!runs.empty() && runs.back().second == y) runs.back().second = y + 1;
    else runs.push_back({y, y + 1});
  }
  return runs;
}

// The design window of the root's first map printed at 300 dots per inch,
// read back from the PDF at 72 (one point a pixel).
class PrntaMapPictureTest : public PrntaTest {
 protected:
  // The picture is deleted before the base class stops the program. image_ is still 0 if print_map
  // gave up early.
  void TearDown() override {
    if (image_) pgdi_delete_object(image_);
    PrntaTest::TearDown();
  }
  // Prints the piece, takes the frame's top from the recorder and loads the second page of the PDF
  // as image_. Its assertions leave only this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE; without that they would go on with no picture.
  void print_map() {
    printer_.dpi = 300;
    const std::filesystem::path pdf = dir_ / "map.pdf";
    printer_.pdf_path = pdf.string();
    print(PRNTA_OPT_DESIGN);
    ASSERT_GE(printer_.pages.size(), 2u);
    for (const std::string& op : printer_.pages[1].operations) {
      // The frame's left edge is at 20 and its top follows, 9 characters into the operation. Later
      // frames are ignored once frame_top_ is set.
      if (frame_top_ < 0 && op.rfind("frame 20 ", 0) == 0) frame_top_ = std::atoi(op.c_str() + 9);
    }
    ASSERT_GT(frame_top_, 0) << "the design window's frame";
    const std::filesystem::path png = dir_ / "map";
    const std::string command =
        "pdftoppm -r 72 -png -f 2 -l 2 -singlefile '" + pdf.string() + "' '" + png.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(png.string() + ".png", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    image_ = pbmp_decode_png(bytes);
    ASSERT_NE(image_, 0u);
  }
  // A map pixel (screen units) in points of the picture: 300 / 96 dots each.
  static int32_t at_x(double x) { return static_cast<int32_t>((20 + x * 300 / 96) * 72 / 300); }
  int32_t at_y(double y) const { return static_cast<int32_t>((frame_top_ + y * 300 / 96) * 72 / 300); }
  // The runs of rows with ink between the map pixels x0..x1 and y0..y1.
  std::vector<std::pair<int32_t, int32_t>> runs(double x0, double x1, double y0, double y1) const {
    return prnta_dark_runs(*pgdi_bitmap(image_), at_x(x0), at_x(x1), at_y(y0), at_y(y1));
  }

  int32_t frame_top_ = -1;
  GdiId image_ = 0;
};

// Each icon's title stands beside its icon at the size it has on the
// screen (about 8 points), and the level label lies inside the frame.
TEST_F(PrntaMapPictureTest, TitlesStandBesideTheirIconsAtAReadableSize) {
  const NodeId map = make(root_, "Lessons", kMap);
  for (const char* title : {"Welcome", "Question", "Goodbye"}) make(map, title);
  ASSERT_NO_FATAL_FAILURE(print_map());
  // The icons' left edges (the flowline runs down their middle) and the
  // titles' column.
  const auto icons = runs(17.5, 20.5, 12, 120);
  const auto titles = runs(40, 150, 12, 120);
  ASSERT_EQ(icons.size(), 3u);
  ASSERT_EQ(titles.size(), 3u) << "one line of text for each title";
  for (size_t i = 0; i < titles.size(); ++i) {
    EXPECT_GE(titles[i].second - titles[i].first, 6) << "title " << i << " is readable, in points";
    const int32_t middle = (titles[i].first + titles[i].second) / 2;
    EXPECT_TRUE(middle >= icons[i].first && middle < icons[i].second) << "title " << i << " beside its icon";
  }
  // The level label near the window's top right stays below its top edge.
  const auto label = runs(280, 330, -10, 20);
  ASSERT_EQ(label.size(), 2u) << "the frame's top edge, then the label apart from it";
  EXPECT_LE(label[0].second - label[0].first, 2) << "the frame's edge alone";
  EXPECT_GE(label[1].second - label[1].first, 6) << "the label is readable";
}

// A push button's title in the interaction's list of responses lies inside
// its box: its edges are rows of their own above and below the text.
TEST_F(PrntaMapPictureTest, AButtonsTitleIsNotCrossedByItsBox) {
  const NodeId map = make(root_, "Lessons", kMap);
  const NodeId choose = piecebld_add(map, NODE_INTERACTION, "Choose");
  ASSERT_NE(piecebld_attach(choose, kMap, "Next", EXANSWER_PUSH_BUTTON), 0u);
  ASSERT_NO_FATAL_FAILURE(print_map());
  // The strip covers the button in the list of responses. If the title ran into an edge of its
  // box, their rows would join and there would be fewer than three runs.
  const auto box = runs(125, 200, 12, 80);
  ASSERT_EQ(box.size(), 3u) << "the box's top edge, the title, the bottom edge";
  EXPECT_LE(box[0].second - box[0].first, 2);
  EXPECT_GE(box[1].second - box[1].first, 5) << "the title is readable";
  EXPECT_LE(box[2].second - box[2].first, 2);
}


// With no printer set and none from CUPS (no lpstat on PATH), Page Setup
// works and the job asks for a file with the Save dialog and writes the
// pages there as a PDF that reads back; names with blanks, quotes and a leading dash are taken as
// they stand, a name without a type gets ".pdf", and Cancel prints nothing
// and says nothing.
TEST_F(PrntaTest, WithoutAPrinterAJobWritesThePdfFileTheSaveDialogNames) {
  make(root_, "Welcome");
  // With the recorder gone, the job goes through the real choice of a printer, and the empty PATH
  // leaves the built-in PDF one.
  pprint_set_recorder(nullptr);
  // Page Setup works on it too: the pages come out in landscape.
  {
    const PrntaNoCupsTools no_cups(dir_);
    pmodal_script_answer(225, 103);
    pmodal_script_answer(225, 1);
    EXPECT_EQ(prnta_page_setup(), 1) << asked();
  }
  struct Case {
    const char* typed;    // in dir_
    const char* written;  // in dir_; null: nothing (Cancel)
  };
  const Case cases[] = {
      {"my printout.pdf", "my printout.pdf"}, {"it's \"quoted\".pdf", "it's \"quoted\".pdf"},
      {"-leading dash.pdf", "-leading dash.pdf"}, {"plain", "plain.pdf"}, {"cancelled.pdf", nullptr},
  };
  for (const Case& c : cases) {
    const std::filesystem::path typed = dir_ / c.typed;
    // The answers are queued in the order in which the dialogs come: the options, cancelled so
    // that print() can set its own, and then the Save dialog with the typed path.
    pmodal_script_answer(224, 2);
    pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, typed.c_str());
    pmodal_script_answer(PFILEDLG_TEMPLATE, c.written ? PFILEDLG_OK : PFILEDLG_CANCEL);
    pmodal_reset_question_count();
    {
      const PrntaNoCupsTools no_cups(dir_);
      print(PRNTA_OPT_DISPLAY, 1, PRNTA_LAST_PAGE, 1, false);
    }
    if (!c.written) {
      EXPECT_FALSE(std::filesystem::exists(typed));
      EXPECT_EQ(pmodal_question_count(), 2u) << "the options and the Save dialog, no alert: " << asked();
      continue;
    }
    const std::filesystem::path written = dir_ / c.written;
    ASSERT_TRUE(std::filesystem::exists(written)) << c.typed << " | " << asked();
    // Read back from a plain name, away from the shell's quoting.
    const std::filesystem::path plain = dir_ / "check.pdf";
    std::filesystem::copy_file(written, plain, std::filesystem::copy_options::overwrite_existing);
    const std::string command = "pdftoppm -r 24 -png -singlefile '" + plain.string() + "' '" + (dir_ / "check").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << c.typed;
    std::ifstream in(dir_ / "check.png", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const GdiId image = pbmp_decode_png(bytes);
    ASSERT_NE(image, 0u) << c.typed;
    // Page Setup ran once before the loop, so a picture wider than high shows for each file that
    // the orientation is kept from job to job.
    EXPECT_GT(pgdi_bitmap(image)->width, pgdi_bitmap(image)->height) << "landscape";
    pgdi_delete_object(image);
    // Removed so that a later case whose conversion fails can't read the picture of the case
    // before it.
    std::filesystem::remove(dir_ / "check.png");
  }
}

// The progress box shows while the job runs and goes after it: the screen
// where it was (its texts and Cancel button too) shows again what it showed
// before the job, for one job after another.
TEST_F(PrntaTest, TheScreenAfterAPdfJobIsAsBeforeIt) {
  make(root_, "Welcome");
  make(root_, "Choose", kMap);
  pprint_set_recorder(nullptr);
  // The icons made here show once the map is painted again.
  ppaint_invalidate_tree(main_get_window());
  while (pwin_pump() > 0) {
  }
  // A copy of the pixels and not a reference, since the screen's bitmap goes on changing.
  const std::vector<uint32_t> before = pgdi_bitmap(pgdi_screen_bitmap())->pixels;
  for (const char* name : {"first.pdf", "second.pdf"}) {
    const std::filesystem::path pdf = dir_ / name;
    pmodal_script_answer(224, 2);
    pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, pdf.c_str());
    pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
    {
      const PrntaNoCupsTools no_cups(dir_);
      print(PRNTA_OPT_DISPLAY, 1, PRNTA_LAST_PAGE, 1, false);
    }
    ASSERT_TRUE(std::filesystem::exists(pdf)) << name << " | " << asked();
    EXPECT_EQ(prnta_abort_dialog(), 0u) << name << ": the box is gone";
    // The area under the progress box is repainted by messages that may still be waiting after the
    // job, so they are handled before the screens are compared.
    while (pwin_pump() > 0) {
    }
    const PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap());
    ASSERT_EQ(screen->pixels.size(), before.size());
    int32_t differing = 0;
    int32_t first = -1;
    for (size_t i = 0; i < before.size(); ++i) {
      if (screen->pixels[i] == before[i]) continue;
      // Keeps the first difference to name its place in the message: index 1290 on a screen 640
      // wide is column 10 of row 2.
      if (first < 0) first = static_cast<int32_t>(i);
      ++differing;
    }
    EXPECT_EQ(differing, 0) << name << ": first at (" << first % screen->width << ", " << first / screen->width
                            << ")";
  }
}

}  // namespace
