// Opening authoring windows by kind, the kinds of icons and class codes,
// and the piece's saved window layout.
#include "desk/winda.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../core/ndtest_util.h"
#include "../graphics/simtest_util.h"
#include "core/fgroup.h"
#include "flowline/image.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "piece/save.h"
#include "platform/pwin.h"
#include "shell/open.h"
#include "desk/wnd.h"

namespace {

constexpr char kWindaTestChild[] = "WindaTestChild";

// wnd_default_proc answers whether it dealt with the message and leaves the answer in result. What
// it does not take goes to the platform's default.
int32_t winda_test_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t result = 0;
  if (wnd_default_proc(window, message, wparam, lparam, &result)) return result;
  return pwin_default_proc(window, message, wparam, lparam);
}

using WindaField = std::array<uint8_t, 8>;

// Builds one saved window as the file holds it: four 16-bit words, low byte first, for the value,
// the kind, x and y. The cast to unsigned lets negative positions be split by shifting: -30 is
// 0xFFE2 and is stored as E2 FF.
WindaField winda_field(uint16_t value, int16_t kind, int16_t x, int16_t y) {
  auto u = [](int16_t v) { return static_cast<uint16_t>(v); };
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(u(kind)),
          static_cast<uint8_t>(u(kind) >> 8),  static_cast<uint8_t>(u(x)),     static_cast<uint8_t>(u(x) >> 8),
          static_cast<uint8_t>(u(y)),          static_cast<uint8_t>(u(y) >> 8)};
}

// A layout names an icon by its 16-bit index within the file, not by its full NodeId.
uint16_t winda_index(NodeId icon) { return static_cast<uint16_t>(ndworld_node_index(icon)); }

// Each test has an open piece in file 1 with a map, a framework and a calculation under the root,
// and a main window to hold the authoring windows. window() stacks registered windows in creation
// order, while layout() and write_layout() go past the code under test to read and write the saved
// record.
class WindaTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    if (!pwin_class_exists(kWindaTestChild)) {
      PWinClass c{};
      c.name = kWindaTestChild;
      c.proc = winda_test_proc;
      ASSERT_TRUE(pwin_register_class(c));
    }
    // Empties the register of authoring windows, which is shared in the process, so windows of an
    // earlier test cannot be found by this one.
    wnd_init();
    ASSERT_TRUE(piecebld_create(1, path("layout.kvp").string().c_str()));
    // The current piece is a global record. It is reset first and then told which file is open,
    // since leftovers of another test would otherwise stay in it.
    PieceRecord* piece = open_current_piece();
    *piece = PieceRecord{};
    piece->file_number = 1;
    piece->opened = 1;
    main_ = simtest::open_main_window("WindaTestMain");
    root_ = piecebld_root(1);
    map_ = piecebld_add(root_, NODE_MAP, "Lesson");
    frame_ = piecebld_add(root_, NODE_FRAMEWORK, "Book");
    calc_ = piecebld_add(root_, NODE_CALC, "Score");
    ASSERT_NE(map_, 0u);
    ASSERT_NE(frame_, 0u);
    ASSERT_NE(calc_, 0u);
  }
  void TearDown() override {
    // The main window goes first, while the piece its child windows refer to is still open.
    simtest::close_main_window(main_);
    *open_current_piece() = PieceRecord{};
    // A failed SetUp or a test that closed the file itself leaves nothing to close here.
    if (ndworld_is_open(1)) piecebld_close(1);
    wnd_init();
    WorldTest::TearDown();
  }

  // A registered authoring window at (x, y), in front of the others.
  WindowId window(int16_t kind, int32_t value, int32_t x = 10, int32_t y = 10) {
    PWinCreate create{};
    create.class_name = kWindaTestChild;
    create.text = "window";
    create.rect = {x, y, x + 120, y + 80};
    create.parent = main_;
    create.style = PWIN_STYLE_CHILD | PWIN_STYLE_CAPTION | PWIN_STYLE_CLIPSIBLINGS;
    create.visible = true;
    WindowId w = pwin_create(create);
    // Kind 0 gives a window that is on the screen but not in the register, for tests of what must
    // be ignored.
    if (kind) wnd_register_and_raise(w, kind, value);
    return w;
  }
  // Only meaningful while the slot is not 0, so layout() looks at the slot before it asks for this
  // key.
  RecordKey layout_key() const { return ndworld_key(1, ndworld_get_slot(1, WINDA_LAYOUT_SLOT)); }
  // The layout's fields, in order, until the first missing one.
  std::vector<std::vector<uint8_t>> layout() const {
    std::vector<std::vector<uint8_t>> fields;
    if (!ndworld_get_slot(1, WINDA_LAYOUT_SLOT)) return fields;
    // Field tags start at 1 and run without gaps, so the first tag of size 0 ends the layout.
    for (uint16_t tag = 1; fg_get_size(layout_key(), tag) != 0; ++tag) {
      std::vector<uint8_t> bytes(fg_get_size(layout_key(), tag));
      fg_get_block(layout_key(), tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
      fields.push_back(bytes);
    }
    return fields;
  }
  // Writes a layout record with the fields (a field may have any size).
  void write_layout(const std::vector<std::vector<uint8_t>>& fields) {
    // The search for a free number starts at record 2, as record 1 is the file's header.
    const uint16_t number = record_find_free_number(ndworld_key(1, 2));
    // An assertion that fails in here leaves only this helper; the calling test goes on with
    // whatever was written.
    ASSERT_NE(number, 0);
    for (size_t i = 0; i < fields.size(); ++i) {
      ASSERT_EQ(fg_put_block(ndworld_key(1, number), static_cast<uint16_t>(i + 1), fields[i].data(),
                             static_cast<uint32_t>(fields[i].size())),
                0);
    }
    // The slot is set last, when all the fields are in the record it names.
    ndworld_set_slot(1, WINDA_LAYOUT_SLOT, number);
  }

  WindowId main_ = 0;
  NodeId root_ = 0, map_ = 0, frame_ = 0, calc_ = 0;
};

