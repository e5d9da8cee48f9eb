// The icon clipboard: copying, cutting and clearing selected icons into the
// clipboard file, pasting it into maps, other pieces and libraries with
// variables and functions merged, undoing a cut, damaged clipboard data and
// pastes that fail part-way.
#include "flowline/cb1.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "model/reftest_util.h"
#include "../text/edpack_util.h"
#include "../graphics/pigdraw_util.h"
#include "../graphics/pigtest_util.h"
#include "core/fgroup.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/intl.h"
#include "core/mem32.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/waitcurs.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "flowline/marktest_util.h"
#include "graphics/txtstyle.h"
#include "model/bkptr.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pclip.h"
#include "platform/pclock.h"
#include "platform/pcursor.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ppict.h"
#include "platform/ptime.h"
#include "platform/pwin.h"
#include "script/ev_scan.h"
#include "script/ucode.h"
#include "script/var.h"
#include "shell/open.h"
#include "desk/winda.h"
#include "desk/wnd.h"

namespace {

using Cb1Bytes = std::vector<uint8_t>;

// Fixture that gives each test an empty piece "a.kvp" open in world 1, an empty clipboard and no
// selection, marks or remembered cut. Tests use world 2 for a library and CB1_WORLD for opening
// clipboard bytes by hand. A test that moves to another piece does it in world 1 through
// new_piece(), which leaves the clipboard alone, so one copy can be pasted into several pieces.
class Cb1Test : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ini_close();
    ini_open();
    pclip_reset();
    maputil_reset();
    marktest::clear_all();
    cb1_init();
    // The initializer of hook_ had to swap in null to learn the hook in force, so that hook is put
    // back here before a test asks anything.
    pmodal_set_unexpected_hook(hook_);
    ASSERT_EQ(create(1, "a.kvp"), 0);
  }
  void TearDown() override {
    // A failed ASSERT leaves a test at once, possibly with an allocation failure armed, low memory
    // figures set or a clock frozen. These are undone first so that the cleanup below can allocate
    // and read the time normally.
    pmem_fail_after(-1);
    pmem_set_figures(nullptr);
    pclock_unfreeze();
    ptime_set_now(nullptr);
    cb1_forget();
    cllibs_free();
    pclip_reset();
    maputil_reset();
    marktest::clear_all();
    // Zero unless the test called open_library_window(). The window is unregistered before it is
    // destroyed, and before world 2, which it shows, is closed below.
    if (window_) {
      wnd_unregister(window_);
      pwin_destroy(window_);
    }
    // Dialogs a paste opened (Response Type) go with the test's piece, as
    // they go with a piece the program closes.
    for (WindowId left : pwin_top_level_windows()) wnd_destroy(left);
    // Puts the hook back for tests that installed their own, such as the one that records the
    // cursor depth.
    pmodal_set_unexpected_hook(hook_);
    // A test that ran to its end may already have closed some of these, and one that stopped early
    // may have left any of them open, so each world is asked first.
    for (int32_t w : {1, 2, CB1_WORLD}) {
      if (ndworld_is_open(w)) ndworld_close_file(w);
    }
    ini_close();
    *open_current_piece() = PieceRecord{};
    WorldTest::TearDown();
  }

  NodeId root(int32_t world = 1) const { return ndworld_node(world, NODE_ROOT); }
  // Appends an icon to list 2 of the parent. Positions count from 1, so a parent with two children
  // gets the new one at position 3. Parent 0 means the root of the given world; when a parent is
  // passed, the world must be the one that parent lives in, because the node is created there
  // before it is linked.
  NodeId make(int32_t type, const char* title, NodeId parent = 0, int32_t world = 1) {
    if (!parent) parent = root(world);
    NodeId n = node_create(world, type, title, 0);
    EXPECT_NE(n, 0u);
    EXPECT_EQ(node_link_at(n, parent, 2, node_count_children(parent) + 1), 1);
    return n;
  }
  // Compiles the text and stores the result as property 1001 of the icon, then refreshes the
  // icon's references. Icons and variables named in the text must exist already, which is why
  // tests define them first. The ASSERTs end only this helper, not the test that called it.
  void set_expression(NodeId icon, const char* text) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ASSERT_EQ(ev_scan_compile(icon, text, &block, &size, 0, '.', ',', &position, &length), 0) << text;
    ASSERT_EQ(ndgroup_set_prop_hand(icon, 1001, block, static_cast<uint32_t>(size)), 0);
    // Storing the property leaves the compiled block with the caller, so it is freed here.
    pmem_free(block);
    // Comes after the property is stored, since refs_of(), icon_targets() and the user counts
    // checked by the tests depend on references taken from the new expression.
    ASSERT_EQ(bkptr_update_icon_refs(icon), 1);
  }
  // Answers 0 when the variable can't be defined. That is recorded as a failure but does not stop
  // the test, so a later check may fail as a consequence.
  VarId define(const char* name, int32_t world = 1) {
    int32_t error = 0;
    VarId id = var_define_variable(0, &error, static_cast<uint32_t>(world), name);
    EXPECT_NE(id, 0) << name;
    return id;
  }
  // Style 7 of the piece, named; styles 2 to 6 are made on the way.
  static void make_style_seven(const char* name) {
    // Zero is also below 7, so without the check in the loop a failed add would repeat for ever.
    int32_t style = 0;
    while ((style = txtstyle_add_style(TXTSTYLE_KIND_NAMED, 1)) < 7) ASSERT_NE(style, 0);
    // The loop ends on the first number that is not below 7; this makes sure it is 7 itself, the
    // number the text span in styled_interaction() names.
    ASSERT_EQ(style, 7);
    txtstyle_set_name(7, 1, name);
  }
  // An Interaction whose text uses style 7.
  NodeId styled_interaction(const char* name) {
    NodeId ask = make(NODE_INTERACTION, name);
    edpacktest::Block text;
    // The third number of the span is the style. Stored as property 17 it becomes a style
    // reference once the references are refreshed below, and that reference is what makes the
    // style travel with a copy.
    text.spans = {{0, 0, 7, 0}};
    const Cb1Bytes bytes = text.bytes();
    EXPECT_EQ(ndgroup_set_prop(ask, 17, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    EXPECT_EQ(bkptr_update_icon_refs(ask), 1);
    return ask;
  }
  // Clears earlier selections first, so exactly the listed icons are selected afterwards. An icon
  // selected here takes its subtree along when copied; the children need not be listed.
  void select(std::initializer_list<NodeId> icons) {
    maputil_clear_selection_sets();
    for (NodeId n : icons) maputil_set_selected(n, true);
  }
  static std::string title(NodeId n) {
    char buffer[256];
    node_get_title(n, buffer, sizeof buffer);
    return buffer;
  }
  // Direct children only, in their order on the map. Comparing the whole list therefore checks
  // position and count as well as names.
  static std::vector<std::string> titles(NodeId parent) {
    std::vector<std::string> out;
    for (NodeId c = node_get_first_child(parent); c; c = node_get_next(c)) out.push_back(title(c));
    return out;
  }
  // The first direct child with this title, or 0 when there is none. Duplicates further on are not
  // seen, so tests that paste beside the original look icons up by position instead.
  static NodeId child_titled(NodeId parent, const std::string& t) {
    for (NodeId c = node_get_first_child(parent); c; c = node_get_next(c))
      if (title(c) == t) return c;
    return 0;
  }
  static std::vector<RefRecord> refs_of(NodeId icon) { return reftest::refs_of(icon); }
  // The user variables an icon refers to, by name.
  static std::vector<std::string> variable_names(NodeId icon) {
    std::vector<std::string> out;
    for (const RefRecord& r : refs_of(icon)) {
      // References of other kinds, and variables outside id class 1, are left out, so the expected
      // lists hold just names that tests defined themselves.
      if (r.kind != REF_VARIABLE || var_get_id_class(r.target) != 1) continue;
      char name[64];
      var_get_variable_name(static_cast<uint32_t>(ndworld_node_world(icon)), r.target, name, sizeof name);
      out.push_back(name);
    }
    // Sorted so that the order of the references does not matter; expected lists must be written
    // in alphabetical order.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Node indexes in the order of the references, unsorted, so tests with more than one target sort
  // both sides. A negative number is a placeholder left by a cut.
  static std::vector<int16_t> icon_targets(NodeId icon) {
    std::vector<int16_t> out;
    for (const RefRecord& r : refs_of(icon))
      if (r.kind == REF_ICON) out.push_back(r.target);
    return out;
  }
  // The clipboard's private block, copied.
  static Cb1Bytes clipboard_bytes() {
    // Empty when the clipboard can't be opened or does not hold the private format. The copy stays
    // valid after the clipboard is closed, emptied or replaced.
    Cb1Bytes out;
    if (!pclip_open(0)) return out;
    const uint32_t data = pclip_get_data(cb1_format());
    if (data) {
      // Takes the size of the whole memory block, not a length read from the data, so that bytes
      // after the end of the clipboard file would show up in the free-space test.
      out.resize(pmem_size(data));
      std::memcpy(out.data(), pmem_lock(data), out.size());
      pmem_unlock(data);
    }
    pclip_close();
    return out;
  }
  static void set_clipboard_bytes(const Cb1Bytes& bytes) {
    // The mutation test can shorten its data to nothing. One zeroed byte is then allocated, since
    // the clipboard needs a block, and the copying below is skipped.
    MemHandle block = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE | PMEM_ZEROINIT);
    ASSERT_NE(block, 0u);
    if (!bytes.empty()) std::memcpy(pmem_lock(block), bytes.data(), bytes.size());
    if (!bytes.empty()) pmem_unlock(block);
    ASSERT_TRUE(pclip_open(0));
    pclip_empty();
    // The block is not freed afterwards: once set, it belongs to the clipboard.
    ASSERT_TRUE(pclip_set_data(cb1_format(), block));
    pclip_close();
  }
  // Copies a Calc icon "Count" whose expression uses the variables Score
  // and Name.
  void copy_count_of_score_and_name() {
    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, because an ASSERT in here returns only from
    // the helper and the test would go on with nothing copied.
    define("Score");
    define("Name");
    NodeId calc = make(NODE_CALC, "Count");
    set_expression(calc, "Score + Name");
    select({calc});
    ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  }
  // Opens clipboard bytes as world 24 through a writable copy; the memory
  // file name they live in (null when they do not open).
  static SpecRoot* open_as_clipboard_world(const Cb1Bytes& bytes) {
    // The bytes are copied into a block of their own, so edits made in world 24 never reach the
    // clipboard or the caller's vector. On success the caller must hand the result to
    // close_clipboard_world(), which closes the world and frees the name; on failure the name is
    // freed here.
    MemHandle block = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE);
    std::memcpy(pmem_lock(block), bytes.data(), bytes.size());
    pmem_unlock(block);
    const auto size = static_cast<int32_t>(bytes.size());
    SpecRoot* spec = fspglue_new_memory_spec(block, size, size);
    if (ndworld_open_world_file(CB1_WORLD, spec, 1, version_stamp_handler, VERSION_KIND_CLIPBOARD) != 0) {
      fspglue_free_spec(spec);
      return nullptr;
    }
    return spec;
  }
  // Saves and closes world 24 and frees its file name; the bytes it was saved as.
  static Cb1Bytes close_clipboard_world(SpecRoot* spec) {
    Cb1Bytes out;
    // Saving comes first so that fields rewritten by the test are in the memory block when it is
    // taken.
    EXPECT_EQ(ndworld_save(CB1_WORLD, 0), 0);
    // The file reference is looked up by world number, so it must be fetched while the world is
    // still open; the block is taken through it after the close.
    const OpenFileRef ref = rmhnd_get_handle(CB1_WORLD);
    EXPECT_EQ(ndworld_close_file(CB1_WORLD), 0);
    MemHandle taken = 0;
    int32_t length = 0;
    // When no block comes back the answer is empty, which is why callers that go on to use the
    // bytes check for that. A block that was taken belongs to the test and is freed after copying.
    if (fs_take_memory_block(ref, &taken, &length) == 0 && taken) {
      out.resize(static_cast<size_t>(length));
      std::memcpy(out.data(), pmem_lock(taken), out.size());
      pmem_unlock(taken);
      pmem_free(taken);
    }
    fspglue_free_spec(spec);
    return out;
  }
  // Saves and closes the piece in world 1 and makes a new one there.
  void new_piece(const std::string& name) {
    // World 1 is used again for the new piece, so it has to be closed first. The map state is
    // reset in between, as it was built for the piece that is gone. The clipboard and what the
    // last copy or cut remembers are not touched here.
    ASSERT_EQ(save_and_close(1), 0);
    maputil_reset();
    ASSERT_EQ(create(1, name), 0);
  }
  // Everything a failed paste must leave as it was.
  struct State {
    // Each entry also lists the icon's reference targets, so a failed paste that relinked a
    // reference is noticed even when no icon was added.
    std::vector<std::string> icons;  // titles in index order, with parents
    std::vector<std::string> variables;
    std::vector<std::string> functions;
    int32_t styles;
    bool operator==(const State&) const = default;
  };
  // Describes a world as text for comparison. An icon "Count" at index 3 under parent index 1 that
  // refers to icon 5 becomes "3:Count<1 @5". Because indexes are part of the text, an icon that
  // moved to another place in the table counts as a change. Variables and functions are compared
  // by name, styles by number alone.
  static State state_of(int32_t world) {
    State s{};
    // Goes through the node table rather than the tree, so an icon that was created but never
    // linked, or unlinked but not freed, is found too.
    for (uint32_t i = 1; i < static_cast<uint32_t>(ndworld_capacity(world)); ++i) {
      NodeId n = ndworld_node(world, i);
      if (node_get_type(n) == NODE_FREE) continue;
      std::string entry = std::to_string(i) + ":" + title(n) + "<" + std::to_string(ndworld_node_index(node_get_parent(n)));
      for (int16_t target : icon_targets(n)) entry += " @" + std::to_string(target);
      s.icons.push_back(entry);
    }
    // The lambda captures nothing, so the state travels through the data pointer. Answering 1 lets
    // the walk go on to the next variable.
    var_for_each_variable(static_cast<uint32_t>(world), [](VarId, const char* name, void* data) {
      static_cast<State*>(data)->variables.push_back(name);
      return 1;
    }, &s);
    ucode_for_each_function(world, [](FunctionId, const char* name, void* data) {
      static_cast<State*>(data)->functions.push_back(name);
      return 1;
    }, &s);
    // Style 0 asks for the first style, and an answer of 0 ends the list.
    for (int32_t st = txtstyle_next_style(0, world); st; st = txtstyle_next_style(st, world)) ++s.styles;
    return s;
  }
  // Makes world 2 a library shown in the active window.
  void open_library_window() {
    rmtest::Spec spec(path("lib.kvl"));
    ASSERT_EQ(ndworld_open_file(2, spec, version_stamp_handler, VERSION_KIND_LIBRARY), 0);
    // The window class outlives a single test, so only the first test to get here registers it.
    if (!pwin_class_exists("cb1lib")) pwin_register_class({"cb1lib", nullptr, 0, 0, 0, 0});
    window_ = pwin_create({"cb1lib", "Library", {0, 0, 100, 100}, 0, 0, 0, true});
    ASSERT_NE(window_, 0u);
    // Ties the window to world 2. Together with the activation below this is what makes
    // cb1_paste_icons() paste into the library although the piece in world 1 is still open.
    wnd_register(window_, WND_KIND_LIBRARY, 2);
    pwin_activate(window_);
  }

  // Pastes with an allocation failure injected at each step in turn. After
  // a failed paste the piece in world 1 must be as it was; it is opened
  // again from its saved file for the next step. Stops after the first paste
  // in which no failure happened, which must succeed; answers the number of
  // failed pastes.
  int paste_with_faults(const std::string& file, const std::function<void()>& prepare) {
    // Needs the piece in world 1 to have been saved in its present state: every later step starts
    // from the file, yet is compared with this one snapshot.
    const State before = state_of(1);
    int failures = 0;
    // Step n lets n allocations succeed and fails the next one, so the failure moves one
    // allocation further into the paste each time. The upper limit only keeps the loop from
    // running on without end.
    for (int n = 0; n < 20000; ++n) {
      // Runs at each step because opening the piece again loses things such as the paste mark.
      prepare();
      pmodal_script_clear();
      pmodal_script_answer(0, 1);  // the alert of the failure
      pmem_fail_after(n);
      const int32_t result = cb1_paste_icons(CB1_PASTE, nullptr);
      // Whether the injected failure is still waiting: the paste did not meet it.
      bool pending = false;
      // If the paste made k allocations and k is at most n, the armed failure hits one of the next
      // n - k + 1. With n = 5 and 3 allocations used, two probes succeed and the third answers 0.
      // If the paste already met the failure, all n + 1 probes succeed.
      for (int i = 0; i <= n && !pending; ++i) {
        MemHandle probe = pmem_alloc(1, PMEM_MOVABLE);
        pending = probe == 0;
        if (probe) pmem_free(probe);
      }
      // Switched off before the checks, which allocate themselves, and before the piece is closed
      // and opened again.
      pmem_fail_after(-1);
      pmodal_script_clear();
      EXPECT_FALSE(ndworld_is_open(CB1_WORLD)) << "fault " << n;
      EXPECT_EQ(node_check_subtree(root()), 0) << "fault " << n;
      // A step may meet the failure and still succeed. It is then neither counted nor compared
      // with the snapshot; the loop just goes on to the next step.
      if (!result) {
        ++failures;
        EXPECT_EQ(state_of(1), before) << "fault " << n;
      }
      // Leaves the loop without closing world 1, so the pasted icons are still there and the
      // caller can examine them.
      if (pending) {
        EXPECT_EQ(result, 1) << "without a failure the paste succeeds";
        break;
      }
      // Closes without saving, which throws away whatever the step did. An earlier failure ends
      // the loop, as the same one would otherwise be reported at step after step.
      if (testing::Test::HasFailure() || ndworld_close_file(1) != 0) break;
      maputil_reset();
      if (open(1, file) != 0) break;
    }
    return failures;
  }

  WindowId window_ = 0;
  // The hook can be read only by setting another one, so null is set to learn the present hook.
  // SetUp() puts it back.
  PModalUnexpectedHook hook_ = pmodal_set_unexpected_hook(nullptr);
};

