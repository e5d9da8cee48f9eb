// The response options dialogs, Position and Size and the Cursors dialog,
// on a built piece open in the shell.
#include "dialogs/dlgans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/ndgroup.h"
#include "core/nodeattr.h"
#include "core/noderec.h"
#include "core/record.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "engine/exanswer.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgcurs.h"
#include "dialogs/dlglist.h"
#include "dialogs/dlgnode.h"
#include "engine/ex.h"
#include "engine/exmod.h"
#include "flowline/hooks.h"
#include "flowline/image.h"
#include "flowline/objrect.h"
#include "flowline/tbdo.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/curs.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "engine/exobj.h"
#include "graphics/mainwin.h"
#include "graphics/pigstrm.h"
#include "graphics/tbobj.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "model/title.h"
#include "piece/piecebld.h"
#include "platform/pblt.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "platform/ppaint.h"
#include "platform/pres.h"
#include "core/message.h"
#include "shell/hookfill.h"
#include "tests/graphics/golden_util.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shellwin_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlganstest {

namespace stdfs = std::filesystem;

// Builds a piece with one interaction that holds a response of each type from 2 to 11 and some
// other icons, opens it in the shell, and works the dialogs on its responses. Tests act on
// controls and then read the icon's attributes, its stored bytes, the cursor records or the
// engine's notices. Modal dialogs take their answers from a script queued before the call that
// shows them. Handlers and hooks are plain functions, so they report through g_ variables that are
// reset before use.
constexpr int32_t kFileDialog = 2008;  // the open dialog with the cursor preview

std::vector<std::pair<uint32_t, NodeId>> g_notices;  // (kind, icon) of the engine's icon notices

// Listens as an engine module and notes icon notices only, leaving other messages alone.
int32_t notice_module(EngineMessage* message) {
  if (message->type == EX_MSG_ICON_NOTICE) {
    NodeId icon = 0;
    // The icon's four bytes start at offset 2, which need not suit a NodeId's alignment, so they
    // are copied and not read through a cast.
    std::memcpy(&icon, message->notice.bytes + 2, 4);
    g_notices.emplace_back(message->notice_kind, icon);
  }
  return 0;
}

// A custom cursor record: one black pixel at (n, n).
MemHandle cursor_record(int32_t n) {
  // Two planes of 32 rows by 4 bytes, 128 bytes each: the AND plane, then the XOR plane. A pixel
  // with AND 1 and XOR 0 leaves the screen as it is; AND 0 and XOR 0 gives black.
  uint8_t planes[256];
  std::memset(planes, 0xFF, 128);
  std::memset(planes + 128, 0, 128);
  // Clears one bit of the AND plane. For n = 9 that is byte 9 * 4 + 1 = 37 and mask 0x40, so the
  // byte becomes 0xBF. n must lie between 0 and 31.
  planes[n * 4 + n / 8] = static_cast<uint8_t>(~(0x80 >> (n % 8)));
  return curs_new_record(0, 0, 32, 32, 1, planes, 256);
}

// A ".cur" file with one 32 x 32 cursor whose black pixel is at (n, n).
std::string cur_file(int32_t n) {
  // The sizes are the file header, one directory entry, the bitmap header, two palette colours and
  // the two planes: 326 bytes. What is not set below stays zero.
  std::string b(6 + 16 + 40 + 8 + 256, '\0');
  // Writes the low byte first, as the file format asks, whatever the machine's byte order.
  auto put16 = [&](size_t at, uint32_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  // Type 2 marks a cursor file, and the next word is its number of entries.
  put16(2, 2);
  put16(4, 1);
  b[6] = 32;
  b[7] = 32;
  // The entry gives the length of the image data, 304 bytes, and then where it starts: 22, right
  // after the header and the entry.
  put32(14, 40 + 8 + 256);
  put32(18, 22);
  put32(22, 40);
  put32(26, 32);
  // Twice the cursor's height, because the bitmap header counts the rows of both planes.
  put32(30, 64);
  put16(34, 1);
  put16(36, 1);
  // XOR plane then AND plane, bottom row first.
  const size_t and_plane = 22 + 48 + 128;
  for (size_t i = 0; i < 128; ++i) b[and_plane + i] = static_cast<char>(0xFF);
  // Rows run from the bottom up, so row n is stored as row 31 - n. For n = 5 the byte is 198 + 26
  // * 4 + 0 = 302 and the mask 0x04, which leaves 0xFB.
  b[and_plane + (31 - n) * 4 + n / 8] = static_cast<char>(~(0x80 >> (n % 8)));
  return b;
}

// Gives a record's bytes as a string, for comparing before and after. No key, an empty record and
// a failed load all read "(none)", so a comparison does not tell these apart.
std::string record_bytes(RecordKey key) {
  if (!key) return "(none)";
  const int32_t size = record_get_size(key);
  const MemHandle block = size > 0 ? record_load(key) : 0;
  if (!block) return "(none)";
  std::string out;
  {
    // The inner block ends the lock before the record is released below.
    PmemLock lock(block);
    if (lock) out.assign(reinterpret_cast<const char*>(lock.data()), static_cast<size_t>(size));
  }
  record_release(key, 0);
  return out;
}

// What the icon stores: its record and its properties.
std::string icon_bytes(NodeId icon) {
  // Collects the record, a fixed set of properties and the title into one string, so a single
  // comparison shows whether Cancel restored the icon.
  std::string out;
  const uint8_t* record = node_get_record(icon);
  if (record) out.assign(reinterpret_cast<const char*>(record), 64);
  for (uint16_t tag : {10, 30, 39, 1008, 1009, 1010, 1011, 1035, 1040, 1041, 1042, 1043}) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(icon, tag, &length);
    // A missing property reads "-" and an empty one reads as nothing after the colon, so removing
    // a property differs from emptying it.
    out += "|" + std::to_string(tag) + ":" + (value ? std::string(reinterpret_cast<const char*>(value), length) : "-");
  }
  char title[256] = {};
  title_get_title(icon, title, sizeof title);
  return out + "|" + title;
}

class DlgansTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgans");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "answers.kvp").string();
    // Built as piece 2, then saved and closed, because the shell opens it from disk; the lookups
    // below then find it as piece 1.
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId ask = piecebld_add(piecebld_root(2), NODE_INTERACTION, "Ask");
    for (int32_t type = 2; type <= 11; ++type) {
      // The titles "R2" to "R11" carry the response type, which is how response() finds them
      // again.
      ASSERT_NE(piecebld_attach(ask, NODE_MAP, ("R" + std::to_string(type)).c_str(), type), 0u);
    }
    const struct {
      int32_t type;
      const char* title;
    } kinds[] = {{NODE_DISPLAY, "Display"}, {NODE_ERASE, "Erase"}, {NODE_WAIT, "Wait"},
                 {NODE_CALC, "Calc"},       {NODE_SOUND, "Sound"}, {NODE_DECISION, "Decision"}};
    // These are attached with response type 3, so they open the same dialog and differ only in the
    // icon's own type.
    for (const auto& k : kinds) ASSERT_NE(piecebld_attach(ask, k.type, k.title, 3), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    pmodal_script_clear();
    // Installed after the piece has been opened, so notices from opening it are not counted.
    ex_set_module_proc(23, notice_module);
    g_notices.clear();
  }
  void TearDown() override {
    // Dialogs are closed while the program still runs and the piece is open. The loop inside
    // repeats until no dialog of that id is left.
    for (int32_t id = DLGANS_FIRST_DIALOG; id <= DLGANS_LAST_DIALOG; ++id) {
      while (dlg_close_by_kind(static_cast<int16_t>(id))) {
      }
    }
    while (dlg_close_by_kind(DLGANS_POSITION_DIALOG)) {
    }
    ex_reset_module_procs();
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    // The piece's file lies in this folder, so it is deleted only after the program has stopped.
    stdfs::remove_all(dir_);
  }

  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  static NodeId response(int32_t type) { return icon(("R" + std::to_string(type)).c_str()); }
  // A value is returned, so a failure is reported with EXPECT; ASSERT works only in functions that
  // return nothing. Callers that cannot go on without the window check it again.
  static WindowId open(NodeId answer) {
    const WindowId dialog = wind_a_open(WINDA_CLASS_RESPONSE, static_cast<int32_t>(answer), nullptr);
    EXPECT_NE(dialog, 0u);
    return dialog;
  }
  static void click(WindowId dialog, int32_t control) { pwin_send(pwin_get_item(dialog, control), PCTL_BM_CLICK, 0, 0); }
  // Positions count from 1. The notice is sent by hand after the selection, so that the handler
  // acts as it does on a user's choice.
  static void choose(WindowId dialog, int32_t control, int32_t position) {
    dlg_list_select(dialog, control, position);
    pctl_notify(pwin_get_item(dialog, control), PCTL_CBN_SELCHANGE);
  }
  // Reads the list's lines in order, from position 1. A line longer than 63 characters would be
  // cut by the buffer.
  static std::vector<std::string> entries(WindowId dialog, int32_t control) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= dlg_list_count(dialog, control); ++i) {
      char text[64] = {};
      dlg_list_get_text(dialog, control, i, text, sizeof text);
      out.emplace_back(text);
    }
    return out;
  }
  // Replaces the field's text as typing does (the field reports the change).
  static void type(WindowId dialog, int32_t control, const char* typed) {
    const WindowId field = pwin_get_item(dialog, control);
    // Selects the whole text, so the replacement below leaves nothing of the old one.
    pwin_send(field, PCTL_EM_SETSEL, 0, -1);
    const int32_t param = pctl_text_param(typed);
    pwin_send(field, PCTL_EM_REPLACESEL, 0, param);
    // The parameter made from the string has to be released, but only once the field has used it.
    pctl_release_param(param);
  }
  static std::string text(WindowId dialog, int32_t control) { return pwin_get_text(pwin_get_item(dialog, control)); }
  static bool has_prop(NodeId node, uint16_t tag) {
    uint16_t length = 0;
    return ndgroup_find_prop(node, tag, &length) != nullptr;
  }
  // A custom cursor of the piece, used by no icon yet.
  static CursorRef add_cursor(int32_t n) {
    // The record is needed only for adding and is freed afterwards. The new cursor counts one use
    // before any icon has it, so with one icon uses() gives 2.
    const MemHandle record = cursor_record(n);
    const CursorRef ref = curs_add_cursor(1, record, static_cast<int32_t>(pmem_size(record)));
    pmem_free(record);
    return ref;
  }
  // Returns the cursor's count, or -1 when the piece has no such cursor, which is how tests see
  // that it was deleted.
  static int32_t uses(const CursorRef& ref) {
    int32_t found = -1;
    // The callback is a plain function and cannot capture, so the id sought and the place for the
    // result travel through its data pointer.
    struct Seek {
      uint16_t id;
      int32_t* found;
    } seek{static_cast<uint16_t>(ref.id & 0xFFFF), &found};
    curs_enum_records(
        1,
        [](const CursRecordInfo& info, void* data) {
          auto* s = static_cast<Seek*>(data);
          if (info.id == s->id) *s->found = info.count;
          return 1;
        },
        &seek);
    return found;
  }

  stdfs::path dir_;
};