std::vector<uint8_t> winda_bytes(const WindaField& f) { return {f.begin(), f.end()}; }

// ---- Kinds -----------------------------------------------------------------

TEST_F(WindaTest, EachIconTypeHasTheKindThatEditsIt) {
  // The two kinds are the answers for flag 0 and flag 1. Of the types listed, just the interaction
  // gives different ones, 104 and 4.
  struct Case {
    int32_t type;
    int32_t kind;           // flag 0
    int32_t kind_as_shown;  // flag 1
  };
  const Case cases[] = {
      {NODE_DISPLAY, 4, 4},     {NODE_MOTION, -1, -1},    {NODE_ERASE, 103, 103}, {NODE_INTERACTION, 104, 4},
      {NODE_DECISION, 105, 105}, {NODE_MAP, 1, 1},        {NODE_WAIT, 106, 106},  {NODE_CALC, 107, 107},
      {NODE_MOVIE, 108, 108},   {NODE_SOUND, 109, 109},   {NODE_VIDEO, 110, 110}, {NODE_FRAMEWORK, 1, 1},
      {NODE_NAVIGATE, 158, 158},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    // The icon is created without being linked into the piece; its type alone decides the kind.
    const NodeId icon = node_create(1, c.type, "icon", 0);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(wind_a_kind_for_icon(icon, 0), c.kind);
    EXPECT_EQ(wind_a_kind_for_icon(icon, 1), c.kind_as_shown);
  }
  EXPECT_EQ(wind_a_kind_for_icon(0, 0), 0) << "no icon";

  struct ClassCase {
    int32_t kind;
    int32_t code;
  };
  // The pairs sit at the edges of the ranges. 111 to 115 share the class -1, 116 to 125 the class
  // -2 and 127 to 129 the class -3, while kinds such as 126, between two ranges, stand for
  // themselves.
  const ClassCase classes[] = {{110, 110}, {111, -1}, {115, -1}, {116, -2}, {125, -2}, {126, 126},
                               {127, -3},  {129, -3}, {130, 130}, {1, 1},    {0, 0}};
  for (const ClassCase& c : classes) EXPECT_EQ(wind_a_kind_class(c.kind), c.code) << c.kind;
}

