// The text-entry field of a running interaction: typing through the key
// queue (limits, ForceCaps, Tab, action keys, the field's height), judging
// the typed entry, the field's rectangle, the Edit functions through the
// clipboard, the field across a saved and resumed run, and a golden image
// of the field with its marker.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "text/ed.h"
#include "text/edutil.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extextq.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "engine/key.h"
#include "graphics/dmlist.h"
#include "graphics/sim.h"
#include "graphics/textobj.h"
#include "platform/pblt.h"
#include "platform/pclip.h"
#include "platform/pdc.h"
#include "platform/pmem.h"
#include "script/eval.h"
#include "script/ev_sfunc.h"
#include "graphics/tbobj.h"
#include "shell/cmd.h"
#include "shell/nmenu.h"
#include "tests/engine/interaction_util.h"
#include "tests/graphics/golden_util.h"

namespace {

// Ids of the script functions for copy, cut and paste, which call() runs through the script
// function dispatcher rather than by calling the field's code directly.
constexpr FunctionId kExtextqTestCopy = 31101;
constexpr FunctionId kExtextqTestCut = 31102;
constexpr FunctionId kExtextqTestPaste = 31103;

// Tests build an interaction titled "Ask", play until it waits, and type through the key queue.
// The helpers look the interaction up by that title, so a test that names it otherwise gets
// nothing from them. text() reads what the field holds and entry() what has been published to the
// script side.
class ExtextqTest : public interactiontest::InteractionHarness {
 protected:
  // The clipboard is not part of the run and would carry its contents into the next test.
  void TearDown() override {
    pclip_reset();
    EngineHarness::TearDown();
  }

  // An interaction with a text-entry response of that pattern, and a
  // Wait after it so that a match has somewhere to go.
  NodeId question(const char* pattern, int32_t branch = EXANSWER_EXIT) {
    // The local variable hides the method of the same name, which is why the call needs this->.
    const NodeId ask = this->ask(root_, "Ask");
    respond(ask, pattern, EXANSWER_TEXT_ENTRY, branch);
    wait_for_click(root_, "After");
    return ask;
  }
  static void stored_rect(NodeId icon, const Rect& r) {
    // Four 16-bit numbers in the order left, top, right, bottom, 8 bytes in all. Negative
    // coordinates go in as their unsigned 16-bit pattern and have to be read back through int16_t.
    uint8_t bytes[8];
    rmfmt_put16(bytes, static_cast<uint16_t>(r.left));
    rmfmt_put16(bytes + 2, static_cast<uint16_t>(r.top));
    rmfmt_put16(bytes + 4, static_cast<uint16_t>(r.right));
    rmfmt_put16(bytes + 6, static_cast<uint16_t>(r.bottom));
    ASSERT_EQ(ndgroup_set_prop(icon, NODE_PROP_INTERACTION_ENTRY_RECT, bytes, sizeof bytes), ERR_NONE);
  }