TEST_F(DlgansTest, EachResponseTypeOpensItsDialog) {
  // The dialog's id is the response type plus 114, which later tests use to address a dialog
  // without opening it.
  const struct {
    int32_t type;
    int32_t id;
    const char* caption;
  } cases[] = {
      {2, 116, "Text Entry Response Options"}, {3, 117, "Hot Spot Options"},     {4, 118, "Target Area Options"},
      {5, 119, "Pull-down Menu Options"},      {6, 120, "Keypress Options"},     {7, 121, "Button Options"},
      {8, 122, "Conditional Options"},         {9, 123, "Time Limit Options"},   {10, 124, "Tries Limit Options"},
      {11, 125, "Hot Object Options"},
  };
  for (const auto& c : cases) {
    const WindowId dialog = open(response(c.type));
    ASSERT_NE(dialog, 0u) << c.type;
    EXPECT_EQ(wnd_get_kind(dialog), c.id) << c.type;
    EXPECT_EQ(pwin_get_text(dialog), c.caption) << c.type;
    EXPECT_EQ(text(dialog, DLGANS_EDIT_BUTTON), "OK - Edit Map") << c.type;
    DialogMessage kind{};
    kind.dialog_id = static_cast<int16_t>(c.id);
    EXPECT_EQ(dlg_dispatch(DLG_MSG_KIND, &kind), DLG_KIND_BLOCKING_NO_DISABLE);
    // Dialog 123 alone spells "response" in lower case here, so its list needs an expectation of
    // its own.
    EXPECT_EQ(entries(dialog, DLGANS_JUDGE_LIST),
              (c.id == 123 ? std::vector<std::string>{"Not Judged", "Correct response", "Wrong response"}
                           : std::vector<std::string>{"Not Judged", "Correct Response", "Wrong Response"}));
    EXPECT_EQ(entries(dialog, DLGANS_ERASE_LIST),
              (std::vector<std::string>{"After Next Entry", "Before Next Entry", "On Exit", "Don't Erase"}));
    click(dialog, DLG_ID_CANCEL);
    EXPECT_FALSE(pwin_is_window(dialog));
  }
}

TEST_F(DlgansTest, TheEditButtonNamesTheResponsesOwnType) {
  // The icon's own type picks the caption, not the response type. Decision has no caption of its
  // own here and gets the one for a display.
  const struct {
    const char* title;
    const char* caption;
  } cases[] = {
      {"Display", "OK - Edit Display"}, {"Erase", "OK - Edit Erase"}, {"Wait", "OK - Edit Wait"},
      {"Calc", "OK - Edit Calc"},       {"Sound", "OK - Edit Sound"}, {"R3", "OK - Edit Map"},
      {"Decision", "OK - Edit Display"},
  };
  for (const auto& c : cases) {
    const WindowId dialog = open(icon(c.title));
    ASSERT_NE(dialog, 0u) << c.title;
    EXPECT_EQ(text(dialog, DLGANS_EDIT_BUTTON), c.caption) << c.title;
    click(dialog, DLG_ID_CANCEL);
  }
}

TEST_F(DlgansTest, PerpetualAddsAndRemovesReturn) {
  const NodeId hot = response(3);
  // Perpetual and the Return branch are stored before opening, so the dialog has to show them when
  // it loads.
  node_set_attr(hot, NODE_ATTR_PERPETUAL, 1);
  node_set_attr(hot, NODE_ATTR_BRANCHING, 3);
  const WindowId dialog = open(hot);
  EXPECT_EQ(entries(dialog, DLGANS_BRANCH_LIST),
            (std::vector<std::string>{"Try Again", "Continue", "Exit Interaction", "Return"}));
  // The data value 3 is the branch itself, while the line stands at position 4.
  EXPECT_EQ(dlg_list_get_selected_data(dialog, DLGANS_BRANCH_LIST), 3);
  // Turning Perpetual off removes Return. The icon was set to exactly that branch, so it falls
  // back to 0, shown at position 1.
  click(dialog, DLGANS_PERPETUAL);
  EXPECT_EQ(node_get_attr(hot, NODE_ATTR_PERPETUAL), 0);
  EXPECT_EQ(node_get_attr(hot, NODE_ATTR_BRANCHING), 0);
  EXPECT_EQ(entries(dialog, DLGANS_BRANCH_LIST), (std::vector<std::string>{"Try Again", "Continue", "Exit Interaction"}));
  EXPECT_EQ(dlg_list_get_selection(dialog, DLGANS_BRANCH_LIST), 1);
  click(dialog, DLGANS_PERPETUAL);
  EXPECT_EQ(entries(dialog, DLGANS_BRANCH_LIST),
            (std::vector<std::string>{"Try Again", "Continue", "Exit Interaction", "Return"}));
  EXPECT_EQ(node_get_attr(hot, NODE_ATTR_BRANCHING), 0) << "checking it again changes no branch";
  click(dialog, DLG_ID_OK);
  EXPECT_EQ(node_get_attr(hot, NODE_ATTR_PERPETUAL), 1);
}

TEST_F(DlgansTest, MatchWithSetsItsBitsAndCursorInAreaDropsJudgementAndContinue) {
  // The last case goes back to the first position, to show that both bits are cleared again and
  // not only set.
  const struct {
    int32_t position;
    int16_t double_click;
    int16_t cursor;
  } cases[] = {{1, 0, 0}, {2, 1, 0}, {3, 0, 1}, {1, 0, 0}};
  for (int32_t type : {3, 11}) {
    const NodeId hot = response(type);
    const WindowId dialog = open(hot);
    for (const auto& c : cases) {
      choose(dialog, DLGANS_MATCH_LIST, c.position);
      // The attributes change with the choice itself, before OK is clicked.
      EXPECT_EQ(node_get_attr(hot, NODE_ATTR_DOUBLE_CLICK), c.double_click) << type << " " << c.position;
      EXPECT_EQ(node_get_attr(hot, NODE_ATTR_CURSOR_IN_AREA), c.cursor) << type << " " << c.position;
    }
    click(dialog, DLG_ID_OK);
    // Opened again, the list shows what the bits say.
    node_set_attr(hot, NODE_ATTR_DOUBLE_CLICK, 1);
    const WindowId again = open(hot);
    EXPECT_EQ(dlg_list_get_selection(again, DLGANS_MATCH_LIST), 2);
    click(again, DLG_ID_CANCEL);
  }

  for (int16_t perpetual : {0, 1}) {
    const NodeId hot = response(3);
    // The loop above left double-click set on this same icon, which would otherwise be the
    // starting state.
    node_set_attr(hot, NODE_ATTR_DOUBLE_CLICK, 0);
    node_set_attr(hot, NODE_ATTR_PERPETUAL, perpetual);
    // Judgement, Continue and highlighting are switched on first, so that clearing them can be
    // seen.
    node_set_attr(hot, NODE_ATTR_JUDGEMENT, 1);
    node_set_attr(hot, NODE_ATTR_BRANCHING, 2);
    node_set_attr(hot, NODE_ATTR_AUTO_HIGHLIGHT, 1);
    const WindowId dialog = open(hot);
    // Position 3 is "cursor in area". It drops the three settings, disables the judgement list and
    // takes Continue out of the branches.
    choose(dialog, DLGANS_MATCH_LIST, 3);
    EXPECT_EQ(node_get_attr(hot, NODE_ATTR_JUDGEMENT), 0);
    EXPECT_EQ(node_get_attr(hot, NODE_ATTR_BRANCHING), 0);
    EXPECT_EQ(node_get_attr(hot, NODE_ATTR_AUTO_HIGHLIGHT), 0);
    EXPECT_FALSE(dlg_is_item_enabled(dialog, DLGANS_JUDGE_LIST));
    EXPECT_FALSE(dlg_is_item_enabled(dialog, 13));
    EXPECT_EQ(dlg_list_get_selection(dialog, DLGANS_JUDGE_LIST), 1);
    std::vector<std::string> expected{"Try Again", "Exit Interaction"};
    if (perpetual) expected.emplace_back("Return");
    EXPECT_EQ(entries(dialog, DLGANS_BRANCH_LIST), expected);
    // Leaving that choice enables the judgement list and restores Continue, one line more than
    // before.
    choose(dialog, DLGANS_MATCH_LIST, 1);
    EXPECT_TRUE(dlg_is_item_enabled(dialog, DLGANS_JUDGE_LIST));
    EXPECT_EQ(entries(dialog, DLGANS_BRANCH_LIST).size(), expected.size() + 1) << "Continue is back";
    click(dialog, DLG_ID_OK);
  }
}