TEST_F(WindaTest, ClassCodesResolveByTheIconsSettings) {
  const NodeId motion = piecebld_add(root_, NODE_MOTION, "Slide");
  const NodeId display = piecebld_add(root_, NODE_DISPLAY, "Intro");
  const NodeId ask = piecebld_add(root_, NODE_INTERACTION, "Ask");
  // The response type belongs to an icon attached to an interaction, so one has to be built before
  // the types can be set.
  const NodeId response = piecebld_attach(ask, NODE_MAP, "Answer", 2);
  ASSERT_NE(response, 0u);
  for (int16_t type = 0; type <= 6; ++type) {
    node_set_attr(motion, NODE_ATTR_POSITIONING, type);
    // Reading the setting back makes sure that the out-of-range values really are stored.
    // Otherwise the 0 expected for 5 and 6 would prove nothing.
    ASSERT_EQ(node_get_attr(motion, NODE_ATTR_POSITIONING), type);
    // Types 0 to 4 give the kinds 111 to 115, the whole range of the motion class. Type 5 would
    // give 116, which belongs to the responses, so it must resolve to nothing.
    EXPECT_EQ(wind_a_resolve_kind(WINDA_CLASS_MOTION, motion), type <= 4 ? 111 + type : 0) << "motion " << type;
  }
  for (int32_t type = 0; type <= 15; ++type) {
    ASSERT_EQ(node_set_response_type(response, type), 0);
    // Response types 2 to 11 give the kinds 116 to 125, for example 114 + 2 = 116. Types 0 and 1
    // and those from 12 on have no window.
    EXPECT_EQ(wind_a_resolve_kind(WINDA_CLASS_RESPONSE, response), type >= 2 && type <= 11 ? 114 + type : 0)
        << "response " << type;
  }
  for (int16_t positioning = 0; positioning <= 5; ++positioning) {
    node_set_attr(display, NODE_ATTR_POSITIONING, positioning);
    ASSERT_EQ(node_get_attr(display, NODE_ATTR_POSITIONING), positioning);
    // Only 2 and 4 have a kind of their own; every other setting, those past the known ones
    // included, falls back to 127.
    const int32_t kind = positioning == 2 ? 128 : positioning == 4 ? 129 : 127;
    EXPECT_EQ(wind_a_resolve_kind(WINDA_CLASS_EFFECTS, display), kind) << "positioning " << positioning;
  }
  // Not an icon: nothing to open.
  const NodeId gone = node_create(1, NODE_MOTION, "gone", 0);
  // The id was good until now, so this tests a stale id, while the second check in the loop tests
  // no icon at all.
  node_delete(gone);
  for (int32_t code : {WINDA_CLASS_MOTION, WINDA_CLASS_RESPONSE, WINDA_CLASS_EFFECTS}) {
    EXPECT_EQ(wind_a_resolve_kind(code, gone), 0) << code;
    EXPECT_EQ(wind_a_resolve_kind(code, 0), 0) << code;
  }
  // A kind is its own.
  for (int32_t kind : {0, 1, 107, 229, -4}) EXPECT_EQ(wind_a_resolve_kind(kind, motion), kind);
}

// ---- Opening -----------------------------------------------------------------