TEST_F(Cb1Test, ACopyPutsTheClipboardFileUnderThePrivateFormat) {
  EXPECT_FALSE(cb1_can_paste_icons());
  define("Score");
  NodeId calc = make(NODE_CALC, "Count");
  set_expression(calc, "Score + 1");
  select({calc});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  EXPECT_TRUE(cb1_can_paste_icons());
  char name[64] = {};
  pclip_format_name(cb1_format(), name, sizeof name);
  EXPECT_STREQ(name, "Korvana 3.5 Icons");
  uint8_t info[CB1_INFO_SIZE];
  ASSERT_EQ(cb1_last_copy_info(info), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), "WCLP");
  EXPECT_EQ(info[4], 58);
  // The number is stored low byte first. The top byte is made unsigned before it is shifted by 24,
  // so that a value of 0x80 or more is not shifted into the sign bit of an int.
  EXPECT_EQ(static_cast<int32_t>(info[16] | info[17] << 8 | info[18] << 16 | static_cast<uint32_t>(info[19]) << 24),
            -5);
  EXPECT_EQ(info[CB1_INFO_BRANCHING], 0);
  EXPECT_EQ(info[CB1_INFO_DESCRIPTION], 0);
  // The copy stays where it was, and the bytes are a clipboard file.
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Count"}));
  Cb1Bytes bytes = clipboard_bytes();
  ASSERT_GT(bytes.size(), 100u);
  // The picture that describes the copy comes first.
  ASSERT_TRUE(pclip_open(0));
  // Enumerating from 0 gives the first format on the clipboard, so this checks the order in which
  // the formats were set.
  EXPECT_EQ(pclip_enum_formats(0), PCLIP_METAFILEPICT);
  int32_t width = 0, height = 0;
  const std::vector<PpictCommand> picture = ppict_commands(pclip_get_data(PCLIP_METAFILEPICT), &width, &height);
  pclip_close();
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 111);
  ASSERT_EQ(picture.size(), 5u);
  EXPECT_EQ(picture[0].kind, PPICT_GLYPH);
  EXPECT_EQ(picture[0].value, NODE_CALC);
  EXPECT_EQ(picture[1].text, "Icon 'Count'");
  EXPECT_EQ(picture[2].text.rfind("Korvana file '", 0), 0u) << picture[2].text;
  // The size is rounded up to whole K: a block of 1500 bytes gives (1500 + 1023) / 1024 = 2.
  const std::string totals = "1 icon(s) total, " + std::to_string((bytes.size() + 1023) / 1024) + " K bytes";
  EXPECT_EQ(picture[3].text, totals);
  // Every text line is at 150, half of the picture's width of 300. Command 0 is the icon's glyph
  // and is left out.
  for (size_t i = 1; i < picture.size(); ++i) EXPECT_EQ(picture[i].x, 150);
  EXPECT_EQ(picture[4].y - picture[3].y, 15);
}