  // Presses the keys of the text (13 is Return, 9 Tab) as the keyboard
  // gives them, key-down, character, key-up, and delivers them.
  static void type(const std::string& text) {
    // The characters are taken as unsigned so that bytes above 127 do not become negative key
    // codes.
    for (unsigned char c : text) {
      const KeyEvent events[] = {{KEY_EVENT_DOWN, c, 0, 0}, {KEY_EVENT_CHAR, c, 0, c}, {KEY_EVENT_UP, c, 0, 0}};
      for (const KeyEvent& event : events) exkey_queue_key(&event);
      // The queue is drained after each character, so the field has handled one before the next is
      // typed. Limits and refusals therefore apply character by character.
      while (exkey_deliver()) {
      }
    }
  }
  std::string text() {
    const char* chars = extextq_lock_field_text(find("Ask"));
    const std::string copy = chars ? chars : "<none>";
    extextq_release_field_text(find("Ask"));
    return copy;
  }
  // This is the published entry, which can differ from the field's text. A null pointer reads as
  // an empty entry, and the unlock needs the pointer that the lock gave.
  std::string entry() {
    const char* chars = exvar_lock_icon_text(find("Ask"));
    const std::string copy = chars ? chars : "";
    exvar_unlock_icon_text(find("Ask"), chars);
    return copy;
  }
  // The field's editor (the list is not kept locked).
  MemHandle editor() {
    DisplayObject* object = exobj_find_object(find("Ask"), EXOBJ_ROLE_ENTRY);
    if (!object) return 0;
    const MemHandle handle = textobj_data(object)->editor;
    dmlist_unlock(dispobj_presentation_list());
    return handle;
  }
  Rect bounds() {
    Rect r{};
    exobj_get_object_rect(find("Ask"), EXOBJ_ROLE_ENTRY, &r);
    return r;
  }
  // The end is exclusive, and equal numbers place the caret without selecting anything.
  void select(int32_t start, int32_t end) { ed_set_selection(editor(), 0, start, end); }
  std::pair<int32_t, int32_t> selection() {
    int32_t start = 0, end = 0;
    edutil_get_selection(editor(), &start, &end);
    return {start, end};
  }
  // Reads the block as a zero-terminated string. The two markers in angle brackets make a
  // clipboard that would not open, or a format that is absent, visible in a failed comparison.
  static std::string clipboard(uint32_t format) {
    if (!pclip_open(0)) return "<closed>";
    const uint32_t data = pclip_get_data(format);
    std::string out = data ? static_cast<const char*>(pmem_lock(data)) : "<none>";
    if (data) pmem_unlock(data);
    pclip_close();
    return out;
  }
  static std::string text_of(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  // Plain text put on the clipboard by another program.
  static void put_plain(const char* text) {
    // Emptying comes before setting, so formats left by an earlier copy are gone and a paste can
    // find the plain text alone. The block includes the terminating zero and is not freed here
    // once it was handed to the clipboard.
    ASSERT_TRUE(pclip_open(0));
    ASSERT_TRUE(pclip_empty());
    const MemHandle block = pmem_alloc(std::strlen(text) + 1, PMEM_MOVABLE);
    std::memcpy(pmem_lock(block), text, std::strlen(text) + 1);
    pmem_unlock(block);
    ASSERT_TRUE(pclip_set_data(PCLIP_TEXT, block));
    ASSERT_TRUE(pclip_close());
  }
  // The function is called with no arguments and has to answer integer 0; its effect is then read
  // from the field or the clipboard.
  static void call(FunctionId id) {
    ScriptValue out{};
    ev_sfunc_call(0, id, 0, nullptr, &out);
    EXPECT_EQ(out.type, EVAL_TYPE_INTEGER);
    EXPECT_EQ(out.u.integer, 0);
    eval_free_value(&out);
  }
};

// No rectangle is set before the run, so the one found in the property must have been written when
// the field was made. It is 170 wide and 18 high.
TEST_F(ExtextqTest, TheFieldIsAnEngineObjectOfTheInteractionWithItsDefaultRectangleStored) {
  const NodeId ask = question("red");
  play_and_wait_at("Ask");
  uint16_t length = 0;
  const uint8_t* stored = ndgroup_find_prop(ask, NODE_PROP_INTERACTION_ENTRY_RECT, &length);
  // Checked before the bytes are read, so a missing property ends the test here.
  ASSERT_EQ(length, 8);
  EXPECT_EQ(text_of(Rect{static_cast<int16_t>(rmfmt_get16(stored)), static_cast<int16_t>(rmfmt_get16(stored + 2)),
                         static_cast<int16_t>(rmfmt_get16(stored + 4)), static_cast<int16_t>(rmfmt_get16(stored + 6))}),
            "150,150,320,168");
  // Finding the object leaves the presentation list locked, so its tail can be read until the
  // unlock below.
  DisplayObject* object = exobj_find_object(ask, EXOBJ_ROLE_ENTRY);
  ASSERT_NE(object, nullptr);
  const EngineObjectTail* tail = exobj_tail(object);
  EXPECT_EQ(dispobj_proc_of(tail->kind_proc), extextq_field_proc);
  EXPECT_EQ(exobj_kind_index(dispobj_proc_of(tail->kind_proc)), EXOBJ_KIND_ENTRY_FIELD);
  EXPECT_EQ(tail->pass_mask, EXTEXTQ_PASS_MASK);
  EXPECT_EQ(tail->layer, EXOBJ_TOP_LAYER);
  dmlist_unlock(dispobj_presentation_list());
  NodeId focus = 0;
  int16_t role = 0;
  exwind_get_focus(&focus, &role);
  EXPECT_EQ(focus, ask);
  EXPECT_EQ(role, EXOBJ_ROLE_ENTRY);
  Rect area{};
  ASSERT_EQ(exanswer_get_response_rect(find("red"), &area), 1);
  EXPECT_EQ(area.left, 150);
  EXPECT_EQ(area.top, 150);
  EXPECT_EQ(area.right, 320);
}

// Width 2 is raised to 5, giving 10 to 15, and width -7 is too, giving 30 to 35. Left and width
// are each held to 16 bits before they are added: 32767 + 32767 = 65534, and -32768 + 40 = -32728.
// The right edge itself may therefore pass 32767.
TEST_F(ExtextqTest, TheRectangleIsAtLeastFiveWideAndItsNumbersStayWithin16Bits) {
  const struct {
    Rect stored;
    const char* left;
    const char* width;
    Rect wanted;
  } cases[] = {
      {{10, 10, 12, 40}, nullptr, nullptr, {10, 10, 15, 40}},
      {{10, 10, 100, 40}, "30", "-7", {30, 10, 35, 40}},
      {{10, 10, 100, 40}, "2147483647", "2147483647", {32767, 10, 65534, 40}},
      {{10, 10, 100, 40}, "-2147483648", "40", {-32768, 10, -32728, 40}},
  };
  const NodeId ask = question("red");
  play_and_wait_at("Ask");
  for (const auto& c : cases) {
    stored_rect(ask, c.stored);
    // Removes the left and width expressions of the previous case, so a case without expressions
    // falls back on its stored rectangle.
    for (uint16_t p : {NODE_PROP_INTERACTION_AREA_LEFT, static_cast<uint16_t>(NODE_PROP_INTERACTION_AREA_LEFT + 2)}) {
      ndgroup_set_prop(ask, p, nullptr, 0);
    }
    if (c.left) expression(ask, NODE_PROP_INTERACTION_AREA_LEFT, c.left);
    if (c.width) expression(ask, NODE_PROP_INTERACTION_AREA_LEFT + 2, c.width);
    Rect r{};
    extextq_update_field_rect(ask, &r);
    EXPECT_EQ(text_of(r), text_of(c.wanted)) << (c.left ? c.left : "-");
    const Rect shown = bounds();
    EXPECT_EQ(shown.left, c.wanted.left);
    EXPECT_EQ(shown.right, c.wanted.right) << "the field has the bounds";
  }
}

// With a limit of 3 the "d" is refused. Replacing the two selected characters "ab" with "x" leaves
// two characters, so that one is accepted.
TEST_F(ExtextqTest, TheCharacterLimitRefusesACharacterButNotOneThatReplacesASelection) {
  const NodeId ask = question("red");
  expression(ask, NODE_PROP_INTERACTION_CHARACTER_LIMIT, "3");
  play_and_wait_at("Ask");
  type("abcd");
  EXPECT_EQ(text(), "abc");
  select(0, 2);
  type("x");
  EXPECT_EQ(text(), "xc");
  EXPECT_EQ(entry(), "xc") << "each character publishes the entry";
}

// The pattern is one that the typed text cannot match, so the run stays at the interaction and the
// field can be looked at after Return.
TEST_F(ExtextqTest, ForceCapsTabAndReturnAreNeverTyped) {
  const NodeId ask = question("nothing matches this");
  play_and_wait_at("Ask");
  exbrdata_set_force_caps(ask, 1);
  type("a\tb");
  EXPECT_EQ(text(), "AB") << "upper case, no tab";
  type("\r");
  EXPECT_EQ(text(), "AB") << "Return ends the entry without a line break";
  EXPECT_EQ(exbrdata_get_count(ask), 1) << "the entry was judged: one try";
  EXPECT_EQ(exkey_count(), 0);
  EXPECT_EQ(selection(), std::make_pair(0, 2)) << "after a miss the field has the keyboard, its text selected";
}

// No Return is typed. The third character reaches the limit of 3 and sets off the judging by
// itself, and the match leaves through the response's exit branch to the Wait icon.
TEST_F(ExtextqTest, AutoEntryJudgesWhenTheLimitIsReached) {
  const NodeId ask = question("abc");
  expression(ask, NODE_PROP_INTERACTION_CHARACTER_LIMIT, "3");
  ASSERT_TRUE(piecebld_set_option(ask, NODE_ATTR_AUTO_ENTRY, 1));
  play_and_wait_at("Ask");
  type("ab");
  EXPECT_EQ(exbrdata_get_count(ask), 0) << "not judged yet";
  type("c");
  EXPECT_EQ(exbrdata_get_last(ask), find("abc")) << "the third character judged the entry";
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), find("After"));
}