TEST_F(WindaTest, OpeningAKindAgainBringsItsWindowForward) {
  // One calculation window belongs to an icon and one has the value 0, which makes it the general
  // window of its kind. The map window is created last and so starts in front.
  const WindowId calc_window = window(WND_KIND_CALCULATION, static_cast<int32_t>(calc_));
  const WindowId variables = window(WND_KIND_VARIABLES, 0);
  const WindowId general_calc = window(WND_KIND_CALCULATION, 0);
  const WindowId front = window(WND_KIND_MAP, static_cast<int32_t>(map_));
  EXPECT_EQ(wind_a_open(WND_KIND_CALCULATION, static_cast<int32_t>(calc_), nullptr), calc_window)
      << "the icon's own window before the kind's general one";
  EXPECT_EQ(pwin_children(main_).front(), calc_window);
  // No variables window was registered with the value 5, so the search falls back to the one with
  // the value 0.
  EXPECT_EQ(wind_a_open(WND_KIND_VARIABLES, 5, nullptr), variables) << "the general window of the kind";
  EXPECT_EQ(pwin_children(main_).front(), variables);
  // The root has no calculation window, so the general one answers and not the window of calc_.
  EXPECT_EQ(wind_a_open(WND_KIND_CALCULATION, static_cast<int32_t>(root_), nullptr), general_calc);
  EXPECT_EQ(wind_a_open(WND_KIND_MAP, static_cast<int32_t>(map_), nullptr), front);
  EXPECT_EQ(pwin_children(main_).front(), front);

  // A class code opens the window of the kind it resolves to.
  const NodeId motion = piecebld_add(root_, NODE_MOTION, "Slide");
  // Positioning 3 resolves to 111 + 3 = 114, the kind the next window is registered under.
  node_set_attr(motion, NODE_ATTR_POSITIONING, 3);
  const WindowId motion_window = window(114, static_cast<int32_t>(motion));
  // The new window would already be in front. Putting another one there first makes the check
  // below show that the opening moved it.
  wnd_bring_to_front(front);
  EXPECT_EQ(wind_a_open(WINDA_CLASS_MOTION, static_cast<int32_t>(motion), nullptr), motion_window);
  EXPECT_EQ(pwin_children(main_).front(), motion_window);
}