TEST_F(Cb1Test, TheClipboardFileHoldsTheInformationAndWhatTheIconsUse) {
  const int64_t now = 1'700'000'000;
  // Both clocks stand still from here until after the copy, so the two times stored in the
  // information can be compared exactly.
  ptime_set_now(&now);
  pclock_freeze(123456);
  open_current_piece()->file_number = 1;
  open_current_piece()->path_code = 0xA1B2C3D4;
  const VarId score = define("Score");
  // Defined but used by no icon, to show below that a copy takes along just the variables its
  // icons refer to.
  define("Unused");
  ASSERT_NO_FATAL_FAILURE(make_style_seven("Heading"));
  NodeId calc = make(NODE_CALC, "Count");
  set_expression(calc, "Score + 1");
  NodeId ask = styled_interaction("Ask");
  select({calc, ask});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  // Read while the time is still fixed; after the release below it could differ from the stamp in
  // the copy.
  const StoredTime stamp = intl_current_time();
  pclock_unfreeze();
  ptime_set_now(nullptr);

  // The bytes on the clipboard open as a clipboard file.
  SpecRoot* memory = open_as_clipboard_world(clipboard_bytes());
  ASSERT_NE(memory, nullptr);
  const RecordKey key = ndworld_key(CB1_WORLD, ndworld_get_slot(CB1_WORLD, CB1_SLOT_FIELDS));
  uint8_t info[CB1_INFO_SIZE] = {};
  ASSERT_EQ(fg_get_size(key, CB1_TAG_INFO), static_cast<uint32_t>(CB1_INFO_SIZE));
  ASSERT_EQ(fg_get_block(key, CB1_TAG_INFO, info, CB1_INFO_SIZE), static_cast<uint32_t>(CB1_INFO_SIZE));
  auto u32 = [&](int at) {
    return static_cast<uint32_t>(info[at] | info[at + 1] << 8 | info[at + 2] << 16) | static_cast<uint32_t>(info[at + 3]) << 24;
  };
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), "WCLP");
  EXPECT_EQ(u32(4), 58u);
  EXPECT_EQ(u32(8), stamp);
  EXPECT_EQ(u32(12), 123456u);
  EXPECT_EQ(static_cast<int32_t>(u32(16)), -5);
  EXPECT_EQ(info[20] | info[21] << 8, 0) << "the Interaction has no attached icons";
  EXPECT_EQ(u32(22), 0xA1B2C3D4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info + 26)), "");
  // The maps: {source, clipboard} pairs.
  auto pairs = [&](uint16_t tag) {
    // An entry is four bytes, two little-endian words: {7, 0, 2, 0} reads as source 7, clipboard
    // 2. An absent field has size 0 and gives an empty list, and a part entry at the end is not
    // read.
    std::vector<std::pair<uint16_t, uint16_t>> out;
    Cb1Bytes field(fg_get_size(key, tag));
    fg_get_block(key, tag, field.data(), static_cast<uint32_t>(field.size()));
    for (size_t i = 0; i + 4 <= field.size(); i += 4)
      out.emplace_back(field[i] | field[i + 1] << 8, field[i + 2] | field[i + 3] << 8);
    return out;
  };
  const auto icons = pairs(CB1_TAG_ICONS);
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_LT(icons[0].second, icons[1].second) << "sorted by the clipboard icon";
  // The two numbers belong to different worlds, so they are matched by title rather than by value.
  for (const auto& [from, to] : icons) {
    EXPECT_EQ(title(ndworld_node(1, from)), title(ndworld_node(CB1_WORLD, to)));
  }
  const auto variables = pairs(CB1_TAG_VARIABLES);
  ASSERT_EQ(variables.size(), 1u) << "only the variable the icons use";
  EXPECT_EQ(variables[0].first, score);
  char name[64] = {};
  var_get_variable_name(CB1_WORLD, variables[0].second, name, sizeof name);
  EXPECT_STREQ(name, "Score");
  EXPECT_EQ(var_count_variables(CB1_WORLD), 1);
  // Sorted here because, unlike the icon map, no order of the style map is checked.
  auto styles = pairs(CB1_TAG_STYLES);
  std::sort(styles.begin(), styles.end());
  ASSERT_EQ(styles.size(), 2u) << "style 7 and style 1";
  // The text names only style 7, yet style 1 is in the map as well.
  EXPECT_EQ(styles[0], (std::pair<uint16_t, uint16_t>{1, 1}));
  EXPECT_EQ(styles[1].first, 7);
  txtstyle_get_name(styles[1].second, CB1_WORLD, name, sizeof name);
  EXPECT_STREQ(name, "Heading");
  EXPECT_EQ(fg_get_size(key, CB1_TAG_FUNCTIONS), 0u);
  close_clipboard_world(memory);
}

// The block on the clipboard is the clipboard file compacted whole: no
// holes in its store and no bytes after its end. Either would carry the
// earlier versions of records rewritten while the copy was built to every
// program that reads the clipboard.
TEST_F(Cb1Test, TheClipboardBlockCarriesNoFreeSpace) {
  define("Score");
  define("Name");
  ASSERT_NO_FATAL_FAILURE(make_style_seven("Heading"));
  NodeId map = make(NODE_MAP, "Chapter");
  std::vector<NodeId> selected{map};
  for (int i = 0; i < 8; ++i) {
    // Counts 0 to 3 go inside the map and travel with it; 4 to 7 go to the root and are selected
    // themselves. With the map and the Interaction that makes six top-level icons in the copy and
    // four inside "Chapter", which is what the end of the test expects.
    NodeId calc = make(NODE_CALC, ("Count " + std::to_string(i)).c_str(), i < 4 ? map : 0);
    set_expression(calc, i % 2 ? "Score + Name" : "Score + 1");
    if (i >= 4) selected.push_back(calc);
  }
  selected.push_back(styled_interaction("Ask"));
  maputil_clear_selection_sets();
  for (NodeId n : selected) maputil_set_selected(n, true);
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);

  const Cb1Bytes bytes = clipboard_bytes();
  // The header is read from a fixed offset next, so the block must be long enough to hold it.
  ASSERT_GE(bytes.size(), static_cast<size_t>(RMFMT_STAMP_AREA + RMFMT_HEADER_SIZE));
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "WCLP") << "a store whose stamp is at 0";
  RecordFileHeader header{};
  rmfmt_read_header(bytes.data() + RMFMT_STAMP_AREA, &header);
  EXPECT_EQ(header.free_bytes, 0u);
  // Records fill the data area completely, and the next check puts the end of the used part at the
  // last byte of the block. Together with the zero above, this leaves no room for old data inside
  // or behind the file.
  EXPECT_EQ(header.record_bytes, header.data_size);
  EXPECT_EQ(header.used_end, bytes.size());
  // And it is still the whole copy.
  SpecRoot* memory = open_as_clipboard_world(bytes);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(titles(root(CB1_WORLD)).size(), 6u);
  EXPECT_EQ(titles(child_titled(root(CB1_WORLD), "Chapter")).size(), 4u);
  close_clipboard_world(memory);
}