TEST_F(ExtextqTest, GivenActionKeysEndTheEntryAndReturnIsThenTyped) {
  const NodeId ask = question("nothing matches this");
  // Three bytes: the two characters and the terminating zero. Giving any action key replaces the
  // default, so Return becomes an ordinary character.
  ASSERT_EQ(ndgroup_set_prop(ask, NODE_PROP_INTERACTION_ACTION_KEYS, "F2", 3), ERR_NONE);
  stored_rect(ask, {150, 150, 320, 250});  // room for two lines
  play_and_wait_at("Ask");
  type("a\rb");
  EXPECT_EQ(text(), "a\rb") << "Return is not an action key here";
  EXPECT_EQ(exbrdata_get_count(ask), 0);
  // F2 gives no character, so type() cannot send it; it is pressed by key code and the queue
  // drained by hand.
  exkey_press_key(key_parse_name("F2"));
  while (exkey_deliver()) {
  }
  EXPECT_EQ(exbrdata_get_count(ask), 1) << "F2 judged the entry";

}

TEST_F(ExtextqTest, AnyKeyEndsTheEntryAndTypesNothing) {
  const NodeId ask = question("nothing matches this");
  // Here "?" stands for every key, so the "a" is used up in ending the entry and never reaches the
  // text.
  ASSERT_EQ(ndgroup_set_prop(ask, NODE_PROP_INTERACTION_ACTION_KEYS, "?", 2), ERR_NONE);
  play_and_wait_at("Ask");
  type("a");
  EXPECT_EQ(text(), "");
  EXPECT_EQ(exbrdata_get_count(ask), 1);
}