TEST_F(DlgansTest, ExtraWordsDerivesTheCatchAllBit) {
  // The bit is set only with extra words allowed and a match that is empty or "*" once its comment
  // is taken off. "*  -- note" leaves "*" and gives 1; "* yes" keeps a word and gives 0.
  const struct {
    const char* match;
    int16_t extra_words;
    int16_t bit;
  } cases[] = {
      {"*", 1, 1}, {"*  -- note", 1, 1}, {"", 1, 1}, {"yes", 1, 0}, {"* yes", 1, 0}, {"*", 0, 0}, {"*  -- note", 0, 0},
  };
  const NodeId entry = response(2);
  for (const auto& c : cases) {
    // Both attributes start as the opposite of what is expected. With extra_words 1 the icon
    // starts at 0, and the click below has to turn both values around.
    node_set_attr(entry, NODE_ATTR_ADDITIONAL_WORDS, static_cast<int16_t>(1 - c.extra_words));
    node_set_attr(entry, NODE_ATTR_TEXT_MATCH, static_cast<int16_t>(1 - c.bit));
    const WindowId dialog = open(entry);
    // The text is in place before the click, so the click derives the bit from it.
    pwin_set_text(pwin_get_item(dialog, 8), c.match);
    click(dialog, 12);
    EXPECT_EQ(node_get_attr(entry, NODE_ATTR_ADDITIONAL_WORDS), c.extra_words) << c.match;
    EXPECT_EQ(node_get_attr(entry, NODE_ATTR_TEXT_MATCH), c.bit) << "\"" << c.match << "\" " << c.extra_words;
    click(dialog, DLG_ID_OK);
  }
}

TEST_F(DlgansTest, APerpetualConditionalAlwaysMatchesOnFalseToTrue) {
  const NodeId conditional = response(8);
  // The list position is the stored value plus one: 1 shows as 2, and 2 as 3.
  node_set_attr(conditional, NODE_ATTR_AUTO_MATCH, 1);
  const WindowId dialog = open(conditional);
  EXPECT_EQ(dlg_list_get_selection(dialog, 9), 2);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, 9));
  // Perpetual forces the value 2 and locks the list, so no other choice can be made while it is
  // on.
  click(dialog, DLGANS_PERPETUAL);
  EXPECT_EQ(node_get_attr(conditional, NODE_ATTR_AUTO_MATCH), 2);
  EXPECT_EQ(dlg_list_get_selection(dialog, 9), 3);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, 9));
  click(dialog, DLGANS_PERPETUAL);
  EXPECT_EQ(node_get_attr(conditional, NODE_ATTR_AUTO_MATCH), 1) << "the entry shown before comes back";
  EXPECT_EQ(dlg_list_get_selection(dialog, 9), 2);
  EXPECT_TRUE(dlg_is_item_enabled(dialog, 9));
  click(dialog, DLG_ID_OK);
}

TEST_F(DlgansTest, AnEmptyTimeLimitHidesTimeRemaining) {
  const NodeId limit = response(9);
  const WindowId dialog = open(limit);
  EXPECT_FALSE(dlg_is_item_enabled(dialog, 10)) << "no time limit yet";
  // Typed and not just set, because the button is enabled by the field's change notice.
  type(dialog, 8, "5");
  ASSERT_TRUE(dlg_is_item_enabled(dialog, 10));
  click(dialog, 10);
  EXPECT_EQ(node_get_attr(limit, NODE_ATTR_SHOW_TIME_REMAINING), 1);
  // Emptying the field clears the attribute and the check, but the earlier choice is remembered
  // and comes back once a limit is typed again.
  type(dialog, 8, "");
  EXPECT_FALSE(dlg_is_item_enabled(dialog, 10));
  EXPECT_EQ(dlg_get_check(dialog, 10), 0);
  EXPECT_EQ(node_get_attr(limit, NODE_ATTR_SHOW_TIME_REMAINING), 0);
  type(dialog, 8, "7");
  EXPECT_TRUE(dlg_is_item_enabled(dialog, 10));
  EXPECT_EQ(dlg_get_check(dialog, 10), 1);
  EXPECT_EQ(node_get_attr(limit, NODE_ATTR_SHOW_TIME_REMAINING), 1);
  click(dialog, DLG_ID_OK);
}

TEST_F(DlgansTest, PositionAndSizeTakesNumbersAndExpressions) {
  const NodeId hot = response(3);
  // The cases run in order on one icon, each starting from what the last one stored. A width of 3
  // is raised to 8, giving 10 + 8 = 18. The last case follows an expression with a number and must
  // clear both the flag and the expression.
  const struct {
    const char* x;
    const char* y;
    const char* width;
    const char* height;
    Rect rect;
    int32_t flag;
    bool width_expression;
  } cases[] = {
      {"10", "20", "3", "40", {10, 20, 18, 60}, 0, false},
      {"30", "20", "8", "40", {30, 20, 38, 60}, 0, false},  // x keeps the size
      {"  5", "6", "100", "50", {5, 6, 105, 56}, 0, false},
      {"5", "6", "ClickX + 10", "50", {5, 6, 105, 56}, 1, true},
      {"5", "6", "100", "50", {5, 6, 105, 56}, 0, false},
  };
  for (const auto& c : cases) {
    const WindowId dialog = wind_a_open(DLGANS_POSITION_DIALOG, static_cast<int32_t>(hot), nullptr);
    ASSERT_NE(dialog, 0u);
    // Controls 20 to 23 are x, y, width and height.
    pwin_set_text(pwin_get_item(dialog, 20), c.x);
    pwin_set_text(pwin_get_item(dialog, 21), c.y);
    pwin_set_text(pwin_get_item(dialog, 22), c.width);
    pwin_set_text(pwin_get_item(dialog, 23), c.height);
    click(dialog, DLG_ID_OK);
    EXPECT_FALSE(pwin_is_window(dialog)) << c.width;
    Rect rect{};
    node_get_response_rect(hot, &rect);
    EXPECT_EQ(rect.left, c.rect.left) << c.x;
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
    // With an expression the right edge is not compared; the flag and the stored property are
    // checked instead.
    if (!c.width_expression) {
      EXPECT_EQ(rect.right, c.rect.right) << c.width;
    }
    EXPECT_EQ(node_get_response_area_flag(hot), c.flag) << c.width;
    // Property 1042 holds the width's expression and has to go when a plain number replaces it.
    EXPECT_EQ(has_prop(hot, 1042), c.width_expression) << c.width;
    EXPECT_FALSE(has_prop(hot, 1040));
  }
  // Reopened, a field without an expression shows the rectangle's number.
  const std::string before = icon_bytes(hot);
  const WindowId dialog = wind_a_open(DLGANS_POSITION_DIALOG, static_cast<int32_t>(hot), nullptr);
  EXPECT_EQ(text(dialog, 20), "5");
  EXPECT_EQ(text(dialog, 22), "100");
  // Cancel after a field was applied leaves the icon's bytes as they were.
  pwin_set_text(pwin_get_item(dialog, 22), "300");
  // Setting the text alone applies nothing. The focus-lost notice makes the dialog store the
  // field, so the right edge becomes 5 + 300 = 305.
  pctl_notify(pwin_get_item(dialog, 22), PCTL_EN_KILLFOCUS);
  Rect applied{};
  node_get_response_rect(hot, &applied);
  EXPECT_EQ(applied.right, 305);
  click(dialog, DLG_ID_CANCEL);
  EXPECT_EQ(icon_bytes(hot), before);
}

TEST_F(DlgansTest, OkStoresAndCancelLeavesTheIconAsItWas) {
  for (int32_t type = 2; type <= 11; ++type) {
    const NodeId answer = response(type);
    const std::string before = icon_bytes(answer);
    WindowId dialog = open(answer);
    // Types 8, 9 and 10 get "3", the others a word, so that each first field receives a suitable
    // value.
    pwin_set_text(pwin_get_item(dialog, 8), type == 9 || type == 10 || type == 8 ? "3" : "Changed");
    // Position 4 in the erase list is stored as 3, as checked after OK below.
    choose(dialog, DLGANS_ERASE_LIST, 4);
    click(dialog, DLG_ID_CANCEL);
    // Cancel has to undo both the field and the list, although the list had already changed the
    // icon.
    EXPECT_EQ(icon_bytes(answer), before) << type;

    dialog = open(answer);
    // The same two changes again, so the only difference from the cancelled round is the closing
    // button.
    pwin_set_text(pwin_get_item(dialog, 8), type == 9 || type == 10 || type == 8 ? "3" : "Changed");
    choose(dialog, DLGANS_ERASE_LIST, 4);
    click(dialog, DLG_ID_OK);
    EXPECT_EQ(node_get_attr(answer, NODE_ATTR_ERASE_FEEDBACK), 3) << type;
    EXPECT_NE(icon_bytes(answer), before) << type;
  }
}