TEST_F(Cb1Test, ThePictureOfSeveralIconsNamesTheirMap) {
  NodeId map = make(NODE_MAP, "Chapter");
  NodeId a = make(NODE_DISPLAY, "A", map);
  NodeId b = make(NODE_WAIT, "B", map);
  select({a, b});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  ASSERT_TRUE(pclip_open(0));
  const std::vector<PpictCommand> picture = ppict_commands(pclip_get_data(PCLIP_METAFILEPICT));
  pclip_close();
  // One command fewer than for a single icon: the picture starts with its first line of text and
  // has no glyph.
  ASSERT_EQ(picture.size(), 4u);
  EXPECT_EQ(picture[0].text, "2 icons from map 'Chapter'");
}

TEST_F(Cb1Test, APasteIntoAnotherPieceMergesVariablesByName) {
  ASSERT_NO_FATAL_FAILURE(copy_count_of_score_and_name());

  new_piece("b.kvp");
  define("Other");
  const VarId name_b = define("Name");
  // "Name" exists here: the author keeps it in the conflict dialog.
  pmodal_script_answer(166, 1);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  // The scripted answer was used up, so the conflict dialog really was shown.
  EXPECT_EQ(pmodal_script_pending(), 0u);
  NodeId pasted = child_titled(root(), "Count");
  ASSERT_NE(pasted, 0u);
  EXPECT_EQ(variable_names(pasted), (std::vector<std::string>{"Name", "Score"}));
  EXPECT_EQ(var_find_variable(1, "Name"), name_b);
  EXPECT_NE(var_find_user_variable(1, "Score"), 0);
  // "Other" and "Name" were here before; only "Score" is new.
  EXPECT_EQ(var_count_variables(1), 3);
  EXPECT_TRUE(maputil_is_icon_selected(pasted));
  // The variable knows its new user.
  EXPECT_EQ(bkptr_count_refs(1, REF_VARIABLE, bkptr_target(1, static_cast<uint16_t>(name_b))), 1);
}

TEST_F(Cb1Test, CancellingTheConflictDialogPastesNothing) {
  define("Name");
  NodeId calc = make(NODE_CALC, "Count");
  set_expression(calc, "Name");
  select({calc});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  new_piece("b.kvp");
  define("Name");
  const State before = state_of(1);
  // Answer 2 cancels the dialog. "Name" is the only thing the copy needs from the piece, so the
  // paste stops with that question.
  pmodal_script_answer(166, 2);
  EXPECT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 0);
  EXPECT_EQ(state_of(1), before);
}

TEST_F(Cb1Test, TheConflictDialogRenamesTheChosenVariable) {
  ASSERT_NO_FATAL_FAILURE(copy_count_of_score_and_name());
  struct Case {
    const char* row;    // the row chosen in list 3, null none
    const char* typed;  // the text typed into edit 4, null none
    std::vector<std::string> want;
  };
  // VAR_NAME_SIZE letters leave no room for the terminating zero. The string must outlive the
  // table, which keeps only a pointer to its characters.
  const std::string too_long(VAR_NAME_SIZE, 'n');
  // Row 0 of the list is Score and row 1 is Name, as the first two cases show. Blanks around a
  // typed name are removed. In the remaining cases the rename has no effect, and the pasted icon
  // uses the piece's own Score and Name.
  const std::vector<Case> cases = {
      {"1", "Alias", {"Alias", "Score"}},
      {"0", "  Spaced Out ", {"Name", "Spaced Out"}},
      {"1", nullptr, {"Name", "Score"}},          // the chosen name itself
      {"1", "9lives", {"Name", "Score"}},         // not a name: refused
      {"1", too_long.c_str(), {"Name", "Score"}}, // longer than a stored name
      {nullptr, "Alias", {"Name", "Score"}},      // Rename needs a chosen name
      {"7", "Alias", {"Name", "Score"}},          // no such row
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter is raised here, so the messages below count from 1: "case 1" is the first row of
    // the table and uses the file b0.kvp. The single copy made before the loop is pasted into each
    // of these pieces.
    new_piece("b" + std::to_string(n++) + ".kvp");
    define("Score");
    const VarId name_b = define("Name");
    if (c.row) pmodal_script_value(166, 3, c.row);
    if (c.typed) pmodal_script_value(166, 4, c.typed);
    // Answer 5 is the Rename button, which leaves the dialog open; answer 1 then accepts the list
    // as it stands.
    pmodal_script_answer(166, 5);
    pmodal_script_answer(166, 1);
    ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1) << n;
    EXPECT_EQ(pmodal_script_pending(), 0u) << n;
    ASSERT_NE(pmodal_last_question(), nullptr);
    EXPECT_EQ(pmodal_last_question()->template_id, 166);
    NodeId pasted = child_titled(root(), "Count");
    ASSERT_NE(pasted, 0u) << n;
    EXPECT_EQ(variable_names(pasted), c.want) << "case " << n;
    EXPECT_EQ(var_find_variable(1, "Name"), name_b) << "case " << n;
    // A new name is a new variable of the piece.
    const auto added = std::count_if(c.want.begin(), c.want.end(),
                                     [](const std::string& v) { return v != "Name" && v != "Score"; });
    // A rename to "Alias" gives Score, Name and Alias, three in all. A refused rename leaves the
    // two the piece had.
    EXPECT_EQ(var_count_variables(1), 2 + added) << "case " << n;
    pmodal_script_clear();
  }
}

TEST_F(Cb1Test, CopyAndPasteRunUnderTheBusyCursor) {
  // The questions asked while they run see the busy cursor; it is gone
  // when they end.
  static std::vector<int32_t> depths;
  depths.clear();
  // Nothing is scripted in this test, so each question goes to this hook, which notes how deep the
  // busy cursor is nested at that moment.
  pmodal_set_unexpected_hook([](const PModalQuestion&, const char*) { depths.push_back(waitcurs_depth()); });
  define("Name");
  FunctionId f = ucode_define_function(0, 1, "Twice");
  ASSERT_EQ(ucode_set_function_types(1, f, 'L', "L"), 0);
  NodeId calc = make(NODE_CALC, "Count");
  set_expression(calc, "Twice(Name)");
  select({calc});
  const int32_t arrow = pcursor_load_system(PWIN_CURSOR_ARROW);
  // A cursor other than the arrow is set first, so that finding the arrow afterwards shows the
  // copy itself changed it.
  pwin_set_cursor(pcursor_load_program(102));
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);  // alert 225: the function's library has no path
  EXPECT_EQ(pwin_get_cursor(), arrow);
  new_piece("b.kvp");
  define("Name");
  pwin_set_cursor(pcursor_load_program(102));
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);  // dialog 166
  EXPECT_EQ(pwin_get_cursor(), arrow);
  EXPECT_EQ(waitcurs_depth(), 0);
  // One question from the copy and one from the paste, each at depth 1: steps inside them do not
  // leave the cursor nested deeper.
  EXPECT_EQ(depths, (std::vector<int32_t>{1, 1}));
}

TEST_F(Cb1Test, AConflictingFunctionStopsThePasteWithNothingLeftBehind) {
  define("Fresh");
  FunctionId f = ucode_define_function(0, 1, "Twice");
  ASSERT_NE(f, 0);
  ASSERT_EQ(ucode_set_function_types(1, f, 'L', "L"), 0);
  NodeId calc = make(NODE_CALC, "Count");
  set_expression(calc, "Twice(Fresh)");
  select({calc});
  pmodal_script_answer(0, 1);  // alert 225: the function's library has no path
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  EXPECT_NE(alerttest::last_alert_text().find("Twice"), std::string::npos);

  new_piece("b.kvp");
  FunctionId g = ucode_define_function(0, 1, "Twice");
  // Same name as the copied function but other types, 'D' and "D" against 'L' and "L". That
  // difference is what makes it a conflict.
  ASSERT_EQ(ucode_set_function_types(1, g, 'D', "D"), 0);
  const State before = state_of(1);
  pmodal_script_answer(0, 1);
  EXPECT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 0);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Error occurred copying expression: user function \"Twice\" has a conflicting definition.  Operation "
            "canceled.");
  EXPECT_EQ(state_of(1), before) << "the variable merged before the conflict is taken back";

  // The same definition is found and used.
  ASSERT_EQ(ucode_set_function_types(1, g, 'L', "L"), 0);
  pmodal_script_answer(0, 1);  // alert 225 again: the pasted function has no library either
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  // Still one function: the paste used the existing "Twice" and did not define a second.
  EXPECT_EQ(ucode_count_functions(1), 1);
}

TEST_F(Cb1Test, CuttingLeavesPlaceholdersThatPastingBackRestores) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId calc = make(NODE_CALC, "Calc");
  set_expression(calc, "IconID@\"X\"");
  select({x});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CUT, mark_note_delete), 1);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Calc"}));
  EXPECT_EQ(cb1_last_cut_placeholders(), 1);
  std::vector<int16_t> targets = icon_targets(calc);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_LT(targets[0], 0) << "a placeholder stands for the cut icon";

  // Puts the paste mark at position 1 of list 2 of the root, so the icon lands before "Calc",
  // where it was before the cut.
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(root())), 1, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  NodeId pasted = child_titled(root(), "X");
  ASSERT_NE(pasted, 0u);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"X", "Calc"}));
  // The reference that held a negative placeholder now names the pasted icon, whatever index that
  // icon received.
  EXPECT_EQ(icon_targets(calc), (std::vector<int16_t>{static_cast<int16_t>(ndworld_node_index(pasted))}));
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, pasted), 1);
}

