// Expressions embedded in an edit record's text: compiled into markers,
// shown as values, stored with the icon with their trigger lists, loaded
// and printed back, with errors selected and reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calctest_util.h"
#include "core/alert_util.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "text/ed.h"
#include "text/edformat.h"
#include "text/edrec.h"
#include "text/edutil.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "script/embed.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "script/var.h"

namespace {

// Runs the embed functions against real edit records and one icon, and checks after each call both
// the text and the run table, printed as a short string. The usual path is editor_with, then
// embed_compile_embedded, which covers each braced expression with a run holding a negative pool
// slot, then embed_update_values, which swaps text between source and value. Storing in the icon
// replaces the negative slots by positive property numbers. The pool is shared by the editors of a
// test, so slots go on counting from one editor to the next until embed_pool_free_all.
class EmbedTextTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    define({"Total", "Name", "n"});
    pmodal_script_clear();
  }
  void TearDown() override {
    for (MemHandle editor : editors_) ed_destroy(editor);
    embed_pool_free_all();
    // An answer still pending means the test scripted an alert that never came. This has to be
    // asked before the clear below, which would drop the evidence.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    CalcWorldTest::TearDown();
  }

  // The editor is entered in editors_ at once, so TearDown destroys it even when the insert check
  // fails. Tests must not destroy it themselves.
  MemHandle editor_with(const std::string& text) {
    const Rect layout{0, 0, 400, 32000};
    const Rect display{0, 0, 400, 300};
    MemHandle editor = ed_create(layout, display, 1, 0);
    EXPECT_NE(editor, 0u);
    if (!editor) return 0;
    editors_.push_back(editor);
    EXPECT_EQ(ed_insert_text(editor, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
    return editor;
  }
  static std::string text_of(MemHandle editor) {
    EdLock record(editor);
    // The text address is read with both locks held, and the string is copied out before they are
    // released. The length comes from the record, so zero bytes in the text would survive.
    EdTablesLock tables(record.get());
    return std::string(reinterpret_cast<const char*>(record->text_address), static_cast<size_t>(record->length));
  }
  // The markers as "first-end:slot" in run order.
  static std::string markers_of(MemHandle editor) {
    std::string out;
    // Runs are numbered from 1 up to and including the count. Their order is that of the table,
    // which need not be the order in the text: the escaping test expects 14-15 before 7-8.
    for (int32_t n = 1; n <= ed_get_run_count(editor); ++n) {
      EditRun run{};
      if (!ed_get_run(editor, n, &run) || run.kind != ED_RUN_EMBEDDED) continue;
      out += std::to_string(run.first) + "-" + std::to_string(run.end) + ":" + std::to_string(run.value) + ";";
    }
    return out;
  }
  // What the reader sees: the text without the characters kept only to hold
  // a cleared marker's place.
  static std::string shown_of(MemHandle editor) {
    std::string text = text_of(editor);
    std::string out;
    for (int32_t n = 1; n <= ed_get_run_count(editor); ++n) {
      EditRun run{};
      // A one-character marker over '{' counts as a place holder: "a { b" with a marker at 2-3
      // reads as "a  b". A value that is itself a single '{' would be hidden too, so tests should
      // not use one.
      if (ed_get_run(editor, n, &run) && run.kind == ED_RUN_EMBEDDED && run.end - run.first == 1 &&
          text[static_cast<size_t>(run.first)] == '{') {
        // Blanked rather than erased, so that the positions of later runs still fit the string.
        // The loop below drops the zeros.
        text[static_cast<size_t>(run.first)] = '\0';
      }
    }
    for (char c : text)
      if (c) out += c;
    return out;
  }
  // Frees the value once it is stored, so the caller hands it over and must not free it again.
  void set(const char* name, ScriptValue value) {
    EXPECT_EQ(exvar_set_variable_value(icon_, static_cast<int16_t>(var_find_user_variable(1, name)), 0, &value), 0);
    eval_free_value(&value);
  }
  void set_integer(const char* name, int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    set(name, v);
  }

  // Handles owned by the fixture and destroyed in TearDown.
  std::vector<MemHandle> editors_;
};

TEST_F(EmbedTextTest, AVariableShowsItsValueAndItsTriggerListIsStored) {
  set_integer("Total", 42);
  MemHandle editor = editor_with("Score: {Total} points");
  EXPECT_EQ(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
  // "Score: " takes 7 characters and {Total} another 7, and the end is exclusive, hence 7-14. Slot
  // -1 is the first entry of the empty pool.
  EXPECT_EQ(markers_of(editor), "7-14:-1;") << "the braces are covered too";
  EXPECT_EQ(text_of(editor), "Score: {Total} points");

  embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
  EXPECT_EQ(text_of(editor), "Score: 42 points");
  // The marker follows the length of its text: "42" takes two characters, so 7-14 becomes 7-9.
  EXPECT_EQ(markers_of(editor), "7-9:-1;");

  // Goes in as the first property number to use and comes back as the next free one.
  int32_t next = 1;
  EXPECT_EQ(embed_store_in_icon(editor, icon_, &next), 0);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(markers_of(editor), "7-9:1;");
  EXPECT_EQ(embed_pool_get(-1), 0u) << "the pooled block went to the icon";
  MemHandle stored = ndgroup_get_prop_hand(icon_, 1);
  ASSERT_NE(stored, 0u);
  EXPECT_GT(ev_scan_block_size(stored), 0);
  // The handle belongs to the test. Freeing it leaves the icon's expression alone, as the update
  // further down still evaluates it.
  pmem_free(stored);
  uint16_t length = 0;
  // The trigger list of slot n is property 2000 + n. Its exact length shows a single entry, since
  // the expression names one variable.
  const uint8_t* triggers = ndgroup_lock_prop(icon_, 2001, &length);
  ASSERT_NE(triggers, nullptr);
  ASSERT_EQ(length, EXTRIG_HEADER_SIZE + EXTRIG_ENTRY_SIZE);
  int16_t kind = 0;
  int32_t id = 0;
  // An entry starts with a 2-byte kind followed by a 4-byte id. Copying avoids reading the id at
  // an unaligned address, and both are copied before the unlock.
  std::memcpy(&kind, triggers + EXTRIG_HEADER_SIZE, 2);
  std::memcpy(&id, triggers + EXTRIG_HEADER_SIZE + 2, 4);
  ndgroup_unlock_prop(icon_, 2001, 0, nullptr);
  EXPECT_EQ(kind, EXTRIG_KIND_VARIABLE);
  EXPECT_EQ(id, static_cast<int32_t>(var_find_user_variable(1, "Total")));

  // The stored expression is evaluated again from the icon.
  set_integer("Total", 734);
  embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
  EXPECT_EQ(text_of(editor), "Score: 734 points");
  // -9 is no slot used here, so an output left unwritten would show.
  int32_t low = -9, high = -9;
  EXPECT_EQ(embed_slot_range(editor, &low, &high), 1);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 1);

  // A trigger's new value goes to the marker of its slot.
  ScriptValue v;
  eval_make_integer(7, &v);
  EXPECT_EQ(embed_update_slot(editor, 1, &v), 1);
  // No marker has slot 2, so the call answers 0 and the text must still show the 7 set through
  // slot 1.
  EXPECT_EQ(embed_update_slot(editor, 2, &v), 0);
  EXPECT_EQ(text_of(editor), "Score: 7 points");

  // Editing again shows the source and removes the markers.
  embed_update_values(editor, icon_, EMBED_SHOW_SOURCE);
  EXPECT_EQ(text_of(editor), "Score: {Total} points");
  EXPECT_EQ(markers_of(editor), "");
}

TEST_F(EmbedTextTest, AValueTakesTheNumberFormatOfTheStyleAtTheExpression) {
  ScriptValue v;
  eval_make_real(2.5, &v);
  set("n", v);
  MemHandle editor = editor_with("r = {n} and {n}");
  ASSERT_EQ(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
  // {n} covers 4 to 7 and the second one 12 to 15. The formats are set after compiling, so they
  // can act only when the value is shown.
  ed_set_selection(editor, 0, 4, 7);
  ed_set_number_format(editor, FMTNUM_FIXED | FMTNUM_KEEP_ZEROS | 2 | 0x100);  // two decimals, "." point
  ed_set_selection(editor, 0, 12, 15);
  ed_set_number_format(editor, 0x100);  // no decimals
  embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
  // The same 2.5 appears in two forms: two decimals with zeros kept give 2.50, and no decimals
  // round it to 3.
  EXPECT_EQ(text_of(editor), "r = 2.50 and 3");
}

TEST_F(EmbedTextTest, AnErrorInBracesIsSelectedAndReported) {
  const std::string text = "a {Total} b {Total +} c";
  MemHandle editor = editor_with(text);
  MemHandle probe = 0;
  int32_t size = 0, position = 0, length = 0;
  // Compiling the bare expression first yields the error code and the place within it, so the test
  // does not depend on the particular numbers.
  const ErrorCode expected = ev_scan_compile(icon_, "Total +", &probe, &size, 0, 0, 0, &position, &length);
  ASSERT_NE(expected, 0);
  ASSERT_EQ(probe, 0u);

  // The alert needs a scripted answer, and TearDown checks that it was used up.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  const size_t asked = pmodal_question_count();
  int32_t shown = 0;
  EXPECT_EQ(embed_compile_embedded(editor, icon_, &shown, 0), expected);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(pmodal_question_count(), asked + 1) << "alert 1";
  MemHandle message = ev_extrn_error_text(expected, "Total +", position, length);
  {
    // The inner block ends the lock before the message is freed.
    PmemLock lock(message);
    EXPECT_EQ(alerttest::last_alert_text(),
              std::string(reinterpret_cast<const char*>(lock.data())) + " Please correct your expression.");
  }
  pmem_free(message);
  int32_t start = -1, end = -1;
  edutil_get_selection(editor, &start, &end);
  // The second brace stands at 12, so its expression begins at 13, and the compiler's position is
  // relative to that.
  EXPECT_EQ(start, 13 + position);
  EXPECT_EQ(end, 13 + position + length);
  EXPECT_EQ(text_of(editor), text) << "the failing expression stays plain text";
  EXPECT_EQ(markers_of(editor), "2-9:-1;") << "the good one is compiled";

  // Without a device context or an error flag nothing is shown.
  MemHandle quiet = editor_with(text);
  EXPECT_EQ(embed_compile_embedded(quiet, icon_, nullptr, 0), expected);
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  // The slot is -2 because the first editor's expression still holds -1 in the shared pool.
  EXPECT_EQ(markers_of(quiet), "2-9:-2;");
}

TEST_F(EmbedTextTest, EscapedQuotedAndUnclosedBracesAsTheAuthorWroteThem) {
  ASSERT_TRUE([&] {
    ScriptValue v;
    if (!eval_make_string(&v, "Ann")) return false;
    set("Name", v);
    return true;
  }());
  // The first row's marker covers the backslash alone, with slot 0 because there is nothing to
  // evaluate. In the second, the quoted brace does not close the expression, so the marker spans
  // all 5 characters. The third never closes and gets no marker. The last mixes both kinds: the
  // backslash at 6-7 uses no pool slot, so the second {Name} gets -2.
  struct Case {
    const char* source;
    const char* markers;  // after compiling
    const char* shown;    // with values
  } cases[] = {
      {"\\{Name}", "0-1:0;", "{Name}"},
      {"{\"}\"}", "0-5:-1;", "}"},
      {"Hi {Name", "", "Hi {Name"},
      {"{Name}\\{x} {Name}", "0-6:-1;6-7:0;11-17:-2;", "Ann{x} Ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MemHandle editor = editor_with(c.source);
    EXPECT_EQ(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
    EXPECT_EQ(markers_of(editor), c.markers);
    embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
    EXPECT_EQ(shown_of(editor), c.shown);
    embed_update_values(editor, icon_, EMBED_SHOW_SOURCE);
    EXPECT_EQ(text_of(editor), c.source) << "editing again shows the backslash";
    EXPECT_EQ(markers_of(editor), "");
    // The rows expect slots counted from -1, so the pool must be empty again before the next one.
    // This editor has no markers left that could refer to it.
    embed_pool_free_all();
  }
}

TEST_F(EmbedTextTest, ThreeExpressionsAreStoredAsPropertiesOneToThree) {
  MemHandle editor = editor_with("{Total} {Name} {n + 1}");
  ASSERT_EQ(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
  EXPECT_EQ(embed_count_markers(editor), 3);
  int32_t next = 1;
  EXPECT_EQ(embed_store_in_icon(editor, icon_, &next), 0);
  // Three expressions use numbers 1 to 3, which leaves 4 as the next free one.
  EXPECT_EQ(next, 4);
  for (uint16_t tag : {1, 2, 3, 2001, 2002, 2003}) {
    uint16_t length = 0;
    EXPECT_NE(ndgroup_lock_prop(icon_, tag, &length), nullptr) << tag;
    ndgroup_unlock_prop(icon_, tag, 0, nullptr);
  }
  int32_t low = 0, high = 0;
  EXPECT_EQ(embed_slot_range(editor, &low, &high), 1);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 3);

  // Loading them back into the pool lets the text be edited again.
  embed_pool_free_all();
  EXPECT_EQ(embed_load_from_icon(editor, icon_), 0);
  // Loading turns property slots 1 to 3 into pool slots -1 to -3 and leaves the ranges as they
  // were.
  EXPECT_EQ(markers_of(editor), "0-7:-1;8-14:-2;15-22:-3;");
  embed_update_values(editor, icon_, EMBED_SHOW_SOURCE);
  EXPECT_EQ(text_of(editor), "{Total} {Name} {n + 1}");
}

TEST_F(EmbedTextTest, MarkersWhoseExpressionIsGoneShowNothingAndStoreAsSlotZero) {
  MemHandle editor = editor_with("a {Total} b");
  ASSERT_EQ(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
  embed_pool_free_all();  // the slot now names no pool entry, as from a file
  embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
  EXPECT_EQ(shown_of(editor), "a  b");
  int32_t next = 1;
  EXPECT_NE(embed_store_in_icon(editor, icon_, &next), 0);
  EXPECT_EQ(next, 1);
  // The marker outlives its expression as a one-character place holder with slot 0. No property
  // number was used up, so next stays 1.
  EXPECT_EQ(markers_of(editor), "2-3:0;");
  uint16_t length = 0;
  EXPECT_EQ(ndgroup_lock_prop(icon_, 1, &length), nullptr);
  // A stored slot the icon does not have cannot be loaded.
  MemHandle other = editor_with("{Total}");
  // The run is added by hand to get slot 9, which was never stored. The failed load must leave
  // that number in place.
  EditRun run{};
  run.first = 0;
  run.end = 7;
  run.value = 9;
  run.kind = ED_RUN_EMBEDDED;
  ASSERT_NE(ed_append_run(other, run), 0);
  EXPECT_NE(embed_load_from_icon(other, icon_), 0);
  EXPECT_EQ(markers_of(other), "0-7:9;");
}

TEST_F(EmbedTextTest, ClearingOrShowingPlaceholdersKeepsEveryMarker) {
  set_integer("Total", 5);
  MemHandle editor = editor_with("x{Total}y\\{z");
  ASSERT_EQ(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
  embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
  EXPECT_EQ(shown_of(editor), "x5y{z");
  embed_update_values(editor, icon_, EMBED_CLEAR_VALUES);
  EXPECT_EQ(shown_of(editor), "xy{z");
  // Both the expression and the escaping backslash count as markers, and both must keep their
  // place for the values to come back.
  EXPECT_EQ(embed_count_markers(editor), 2);
  embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
  EXPECT_EQ(shown_of(editor), "x5y{z");
  // Placeholders show the source, as for editing, but keep the markers and
  // the pooled block.
  embed_show_placeholders(editor, icon_);
  EXPECT_EQ(text_of(editor), "x{Total}y\\{z");
  EXPECT_EQ(markers_of(editor), "1-8:-1;9-10:0;");
  EXPECT_NE(embed_pool_get(-1), 0u);
  // A changed value proves that the next update evaluates the expression again instead of bringing
  // back old text.
  set_integer("Total", 6);
  embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
  EXPECT_EQ(shown_of(editor), "x6y{z");
}

TEST_F(EmbedTextTest, LiteralBracesOutsideMarkersAreEscaped) {
  MemHandle editor = editor_with("{Total}{ and {x");
  ASSERT_EQ(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
  ASSERT_EQ(markers_of(editor), "0-7:-1;");
  embed_escape_literal_braces(editor);
  EXPECT_EQ(text_of(editor), "{Total}\\{ and \\{x");
  // The first backslash moves the second brace from 13 to 14, where its own backslash goes in.
  // Each added backslash gets a slot 0 marker of one character.
  EXPECT_EQ(markers_of(editor), "0-7:-1;14-15:0;7-8:0;") << "the expression's marker does not take in a backslash";
  embed_update_values(editor, icon_, EMBED_SHOW_SOURCE);
  EXPECT_EQ(text_of(editor), "{Total}\\{ and \\{x");
}

TEST_F(EmbedTextTest, LongExpressionsManyMarkersAndValuesPastTheTextRoom) {
  // A line of the language stays below 410 characters: a longer expression
  // does not compile and stays text.
  std::string sum = "1";
  while (sum.size() < 500) sum += "+1";
  // The sum grows by two characters from 1 and ends at 501, past the limit.
  MemHandle editor = editor_with("{" + sum + "}");
  EXPECT_NE(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
  EXPECT_EQ(markers_of(editor), "");

  // Thousands of markers.
  set_integer("n", 3);
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "{n}";
  MemHandle crowded = editor_with(many);
  EXPECT_EQ(embed_compile_embedded(crowded, icon_, nullptr, 0), 0);
  EXPECT_EQ(embed_count_markers(crowded), 3000);
  // Each replacement shortens the text by two characters, from 9000 down to 3000 in all, so a
  // later marker that was not moved along would spoil the result.
  embed_update_values(crowded, icon_, EMBED_SHOW_VALUES);
  EXPECT_EQ(text_of(crowded), std::string(3000, '3'));

  // A value longer than the room left: the text stays within its maximum
  // and the marker within the text.
  std::string long_value(20000, 'v');
  ScriptValue v;
  ASSERT_TRUE(eval_make_string(&v, long_value.c_str()));
  set("Name", v);
  // Shown in full this would take 60001 characters. The checks below bound the result but do not
  // fix where it is cut.
  MemHandle full = editor_with(std::string(20000, 'a') + "{Name}{Name}b");
  ASSERT_EQ(embed_compile_embedded(full, icon_, nullptr, 0), 0);
  embed_update_values(full, icon_, EMBED_SHOW_VALUES);
  const std::string shown = text_of(full);
  EXPECT_LE(shown.size(), static_cast<size_t>(ED_MAX_LENGTH));
  for (int32_t n = 1; n <= ed_get_run_count(full); ++n) {
    EditRun run{};
    // Runs of every kind are checked here, not just the markers.
    ASSERT_NE(ed_get_run(full, n, &run), 0);
    EXPECT_LE(run.first, run.end);
    EXPECT_LE(run.end, static_cast<int32_t>(shown.size()));
  }
  embed_update_values(full, icon_, EMBED_SHOW_SOURCE);
  EXPECT_LE(text_of(full).size(), static_cast<size_t>(ED_MAX_LENGTH));
}

}  // namespace