TEST_F(DlgansTest, ClosingTellsTheEngineExceptWhenReopenedForAnotherType) {
  const NodeId hot = response(3);
  WindowId dialog = open(hot);
  click(dialog, DLG_ID_OK);
  // A notice is counted only if both its kind and its icon match.
  const auto closed = std::make_pair(EX_NOTICE_RESPONSE_TYPE, hot);
  EXPECT_EQ(std::count(g_notices.begin(), g_notices.end(), closed), 1);

  dialog = open(hot);
  // Cleared after opening, so the count below covers the reopening alone.
  g_notices.clear();
  // Closes the dialog and opens one in its place, so the edit is not over and the engine hears
  // nothing yet. The notice follows when the new dialog closes.
  const WindowId reopened = dlgnode_reopen_as(dialog, WINDA_CLASS_RESPONSE, 0);
  EXPECT_NE(reopened, 0u);
  EXPECT_EQ(std::count(g_notices.begin(), g_notices.end(), closed), 0);
  click(reopened, DLG_ID_CANCEL);
  EXPECT_EQ(std::count(g_notices.begin(), g_notices.end(), closed), 1);
}

TEST_F(DlgansTest, ClicksBehindReachThePresentationWindowOnly) {
  const WindowId dialog = open(response(3));
  // The message is dispatched by hand, with wparam naming the window clicked. The presentation
  // window is answered with 2, the main window with 1.
  DialogMessage block{};
  block.dialog_id = 117;
  block.dialog = dialog;
  block.context = static_cast<int32_t>(response(3));
  block.wparam = static_cast<int32_t>(sim_get_window());
  ASSERT_NE(sim_get_window(), 0u);
  EXPECT_EQ(dlg_dispatch(DLG_MSG_CLICK_ELSEWHERE, &block), 2);
  block.wparam = static_cast<int32_t>(mainwin_get());
  EXPECT_EQ(dlg_dispatch(DLG_MSG_CLICK_ELSEWHERE, &block), 1);
  click(dialog, DLG_ID_CANCEL);
}

TEST_F(DlgansTest, CancelPutsBackTheCursorAndItsUses) {
  // The order of adding fixes the numbers: the first custom cursor is listed as 51 and the second
  // as 52, the one chosen below.
  const CursorRef first = add_cursor(1);
  const CursorRef second = add_cursor(2);
  const NodeId hot = response(3);
  curs_set_icon_cursor(hot, first);
  ASSERT_EQ(uses(first), 2);
  const WindowId dialog = open(hot);
  // Select Cursor...: the second cursor chosen in the Cursors dialog.
  pmodal_script_value(DLGCURS_DIALOG, DLGCURS_LIST, "SetCursor(52)");
  // Queued before the click, because the Cursors dialog runs to its end inside it.
  pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_OK);
  click(dialog, DLGANS_SELECT_CURSOR);
  EXPECT_TRUE(curs_ref_equal(curs_get_icon_cursor(hot), second));
  // The use moves as soon as the choice is made: the first cursor goes from 2 to 1 and the second
  // from 1 to 2. Cancel has to move it back.
  EXPECT_EQ(uses(first), 1);
  EXPECT_EQ(uses(second), 2);
  click(dialog, DLG_ID_CANCEL);
  EXPECT_TRUE(curs_ref_equal(curs_get_icon_cursor(hot), first));
  EXPECT_EQ(uses(first), 2);
  EXPECT_EQ(uses(second), 1);
}

// ---- the Cursors dialog ----

// What the dialog shows when it is loaded, and the handler behind it.
struct CursorsSeen {
  std::vector<std::string> lines;
  int32_t selected = 0;
  bool edit = false;
  bool remove = false;
};
CursorsSeen g_seen;

// Lets the real handler act first and then takes a snapshot of the list and buttons, so g_seen
// shows the state after the message. The last snapshot outlives the dialog.
int32_t seeing_handler(int32_t message, DialogMessage* block) {
  const int32_t answer = dlgcurs_handler(message, block);
  // Draw and measure notices also carry the list's id but say nothing about a choice.
  const bool list_choice = message == DLG_MSG_NOTIFY && block->control == DLGCURS_LIST &&
                           block->code != DLG_CODE_DRAW && block->code != DLG_CODE_MEASURE;
  if (message == DLG_MSG_LOADED || list_choice || (message == DLG_MSG_NOTIFY && block->control == DLGCURS_ADD)) {
    // Starts from an empty snapshot, so lines from an earlier one do not pile up.
    g_seen = CursorsSeen{};
    for (int32_t i = 1; i <= dlg_list_count(block->dialog, DLGCURS_LIST); ++i) {
      char text[64] = {};
      dlg_list_get_text(block->dialog, DLGCURS_LIST, i, text, sizeof text);
      g_seen.lines.emplace_back(text);
    }
    g_seen.selected = dlg_list_get_selection(block->dialog, DLGCURS_LIST);
    g_seen.edit = dlg_is_item_enabled(block->dialog, DLGCURS_EDIT) != 0;
    g_seen.remove = dlg_is_item_enabled(block->dialog, DLGCURS_DELETE) != 0;
  }
  return answer;
}

class DlgcursTest : public DlgansTest {
 protected:
  void SetUp() override {
    // The base starts the program first; the wrapped handler is installed on top of it.
    DlgansTest::SetUp();
    dlg_set_handler(DLGCURS_DIALOG, seeing_handler);
    g_seen = CursorsSeen{};
  }
  void TearDown() override {
    // The real handler goes back before the base stops the program, so no later test runs through
    // the snapshot.
    dlg_set_handler(DLGCURS_DIALOG, dlgcurs_handler);
    DlgansTest::TearDown();
  }
  std::string write_cur(const char* name, const std::string& bytes) {
    const stdfs::path path = dir_ / name;
    // The stream is a temporary, so the file is complete and closed when the statement ends and
    // before its path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static bool run(const CursorRef& current, int32_t mode, CursorRef* chosen) {
    return dlgcurs_choose_cursor(1, current, mode, chosen);
  }
};

TEST_F(DlgcursTest, TheArrowIsListedWhenChoosingOnly) {
  const CursorRef arrow{CURS_STANDARD, CURS_ARROW};
  // Library mode lists six standard cursors and the added one, 7 lines from SetCursor(1). Choosing
  // adds the arrow as SetCursor(0) in front, which makes 8.
  const struct {
    int32_t mode;
    const char* first;
    size_t count;
  } cases[] = {{DLGCURS_MODE_LIBRARY, "SetCursor(1)", 7}, {DLGCURS_MODE_CHOOSE, "SetCursor(0)", 8}};
  add_cursor(3);
  for (const auto& c : cases) {
    pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_CANCEL);
    CursorRef chosen{};
    // Cancel answers false, and the snapshot taken while the dialog ran is what gets checked.
    EXPECT_FALSE(run(arrow, c.mode, &chosen));
    ASSERT_EQ(g_seen.lines.size(), c.count) << c.mode;
    EXPECT_EQ(g_seen.lines.front(), c.first);
    EXPECT_EQ(g_seen.lines.back(), "SetCursor(51)");
  }
  // OK returns the selected line.
  pmodal_script_value(DLGCURS_DIALOG, DLGCURS_LIST, "SetCursor(5)");
  pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_OK);
  CursorRef chosen{};
  EXPECT_TRUE(run(arrow, DLGCURS_MODE_CHOOSE, &chosen));
  EXPECT_TRUE(curs_ref_equal(chosen, CursorRef{CURS_STANDARD, 5}));
}

// The table shows who counts as a user. No icon, or one icon that is itself the current choice,
// allows Delete; one icon outside the dialog, or two icons, forbid it.
TEST_F(DlgcursTest, DeleteIsOfferedForACursorUsedAtMostOnce) {
  const struct {
    int32_t icons;  // icons using it
    bool current;   // the first of them is the dialog's current cursor
    bool deletable;
  } cases[] = {{0, false, true}, {1, false, false}, {1, true, true}, {2, true, false}};
  for (const auto& c : cases) {
    const CursorRef cursor = add_cursor(4);
    // Built from the reference, because the number a new cursor gets depends on the cursors
    // earlier rounds left behind.
    const std::string line = "SetCursor(" + std::to_string(curs_pack_number(cursor.kind, cursor.id)) + ")";
    // Takes both icons off the previous round's cursor before this round assigns its own.
    curs_set_icon_cursor(response(3), CursorRef{CURS_STANDARD, CURS_ARROW});
    curs_set_icon_cursor(response(7), CursorRef{CURS_STANDARD, CURS_ARROW});
    if (c.icons > 0) curs_set_icon_cursor(response(3), cursor);
    if (c.icons > 1) curs_set_icon_cursor(response(7), cursor);
    const CursorRef current = c.current ? cursor : CursorRef{CURS_STANDARD, CURS_ARROW};
    pmodal_script_value(DLGCURS_DIALOG, DLGCURS_LIST, line.c_str());
    // The press is scripted even where Delete must not be offered. The cursor then has to survive
    // it, which the last check of the round confirms.
    pmodal_script_answer(DLGCURS_DIALOG, DLGCURS_DELETE);
    pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_OK);
    CursorRef chosen{};
    run(current, DLGCURS_MODE_CHOOSE, &chosen);
    EXPECT_TRUE(g_seen.edit) << c.icons << " " << c.current;
    EXPECT_EQ(g_seen.remove, c.deletable) << c.icons << " " << c.current;
    EXPECT_EQ(uses(cursor) < 0, c.deletable) << c.icons << " " << c.current;
  }
}

