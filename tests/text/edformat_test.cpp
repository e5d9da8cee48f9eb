// Format of the selection and the format commands: the uniform mask of a
// mixed selection, the typing styles' format, character commands over a
// selection, paragraph setters on whole paragraphs, tab stops, and the
// ruler's indent commands with their limits.
#include "text/edformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/ed.h"
#include "text/edstyle.h"
#include "graphics/txtstyle.h"

namespace {

constexpr int32_t kEdformatFile = 24;  // a file slot of its own, with a style table
// Its left edge is 40 rather than 0, so an x on screen and an indent measured from that edge never
// have the same number: x 70 is a left indent of 30, and x 215 is a right indent of 25.
constexpr Rect kEdformatDisplay{40, 0, 240, 100};
// The default style's indents.
constexpr int32_t kEdformatLeft = 5, kEdformatRight = 5;

// Gives each test a fresh style table and one empty editor that uses it. The helpers reach the
// editor through editor_, so a test that replaces the editor must store the new handle there,
// which is also the one TearDown destroys.
class EdFormatTest : public ::testing::Test {
 protected:
  // The style table comes first because the editor is created against its file slot. The text
  // rectangle shares the display's sides but is 32000 deep, while the display shows 100.
  void SetUp() override {
    ASSERT_EQ(txtstyle_create_table(kEdformatFile), 0);
    editor_ = ed_create(Rect{kEdformatDisplay.left, 0, kEdformatDisplay.right, 32000}, kEdformatDisplay, kEdformatFile, 0);
    ASSERT_NE(editor_, 0u);
  }
  // Reverse order of SetUp: the editor goes before the table its styles live in.
  void TearDown() override {
    ed_destroy(editor_);
    txtstyle_free_table(kEdformatFile);
  }
  // A failed assertion here leaves this helper but not the calling test, which runs on with
  // whatever text was stored.
  void insert(const std::string& text) {
    ASSERT_EQ(ed_insert_text(editor_, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
  }
  // Writes the record directly instead of simulating a click. The anchors move with the selection
  // so the two agree, and clearing pending_valid drops any typing format still waiting at an
  // earlier insertion point. Positions are narrowed to 16 bits.
  void select(int32_t start, int32_t end) {
    EdLock r(editor_);
    r->selection_start = r->anchor_start = static_cast<int16_t>(start);
    r->selection_end = r->anchor_end = static_cast<int16_t>(end);
    r->pending_valid = 0;
  }
  // Moves the selection to the range and leaves it there, so a test must select again before its
  // next command.
  CharFormat chars(int32_t start, int32_t end, uint32_t* mask = nullptr) {
    select(start, end);
    CharFormat f{};
    const uint32_t m = ed_get_selection_format(editor_, &f, nullptr, nullptr);
    if (mask) *mask = m;
    return f;
  }
  // The style of the span holding the position.
  int32_t style_at(int32_t position) { return edstyle_span_style_at(editor_, position); }
  // Copies the stops out because the handle from txtstyle_get_tabs belongs to the caller and is
  // freed here. A style without stops gives an empty vector. Stops are pixels from the display's
  // left, and a negative one is a decimal tab.
  std::vector<int32_t> tabs_at(int32_t position) {
    int32_t count = 0;
    MemHandle tabs = txtstyle_get_tabs(style_at(position), kEdformatFile, &count);
    std::vector<int32_t> out(static_cast<size_t>(count));
    if (tabs) {
      std::memcpy(out.data(), pmem_lock(tabs), out.size() * sizeof(int32_t));
      pmem_unlock(tabs);
      pmem_free(tabs);
    }
    return out;
  }
  // The order left, right, first-line is relied on by the tests, which index the result with
  // Case::which or compare it whole.
  std::vector<int32_t> indents_at(int32_t position) {
    const int32_t s = style_at(position);
    return {txtstyle_get_left_indent(s, kEdformatFile), txtstyle_get_right_indent(s, kEdformatFile),
            txtstyle_get_first_indent(s, kEdformatFile)};
  }

  MemHandle editor_ = 0;
};

// Bold covers 6 to 10, so 3..8 crosses the boundary and is mixed, while the insertion point at 6
// looks back at the blank at 5 and is plain.
TEST_F(EdFormatTest, TheUniformMaskLeavesOutWhatDiffersInTheSelection) {
  insert("plain bold");
  select(6, 10);
  ed_set_text_style(editor_, 1, 1);
  struct Case {
    int32_t start, end;
    bool bold_uniform;
    int32_t bold;
  } cases[] = {
      {0, 10, false, 0},  // the reference is the start: plain
      {6, 10, true, 1},
      {0, 5, true, 0},
      {3, 8, false, 0},
      {8, 8, true, 1},  // an insertion point reports the character before it
      {6, 6, true, 0},
  };
  for (const Case& c : cases) {
    uint32_t mask = 0;
    const CharFormat f = chars(c.start, c.end, &mask);
    EXPECT_EQ((mask & 1) != 0, c.bold_uniform) << c.start << ".." << c.end;
    // Bold was the one attribute changed, so every other uniform bit must stay set even where bold
    // is mixed.
    EXPECT_EQ(mask & ~1u & EDFORMAT_UNIFORM_BITS, EDFORMAT_UNIFORM_BITS & ~1u) << c.start << ".." << c.end;
    EXPECT_EQ(mask & ~EDFORMAT_UNIFORM_BITS, 0u);
    // The value is checked for mixed ranges too: it then comes from the first character, so 3..8
    // reports plain.
    EXPECT_EQ(f.style_bits & 1, c.bold) << c.start << ".." << c.end;
  }
}

TEST_F(EdFormatTest, AnInsertionPointWithTypingStylesReportsThem) {
  insert("ab");
  // Must come before the style command, since select would discard the typing styles. For the same
  // reason the format is read directly below and not through chars.
  select(2, 2);
  ed_set_text_style(editor_, 2, 2);  // italic for the next typed text
  CharFormat f{};
  FieldAppearance look{};
  EXPECT_EQ(ed_get_selection_format(editor_, &f, nullptr, &look), EDFORMAT_UNIFORM_BITS);
  // Neither letter in the text is italic, so this bit can come from the typing styles alone.
  EXPECT_EQ(f.style_bits & 2, 2);
  EXPECT_EQ(look.background, 0xFFFFFFu);
  EXPECT_EQ(look.draw_mode, ED_DRAW_OPAQUE);
  EXPECT_EQ(look.line_spacing, ED_SPACING_SINGLE);
}

TEST_F(EdFormatTest, CharacterCommandsChangeOnlyTheSelection) {
  struct Case {
    const char* name;
    void (*command)(MemHandle);
    bool (*changed)(const CharFormat&);
  } cases[] = {
      {"face", [](MemHandle e) { ed_set_font_name(e, "Courier New"); },
       [](const CharFormat& f) { return std::strcmp(f.face, "Courier New") == 0; }},
      {"size", [](MemHandle e) { ed_set_text_size(e, 31); }, [](const CharFormat& f) { return f.size == 31; }},
      {"face and size", [](MemHandle e) { ed_set_font_and_size(e, "Arial", 17); },
       [](const CharFormat& f) { return f.size == 17 && std::strcmp(f.face, "Arial") == 0; }},
      {"bits", [](MemHandle e) { ed_set_text_style(e, 0x24, 0x24); },
       [](const CharFormat& f) { return (f.style_bits & 0x24) == 0x24; }},
      {"number format", [](MemHandle e) { ed_set_number_format(e, 0x803); },
       [](const CharFormat& f) { return f.number_format == 0x803u; }},
      {"colour", [](MemHandle e) { ed_set_text_colour(e, 0x123456); },
       [](const CharFormat& f) { return f.color == 0x123456u; }},
  };
  for (const Case& c : cases) {
    // A new editor for each case keeps one command's format from making the next case's ranges
    // look mixed. The style table from SetUp is kept.
    ed_destroy(editor_);
    editor_ = ed_create(Rect{kEdformatDisplay.left, 0, kEdformatDisplay.right, 32000}, kEdformatDisplay, kEdformatFile, 0);
    insert("hello world");
    select(0, 5);
    c.command(editor_);
    uint32_t mask = 0;
    EXPECT_TRUE(c.changed(chars(0, 5, &mask))) << c.name;
    EXPECT_EQ(mask, EDFORMAT_UNIFORM_BITS) << c.name;
    // The untouched word must fail the same predicate, which also shows that the default format
    // does not satisfy it by chance.
    EXPECT_FALSE(c.changed(chars(6, 11))) << c.name;
    // Across both words the changed attribute differs, so at least one uniform bit must drop out.
    chars(0, 11, &mask);
    EXPECT_NE(mask, EDFORMAT_UNIFORM_BITS) << c.name;
  }
  // A zero selector changes nothing.
  const int32_t runs = ed_get_run_count(editor_);
  // The editor is the one left by the last case. The second argument selects which bits to change
  // and the third gives their values, so 0x7F has no effect under selector 0.
  select(0, 5);
  ed_set_text_style(editor_, 0, 0x7F);
  EXPECT_EQ(ed_get_run_count(editor_), runs);
}

// Paragraphs start at 0, 4 and 8. Selecting just the "w" at 5 must align 4 to 7, including the
// carriage return at 7, and nothing on either side.
TEST_F(EdFormatTest, ParagraphSettersFormatWholeParagraphs) {
  insert("one\rtwo\rthree");
  select(5, 6);
  ed_set_alignment(editor_, ED_ALIGN_RIGHT);
  EXPECT_EQ(txtstyle_get_alignment(style_at(0), kEdformatFile), ED_ALIGN_LEFT);
  for (int32_t p = 4; p < 8; ++p) EXPECT_EQ(txtstyle_get_alignment(style_at(p), kEdformatFile), ED_ALIGN_RIGHT) << p;
  EXPECT_EQ(txtstyle_get_alignment(style_at(8), kEdformatFile), ED_ALIGN_LEFT);
  ParaFormat format{};
  ed_get_selection_format(editor_, nullptr, &format, nullptr);
  EXPECT_EQ(format.alignment, ED_ALIGN_RIGHT);
  // The edges are reported as x positions, not widths: 40 + 5 = 45 here and 240 - 5 = 235 on the
  // right.
  EXPECT_EQ(format.left_edge, kEdformatDisplay.left + kEdformatLeft);
  EXPECT_EQ(format.right_edge, kEdformatDisplay.right - kEdformatRight);
  // The tab handle in a returned ParaFormat is the caller's to free, and may be null.
  if (format.tabs) pmem_free(format.tabs);
}

// The left and right setters take an x and store its distance from the display edge, from 0 to
// 32767: 100000 - 40 = 99960 becomes 32767. INT32_MIN checks that the subtraction does not wrap.
// The first-line setter takes the indent itself, which may be negative.
TEST_F(EdFormatTest, IndentSettersClampToSixteenBitsAndTheEdges) {
  insert("one\rtwo");
  struct Case {
    const char* name;
    void (*command)(MemHandle, int32_t);
    int32_t value;
    int32_t which;  // 0 left, 1 right, 2 first-line indent
    int32_t want;
  } cases[] = {
      {"left", ed_set_left_indent, kEdformatDisplay.left + 30, 0, 30},
      {"left of the display", ed_set_left_indent, kEdformatDisplay.left - 30, 0, 0},
      {"far right", ed_set_left_indent, 100000, 0, 32767},
      {"far left", ed_set_left_indent, INT32_MIN, 0, 0},
      {"right", ed_set_right_indent, kEdformatDisplay.right - 25, 1, 25},
      {"right of the display", ed_set_right_indent, kEdformatDisplay.right + 25, 1, 0},
      {"far left margin", ed_set_right_indent, INT32_MIN, 1, 32767},
      {"first line", ed_set_first_indent, -12, 2, -12},
      {"first line wider than 16 bits", ed_set_first_indent, 70000, 2, 32767},
      {"hanging wider than 16 bits", ed_set_first_indent, -70000, 2, -32768},
  };
  // The cases share one editor, so earlier values remain in the other two indents; that is why
  // just the one named by which is compared.
  for (const Case& c : cases) {
    select(0, 0);
    c.command(editor_, c.value);
    EXPECT_EQ(indents_at(0)[static_cast<size_t>(c.which)], c.want) << c.name;
    EXPECT_EQ(indents_at(5)[static_cast<size_t>(c.which)], c.which == 0 ? kEdformatLeft : c.which == 1 ? kEdformatRight : 0)
        << c.name << ": the next paragraph keeps its indents";
  }
}

// Commands take an x, while the expected stops are offsets from the display's left, ordered by
// distance whatever their sign. Moving the decimal stop from 20 to 60 keeps its kind and puts it
// after 40: {-20, 40} becomes {40, -60}.
TEST_F(EdFormatTest, TabStopsAreAddedOnceMovedAndChanged) {
  insert("one\rtwo\rthree");
  select(1, 5);  // the first two paragraphs
  const int32_t x0 = kEdformatDisplay.left;
  struct Step {
    const char* name;
    void (*command)(MemHandle, int32_t, int32_t);
    int32_t x, arg;
    std::vector<int32_t> stops;
  } steps[] = {
      {"add", [](MemHandle e, int32_t x, int32_t d) { ed_add_tab(e, x, d); }, x0 + 40, 0, {40}},
      {"add again", [](MemHandle e, int32_t x, int32_t d) { ed_add_tab(e, x, d); }, x0 + 40, 0, {40}},
      {"add decimal again", [](MemHandle e, int32_t x, int32_t d) { ed_add_tab(e, x, d); }, x0 + 40, 1, {40}},
      {"add decimal", [](MemHandle e, int32_t x, int32_t d) { ed_add_tab(e, x, d); }, x0 + 20, 1, {-20, 40}},
      {"move decimal", [](MemHandle e, int32_t x, int32_t to) { ed_move_tab(e, x, to); }, x0 + 20, x0 + 60, {40, -60}},
      {"make decimal", [](MemHandle e, int32_t x, int32_t d) { ed_set_tab_kind(e, x, d); }, x0 + 40, 1, {-40, -60}},
      {"make left", [](MemHandle e, int32_t x, int32_t d) { ed_set_tab_kind(e, x, d); }, x0 + 60, 0, {-40, 60}},
      {"remove missing", [](MemHandle e, int32_t x, int32_t) { ed_remove_tab(e, x); }, x0 + 50, 0, {-40, 60}},
      {"move missing", [](MemHandle e, int32_t x, int32_t to) { ed_move_tab(e, x, to); }, x0 + 50, x0 + 70, {-40, 60}},
      {"remove", [](MemHandle e, int32_t x, int32_t) { ed_remove_tab(e, x); }, x0 + 40, 0, {60}},
  };
  // Each step starts from the stops the previous one left, so the steps cannot be reordered.
  // Adding a decimal tab where a left tab stands leaves the left tab as it was.
  for (const Step& s : steps) {
    s.command(editor_, s.x, s.arg);
    EXPECT_EQ(tabs_at(0), s.stops) << s.name;
    EXPECT_EQ(tabs_at(4), s.stops) << s.name;
    EXPECT_EQ(tabs_at(8), std::vector<int32_t>()) << s.name << ": outside the selection";
  }
  ParaFormat format{};
  select(0, 0);
  ed_get_selection_format(editor_, nullptr, &format, nullptr);
  int32_t decimal = -1;
  // Stops are numbered from 1 and returned as an x, 40 + 60 = 100. Starting decimal at -1 shows
  // that the call writes it. A number past the last stop returns 0.
  EXPECT_EQ(ed_get_tab_stop(format, 1, &decimal), x0 + 60);
  EXPECT_EQ(decimal, 0);
  EXPECT_EQ(ed_get_tab_stop(format, 2, &decimal), 0);
  if (format.tabs) pmem_free(format.tabs);
  // Several stops at once, each once.
  select(9, 9);
  // Unlike ed_add_tab, this call takes offsets from the display's left with the sign marking
  // decimal stops, so no x0 is added.
  const int32_t stops[] = {30, -10, 30};
  ed_add_tab_stops(editor_, 3, stops);
  EXPECT_EQ(tabs_at(9), std::vector<int32_t>({-10, 30}));
}

// Values are offsets, not x positions. A left indent of 190 pushes the right indent to 0 and the
// first line to -10, which starts it at 180. A right indent of 180 pulls the left to 0. A first
// line of -50 raises the left indent to 50, so the line starts at 0 and not before the ruler.
TEST_F(EdFormatTest, RulerIndentCommandsLimitTheOtherIndents) {
  // Limits: the ruler from the display left (0) to 200 pixels right of it.
  constexpr int32_t kLo = 0, kHi = 200;
  struct Case {
    const char* name;
    void (*command)(MemHandle, int32_t, int32_t, int32_t);
    int32_t value;
    std::vector<int32_t> indents;  // left, right, first-line
  } cases[] = {
      {"left", ed_set_left_indent_limited, 100, {100, kEdformatRight, 0}},
      {"left near the right margin", ed_set_left_indent_limited, 190, {190, 0, -10}},
      {"right", ed_set_right_indent_limited, 180, {0, 180, 0}},
      {"hanging first line", ed_set_first_indent_limited, -50, {50, kEdformatRight, -50}},
      {"first line past the right margin", ed_set_first_indent_limited, 300, {0, 0, 300}},
  };
  // Each case needs the default indents 5, 5 and 0 to start from, because these commands also
  // adjust the indents they were not asked to set.
  for (const Case& c : cases) {
    ed_destroy(editor_);
    editor_ = ed_create(Rect{kEdformatDisplay.left, 0, kEdformatDisplay.right, 32000}, kEdformatDisplay, kEdformatFile, 0);
    insert("one\rtwo");
    select(0, 0);
    c.command(editor_, c.value, kLo, kHi);
    EXPECT_EQ(indents_at(0), c.indents) << c.name;
    EXPECT_EQ(indents_at(5), std::vector<int32_t>({kEdformatLeft, kEdformatRight, 0})) << c.name;
  }
}

}  // namespace