TEST_F(ExtextqTest, ACharacterThatWouldGoBelowTheFieldIsTakenBackWithTheSelection) {
  const NodeId ask = question("red");
  stored_rect(ask, {20, 20, 60, 30});
  play_and_wait_at("Ask");
  std::string before;
  // The number of characters that fit depends on the font, so it is found by typing until one is
  // refused. The bound of 40 ends the loop if the field never stops.
  for (int n = 0; n < 40; ++n) {
    before = text();
    type("i");
    if (text() == before) break;
  }
  ASSERT_LT(text().size(), 40u) << "the field stopped taking characters";
  const std::string full = text();
  EXPECT_EQ(full, before) << "the refused character is gone";
  const auto size = static_cast<int32_t>(full.size());
  // Selects the last character but one. A "W" there is wider than the "i" it replaces and would
  // push the final "i" onto a second line, which a field 10 high has no room for, so both text and
  // selection have to be put back.
  select(size - 2, size - 1);
  type("W");
  EXPECT_EQ(text(), full) << "a wider character in place of the selection would wrap: the text is as it was";
  EXPECT_EQ(selection(), std::make_pair(size - 2, size - 1)) << "and so is the selection";
  type("i");
  EXPECT_EQ(text(), full) << "a character of the same width replaces the selection";
}