TEST_F(DlgcursTest, LinesAre42PixelsWithRulesAndTexts) {
  const CursorRef cursor = add_cursor(6);
  curs_set_icon_cursor(response(3), cursor);
  curs_set_icon_cursor(response(7), cursor);
  DialogMessage block{};
  block.dialog_id = DLGCURS_DIALOG;
  block.control = DLGCURS_LIST;
  block.code = DLG_CODE_MEASURE;
  // Measuring is answered without a dialog window, so the handler can be called directly with a
  // bare block.
  EXPECT_EQ(dlgcurs_handler(DLG_MSG_NOTIFY, &block), DLGCURS_LINE_HEIGHT);
  const char* texts[] = {"Custom Cursor", "Standard Cursor", "SetCursor(%d)", "%d Uses"};
  // The four texts have consecutive string ids. They are compared as stored, with their format
  // marks unfilled.
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(pres_find_string(static_cast<uint16_t>(7696 + i)), texts[i]);
}

TEST_F(DlgcursTest, AddingAnIdenticalCursorAndCancellingSelectsTheOldOne) {
  const std::string path = write_cur("same.cur", cur_file(5));
  // The cursor the file holds, added before.
  const MemHandle record = curs_read_cursor_file(path.c_str());
  ASSERT_NE(record, 0u);
  const CursorRef old = curs_add_cursor(1, record, static_cast<int32_t>(pmem_size(record)));
  pmem_free(record);
  // Taken after the old cursor was added, so any further change to the table shows.
  const std::string table = record_bytes(cursor_table_key(1));
  // The answers follow the order of the questions: Add, the file, the alert about the identical
  // cursor, then OK in the Cursors dialog.
  pmodal_script_answer(DLGCURS_DIALOG, DLGCURS_ADD);
  pmodal_script_value(kFileDialog, 1152, path.c_str());
  pmodal_script_answer(kFileDialog, 1);
  // Answered by the button's label and not by an id. Cancel here means that the identical cursor
  // is not added again.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_OK);
  CursorRef chosen{};
  EXPECT_TRUE(run(CursorRef{CURS_STANDARD, CURS_ARROW}, DLGCURS_MODE_CHOOSE, &chosen));
  // The dialog falls back to the cursor already there, so OK returns it.
  EXPECT_TRUE(curs_ref_equal(chosen, old));
  EXPECT_EQ(record_bytes(cursor_table_key(1)), table) << "nothing added";
}

TEST_F(DlgcursTest, CancelAfterAddsLeavesTheCursorRecordsAsTheyWere) {
  for (bool had_cursors : {true, false}) {
    if (had_cursors) add_cursor(9);
    // The table and the data are separate records, and Cancel has to restore both.
    const std::string table = record_bytes(cursor_table_key(1));
    const std::string data = record_bytes(curs_data_key(1));
    for (int32_t n : {1, 2}) {
      // Pixels at 11 and 12 keep these pictures different from the one at 9, so neither is taken
      // for an identical cursor.
      const std::string path = write_cur(("c" + std::to_string(n) + ".cur").c_str(), cur_file(n + 10));
      pmodal_script_answer(DLGCURS_DIALOG, DLGCURS_ADD);
      pmodal_script_value(kFileDialog, 1152, path.c_str());
      pmodal_script_answer(kFileDialog, 1);
    }
    pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_CANCEL);
    CursorRef chosen{};
    EXPECT_FALSE(run(CursorRef{CURS_STANDARD, CURS_ARROW}, DLGCURS_MODE_LIBRARY, &chosen));
    // One cursor there before makes 7 lines, and two added make 9, which proves that the adds took
    // effect before Cancel undid them.
    EXPECT_EQ(g_seen.lines.size(), had_cursors ? 9u : 8u) << "the second Add was seen";
    EXPECT_EQ(record_bytes(cursor_table_key(1)), table) << had_cursors;
    EXPECT_EQ(record_bytes(curs_data_key(1)), data) << had_cursors;
    // The cursors the file had are the ones it has.
    pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_CANCEL);
    // Running the dialog again shows what the piece really holds, beyond the comparison of bytes.
    run(CursorRef{CURS_STANDARD, CURS_ARROW}, DLGCURS_MODE_LIBRARY, &chosen);
    EXPECT_EQ(g_seen.lines.size(), had_cursors ? 7u : 6u);
    if (had_cursors) break;
  }
}

TEST_F(DlgcursTest, ADamagedCursorFileHoldsNoCursorAndAsksAgain) {
  std::string damaged = cur_file(3);
  // Overwrites the low byte of the entry count at offset 4.
  damaged[4] = 40;  // forty entries in a file of one
  const std::string path = write_cur("bad.cur", damaged);
  pmodal_script_answer(DLGCURS_DIALOG, DLGCURS_ADD);
  pmodal_script_value(kFileDialog, 1152, path.c_str());
  // The damaged file is chosen, the alert is acknowledged, and the file dialog then asks again and
  // is left with 2. OK at the end shows that the Cursors dialog itself went on.
  pmodal_script_answer(kFileDialog, 1);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  pmodal_script_answer(kFileDialog, 2);
  pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_OK);
  CursorRef chosen{};
  EXPECT_TRUE(run(CursorRef{CURS_STANDARD, CURS_ARROW}, DLGCURS_MODE_LIBRARY, &chosen));
  EXPECT_EQ(cursor_table_key(1), 0u) << "no cursor was added";
}

// The Edit button of a display response closes the display being edited
// first, unless Shift alone is held; when that display cannot be closed the
// response's display is not opened and the edit goes on.
TEST_F(DlgansTest, TheEditButtonKeepsAnEditThatCannotCloseOrWithShiftAlone) {
  const NodeId ask = piecebld_find(1, "Ask");
  const NodeId display = icon("Display");
  // Shift alone leaves the old edit open and yet ends with the response's display being edited. A
  // failing close leaves "Ask" edited.
  const struct {
    bool shift;
    bool failing;
    NodeId edited;  // after the click
    bool closed;    // the edited display was closed before the response's opened
  } cases[] = {{false, false, display, true}, {true, false, display, false}, {false, true, ask, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shift << c.failing);
    // The dialog shows the presentation without an edit; the edit opens
    // while it is open.
    const WindowId dialog = open(display);
    ASSERT_EQ(image_open_display(ask), 1);
    // Puts a rectangle into the edited display, so that closing it has a list to write, the step
    // that the failing case breaks.
    ToolboxGraphicObject object{};
    dispobj_init_record(reinterpret_cast<uint8_t*>(&object), sizeof object, objrect_rect_proc, 0, Rect{20, 20, 80, 50});
    PigDrawState state{};
    // Takes the style of a fresh drawing state, so the object has valid drawing settings.
    pigstrm_init_state(&state);
    object.style = state.style;
    ASSERT_NE(tbdo_add_object(reinterpret_cast<uint8_t*>(&object)), 0);
    // Copies the seams in use and replaces one function, so only writing the list fails while the
    // rest works as usual.
    ImageSeams failing = image_set_seams(nullptr);
    // 0 stands for a list that could not be written, which keeps the display from closing.
    failing.write_list = [](DisplayList*, int32_t, int32_t) -> MemHandle { return 0; };
    if (c.failing) {
      image_set_seams(&failing);
      pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    }
    const size_t asked = pmodal_question_count();
    // Noted before the click. A different window afterwards means that the toolbox was closed and
    // opened again along with the edit.
    const WindowId toolbox = tbwind_get_window();
    // Held only around the click, so that Shift does not affect the closing below or the next
    // case.
    pinput_set_key_down(VK_SHIFT, c.shift);
    click(dialog, DLGANS_EDIT_BUTTON);
    pinput_set_key_down(VK_SHIFT, false);
    // Restored before the final close, which would otherwise fail again in the failing case.
    image_set_seams(nullptr);
    EXPECT_FALSE(pwin_is_window(dialog));
    // The alert appears just once and only when the close fails, measured against the count taken
    // before.
    EXPECT_EQ(pmodal_question_count(), asked + (c.failing ? 1 : 0));
    EXPECT_EQ(image_get_edited_icon(), c.edited);
    EXPECT_TRUE(tbwind_is_toolbox_open());
    EXPECT_EQ(tbwind_get_window() != toolbox, c.closed) << "a closed edit takes the toolbox with it";
    EXPECT_EQ(image_close_display(), 1);
    EXPECT_EQ(image_get_edited_icon(), 0u);
  }
}

// Position and Size shows the response's areas behind it as the response's
// dialog does, and the main window keeps its caption.
TEST_F(DlgansTest, PositionAndSizeKeepsTheMainCaptionAndTheAreas) {
  const NodeId hot = response(3);
  ASSERT_FALSE(wndpt_is_main_caption_hidden());
  const WindowId dialog = open(hot);
  const WindowId position = wind_a_open(DLGANS_POSITION_DIALOG, static_cast<int32_t>(hot), nullptr);
  ASSERT_NE(position, 0u);
  EXPECT_FALSE(wndpt_is_main_caption_hidden()) << "the screen does not move up";
  // Both start at 0, so the mode 1 and the icon found below must have been written by the query.
  int32_t mode = 0;
  int32_t argument = 0;
  exanswer_get_response_areas(&mode, &argument);
  EXPECT_EQ(mode, 1) << "the response's own area is shown";
  EXPECT_EQ(argument, static_cast<int32_t>(hot));
  EXPECT_NE(sim_get_window(), 0u);
  // Position and Size closes first, then the response's dialog beneath it, and the caption must
  // still be there after both.
  click(position, DLG_ID_OK);
  click(dialog, DLG_ID_OK);
  EXPECT_FALSE(wndpt_is_main_caption_hidden());
}

}  // namespace dlganstest