TEST_F(Cb1Test, APasteBackNamesThePastedIconsInTheCutsRuns) {
  make(NODE_DISPLAY, "A");
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId y = make(NODE_WAIT, "Y");
  make(NODE_DISPLAY, "B");
  NodeId z = make(NODE_CALC, "Z");
  select({x, y, z});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CUT, mark_note_delete), 1);
  // Neighbouring cut icons form one run. X and Y lay side by side at positions 2 and 3, so run 1
  // starts at X with length 2 and position 2; Z, separated from them by B, is run 2. Runs are
  // numbered from 1.
  Cb1Run run{};
  ASSERT_TRUE(cb1_last_cut_run(1, &run));
  EXPECT_EQ(run.first, x);
  EXPECT_EQ(run.length, 2);
  EXPECT_EQ(run.position, 2);
  ASSERT_TRUE(cb1_last_cut_run(2, &run));
  EXPECT_EQ(run.first, z);
  EXPECT_FALSE(cb1_last_cut_run(3, &run));
  // Other icons take the freed places before the paste.
  make(NODE_WAIT, "Filler 1");
  make(NODE_WAIT, "Filler 2");
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(root())), 1, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  ASSERT_TRUE(cb1_last_cut_run(1, &run));
  EXPECT_EQ(run.first, child_titled(root(), "X"));
  EXPECT_EQ(run.parent, root());
  EXPECT_EQ(run.length, 2);
  ASSERT_TRUE(cb1_last_cut_run(2, &run));
  EXPECT_EQ(run.first, child_titled(root(), "Z"));
  // Kept as a number because the piece holding this icon is about to be closed.
  const uint32_t z_index = ndworld_node_index(run.first);
  // A paste into another piece relinks nothing and leaves the runs alone.
  new_piece("b.kvp");
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  ASSERT_TRUE(cb1_last_cut_run(2, &run));
  EXPECT_EQ(ndworld_node_index(run.first), z_index);
}

TEST_F(Cb1Test, UndoingACutPutsTheIconsBackWhereTheyWere) {
  NodeId a = make(NODE_DISPLAY, "A");
  NodeId x = make(NODE_MAP, "X");
  make(NODE_WAIT, "Inside", x);
  NodeId y = make(NODE_DISPLAY, "Y");
  NodeId calc = make(NODE_CALC, "Calc");
  // Refers to one icon that is cut and one that stays, so the undo has to restore the first
  // reference without disturbing the second.
  set_expression(calc, "IconID@\"Y\" + IconID@\"A\"");
  (void)a;
  select({x, y});
  // X and Y are neighbours; X also takes its child "Inside" out of the piece, and the undo must
  // bring that back too.
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CUT, mark_note_delete), 1);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"A", "Calc"}));
  ASSERT_EQ(cb1_undo_cut(CB1_CUT), 1);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"A", "X", "Y", "Calc"}));
  NodeId back_x = child_titled(root(), "X");
  EXPECT_EQ(titles(back_x), (std::vector<std::string>{"Inside"}));
  NodeId back_y = child_titled(root(), "Y");
  std::vector<int16_t> targets = icon_targets(calc);
  std::sort(targets.begin(), targets.end());
  std::vector<int16_t> want{static_cast<int16_t>(ndworld_node_index(a)), static_cast<int16_t>(ndworld_node_index(back_y))};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(targets, want);
  // The first undo used up what the cut remembered, so the second has nothing to put back.
  EXPECT_EQ(cb1_undo_cut(CB1_CUT), 0) << "a cut is undone once";
}

TEST_F(Cb1Test, ACutWithTooLittleMemoryIsACopy) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId calc = make(NODE_CALC, "Calc");
  set_expression(calc, "IconID@\"X\"");
  select({x});
  // Figures this small make the cut refuse the part that would have to be undone later, the
  // deletion.
  const PmemFigures low{64 * 1024, 100 * 1024};
  pmem_set_figures(&low);
  pmodal_script_answer(0, 1);
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CUT, mark_note_delete), 0) << "nothing was deleted: nothing to undo";
  pmem_set_figures(nullptr);
  EXPECT_EQ(alerttest::last_alert_text(), "The computer memory is full.  You must cancel the selected operation.");
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"X", "Calc"}));
  // The reference still names X itself: no placeholder was written for an icon that stayed.
  EXPECT_EQ(icon_targets(calc), (std::vector<int16_t>{static_cast<int16_t>(ndworld_node_index(x))}));
  EXPECT_EQ(cb1_last_cut_placeholders(), 0);
  EXPECT_EQ(cb1_undo_cut(CB1_CUT), 0);
  // What was copied pastes as a copy.
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  // X, Calc and the pasted copy of X. The result of 0 above did not mean that the clipboard was
  // empty.
  EXPECT_EQ(node_count_children(root()), 3);
}

TEST_F(Cb1Test, ADecisionTravelsWithItsPathsAndIsWrappedOnAnInteraction) {
  NodeId decision = make(NODE_DECISION, "Choose");
  make(NODE_MAP, "Path 1", decision);
  make(NODE_MAP, "Path 2", decision);
  select({decision});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  uint8_t info[CB1_INFO_SIZE];
  ASSERT_EQ(cb1_last_copy_info(info), 1);
  // The number of branching icons is stored as two bytes, low byte first.
  EXPECT_EQ(info[CB1_INFO_BRANCHING] | info[CB1_INFO_BRANCHING + 1] << 8, 1);

  NodeId interaction = make(NODE_INTERACTION, "Ask");
  // Marks the first place on the Interaction itself. A Decision is not attached there directly:
  // the paste puts a map in between, and the checks below go down through it to the Decision and
  // its paths.
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(interaction)), 1, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  ASSERT_EQ(node_count_children(interaction), 1);
  NodeId wrapper = node_get_first_child(interaction);
  EXPECT_EQ(node_get_type(wrapper), NODE_MAP);
  ASSERT_EQ(node_count_children(wrapper), 1);
  NodeId copy = node_get_first_child(wrapper);
  EXPECT_EQ(node_get_type(copy), NODE_DECISION);
  EXPECT_EQ(titles(copy), (std::vector<std::string>{"Path 1", "Path 2"}));
}

TEST_F(Cb1Test, ResponsesPastedIntoAnEmptyInteractionAskForTheirType) {
  NodeId a = make(NODE_CALC, "A");
  NodeId b = make(NODE_CALC, "B");
  select({a, b});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  NodeId ask = make(NODE_INTERACTION, "Ask");
  // Replaces the last recorded request with an empty one, so that the request read after the paste
  // can only come from the paste.
  wind_a_open(0, 0, 0);
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(ask)), 1, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  ASSERT_EQ(node_count_children(ask), 2);
  const NodeId first = node_get_first_child(ask);
  const NodeId second = node_get_next(first);
  // The Response Type dialog opens for the first; the type chosen there is
  // given to every pasted response.
  const WindARequest request = wind_a_last_request();
  EXPECT_EQ(request.kind, WINDA_KIND_RESPONSE_TYPE);
  EXPECT_EQ(request.icon, first);
  EXPECT_GT(node_get_response_type(first), 1);
  EXPECT_EQ(node_get_response_type(second), node_get_response_type(first));
  // Takes the place of choosing a type in the dialog. It reaches both icons because the paste
  // remembers every response it added, not just the one the dialog was opened for.
  cb1_set_response_types(6);
  EXPECT_EQ(node_get_response_type(first), 6);
  EXPECT_EQ(node_get_response_type(second), 6);

  // An Interaction that has responses is not asked: the pasted ones follow
  // their neighbours.
  wind_a_open(0, 0, 0);
  // Position 3 is behind the two responses that are already there, so the new ones have neighbours
  // with type 6 to follow.
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(ask)), 3, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  ASSERT_EQ(node_count_children(ask), 4);
  EXPECT_EQ(wind_a_last_request().kind, 0);
  for (NodeId n = node_get_first_child(ask); n; n = node_get_next(n)) EXPECT_EQ(node_get_response_type(n), 6);
}

TEST_F(Cb1Test, AnAttachedIconOfAnUnselectedDecisionIsCopiedAlone) {
  NodeId decision = make(NODE_DECISION, "Choose");
  make(NODE_MAP, "Path 1", decision);
  NodeId path2 = make(NODE_MAP, "Path 2", decision);
  // Only the path is selected. The copy then counts no branching icon, and the map pastes to the
  // root like any other, without the Decision it hung on.
  select({path2});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  uint8_t info[CB1_INFO_SIZE];
  ASSERT_EQ(cb1_last_copy_info(info), 1);
  EXPECT_EQ(info[CB1_INFO_BRANCHING], 0);
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(root())), 1, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Path 2", "Choose"}));
}

TEST_F(Cb1Test, PastingIntoALibraryRemovesWhatALibraryCannotHold) {
  NodeId wait = make(NODE_WAIT, "Pause");
  NodeId display = make(NODE_DISPLAY, "Picture");
  NodeId calc = make(NODE_CALC, "Pointer");
  set_expression(calc, "IconID@\"Picture\"");
  select({wait, display, calc});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  open_library_window();
  pmodal_script_answer(0, 1);
  pmodal_script_answer(0, 1);
  const size_t asked = pmodal_question_count();
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1) << alerttest::last_alert_text();
  // Two of the three icons are left out, for different reasons: the Wait icon for its type and the
  // Calc icon for its "@" reference. The text checked further down is the second alert.
  EXPECT_EQ(pmodal_question_count() - asked, 2u) << "one alert per reason";
  EXPECT_EQ(titles(ndworld_node(2, NODE_LIBRARY_ROOT)), (std::vector<std::string>{"Picture"}));
  EXPECT_EQ(alerttest::last_alert_text(),
            "One or more pasted icons contain @ references to other icons.  They will not be added to the content "
            "library.");
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Pause", "Picture", "Pointer"})) << "the piece is untouched";
}