// Both responses try again after a match, so the run returns to the same field for each case. The
// last case types the same word as the one before and differs only in the option that lets "green"
// match any entry.
TEST_F(ExtextqTest, TypedEntriesMatchPatternsAndAnyEntry) {
  const NodeId ask = this->ask(root_, "Ask");
  respond(ask, "red", EXANSWER_TEXT_ENTRY, EXANSWER_TRY_AGAIN);
  const NodeId green = respond(ask, "green", EXANSWER_TEXT_ENTRY, EXANSWER_TRY_AGAIN);
  play_and_wait_at("Ask");
  const struct {
    const char* typed;
    bool any_entry;
    NodeId matched;  // 0: no match
  } cases[] = {{"red", false, find("red")}, {"blue", false, 0}, {"blue", true, green}};
  for (const auto& c : cases) {
    node_set_attr(green, NODE_ATTR_TEXT_MATCH, c.any_entry ? 1 : 0);
    const int32_t tries = exbrdata_get_count(ask);
    // Clears the match of the previous case; otherwise "blue" without a match would still show
    // "red" as the last one.
    exbrdata_set_last(ask, 0);
    // The previous entry is still in the field, and the typed text replaces it rather than being
    // added to it.
    type(std::string(c.typed) + "\r");
    run_until_idle();
    EXPECT_EQ(exbrdata_get_last(ask), c.matched) << c.typed;
    EXPECT_EQ(exbrdata_get_count(ask), tries + 1) << c.typed;
    EXPECT_EQ(entry(), c.typed);
    ASSERT_EQ(exkernel_current_icon(), ask);
    ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);
    EXPECT_EQ(text(), c.typed) << "the field shows the entry again";
  }
}

// After a match the field shows the entry again, unless the feedback
// assigned PresetEntry: then it shows the preset text.
TEST_F(ExtextqTest, FeedbackThatAssignsPresetEntryFillsTheFieldAgain) {
  const NodeId ask = this->ask(root_, "Ask");
  respond(ask, "red", EXANSWER_TEXT_ENTRY, EXANSWER_TRY_AGAIN);
  const NodeId green = respond(ask, "green", EXANSWER_TEXT_ENTRY, EXANSWER_TRY_AGAIN);
  // The calculation sits under "green", so it runs as the feedback of that response and not after
  // "red". The third case goes back to "red" to show that the preset text was used once and does
  // not stay.
  const NodeId preset = piecebld_add(green, NODE_CALC, "Preset");
  ASSERT_TRUE(piecebld_set_calc(preset, "PresetEntry := \"try blue\"")) << piecebld_last_error();
  play_and_wait_at("Ask");
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"red", "red"}, {"green", "try blue"}, {"red", "red"}};
  for (const auto& c : cases) {
    // The end lies far past any text used here, which selects all of it, so the new word replaces
    // what the field showed.
    select(0, 1000);
    type(std::string(c.typed) + "\r");
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), ask);
    EXPECT_EQ(text(), c.shown) << c.typed;
  }
}