namespace dlganstest {

// 0 means that no picture has been taken yet. The handler fills it once, and the test resets it
// before the run.
GdiId g_cursors_picture = 0;

// The Cursors dialog is modal, so a picture can only be taken from inside its handler. The first
// choice in the list triggers it, when the lines and the selection are ready.
int32_t capturing_handler(int32_t message, DialogMessage* block) {
  const int32_t answer = dlgcurs_handler(message, block);
  // Draw notices arrive while the window is painted; capturing on them would start painting again
  // from within painting.
  if (message == DLG_MSG_NOTIFY && block->control == DLGCURS_LIST && block->code != DLG_CODE_DRAW &&
      block->code != DLG_CODE_MEASURE && !g_cursors_picture) {
    // Shown, pumped and updated before the capture, so that pending paint work is in the picture.
    dlg_show(block->dialog);
    pwin_pump();
    ppaint_update_window(block->dialog);
    g_cursors_picture = shellwin::capture(block->dialog);
  }
  return answer;
}

// Dialogs 117, 121, 149 and 168 side by side, drawn with the test face.
TEST_F(DlgansTest, TheDialogsLookAsDesigned) {
  std::vector<ResDialog> frames;
  for (uint16_t id : {117, 121, 149, 168}) {
    // Copies the template and changes only the copy's font, so the real layout is drawn with a
    // face that does not depend on the machine.
    ResDialog frame = *pres_find_dialog(id);
    frame.font_face = PTEXT_TEST_FACE;
    frame.font_points = 8;
    frames.push_back(frame);
  }
  // Called once the vector is complete, because adding to it could move its elements. They stay in
  // use until the templates are removed below.
  pres_set_extra_dialogs(frames.data(), frames.size());
  const CursorRef cursor = add_cursor(8);
  const NodeId hot = response(3);
  const NodeId button = response(7);
  // Gives the hot spot dialog a custom cursor and Perpetual to show, so the picture covers more
  // than the default settings.
  curs_set_icon_cursor(hot, cursor);
  node_set_attr(hot, NODE_ATTR_PERPETUAL, 1);
  std::vector<GdiId> pictures;
  for (NodeId answer : {hot, button}) {
    const WindowId dialog = open(answer);
    dlg_show(dialog);
    pwin_pump();
    pictures.push_back(shellwin::capture(dialog));
    click(dialog, DLG_ID_CANCEL);
  }
  const WindowId position = wind_a_open(DLGANS_POSITION_DIALOG, static_cast<int32_t>(hot), nullptr);
  ASSERT_NE(position, 0u);
  dlg_show(position);
  pwin_pump();
  pictures.push_back(shellwin::capture(position));
  click(position, DLG_ID_CANCEL);
  dlg_set_handler(DLGCURS_DIALOG, capturing_handler);
  g_cursors_picture = 0;
  pmodal_script_value(DLGCURS_DIALOG, DLGCURS_LIST, "SetCursor(6)");
  pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_CANCEL);
  CursorRef chosen{};
  dlgcurs_choose_cursor(1, cursor, DLGCURS_MODE_CHOOSE, &chosen);
  dlg_set_handler(DLGCURS_DIALOG, dlgcurs_handler);
  // The templates lie in a local vector, so they are removed before it goes.
  pres_set_extra_dialogs(nullptr, 0);
  ASSERT_NE(g_cursors_picture, 0u);
  pictures.push_back(g_cursors_picture);

  int32_t width = 0, height = 0;
  for (GdiId picture : pictures) {
    const PgdiBitmap* bitmap = pgdi_bitmap(picture);
    // The pictures stand side by side: the sheet is as wide as their sum and as high as the
    // tallest.
    width += bitmap->width;
    height = std::max(height, bitmap->height);
  }
  const GdiId sheet = pbmp_create(width, height, 32);
  const GdiId to = pdc_create_memory(0);
  const GdiId from = pdc_create_memory(0);
  const GdiId old_to = pdc_select_bitmap(to, sheet);
  // White fills the area below the shorter pictures, which no copy covers.
  pctl_fill(to, PRect{0, 0, width, height}, 0x00FFFFFF);
  int32_t x = 0;
  for (GdiId picture : pictures) {
    const PgdiBitmap* bitmap = pgdi_bitmap(picture);
    const GdiId old_from = pdc_select_bitmap(from, picture);
    pblt_bitblt(to, x, 0, bitmap->width, bitmap->height, from, 0, 0, PBLT_SRCCOPY);
    // The old bitmap is selected back before the picture is deleted, since a bitmap still selected
    // into a device context cannot properly be deleted.
    pdc_select_bitmap(from, old_from);
    x += bitmap->width;
    pgdi_delete_object(picture);
  }
  // The sheet is taken out of its context too, so that it can be compared and later deleted on its
  // own.
  pdc_select_bitmap(to, old_to);
  pdc_delete(to);
  pdc_delete(from);
  goldentest::compare_or_rewrite(sheet, "response_dialogs.png");
  pgdi_delete_object(sheet);
}

}  // namespace dlganstest

namespace dlganstest {

// A shown object of the icon (made when missing) at the bounds, selected,
// so that a press on its corner finds it (opening a dialog deselects every
// object).
void show_object(NodeId icon, const Rect& bounds, int16_t role = EXOBJ_ROLE_DISPLAY) {
  constexpr int32_t kSize = static_cast<int32_t>(sizeof(DisplayObject));
  uint8_t record[kSize] = {};
  dispobj_init_record(record, kSize, dispobj_plain_proc, 0, bounds);
  // Reuses an existing object, so a test may call this again to move or reselect it.
  if (!exobj_has_object(icon, role)) {
    ASSERT_NE(exobj_create_object(record, dispobj_plain_proc, icon, role, DISPOBJ_BACK_LAYER, 0), 0);
  }
  DisplayObject* object = exobj_find_object(icon, role);
  ASSERT_NE(object, nullptr);
  object->bounds = bounds;
  object->flags |= DISPOBJ_SELECTED;
  // The object pointer leads into the locked list, so the changes are made first and the pointer
  // is not used after this.
  dmlist_unlock(dispobj_presentation_list());
}

// The presentation window's mouse message as the dialog hears it (from:
// the window it came from, the presentation window when 0).
int32_t press(WindowId dialog, int32_t id, NodeId answer, int32_t message, int32_t x, int32_t y,
              WindowId from = 0) {
  // Fills the block by hand and dispatches by id, so a test can name any window as the source
  // without moving a real mouse.
  DialogMessage block{};
  block.dialog_id = static_cast<int16_t>(id);
  block.dialog = dialog;
  block.context = static_cast<int32_t>(answer);
  block.x = x;
  block.y = y;
  block.wparam = static_cast<int32_t>(from ? from : sim_get_window());
  return dlg_dispatch(message, &block);
}

TEST_F(DlgansTest, AClickPicksTheTargetOrHotObject) {
  const NodeId shown = icon("Display");
  // The expected property value: the icon's low byte, its high byte, then two zeros. Icon 0x0123
  // gives 23 01 00 00.
  const uint8_t entry[4] = {static_cast<uint8_t>(shown & 0xFF), static_cast<uint8_t>((shown >> 8) & 0xFF), 0, 0};
  // Returns an empty string when the property is missing, which is how the checks below see that
  // nothing was picked.
  const auto stored = [](NodeId answer, uint16_t tag) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(answer, tag, &length);
    return value ? std::string(reinterpret_cast<const char*>(value), length) : std::string();
  };

  const NodeId hot = response(11);
  WindowId dialog = open(hot);
  // An area of 640 by 480 takes in each of the press points used here.
  dispobj_set_presentation_area({0, 0, 640, 480});
  ASSERT_NO_FATAL_FAILURE(show_object(shown, Rect{100, 100, 200, 160}));
  EXPECT_EQ(press(dialog, 125, hot, DLG_MSG_MOUSE_FIRST + 1, 300, 300), 0) << "a press on nothing changes nothing";
  EXPECT_EQ(stored(hot, 30), "");
  // A press in the map window, passed on to the active dialog, is not one
  // in the presentation.
  EXPECT_EQ(press(dialog, 125, hot, DLG_MSG_MOUSE_FIRST + 1, 100, 100, mainwin_get()), 0);
  EXPECT_EQ(stored(hot, 30), "");
  // The press falls on the object's top left corner. The response then stores the object's entry
  // and takes over its bounds as its area.
  EXPECT_EQ(press(dialog, 125, hot, DLG_MSG_MOUSE_FIRST + 1, 100, 100), 1);
  EXPECT_EQ(stored(hot, 30), std::string(reinterpret_cast<const char*>(entry), 4));
  Rect rect{};
  node_get_response_rect(hot, &rect);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.bottom, 160);
  EXPECT_EQ(text(dialog, 18), " Hot Object: Display");
  click(dialog, DLG_ID_OK);

  const NodeId target = response(4);
  // Starts the shown icon at 0, so that the change made by picking it as a target can be seen.
  node_set_attr(shown, 0x020306C0, 0);
  dialog = open(target);
  ASSERT_NO_FATAL_FAILURE(show_object(shown, Rect{100, 100, 200, 160}));
  EXPECT_EQ(press(dialog, 118, target, DLG_MSG_MOUSE_FIRST + 1, 100, 100), 1);
  EXPECT_EQ(node_get_attr(shown, 0x020306C0), 1) << "Never becomes Anywhere";
  EXPECT_EQ(stored(target, 39), std::string(reinterpret_cast<const char*>(entry), 4));
  EXPECT_EQ(text(dialog, 15), " Drag object to the target position: Display");
  // Releases the button at another point, so that no drag is left open when the dialog closes.
  press(dialog, 118, target, DLG_MSG_MOUSE_FIRST + 2, 120, 120);
  click(dialog, DLG_ID_OK);
}