TEST_F(Cb1Test, DamagedInformationOrMapsPasteNothingAndSaySo) {
  NodeId calc = make(NODE_CALC, "Count");
  define("Score");
  set_expression(calc, "Score");
  select({calc});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  const Cb1Bytes good = clipboard_bytes();
  cb1_forget();  // read the maps from the file, not from the last copy

  // Each case damages the clipboard file's field group in world 24.
  struct Case {
    const char* what;
    uint16_t tag;
    Cb1Bytes bytes;
  };
  // Words are little-endian, so the icon entry {1, 0, 0xF0, 0x7F} maps source 1 to clipboard icon
  // 0x7FF0, and the variable entry names id 0x1000. Neither exists in a copy of one icon and one
  // variable. The three-byte map breaks the rule that entries are four bytes long.
  const std::vector<Case> cases = {
      {"short information", CB1_TAG_INFO, Cb1Bytes(20, 0)},
      {"icon map naming a missing icon", CB1_TAG_ICONS, Cb1Bytes{1, 0, 0xF0, 0x7F}},
      {"icon map cut inside an entry", CB1_TAG_ICONS, Cb1Bytes{1, 0, 7}},
      {"variable map naming a missing variable", CB1_TAG_VARIABLES, Cb1Bytes{1, 0, 0x00, 0x10}},
      {"function map naming a missing function", CB1_TAG_FUNCTIONS, Cb1Bytes{1, 0, 5, 0}},
      {"style map naming a missing style", CB1_TAG_STYLES, Cb1Bytes{1, 0, 90, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewrite one field through a writable copy of the bytes.
    SpecRoot* spec = open_as_clipboard_world(good);
    ASSERT_NE(spec, nullptr);
    const RecordKey key = ndworld_key(CB1_WORLD, ndworld_get_slot(CB1_WORLD, CB1_SLOT_FIELDS));
    ASSERT_EQ(fg_put_block(key, c.tag, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0);
    const Cb1Bytes damaged = close_clipboard_world(spec);
    ASSERT_FALSE(damaged.empty());
    set_clipboard_bytes(damaged);

    const State before = state_of(1);
    pmodal_script_answer(0, 1);
    EXPECT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 0);
    EXPECT_EQ(alerttest::last_alert_text(), "Sorry, can't paste this.  The clipboard contains bad data.");
    EXPECT_EQ(state_of(1), before);
    EXPECT_FALSE(ndworld_is_open(CB1_WORLD));
  }
}

TEST_F(Cb1Test, MutatedClipboardBytesNeverPasteHalfAnIcon) {
  define("Score");
  NodeId map = make(NODE_MAP, "Group");
  NodeId calc = make(NODE_CALC, "Count", map);
  set_expression(calc, "Score + IconID@\"Group\"");
  make(NODE_DISPLAY, "Show", map);
  select({map});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  const Cb1Bytes good = clipboard_bytes();
  // Drops what is remembered of the last copy, so the paste has to rely on the bytes it finds on
  // the clipboard.
  cb1_forget();
  new_piece("b.kvp");
  // A fixed seed gives the same changes on every run, so the round named in a failure can be
  // repeated.
  std::mt19937 random(20261215);
  for (int round = 0; round < 150; ++round) {
    Cb1Bytes bytes = good;
    const int changes = 1 + static_cast<int>(random() % 8);
    // A change may hit the same place twice or write the value that was there, so some rounds
    // damage less than the count suggests, and a paste is allowed to succeed.
    for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    // Rounds 9, 19 and so on up to 149 are also cut short, possibly to no bytes at all.
    if (round % 10 == 9) bytes.resize(random() % bytes.size());
    set_clipboard_bytes(bytes);
    // Taken anew in each round, because icons from an earlier round that succeeded stay in the
    // piece.
    const State before = state_of(1);
    // Damaged data may be answered with any alert or the conflict dialog.
    pmodal_script_clear();
    for (int i = 0; i < 4; ++i) pmodal_script_answer(0, 1);
    const int32_t result = cb1_paste_icons(CB1_PASTE, nullptr);
    EXPECT_FALSE(ndworld_is_open(CB1_WORLD));
    if (!result) {
      // A refused paste must leave no trace; one that succeeds is held only to a sound tree, since
      // changed titles or values can't be told from real ones.
      EXPECT_EQ(state_of(1), before) << "round " << round;
    } else {
      EXPECT_EQ(node_check_subtree(root()), 0);
    }
  }
  pmodal_script_clear();
}

TEST_F(Cb1Test, APasteThatFailsAtAnyAllocationLeavesTheTargetAsItWas) {
  define("Score");
  define("Name");
  NodeId map = make(NODE_MAP, "Group");
  make(NODE_DISPLAY, "Show", map);
  NodeId calc = make(NODE_CALC, "Count", map);
  set_expression(calc, "Score + Name + IconID@\"Show\"");
  select({map});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  new_piece("b.kvp");
  define("Other");
  make(NODE_WAIT, "Existing");
  // paste_with_faults() opens this file again after each step, so it must match the state the
  // first step starts from.
  ASSERT_EQ(ndworld_save(1, 0), 0);
  // The lower bound guards the test itself: if the injected failures never reached the paste, the
  // count would be 0 and the other checks would prove nothing.
  EXPECT_GT(paste_with_faults("b.kvp", [] {}), 10);
  NodeId group = child_titled(root(), "Group");
  ASSERT_NE(group, 0u);
  EXPECT_EQ(variable_names(child_titled(group, "Count")), (std::vector<std::string>{"Name", "Score"}));
}

TEST_F(Cb1Test, AStyleUsedByTextTravelsWithStyleOne) {
  ASSERT_NO_FATAL_FAILURE(make_style_seven("Heading"));
  txtstyle_set_font_name(7, 1, "Arial");
  txtstyle_set_size(7, 1, 24);
  NodeId ask = styled_interaction("Ask");
  select({ask});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);

  new_piece("b.kvp");
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  NodeId pasted = child_titled(root(), "Ask");
  ASSERT_NE(pasted, 0u);
  std::vector<int16_t> styles;
  // The style is found through the reference, as it may have another number in this piece than the
  // 7 it had in the first.
  for (const RefRecord& r : refs_of(pasted))
    if (r.kind == REF_STYLE) styles.push_back(r.target);
  ASSERT_EQ(styles.size(), 1u);
  char name[64];
  txtstyle_get_name(styles[0], 1, name, sizeof name);
  EXPECT_STREQ(name, "Heading");
  EXPECT_EQ(txtstyle_get_size(styles[0], 1), 24);
  EXPECT_EQ(bkptr_count_refs(1, REF_STYLE, bkptr_target(1, static_cast<uint16_t>(styles[0]))), 1);
}

TEST_F(Cb1Test, ACutSubtreePastedBackSurvivesSavingAndOpening) {
  define("Score");
  NodeId map = make(NODE_MAP, "Chapter");
  NodeId page = make(NODE_DISPLAY, "Page", map);
  NodeId calc = make(NODE_CALC, "Count", map);
  set_expression(calc, "Score + IconID@\"Page\"");
  NodeId outside = make(NODE_CALC, "Outside");
  // An icon outside the cut subtree that names one inside it, so the paste must relink a
  // placeholder as well as the reference within the subtree.
  set_expression(outside, "IconID@\"Page\"");
  (void)page;
  select({map});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CUT, mark_note_delete), 1);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Outside"}));
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(root())), 1, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  // Nothing of the cut is remembered from here on, so the checks rest on what was saved in the
  // file.
  cb1_forget();
  ASSERT_EQ(save_and_close(1), 0);
  maputil_reset();
  ASSERT_EQ(open(1, "a.kvp"), 0);

  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Chapter", "Outside"}));
  NodeId back = child_titled(root(), "Chapter");
  EXPECT_EQ(titles(back), (std::vector<std::string>{"Page", "Count"}));
  const auto new_page = static_cast<int16_t>(ndworld_node_index(child_titled(back, "Page")));
  NodeId count = child_titled(back, "Count");
  EXPECT_EQ(icon_targets(count), (std::vector<int16_t>{new_page}));
  EXPECT_EQ(icon_targets(child_titled(root(), "Outside")), (std::vector<int16_t>{new_page}));
  EXPECT_EQ(variable_names(count), (std::vector<std::string>{"Score"}));
  // One reference from "Count" inside the subtree and one from "Outside".
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, ndworld_node(1, static_cast<uint16_t>(new_page))), 2);
  EXPECT_EQ(var_count_variables(1), 1);
}