// Copy, cut and paste run on one field in turn, each step starting from the text and caret that
// the last one left. The braces in the sample matter because Rich Text uses them as its own
// syntax.
TEST_F(ExtextqTest, TheEditFunctionsUseTheClipboard) {
  const NodeId ask = question("red");
  play_and_wait_at("Ask");
  type("he{l}lo");
  select(0, 7);
  call(kExtextqTestCopy);
  EXPECT_EQ(clipboard(PCLIP_TEXT), "he{l}lo");
  const std::string rtf = clipboard(extextq_rtf_format());
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi {\\fonttbl", 0), 0u) << rtf;
  // Each brace has to be written with a backslash before it, or a reader would take it for the
  // start or end of a group.
  EXPECT_NE(rtf.find(" he\\{l\\}lo}"), std::string::npos) << rtf;
  EXPECT_TRUE(pclip_has_format(extextq_styled_format()));
  EXPECT_EQ(text(), "he{l}lo");
  // Positions 2 to 4 hold "{l}", so "helo" remains.
  select(2, 5);
  call(kExtextqTestCut);
  EXPECT_EQ(text(), "helo");
  EXPECT_EQ(entry(), "helo") << "a cut publishes the entry";
  EXPECT_EQ(clipboard(PCLIP_TEXT), "{l}");
  select(4, 4);
  call(kExtextqTestPaste);
  EXPECT_EQ(text(), "helo{l}");
  EXPECT_EQ(entry(), "helo{l}");
  // Plain text from elsewhere.
  put_plain("!");
  call(kExtextqTestPaste);
  EXPECT_EQ(text(), "helo{l}!");
  // Rich Text from elsewhere, with no other format.
  ASSERT_TRUE(pclip_open(0));
  ASSERT_TRUE(pclip_empty());
  // \b is a control word and the space after it belongs to it, so no space is pasted. \'e9 stands
  // for the single byte E9.
  const std::string rich = "{\\rtf1\\ansi \\b ok\\'e9}";
  // The block is exactly as long as the text, with no terminating zero, so the reader has to stop
  // by the block's size.
  const MemHandle block = pmem_alloc(rich.size(), PMEM_MOVABLE);
  std::memcpy(pmem_lock(block), rich.data(), rich.size());
  pmem_unlock(block);
  ASSERT_TRUE(pclip_set_data(extextq_rtf_format(), block));
  ASSERT_TRUE(pclip_close());
  call(kExtextqTestPaste);
  EXPECT_EQ(text(), "helo{l}!ok\xe9");
  EXPECT_EQ(entry(), "helo{l}!ok\xe9");
  (void)ask;
}

// The same 500 characters are pasted three times. The room is the limit minus the characters that
// stay: 3 - 2 = 1 at first, 3 - 1 = 2 with "ab" selected, and none with the caret at the end of a
// full field.
TEST_F(ExtextqTest, APasteStopsAtTheCharacterLimit) {
  const NodeId ask = question("red");
  expression(ask, NODE_PROP_INTERACTION_CHARACTER_LIMIT, "3");
  play_and_wait_at("Ask");
  type("ab");
  put_plain(std::string(500, 'x').c_str());
  call(kExtextqTestPaste);
  EXPECT_EQ(text(), "abx") << "one character had room";
  EXPECT_EQ(entry(), "abx") << "the entry is published as cut";
  type("y");
  EXPECT_EQ(text(), "abx") << "the field is full";
  select(0, 2);
  call(kExtextqTestPaste);
  EXPECT_EQ(text(), "xxx") << "a selection makes room for as many characters as it holds";
  EXPECT_EQ(selection(), std::make_pair(2, 2)) << "the caret follows the characters kept";
  select(3, 3);
  call(kExtextqTestPaste);
  EXPECT_EQ(text(), "xxx") << "nothing goes into a full field";
}

// The field keeps the characters of a paste that typing them one by one
// would keep: the text stops before the first one that would reach below
// the field, whether the clipboard holds plain text or the field's own
// styled text.
TEST_F(ExtextqTest, APasteKeepsTheLinesThatFitTheField) {
  const NodeId ask = question("red");
  stored_rect(ask, {20, 20, 60, 30});
  play_and_wait_at("Ask");
  const Rect field = bounds();
  // Typing sets the measure: the text it stops at is what every paste below has to reproduce
  // exactly.
  std::string typed;
  for (int n = 0; n < 500; ++n) {
    const std::string before = text();
    type("i");
    if (text() == before) break;
  }
  typed = text();
  ASSERT_LT(typed.size(), 500u) << "the field stopped taking characters";
  ASSERT_GT(typed.size(), 2u);
  // The field's own text on the clipboard in its three formats.
  select(0, static_cast<int32_t>(typed.size()));
  call(kExtextqTestCopy);
  const std::string many(500, 'i');
  const struct {
    const char* what;
    bool styled;
  } cases[] = {{"plain text", false}, {"styled text", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a full field, which the previous case left behind. The cut empties it
    // and puts its text on the clipboard again, styled format included, as the styled case needs.
    select(0, static_cast<int32_t>(typed.size()));
    call(kExtextqTestCut);
    ASSERT_EQ(text(), "");
    if (!c.styled) {
      // Drops what the cut just put there, so that the plain case pastes 500 plain characters.
      pclip_reset();
      put_plain(many.c_str());
    }
    call(kExtextqTestPaste);
    // One paste fills the field exactly; the second has nowhere to go and must add nothing.
    if (c.styled) call(kExtextqTestPaste);  // twice the text that filled the field
    EXPECT_EQ(text(), typed);
    EXPECT_EQ(entry(), typed) << "the entry is published as cut";
    EXPECT_EQ(text_of(bounds()), text_of(field)) << "the field does not grow";
    type("i");
    EXPECT_EQ(text(), typed) << "the field is as full as typing leaves it";
  }
}

TEST_F(ExtextqTest, AClickPlacesTheCaretAndADragSelects) {
  question("red");
  play_and_wait_at("Ask");
  type("hello");
  const Rect r = bounds();
  const int32_t y = (r.top + r.bottom) / 2;
  // One pixel inside the left edge is before the first character, so the caret moves from the end,
  // where typing left it, to position 0.
  EngineHarness::click(r.left + 1, y);  // before the first character
  EXPECT_EQ(selection(), std::make_pair(0, 0));
  type("X");
  EXPECT_EQ(text(), "Xhello") << "typing goes in at the caret the click placed";
  // Pressed before the text and dragged past its end: all of it is selected.
  headless_mouse(&run_, MSG_LBUTTONDOWN, r.left + 1, y);
  // The text is now "Xhello", six characters, and the drag ends near the field's right edge, past
  // the last of them.
  headless_mouse(&run_, MSG_MOUSEMOVE, r.right - 2, y);
  headless_mouse(&run_, MSG_LBUTTONUP, r.right - 2, y);
  EXPECT_EQ(selection(), std::make_pair(0, 6));
  type("Y");
  EXPECT_EQ(text(), "Y") << "a typed character replaces the dragged selection";
}

TEST_F(ExtextqTest, FormatCommandsChangeTheWholeTextAndStoreTheFormat) {
  const NodeId ask = question("red");
  play_and_wait_at("Ask");
  type("abc");
  // A selection of one character shows that the format commands do not stop at it: afterwards all
  // three are selected.
  select(1, 2);
  // Cleared after the typing, so the mark found at the end comes from the format commands.
  ndworld_set_dirty(ndworld_node_world(ask), 0);
  uint16_t length = 0;
  ASSERT_EQ(ndgroup_find_prop(ask, NODE_PROP_INTERACTION_TEXT, &length), nullptr);
  extextq_set_field_text_colour(0x0000FF);
  extextq_set_field_font_size(24);
  uint32_t text_colour = 0;
  extextq_get_field_colours(&text_colour, nullptr);
  EXPECT_EQ(text_colour, 0x0000FFu);
  EXPECT_EQ(extextq_get_field_font_size(), 24);
  EXPECT_EQ(selection(), std::make_pair(0, 3)) << "the whole text took the format";
  EXPECT_NE(ndgroup_find_prop(ask, NODE_PROP_INTERACTION_TEXT, &length), nullptr) << "the format is stored with the icon";
  EXPECT_GT(bounds().bottom - bounds().top, 24) << "the field follows the new line height";
  EXPECT_EQ(ndworld_is_dirty(ndworld_node_world(ask)), 1) << "the icon is marked changed";
  EXPECT_EQ(text(), "abc");
}

// While the run is paused at the field, the menus' text commands reach
// the field: its attributes are what the Text menu reads, and the style
// commands switch their bits on the whole text.
TEST_F(ExtextqTest, TheMenusTextCommandsReachAPausedField) {
  question("red");
  play_and_wait_at("Ask");
  type("abc");
  exkernel_set_frozen(1);
  ASSERT_TRUE(extextq_is_field_active());
  extextq_set_field_font_size(14);
  TextAttributes attributes{};
  EXPECT_EQ(nmenu_get_text_attributes(&attributes), TEXT_ATTR_FACE | TEXT_ATTR_SIZE | 0x1Fu);
  EXPECT_EQ(attributes.size, 14);
  EXPECT_NE(attributes.face[0], 0);
  // The commands switch bits on and off: 912 sets 0x01, 913 adds 0x02 to give 0x03, a second 912
  // takes 0x01 away and leaves 0x02, 914 adds 0x04 to give 0x06, and 911 clears them all.
  const struct {
    uint32_t command;
    int32_t style;  // afterwards
  } steps[] = {{912, 0x01}, {913, 0x03}, {912, 0x02}, {914, 0x06}, {911, 0x00}};
  for (const auto& step : steps) {
    EXPECT_EQ(cmd_do_command(step.command), 1) << step.command;
    EXPECT_EQ(extextq_get_field_text_style() & 0x7F, step.style) << step.command;
  }
  EXPECT_EQ(text(), "abc");
  exkernel_set_frozen(0);
}

// The text is typed without Return, so it exists in the field alone and has to come back from the
// saved records and not from a judged entry.
TEST_F(ExtextqTest, AFieldWithEditedTextComesBackWithARestoredRun) {
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
  question("red");
  play();
  start(true);
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("Ask"));
  type("blue");
  ASSERT_EQ(text(), "blue");
  // Saved while the run still exists; stopping it afterwards removes the field.
  ASSERT_EQ(ex_save_records(1), 0);
  ex_stop_run();
  EXPECT_FALSE(extextq_has_field(find("Ask")));
  start(true);
  ASSERT_TRUE(extextq_has_field(find("Ask")));
  EXPECT_EQ(text(), "blue");
  type("s");
  EXPECT_EQ(text(), "blues") << "the restored field takes keys";
}

TEST_F(ExtextqTest, GoldenFieldWithMarkerAndText) {
  const NodeId ask = question("red");
  ASSERT_TRUE(piecebld_set_option(ask, NODE_ATTR_SHOW_ENTRY_MARKER, 1));
  stored_rect(ask, {40, 20, 200, 40});
  play_and_wait_at("Ask");
  type("Typed");
  exwind_update_screen();
  GdiId window = headless_capture(&run_);
  ASSERT_NE(window, 0u);
  constexpr int32_t kW = 200, kH = 40;
  GdiId crop = pbmp_create(kW, kH, 32);
  GdiId from = pdc_create_memory(0), to = pdc_create_memory(0);
  pdc_select_bitmap(from, window);
  pdc_select_bitmap(to, crop);
  // The crop starts at 10,10 in the window and is 200 by 40, so it takes in the field from 40,20
  // to 200,40 with space at its left for the marker.
  pblt_bitblt(to, 0, 0, kW, kH, from, 10, 10, PBLT_SRCCOPY);
  // The device contexts go first, since a bitmap should not be deleted while it is still selected
  // into one.
  pdc_delete(from);
  pdc_delete(to);
  pgdi_delete_object(window);
  const std::string skip = goldentest::check(crop, "entry_field.png", "entry_field_faces.txt", {"Arial"});
  pgdi_delete_object(crop);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace

namespace {

// Needs no running piece: the record is built on the stack with room for the object and the
// engine's tail but none for the field's own data. Loading it has to return 0 with code 8 in the
// block.
TEST(ExtextqRecordTest, ALoadedRecordTooShortForTheFieldIsDamage) {
  uint8_t record[sizeof(DisplayObject) + EXOBJ_TAIL_SIZE] = {};
  dispobj_init_record(record, static_cast<int32_t>(sizeof record), dispobj_plain_proc, DISPOBJ_ENGINE_FLAGS,
                      Rect{0, 0, 10, 10});
  DisplayMessageBlock block{};
  EXPECT_EQ(extextq_field_proc(dispobj_of(record), DM_LOAD, &block), 0);
  EXPECT_EQ(block.code, 8);
  // A fresh block, so the code left by the failed load does not reach the second message.
  block = DisplayMessageBlock{};
  block.x = 'a';
  EXPECT_EQ(extextq_field_proc(dispobj_of(record), 103, &block), 0) << "nothing is typed";
}

}  // namespace