// What the toolbox's current tool heard from the presentation window:
// (message, x, y). A release moves the area of the icon it was given.
std::vector<std::tuple<int32_t, int32_t, int32_t>> g_tool_heard;
NodeId g_tool_moves = 0;

// Stands in for the current tool: it records presses, moves and releases and passes other messages
// to the default tool. On a release it moves the area, as a real drag would.
int32_t hearing_tool(ToolEvent* event, int32_t message) {
  if (message == TOOL_PRESS || message == TOOL_MOVE || message == TOOL_RELEASE) {
    g_tool_heard.emplace_back(message, event->x, event->y);
    if (message == TOOL_RELEASE && g_tool_moves) {
      // Keeps the size of 80 by 60 that the test's area has, with its corner at the release point.
      const Rect moved{event->x, event->y, event->x + 80, event->y + 60};
      node_set_response_rect(g_tool_moves, &moved);
    }
    // A move is reported as not taken, while presses and releases are taken. The dialog's answers
    // in the test follow these values.
    return message == TOOL_MOVE ? 0 : 1;
  }
  return tbtools_default_tool(event, message);
}

TEST_F(DlgansTest, APressOnTheAreaGoesToTheToolboxAndPositionFollows) {
  using Heard = std::vector<std::tuple<int32_t, int32_t, int32_t>>;
  const NodeId hot = response(3);
  const Rect area{40, 40, 120, 100};
  node_set_response_rect(hot, &area);
  const WindowId dialog = open(hot);
  const WindowId position = wind_a_open(DLGANS_POSITION_DIALOG, static_cast<int32_t>(hot), nullptr);
  ASSERT_NE(position, 0u);
  EXPECT_EQ(text(position, 20), "40");
  dispobj_set_presentation_area({0, 0, 640, 480});
  ASSERT_NO_FATAL_FAILURE(show_object(hot, area, EXOBJ_ROLE_RESPONSE));
  // The previous handler is kept and put back at the end, because the tool table outlives this
  // test.
  const ToolHandler old = tbtools_set_handler(tbtools_current_tool(), hearing_tool);
  g_tool_heard.clear();
  // Set to the response only now, so that a release moves this icon's area and no other.
  g_tool_moves = hot;

  EXPECT_EQ(press(dialog, 117, hot, DLG_MSG_MOUSE_FIRST + 1, 300, 300), 0) << "a press beside the area";
  // The press beside the area never reached the tool, so the answer 0 came from the dialog.
  EXPECT_EQ(g_tool_heard, Heard{});
  // The area's own object: pressed, dragged and released through the tool.
  EXPECT_EQ(press(dialog, 117, hot, DLG_MSG_MOUSE_FIRST + 1, 40, 40), 1);
  EXPECT_EQ(press(dialog, 117, hot, DLG_MSG_MOUSE_FIRST, 50, 45), 0) << "neither the tool nor a drag took it";
  // The release moves the area from (40, 40) to (60, 50), still 80 by 60.
  EXPECT_EQ(press(dialog, 117, hot, DLG_MSG_MOUSE_FIRST + 2, 60, 50), 1);
  EXPECT_EQ(g_tool_heard, (Heard{{TOOL_PRESS, 40, 40}, {TOOL_MOVE, 50, 45}, {TOOL_RELEASE, 60, 50}}));
  // Position and Size shows where the area went.
  EXPECT_EQ(text(position, 20), "60");
  EXPECT_EQ(text(position, 21), "50");
  EXPECT_EQ(text(position, 22), "80");
  EXPECT_EQ(text(position, 23), "60");
  // Presses in Position and Size reach the tool the same way; a press from
  // another window is not the presentation window's.
  g_tool_heard.clear();
  // The shown object is moved to where the area went, so that the next press at its corner finds
  // it.
  ASSERT_NO_FATAL_FAILURE(show_object(hot, Rect{60, 50, 140, 110}, EXOBJ_ROLE_RESPONSE));
  EXPECT_EQ(press(position, DLGANS_POSITION_DIALOG, hot, DLG_MSG_MOUSE_FIRST + 1, 60, 50), 1);
  EXPECT_EQ(press(position, DLGANS_POSITION_DIALOG, hot, DLG_MSG_MOUSE_FIRST + 2, 70, 70), 1);
  EXPECT_EQ(text(position, 20), "70");
  // The point lies on the area, but the press comes from the main window, so it is refused and
  // adds nothing to the tool's log.
  EXPECT_EQ(press(dialog, 117, hot, DLG_MSG_MOUSE_FIRST + 1, 70, 70, mainwin_get()), 0);
  EXPECT_EQ(g_tool_heard, (Heard{{TOOL_PRESS, 60, 50}, {TOOL_RELEASE, 70, 70}}));

  tbtools_set_handler(tbtools_current_tool(), old);
  g_tool_moves = 0;
  click(position, DLG_ID_OK);
  click(dialog, DLG_ID_OK);
  Rect stored{};
  node_get_response_rect(hot, &stored);
  // The last release at x = 70 and the width of 80 give 150. OK in both dialogs keeps the dragged
  // area.
  EXPECT_EQ(stored.left, 70);
  EXPECT_EQ(stored.right, 150);
}

std::vector<std::string> g_described;
// A null line is noted as an empty one, since a string cannot be built from a null pointer.
void describe_line(const char* text, int32_t) { g_described.emplace_back(text ? text : ""); }
// The leading "# " marks a heading, so one list holds both kinds of line in their order.
void describe_heading(const char* text, int32_t) { g_described.emplace_back(std::string("# ") + (text ? text : "")); }

TEST_F(DlgansTest, DescriptionsPrintEachSettingAsTheDialogShowsIt) {
  const CursorRef custom = add_cursor(2);
  // The key text and the cursor are given to R3 only, and only its description has the "Key" and
  // "Use custom cursor" lines.
  ndgroup_set_prop_str(response(3), 10, "k");
  curs_set_icon_cursor(response(3), custom);
  // Each case lists the settings to store and the exact lines expected. Settings that are off
  // print nothing, as with the punctuation and spaces of type 2. Judgement, branch and erase close
  // each list.
  const struct {
    int32_t type;
    std::vector<std::pair<AttrId, int16_t>> settings;  // besides judge, branch and erase
    int16_t judge, branch, erase;
    std::vector<std::string> lines;
  } cases[] = {
      {2,
       {{NODE_ATTR_IGNORE_CAPITALIZATION, 1},
        {NODE_ATTR_IGNORE_PUNCTUATION, 0},
        {NODE_ATTR_IGNORE_SPACES, 0},
        {NODE_ATTR_ADDITIONAL_WORDS, 1},
        {NODE_ATTR_IGNORE_WORD_ORDER, 0},
        {NODE_ATTR_INCREMENTAL_MATCH, 1}},
       1, 2, 3,
       {"# Text Response Options", "Title: \"R2\"", "Ignore capitalization.", "Ignore extra words.",
        "Incremental matching.", "Judge: correct response.", "Branch: continue.", "Erase: don't erase."}},
      {3,
       {{NODE_ATTR_PERPETUAL, 1}, {NODE_ATTR_DOUBLE_CLICK, 1}, {NODE_ATTR_MARK_AFTER_MATCH, 1}},
       0, 3, 0,
       {"# Click/Touch Area Options", "Title: \"R3\"", "Key: \"k\"", "Perpetual.", "Mark area after matched.",
        "Trigger: Double-click.", "Use custom cursor.", "Judge: not judged.", "Branch: return.",
        "Erase: before next entry."}},
      {4,
       {{NODE_ATTR_AFTER_MATCH, 2}, {NODE_ATTR_MATCH_ANY_OBJECT, 1}},
       2, 1, 1,
       {"# Move Object Options", "Title: \"R4\"", "Snap to center if moved within target area.", "Match any object.",
        "Judge: wrong response.", "Branch: exit interaction.", "Erase: after next entry."}},
      {7,
       {{NODE_ATTR_BUTTON_DIM_WHEN_INACTIVE, 1}, {NODE_ATTR_BUTTON_SHOW_AS_DEFAULT, 1}},
       0, 0, 2,
       {"# Pushbutton Options", "Title: \"R7\"", "Display inactive as: dim.", "Button style: outlined",
        "Judge: not judged.", "Branch: try again.", "Erase: upon exit."}},
      {8,
       {{NODE_ATTR_AUTO_MATCH, 1}},
       0, 0, 0,
       {"# Conditional Options", "Auto-trigger: when true.", "Judge: not judged.", "Branch: try again.",
        "Erase: before next entry."}},
      {9,
       {{NODE_ATTR_SHOW_TIME_REMAINING, 1}, {NODE_ATTR_TIME_INTERRUPTION, 2}},
       0, 0, 0,
       {"# Time Limit Options", "Show time remaining.",
        "If interrupted by a perpetual interaction: pause, restart upon return.", "Judge: not judged.",
        "Branch: try again.", "Erase: before next entry."}},
      {11,
       {{NODE_ATTR_CURSOR_IN_AREA, 1}},
       0, 0, 0,
       {"# Click Object Options", "Title: \"R11\"", "Trigger: Cursor in area.", "Judge: not judged.",
        "Branch: try again.", "Erase: before next entry."}},
  };
  // The print functions are swapped for ones that collect the text, and the old pair is kept for
  // putting back after the loop.
  const auto old_line = upper_hooks.prnta_print_line;
  const auto old_heading = upper_hooks.prnta_print_bold_line;
  upper_hooks.prnta_print_line = describe_line;
  upper_hooks.prnta_print_bold_line = describe_heading;
  for (const auto& c : cases) {
    const NodeId answer = response(c.type);
    // Stores the settings straight on the icon, so the description is made from the icon alone,
    // with no dialog open.
    for (const auto& [attribute, value] : c.settings) node_set_attr(answer, attribute, value);
    node_set_attr(answer, NODE_ATTR_JUDGEMENT, c.judge);
    node_set_attr(answer, NODE_ATTR_BRANCHING, c.branch);
    node_set_attr(answer, NODE_ATTR_ERASE_FEEDBACK, c.erase);
    g_described.clear();
    // Printing sends the message without a window.
    DialogMessage block{};
    block.dialog_id = static_cast<int16_t>(c.type + 114);
    block.context = static_cast<int32_t>(answer);
    dlg_dispatch(DLG_MSG_DESCRIBE, &block);
    EXPECT_EQ(g_described, c.lines) << c.type;
  }
  upper_hooks.prnta_print_line = old_line;
  upper_hooks.prnta_print_bold_line = old_heading;
}