namespace shot {

// Everything stored for one icon, in the icon's own world: its node record
// (title offset masked: titles are pooled), title, property list, graphics
// list and the records it embeds, and its chunks.
struct Icon {
  std::string title;
  std::string record;
  std::string props;
  std::string graphics;
  std::vector<std::string> bitmaps;
  std::vector<std::string> chunks;
  bool operator==(const Icon&) const = default;
};

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  // Going through unsigned char matters: a byte such as 0xF0 held in a signed char would be
  // widened to a negative int and print as eight digits.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// Googletest finds this by its argument's namespace when a comparison fails, so it has to stay
// beside Icon. Large parts are given as sizes to keep the message readable.
void PrintTo(const Icon& icon, std::ostream* out) {
  *out << icon.title << " record " << hex(icon.record) << " props " << hex(icon.props) << " graphics "
       << icon.graphics.size() << " bytes, " << icon.bitmaps.size() << " bitmaps, " << icon.chunks.size() << " chunks";
}

std::string bytes_of(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

Icon of(NodeId icon) {
  Icon out;
  char title[256];
  node_get_title(icon, title, sizeof title);
  out.title = title;
  int32_t stored = 0;
  const uint8_t* record = node_load_record(icon, &stored);
  // Works on a copy, so that masking the title offset below does not change the stored record.
  std::vector<uint8_t> image(record, record + stored);
  if (image.size() >= 4) node_image_set_title_offset(image.data(), 0);
  out.record = bytes_of(image.data(), image.size());
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(icon, &size);
  out.props = bytes_of(list, size);
  const int32_t world = ndworld_node_world(icon);
  // Zero means that the icon has no graphics; the graphics and bitmaps then stay empty.
  if (const uint16_t number = node_get_graphics_record(icon)) {
    out.graphics = rmtest::get(ndworld_key(world, number));
    const Cb1Bytes bytes(out.graphics.begin(), out.graphics.end());
    // Steps through the stored bitmaps by occurrence number until the search answers 0. The list
    // itself holds just the number of the record with the pixels, so that record is fetched and
    // kept too; otherwise a lost or swapped bitmap would go unnoticed.
    for (int n = 0; size_t at = pigtest::find(bytes, pigop::kStoredBitmap, n); ++n) {
      const auto stored_number = static_cast<uint16_t>(pigfmt_get32(bytes.data() + at + PIGDIB_STORED_RECORD));
      out.bitmaps.push_back(rmtest::get(ndworld_key(world, stored_number)));
    }
  }
  if (MemHandle chunks = ndchunk_get_list(icon)) {
    for (int32_t n = 1; n <= ndchunk_count(chunks); ++n) {
      MemHandle block = 0;
      int32_t length = 0;
      // Taking a chunk hands over its block, which is freed after copying. Chunks are numbered
      // from 1.
      if (ndchunk_take_chunk(chunks, n, &block, &length) == 0 && block) {
        out.chunks.push_back(bytes_of(pmem_lock(block), static_cast<size_t>(length)));
        pmem_unlock(block);
        pmem_free(block);
      }
    }
    ndchunk_release_list(chunks, 0);
  }
  return out;
}

// The icon and its subtree, lists 2 to 4, in order.
void walk(NodeId icon, std::vector<NodeId>* out) {
  // The icon goes in before its children, so entry 0 is the top of the tree, and two trees of the
  // same shape can be compared entry by entry.
  out->push_back(icon);
  for (int32_t l = 2; l <= 4; ++l)
    for (NodeId c = node_get_list_head(icon, l); c; c = node_get_next(c)) walk(c, out);
}

std::vector<Icon> of_tree(NodeId top) {
  std::vector<NodeId> icons;
  walk(top, &icons);
  std::vector<Icon> out;
  for (NodeId n : icons) out.push_back(of(n));
  return out;
}

// What a paste renumbers is left out: the links in the node record (all of
// the record past word 0 for an icon with graphics, whose record number it
// holds), and the property lists of icons that hold
// references to other icons (their references are compared by title).
Icon content(Icon icon, bool refers) {
  // Works on its own copy of the icon, so the caller's snapshot stays whole. With graphics only
  // the first 4 bytes of the record are kept; otherwise bytes 4 to 9, the links, are set to zero
  // and the rest is compared.
  if (!icon.graphics.empty()) {
    icon.record = icon.record.substr(0, 4);
  } else if (icon.record.size() >= 10) {
    std::fill(icon.record.begin() + 4, icon.record.begin() + 10, '\0');
  }
  if (refers) icon.props.clear();
  std::string& g = icon.graphics;
  Cb1Bytes bytes(g.begin(), g.end());
  // Sets the record number in each stored bitmap to zero, since a paste gives the pixels a new
  // record. The number is overwritten in place, so nothing moves and the search for the next
  // bitmap still works. The pixels are compared through Icon::bitmaps.
  for (int n = 0; size_t at = pigtest::find(bytes, pigop::kStoredBitmap, n); ++n)
    pigfmt_put32(bytes.data() + at + PIGDIB_STORED_RECORD, 0);
  g.assign(bytes.begin(), bytes.end());
  return icon;
}

}  // namespace shot

TEST_F(Cb1Test, ACutSubtreePastedBackKeepsEveryRecordThroughSavingAndOpening) {
  define("Score");
  NodeId map = make(NODE_MAP, "Chapter");
  NodeId page = make(NODE_DISPLAY, "Page", map);
  {
    pigtest::Writer w(1);
    for (int i = 0; i < 2; ++i) {
      // The first picture is all '1' with a single '0' at row 3, column 7, and the second is the
      // reverse. The two records therefore differ, and the odd pixel shows whether a picture was
      // mirrored or shifted.
      std::vector<std::string> rows(40, std::string(40, i ? '0' : '1'));
      rows[3][7] = i ? '1' : '0';
      pigtest::List picture(pigdrawtest::picture(rows, 8, {0xFFFFFF, 0x0000FF}));
      const Rect r{i * 50, 0, i * 50 + 40, 40};
      ASSERT_EQ(pigapi_write_bitmap(w, picture, 0, Rect{0, 0, 40, 40}, r), PIG_OK);
    }
    const pigtest::Bytes list = w.close();
    ASSERT_EQ(rmtest::put(ndworld_key(1, node_ensure_graphics_record(page)), std::string(list.begin(), list.end())), 0);
  }
  ASSERT_EQ(ndgroup_set_prop(page, 17, "content", 7), 0);
  ASSERT_EQ(ndgroup_set_prop(page, 1008, "own", 3), 0);
  ASSERT_EQ(node_set_comment(page, "a page"), 0);
  NodeId calc = make(NODE_CALC, "Count", map);
  set_expression(calc, "Score + IconID@\"Page\"");
  NodeId noise = make(NODE_SOUND, "Noise", map);
  {
    MemHandle list = ndchunk_new_list(1);
    const std::string parts[] = {"0123456789", "abcde"};
    for (int32_t i = 0; i < 2; ++i) {
      MemHandle block = mem32_new_copy(parts[i].data(), static_cast<int32_t>(parts[i].size()));
      ASSERT_EQ(ndchunk_write_chunk(list, i + 1, block, static_cast<int32_t>(parts[i].size())), 0);
      // The block was handed over by the write; the list is told here that this chunk is no longer
      // in use before the next one is written.
      ndchunk_release_chunk(list, i + 1);
    }
    ASSERT_EQ(ndchunk_attach_list(noise, list, 0), 0);
  }
  NodeId ask = make(NODE_INTERACTION, "Ask", map);
  make(NODE_MAP, "Yes", ask);
  NodeId outside = make(NODE_CALC, "Outside");
  set_expression(outside, "IconID@\"Page\"");
  // Six icons in this order: Chapter, Page, Count, Noise, Ask, Yes. "Outside" is not part of the
  // tree.
  std::vector<shot::Icon> before = shot::of_tree(map);

  select({map});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CUT, mark_note_delete), 1);
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(root())), 1, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  const NodeId pasted = node_get_first_child(root());
  const std::vector<shot::Icon> after_paste = shot::of_tree(pasted);
  cb1_forget();
  ASSERT_EQ(save_and_close(1), 0);
  maputil_reset();
  ASSERT_EQ(open(1, "a.kvp"), 0);

  const NodeId back = node_get_first_child(root());
  EXPECT_EQ(title(back), "Chapter");
  const std::vector<shot::Icon> reopened = shot::of_tree(back);
  ASSERT_EQ(reopened.size(), after_paste.size());
  // Compared in full, with nothing masked: saving and opening may not change a byte of what the
  // paste made. The looser comparison with the state before the cut comes after it.
  for (size_t i = 0; i < reopened.size(); ++i) EXPECT_EQ(reopened[i], after_paste[i]) << reopened[i].title;
  ASSERT_EQ(reopened.size(), before.size());
  for (size_t i = 0; i < reopened.size(); ++i) {
    // Within the subtree only "Count" refers to another icon. Its property list holds the new
    // index, so it is skipped here and its references are checked by title at the end.
    const bool refers = reopened[i].title == "Count";
    shot::Icon now = shot::content(reopened[i], refers), was = shot::content(before[i], refers);
    if (i == 0) {
      // The pasted top-level icon takes the response settings of its place
      // (response type 1 outside an Interaction, with its response area).
      EXPECT_EQ(now.record[3] & 0x0F, 1);
      EXPECT_EQ(now.record[3] & 0xF0, was.record[3] & 0xF0);
      now.record = was.record;
    }
    EXPECT_EQ(now, was) << reopened[i].title;
  }
  // The references, by title.
  NodeId count = child_titled(back, "Count");
  NodeId new_page = child_titled(back, "Page");
  EXPECT_EQ(icon_targets(count), (std::vector<int16_t>{static_cast<int16_t>(ndworld_node_index(new_page))}));
  EXPECT_EQ(variable_names(count), (std::vector<std::string>{"Score"}));
  EXPECT_EQ(icon_targets(child_titled(root(), "Outside")),
            (std::vector<int16_t>{static_cast<int16_t>(ndworld_node_index(new_page))}));
  EXPECT_EQ(node_check_subtree(root()), 0);
}