TEST_F(WindaTest, KindsWithNothingOfTheirOwnOpenNothing) {
  // The one window on the screen. It is also passed as the window to open behind, and the child
  // count of 1 shows that no case added another.
  const WindowId front = window(WND_KIND_MAP, static_cast<int32_t>(map_));
  const NodeId display = piecebld_add(root_, NODE_DISPLAY, "Intro");
  struct Case {
    int32_t code;
    NodeId value;
  };
  const Case cases[] = {
      {0, 0},                       // no kind
      {WND_KIND_ICON_PALETTE, 0},   {WND_KIND_LIBRARY, 0},
      {WND_KIND_LINES, 0},          {WND_KIND_ALIGNMENT, 0},     {WND_KIND_VIDEO, calc_},
      {200, calc_},                 // a framework dialog without a handler opens none
      {201, 0},                     {229, 0},                    {-1, 0},
      {-7, calc_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    const PPoint at{30, 40};
    EXPECT_EQ(wind_a_open_window(c.code, static_cast<int32_t>(c.value), &at, front), 0u);
    EXPECT_EQ(pwin_children(main_).size(), 1u);
    // The request is noted even when nothing opens. It keeps the code as it was asked for, so -1
    // stays -1 and is not replaced by the kind it resolves to.
    const WindARequest asked = wind_a_last_request();
    EXPECT_EQ(asked.kind, c.code);
    EXPECT_EQ(asked.icon, c.value);
    EXPECT_EQ(asked.has_position, 1);
    EXPECT_EQ(asked.position.x, 30);
    EXPECT_EQ(asked.position.y, 40);
    EXPECT_EQ(asked.behind, front);
  }
  EXPECT_EQ(wind_a_open(0, 0, nullptr), 0u);
  // A null position is noted as none given, which differs from a request at (0, 0).
  EXPECT_EQ(wind_a_last_request().has_position, 0);
  // A display opens in the display editor, whose toolbox window is the
  // kind's window.
  const WindowId toolbox = wind_a_open(WND_KIND_DISPLAY, static_cast<int32_t>(display), nullptr);
  EXPECT_NE(toolbox, 0u);
  EXPECT_EQ(wnd_find(WND_KIND_DISPLAY, static_cast<int32_t>(display)), toolbox);
  // The editor was opened for real, unlike the stand-alone windows of the other tests, so it is
  // closed before the fixture takes down the main window.
  EXPECT_EQ(image_close_display(), 1);
}

TEST_F(WindaTest, ThePresentationKindShowsThePresentationWindow) {
  // There must be no presentation window yet, so that the one returned below was made by the
  // opening.
  ASSERT_EQ(sim_get_window(), 0u);
  const WindowId shown = wind_a_open(WND_KIND_PRESENTATION, 0, nullptr);
  ASSERT_NE(shown, 0u);
  EXPECT_EQ(shown, sim_get_window());
  EXPECT_EQ(wnd_get_kind(shown), WND_KIND_PRESENTATION);
  // Covers the presentation window, so that opening it a second time has something to bring it in
  // front of.
  const WindowId other = window(WND_KIND_MAP, static_cast<int32_t>(map_));
  EXPECT_EQ(wind_a_open(WND_KIND_PRESENTATION, 0, nullptr), shown) << "opened again: brought forward";
  EXPECT_EQ(pwin_children(main_).front(), shown);
  EXPECT_NE(other, 0u);
}

// ---- The saved layout ----------------------------------------------------------

TEST_F(WindaTest, ASavedLayoutHoldsTheKeptKindsBottomWindowFirst) {
  // Bottom to front.
  window(WND_KIND_MAP, static_cast<int32_t>(map_), 10, 20);
  // The library and the kind 105 further down are registered like the others, but they are not
  // among the kinds a layout keeps.
  window(WND_KIND_LIBRARY, 2, 50, 50);
  window(WND_KIND_PRESENTATION, 0, -30, 40);
  // 40000 and -40000 do not fit a 16-bit word. Cut off to 16 bits they would come back on the
  // opposite side, so they are held at 32767 and -32768.
  window(WND_KIND_CALCULATION, static_cast<int32_t>(calc_), 40000, -40000);  // held at the i16 limits
  window(0, 0, 60, 60);                                                       // not registered
  // An index means something only within its own file, so a window on an icon of file 3 cannot go
  // into the layout of file 1.
  window(WND_KIND_CALCULATION, static_cast<int32_t>(ndworld_node(3, 9)), 1, 1);  // another file's icon
  window(WND_KIND_VARIABLES, 0, 5, 6);
  window(105, static_cast<int32_t>(calc_), 70, 70);
  // The value of a window without an icon is cut to its low 16 bits: 0x12345 becomes 0x2345.
  window(WND_KIND_FUNCTIONS, 0x12345, 7, 8);
  // Of the nine windows, five are kept. Left out are the library, the unregistered one, the one of
  // the other file and the kind 105.
  wind_a_save_windows();
  const std::vector<std::vector<uint8_t>> expected = {
      winda_bytes(winda_field(winda_index(map_), 1, 10, 20)),
      winda_bytes(winda_field(0, 3, -30, 40)),
      winda_bytes(winda_field(winda_index(calc_), 107, 32767, -32768)),
      winda_bytes(winda_field(0, 141, 5, 6)),
      winda_bytes(winda_field(0x2345, 144, 7, 8)),
  };
  EXPECT_EQ(layout(), expected);

  // Saving again replaces the layout.
  const uint16_t first = ndworld_get_slot(1, WINDA_LAYOUT_SLOT);
  wnd_destroy(wnd_find(WND_KIND_VARIABLES, 0));
  ASSERT_EQ(save_prepare(1), 0);  // the piece's save writes it
  std::vector<std::vector<uint8_t>> fewer = expected;
  // The variables window was the fourth field, at index 3. The others close up with no gap in the
  // tags.
  fewer.erase(fewer.begin() + 3);
  EXPECT_EQ(layout(), fewer);
  // Saving may reuse the number of the old record, in which case it holds the new layout. Only
  // when the number changed should the old record be empty.
  if (ndworld_get_slot(1, WINDA_LAYOUT_SLOT) != first) {
    EXPECT_EQ(record_get_size(ndworld_key(1, first)), 0) << "the old record is gone";
  }

  // It is part of the file.
  ASSERT_TRUE(piecebld_save(1));
  // Closing and opening again makes the layout come from the disk and not from what is still in
  // memory.
  ASSERT_TRUE(piecebld_close(1));
  ASSERT_TRUE(piecebld_open(1, path("layout.kvp").string().c_str()));
  EXPECT_EQ(layout(), fewer);

  // No kept window: no layout.
  for (int16_t kind : {WND_KIND_MAP, WND_KIND_PRESENTATION, WND_KIND_CALCULATION, WND_KIND_FUNCTIONS}) {
    while (WindowId w = wnd_find_kind(kind)) wnd_destroy(w);
  }
  // The library, the unregistered window and the kind 105 are still open, so this also shows that
  // they alone do not bring about a layout.
  wind_a_save_windows();
  EXPECT_EQ(ndworld_get_slot(1, WINDA_LAYOUT_SLOT), 0);
}

TEST_F(WindaTest, ReopeningReadsTheLastFieldFirstAndSkipsWhatCannotOpen) {
  const NodeId gone = piecebld_add(root_, NODE_CALC, "Gone");
  // The index is taken while the icon still exists, and the layout below then names a place where
  // there is none.
  const uint16_t gone_index = winda_index(gone);
  node_unlink(gone);
  node_delete(gone);
  ASSERT_FALSE(node_is_valid(gone));
  // Fields 1, 2, 5, 8 and 9 can open. The others each fail one test: a size other than 8 bytes, an
  // icon that is gone, a map kind on an icon that is no map, or a kind that is not kept.
  write_layout({
      winda_bytes(winda_field(winda_index(map_), 1, 1, 2)),          // 1
      winda_bytes(winda_field(0, 3, 3, 4)),                          // 2
      {0x00, 0x00, 0x8D, 0x00, 0x05, 0x00},                          // 3: 6 bytes
      winda_bytes(winda_field(gone_index, 107, 0, 0)),               // 4: the icon is gone
      winda_bytes(winda_field(0, 141, 5, 6)),                        // 5
      winda_bytes(winda_field(winda_index(calc_), 1, 0, 0)),         // 6: no map
      winda_bytes(winda_field(0, 200, 0, 0)),                        // 7: beyond 144
      winda_bytes(winda_field(winda_index(calc_), 107, 7, 8)),       // 8
      winda_bytes(winda_field(winda_index(frame_), 1, 9, 10)),       // 9
      winda_bytes(winda_field(winda_index(calc_), 105, 0, 0)),       // 10: never saved
      {0x00, 0x00, 0x8D, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00},  // 11: 10 bytes
  });
  // Reopening clears the slot, so the record's number has to be noted now to check later that the
  // record is gone.
  const uint16_t number = ndworld_get_slot(1, WINDA_LAYOUT_SLOT);
  // The windows that the openings find registered are brought forward, so
  // the last one opened ends in front.
  const WindowId map_window = window(WND_KIND_MAP, static_cast<int32_t>(map_));
  const WindowId presentation = window(WND_KIND_PRESENTATION, 0);
  const WindowId variables = window(WND_KIND_VARIABLES, 0);
  const WindowId calc_window = window(WND_KIND_CALCULATION, static_cast<int32_t>(calc_));
  const WindowId frame_window = window(WND_KIND_MAP, static_cast<int32_t>(frame_));
  // This window and the next match fields 10 and 6. If either field were opened by mistake, its
  // window would come in front of the sentinel.
  const WindowId decision = window(105, static_cast<int32_t>(calc_));
  const WindowId not_a_map = window(WND_KIND_MAP, static_cast<int32_t>(calc_));
  // Created last, so it starts in front of everything, and no field names it. Whatever ends up
  // before it was brought forward by the reopening.
  const WindowId sentinel = window(WND_KIND_LIBRARY, 1);
  wind_a_reopen_windows(1, 0, 0);
  const std::vector<WindowId> order = pwin_children(main_);
  // The fields are taken 9, 8, 5, 2, 1 and each opening goes to the front, so read from the front
  // the windows stand in the order of the fields. With eight windows in the main window, taking
  // five is within range.
  const std::vector<WindowId> reopened(order.begin(), order.begin() + 5);
  EXPECT_EQ(reopened, (std::vector<WindowId>{map_window, presentation, variables, calc_window, frame_window}));
  EXPECT_EQ(order[5], sentinel) << "nothing else was opened";
  const WindARequest last = wind_a_last_request();
  EXPECT_EQ(last.kind, WND_KIND_MAP);
  EXPECT_EQ(last.icon, map_);
  EXPECT_EQ(last.position.x, 1);
  EXPECT_EQ(last.position.y, 2);
  // Field 2, the presentation, was opened just before field 1, so its window is the one handed on.
  EXPECT_EQ(last.behind, presentation) << "each one opens behind the one before";
  EXPECT_NE(decision, 0u);
  EXPECT_NE(not_a_map, 0u);
  EXPECT_EQ(ndworld_get_slot(1, WINDA_LAYOUT_SLOT), 0);
  EXPECT_EQ(record_get_size(ndworld_key(1, number)), 0) << "the layout is deleted once read";
}

TEST_F(WindaTest, TheFlagsLeaveOutThePresentationOrEverything) {
  const WindowId presentation = window(WND_KIND_PRESENTATION, 0);
  const WindowId variables = window(WND_KIND_VARIABLES, 0);
  // Starts in front of the other two. The order expected below differs from this one only by what
  // was reopened.
  const WindowId sentinel = window(WND_KIND_LIBRARY, 1);
  const std::vector<std::vector<uint8_t>> fields = {winda_bytes(winda_field(0, 141, 5, 6)),
                                                    winda_bytes(winda_field(0, 3, 3, 4))};
  write_layout(fields);
  // With the second argument 1 the presentation's field is passed over and its window stays at the
  // back, while the variables window still comes forward.
  wind_a_reopen_windows(1, 1, 0);
  EXPECT_EQ(pwin_children(main_), (std::vector<WindowId>{variables, sentinel, presentation}));
  EXPECT_EQ(ndworld_get_slot(1, WINDA_LAYOUT_SLOT), 0);

  // The variables window is in front from the first half. Without this step a wrong reopening of
  // it would go unseen.
  wnd_bring_to_front(sentinel);
  write_layout(fields);
  // With the first argument 0 nothing opens, but the layout is used up all the same and will not
  // come back at a later opening.
  wind_a_reopen_windows(0, 0, 0);
  EXPECT_EQ(pwin_children(main_).front(), sentinel) << "nothing reopened";
  EXPECT_EQ(ndworld_get_slot(1, WINDA_LAYOUT_SLOT), 0) << "deleted all the same";
}

TEST_F(WindaTest, ALayoutSlotNamingTheHeaderIsOnlyCleared) {
  const RecordKey header = ndworld_key(1, 1);
  const int32_t header_size = record_get_size(header);
  // An empty header would make the size comparisons below pass without proving anything.
  ASSERT_GT(header_size, 0);
  window(WND_KIND_VARIABLES, 0);
  // The record a layout slot names is normally deleted after use. With the slot at 1 that would
  // delete the file's header, so the slot may only be set to 0.
  ndworld_set_slot(1, WINDA_LAYOUT_SLOT, 1);  // a damaged header
  wind_a_reopen_windows(1, 0, 0);
  EXPECT_EQ(ndworld_get_slot(1, WINDA_LAYOUT_SLOT), 0);
  EXPECT_EQ(record_get_size(header), header_size);
  // The same damage once more, now for saving, which also removes the old layout before it writes
  // the new one.
  ndworld_set_slot(1, WINDA_LAYOUT_SLOT, 1);
  wind_a_save_windows();
  EXPECT_EQ(record_get_size(header), header_size);
  EXPECT_NE(ndworld_get_slot(1, WINDA_LAYOUT_SLOT), 1);
  // The new layout went to a record of its own. It holds the one variables window at the default
  // place (10, 10), kind 141.
  EXPECT_EQ(layout(), (std::vector<std::vector<uint8_t>>{winda_bytes(winda_field(0, 141, 10, 10))}));
  EXPECT_GT(ndworld_capacity(1), 0);
}

}  // namespace