// A computed area is described after the erase line of Hot Spot and
// Pushbutton Options by Position and Size: its expressions as written,
// without a heading; a target area's is not, nor an area of numbers.
TEST_F(DlgansTest, AComputedAreaIsDescribedAfterTheEraseLine) {
  // Type 3 comes twice: first with an expression, then with "100", which replaces it. Type 4
  // stores its expression like the others but does not describe it.
  const struct {
    int32_t type;
    const char* width;
    bool described;
  } cases[] = {{3, "ClickX + 10", true}, {7, "ClickX + 10", true}, {4, "ClickX + 10", false}, {3, "100", false}};
  const auto old_line = upper_hooks.prnta_print_line;
  const auto old_heading = upper_hooks.prnta_print_bold_line;
  upper_hooks.prnta_print_line = describe_line;
  upper_hooks.prnta_print_bold_line = describe_heading;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const NodeId answer = response(c.type);
    const WindowId dialog = wind_a_open(DLGANS_POSITION_DIALOG, static_cast<int32_t>(answer), nullptr);
    ASSERT_NE(dialog, 0u);
    pwin_set_text(pwin_get_item(dialog, 22), c.width);
    click(dialog, DLG_ID_OK);
    // The condition groups as (described or type 4) ? 1 : 0, so the target area's flag is expected
    // to be 1 although its description leaves the expression out.
    ASSERT_EQ(node_get_response_area_flag(answer), c.described || c.type == 4 ? 1 : 0);
    g_described.clear();
    DialogMessage block{};
    block.dialog_id = static_cast<int16_t>(c.type + 114);
    block.context = static_cast<int32_t>(answer);
    dlg_dispatch(DLG_MSG_DESCRIBE, &block);
    // The checks below read the last two lines, so there must be two.
    ASSERT_GE(g_described.size(), 2u);
    if (c.described) {
      EXPECT_EQ(g_described.back(), c.width);
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // that the line begins with "Erase: ".
      EXPECT_EQ(g_described[g_described.size() - 2].rfind("Erase: ", 0), 0u) << g_described[g_described.size() - 2];
    } else {
      EXPECT_EQ(g_described.back().rfind("Erase: ", 0), 0u) << g_described.back();
    }
  }
  upper_hooks.prnta_print_line = old_line;
  upper_hooks.prnta_print_bold_line = old_heading;
}

TEST_F(DlgansTest, TheEditButtonClosesTheEditedDisplayAndOpensTheResponses) {
  const NodeId display = icon("Display");
  // The response's own display is under edit from the start, so after the click the same icon must
  // be open again.
  ASSERT_EQ(image_open_display(display), 1);
  ASSERT_EQ(image_get_edited_icon(), display);
  // The edited display is closed before the response's own editor opens.
  WindowId dialog = open(display);
  click(dialog, DLGANS_EDIT_BUTTON);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(image_get_edited_icon(), display);
  EXPECT_TRUE(tbwind_is_toolbox_open());
  EXPECT_EQ(image_close_display(), 1);
  EXPECT_EQ(image_get_edited_icon(), 0u);
  // A response that is no display opens its own window, no display edit.
  const NodeId calc = icon("Calc");
  dialog = open(calc);
  click(dialog, DLGANS_EDIT_BUTTON);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(image_get_edited_icon(), 0u);
  // The window is looked up by the kind the icon opens and by its id, which shows that it was the
  // calculation's own editor.
  EXPECT_NE(wnd_find(static_cast<int16_t>(wind_a_kind_for_icon(calc, 1)), static_cast<int32_t>(calc)), 0u);
}

}  // namespace dlganstest

namespace dlganstest {

// The preview of the file dialog: what its button 200 shows while a file
// is typed, looked at when the dialog asks again.
bool g_preview_black = false;
// These are filled inside the hook and checked after the dialog has ended. The seen flag tells a
// wrong picture from a hook that never looked.
bool g_preview_white = false;
bool g_preview_seen = false;
int32_t g_preview_n = 0;

// Runs when a modal dialog asks and no answer is scripted. Only the file dialog's first such
// question is used, so later ones do not overwrite the findings.
void look_at_preview(const PModalQuestion& question, const char*) {
  if (question.template_id != kFileDialog || g_preview_seen) return;
  // The question carries no window used here, so the dialog is found as the visible top-level
  // window that has a control 200.
  for (WindowId window : pwin_top_level_windows()) {
    const WindowId button = pwin_get_item(window, 200);
    if (!button || !pwin_is_visible(window)) continue;
    // Forces the button to be drawn now, so that the pixels read below belong to the typed file.
    ppaint_invalidate_rect(button, nullptr, true);
    ppaint_update_window(button);
    g_preview_seen = true;
    // The picture starts 2 pixels inside the button. For n = 9 the black pixel is at (11, 11), and
    // its right neighbour at (12, 11) has to be white.
    g_preview_black = shellwin::pixel(button, 2 + g_preview_n, 2 + g_preview_n) == 0;
    g_preview_white = shellwin::pixel(button, 3 + g_preview_n, 2 + g_preview_n) == 0x00FFFFFF;
  }
}

TEST_F(DlgcursTest, TheOpenDialogPreviewsTheTypedCursorFile) {
  g_preview_n = 9;
  g_preview_seen = g_preview_black = g_preview_white = false;
  // The file must exist before its path is typed into the dialog by the script.
  const std::string path = write_cur("seen.cur", cur_file(g_preview_n));
  pmodal_script_answer(DLGCURS_DIALOG, DLGCURS_ADD);
  pmodal_script_value(kFileDialog, 1152, path.c_str());
  pmodal_script_answer(kFileDialog, 200);  // the preview button: the dialog stays
  // No answer next: the look is taken when the dialog asks, then it opens
  // the file by its default button.
  const PModalUnexpectedHook old = pmodal_set_unexpected_hook(look_at_preview);
  // Queued for the Cursors dialog, not the file dialog, which therefore still finds no answer and
  // triggers the hook.
  pmodal_script_answer(DLGCURS_DIALOG, DLG_ID_CANCEL);
  CursorRef chosen{};
  run(CursorRef{CURS_STANDARD, CURS_ARROW}, DLGCURS_MODE_LIBRARY, &chosen);
  // The old hook goes back before the checks, so a failing check cannot leave this one installed.
  pmodal_set_unexpected_hook(old);
  EXPECT_TRUE(g_preview_seen);
  EXPECT_TRUE(g_preview_black) << "the cursor's pixel";
  EXPECT_TRUE(g_preview_white) << "beside it";
}

TEST_F(DlgcursTest, EditReplacesTheSelectedCursorFromAFile) {
  const CursorRef cursor = add_cursor(1);
  const std::string path = write_cur("new.cur", cur_file(7));
  // The record the file should yield, kept for the whole test to search the piece's cursors with.
  const MemHandle wanted = curs_read_cursor_file(path.c_str());
  ASSERT_NE(wanted, 0u);
  const std::string line = "SetCursor(" + std::to_string(curs_pack_number(cursor.kind, cursor.id)) + ")";
  // Searches anew at each call, because the records change between calls. The kind of the result
  // is CURS_CUSTOM only if the piece holds that picture.
  const auto identical = [&] {
    PmemLock lock(wanted);
    return curs_find_identical(1, lock.data(), static_cast<int32_t>(pmem_size(wanted)));
  };
  // Before any edit the picture must be absent, or the checks below would prove nothing.
  EXPECT_NE(identical().kind, CURS_CUSTOM);
  // Cancel comes first, because OK changes the cursor for good. The same edit is made in both
  // rounds, and only OK may keep it.
  for (int32_t end : {DLG_ID_CANCEL, DLG_ID_OK}) {
    pmodal_script_value(DLGCURS_DIALOG, DLGCURS_LIST, line.c_str());
    pmodal_script_answer(DLGCURS_DIALOG, DLGCURS_EDIT);
    pmodal_script_value(kFileDialog, 1152, path.c_str());
    pmodal_script_answer(kFileDialog, 1);
    pmodal_script_answer(DLGCURS_DIALOG, end);
    CursorRef chosen{};
    run(CursorRef{CURS_STANDARD, CURS_ARROW}, DLGCURS_MODE_LIBRARY, &chosen);
    // Six standard cursors and the one custom cursor, as before the edit.
    EXPECT_EQ(g_seen.lines.size(), 7u) << "replaced, not added";
    EXPECT_EQ(identical().kind == CURS_CUSTOM, end == DLG_ID_OK) << end;
  }
  // The new picture sits under the old reference, so icons using that cursor would show it without
  // being changed.
  EXPECT_TRUE(curs_ref_equal(identical(), cursor));
  pmem_free(wanted);
}

}  // namespace dlganstest