TEST_F(Cb1Test, AFailedPasteAfterACutKeepsThePlaceholders) {
  NodeId x = make(NODE_DISPLAY, "X");
  NodeId calc = make(NODE_CALC, "Calc");
  set_expression(calc, "IconID@\"X\"");
  select({x});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CUT, mark_note_delete), 1);
  // Saved after the cut, so the piece that is opened again at each step has the placeholder in it.
  ASSERT_EQ(ndworld_save(1, 0), 0);
  ASSERT_LT(icon_targets(calc).at(0), 0);
  // The mark is set again for each step, because opening the piece starts with reset map state.
  // The snapshot includes the negative target, so a failed paste that had already relinked "Calc"
  // would be caught.
  EXPECT_GT(paste_with_faults("a.kvp", [this] { mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(root())), 1, 2); }), 5);
  NodeId pasted = child_titled(root(), "X");
  EXPECT_EQ(icon_targets(child_titled(root(), "Calc")),
            (std::vector<int16_t>{static_cast<int16_t>(ndworld_node_index(pasted))}));
}

TEST_F(Cb1Test, APastedCopyInTheSamePieceNamesItsOwnCopiesAndTheSameOutsideIcons) {
  NodeId outside = make(NODE_DISPLAY, "Outside");
  NodeId map = make(NODE_MAP, "Group");
  make(NODE_DISPLAY, "Inner", map);
  NodeId calc = make(NODE_CALC, "Calc", map);
  set_expression(calc, "IconID@\"Inner\" + IconID@\"Outside\"");
  select({map});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  // Position 3 is behind "Outside" and "Group", so the copy is the third child and can be told
  // from the original by position.
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(root())), 3, 2);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  ASSERT_EQ(node_count_children(root()), 3);
  NodeId copy = node_get_nth_in_list(3, root(), 2);
  ASSERT_NE(copy, map);
  NodeId inner_copy = node_get_first_child(copy);
  NodeId calc_copy = node_get_next(inner_copy);
  std::vector<int16_t> targets = icon_targets(calc_copy);
  std::sort(targets.begin(), targets.end());
  std::vector<int16_t> want{static_cast<int16_t>(ndworld_node_index(outside)),
                            static_cast<int16_t>(ndworld_node_index(inner_copy))};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(targets, want);
  // The original Calc and its copy both name the one "Outside", which was not copied.
  EXPECT_EQ(bkptr_count_refs(1, REF_ICON, outside), 2);
  // The copy of a title that "@" names is made unique.
  EXPECT_NE(title(inner_copy), "Inner");
}

TEST_F(Cb1Test, AClearIsUndoneWithoutTouchingTheClipboard) {
  NodeId keep = make(NODE_DISPLAY, "Keep");
  select({keep});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  const Cb1Bytes on_clipboard = clipboard_bytes();
  NodeId gone = make(NODE_WAIT, "Gone");
  select({gone});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_CLEAR, mark_note_delete), 1);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Keep"}));
  // The bytes are those of the copy of "Keep", so the undo below must bring "Gone" back from
  // somewhere other than the clipboard.
  EXPECT_EQ(clipboard_bytes(), on_clipboard);
  ASSERT_EQ(cb1_undo_cut(CB1_CLEAR), 1);
  EXPECT_EQ(titles(root()), (std::vector<std::string>{"Keep", "Gone"}));
}

TEST_F(Cb1Test, EveryIconPastedIntoALibraryIsWeighedOnItsOwn) {
  NodeId map = make(NODE_MAP, "Group");
  make(NODE_DISPLAY, "Picture", map);
  make(NODE_SOUND, "Noise", map);
  select({map});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  open_library_window();
  pmodal_script_answer(0, 1);
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 1);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Content libraries support display, interaction, sound, movie, and calc icons only.  One or more icons "
            "will not be pasted.");
  // The map is refused by its type, but its children are judged separately and become top-level
  // icons of the library.
  EXPECT_EQ(titles(ndworld_node(2, NODE_LIBRARY_ROOT)), (std::vector<std::string>{"Picture", "Noise"}));
}

TEST_F(Cb1Test, AModelPasteRenamesTheMarkedVariablesWithoutAsking) {
  ASSERT_NO_FATAL_FAILURE(copy_count_of_score_and_name());
  // The same contents as a model file: stamped 'WMOD', described, and with
  // Score marked to be renamed when its name is taken.
  SpecRoot* memory = open_as_clipboard_world(clipboard_bytes());
  ASSERT_NE(memory, nullptr);
  ASSERT_EQ(rmhnd_set_stamp(CB1_WORLD, version_stamp_handler, VERSION_KIND_MODEL), 0);
  const RecordKey key = ndworld_key(CB1_WORLD, ndworld_get_slot(CB1_WORLD, CB1_SLOT_FIELDS));
  uint8_t info[CB1_INFO_SIZE];
  ASSERT_EQ(fg_get_block(key, CB1_TAG_INFO, info, CB1_INFO_SIZE), static_cast<uint32_t>(CB1_INFO_SIZE));
  std::strcpy(reinterpret_cast<char*>(info + CB1_INFO_DESCRIPTION), "Quiz");
  ASSERT_EQ(fg_put_block(key, CB1_TAG_INFO, info, CB1_INFO_SIZE), 0);
  const uint16_t score = static_cast<uint16_t>(var_find_user_variable(CB1_WORLD, "Score"));
  // Two little-endian words: 1, then the id Score has inside the clipboard file.
  const uint8_t marked[] = {1, 0, static_cast<uint8_t>(score), static_cast<uint8_t>(score >> 8)};
  ASSERT_EQ(fg_put_block(key, CB1_TAG_RENAMED, marked, sizeof marked), 0);
  const Cb1Bytes model_bytes = close_clipboard_world(memory);
  ASSERT_FALSE(model_bytes.empty());
  {
    // The braces around this close the stream, so all bytes are in the file before it is opened as
    // a model.
    std::ofstream out(path("quiz.kvm"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(model_bytes.data()), static_cast<std::streamsize>(model_bytes.size()));
  }

  new_piece("b.kvp");
  // "Score" and "Score2" are both taken, so the marked variable becomes "Score3". "Name" exists
  // too but is not marked; no answer is scripted, as a model paste settles both without a
  // question.
  define("Score");
  define("Score2");
  const VarId name_b = define("Name");
  rmtest::Spec model(path("quiz.kvm"));
  ASSERT_EQ(cb1_paste_icons(CB1_PASTE, model), 1) << alerttest::last_alert_text();
  NodeId pasted = child_titled(root(), "Count");
  ASSERT_NE(pasted, 0u);
  EXPECT_EQ(variable_names(pasted), (std::vector<std::string>{"Name", "Score3"}));
  EXPECT_EQ(var_find_variable(1, "Name"), name_b) << "an unmarked variable uses the existing one";
  // A clipboard file is not a model.
  rmtest::Spec clipboard_as_model(path("b.kvp"));
  pmodal_script_answer(0, 1);
  EXPECT_EQ(cb1_paste_icons(CB1_PASTE, clipboard_as_model), 0);
}

TEST_F(Cb1Test, NoPasteIntoALibraryBeyondSeventeenLinkedLibraries) {
  NodeId display = make(NODE_DISPLAY, "Picture");
  select({display});
  ASSERT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
  open_library_window();
  cllibs_init();
  // Fills the table up to the limit the alert names, so the paste is refused before an icon is
  // added.
  for (int i = 0; i < 17; ++i) ASSERT_NE(cllibs_new_entry(1, 0, fspglue_new_spec_list()), 0);
  pmodal_script_answer(0, 1);
  EXPECT_EQ(cb1_paste_icons(CB1_PASTE, nullptr), 0);
  EXPECT_EQ(alerttest::last_alert_text(),
            "Pasting the clipboard would exceed limit of 17 linked libraries.  Paste canceled.");
  EXPECT_EQ(node_count_children(ndworld_node(2, NODE_LIBRARY_ROOT)), 0);
}

TEST_F(Cb1Test, UniqueVariableNamesCountOnFromTheLargestNumber) {
  define("Score2");
  define("Level9");
  Cb1Conflict earlier[1] = {};
  // Names already planned for other conflicts count as taken, although no such variable is defined
  // yet.
  std::strcpy(earlier[0].name, "Total7");
  struct Case {
    const char* name;
    const char* want;
  };
  const std::string long_stem(45, 'v');
  // A number at the end is dropped to get the stem, then one more than the largest number found
  // with that stem is used. "Score2" gives the stem "Score", and as Score2 exists the answer is
  // Score3. Without any number, as for "Fresh", counting starts at 2. "Total8" comes from the
  // earlier conflict, not from the piece.
  const std::vector<Case> cases = {
      {"Score", "Score3"},
      {"Score2", "Score3"},
      {"Fresh", "Fresh2"},
      {"Level", "Level10"},
      {"Total", "Total8"},
  };
  for (const Case& c : cases) {
    char out[CB1_VARIABLE_NAME_SIZE];
    cb1_unique_variable_name(1, c.name, earlier, 1, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.name;
  }
  // A digit run too long for a number is not taken for one, and the name
  // stays within 41 characters.
  define("Big99999999999999999999");
  char out[CB1_VARIABLE_NAME_SIZE];
  cb1_unique_variable_name(1, "Big", nullptr, 0, out, sizeof out);
  EXPECT_STREQ(out, "Big2");
  // Nine digits are still read as a number, and adding one makes ten: 999999999 becomes
  // 1000000000. The longer run defined before is still there and still ignored.
  define("Big999999999");
  cb1_unique_variable_name(1, "Big", nullptr, 0, out, sizeof out);
  EXPECT_STREQ(out, "Big1000000000");
  cb1_unique_variable_name(1, long_stem.c_str(), nullptr, 0, out, sizeof out);
  // The stem of 45 letters is cut to 38 before the number is added, giving a name of 39
  // characters.
  EXPECT_EQ(std::string(out), std::string(38, 'v') + "2");
}

}  // namespace
