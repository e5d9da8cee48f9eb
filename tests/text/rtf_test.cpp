// The Rich Text reader and writer: the keyword table, the tokenizer, the
// interpreter's formats and limits, the writer's output, and a styled
// selection written and read back into an empty editor.
#include "text/rtf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/txtstyle.h"
#include "platform/pres.h"
#include "text/edstyle.h"
#include "text/rtfexp.h"
#include "text/rtf_util.h"

namespace {

using rtftest::Format;
using rtftest::kDisplay;
using rtftest::kFile;

// Adds the writing direction to the reading fixture: write exports a selection as a string, and
// unbroken removes the writer's line wrapping so that expected output can be compared without
// knowing where lines were broken.
class RtfTest : public rtftest::RtfEditorTest {
 protected:
  // The RTF of the editor's selection start..end.
  std::string write(MemHandle h, int32_t start, int32_t end) {
    // The selection stays at start..end afterwards, so a test that needs another one must select
    // again.
    select(h, start, end);
    int32_t size = 0;
    const MemHandle block = rtfexp_write_selection(h, &size);
    EXPECT_NE(block, 0u);
    // EXPECT_NE does not end the function, so a failed export has to return before the block is
    // used.
    if (!block) return "";
    std::string out = block_text(block, size);
    // The exported block belongs to the caller, and its bytes have been copied into out by now.
    pmem_free(block);
    return out;
  }
  // Drops each CR LF except one that directly follows "\par ", which marks the end of a paragraph
  // and not a wrapped line. "ab\r\ncd" becomes "abcd", while "\par \r\nx" stays as it is.
  static std::string unbroken(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // The test for i < 5 must come first: i - 5 would wrap around near the start and compare
      // would throw.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' && (i < 5 || s.compare(i - 5, 5, "\\par ") != 0)) {
        ++i;
        continue;
      }
      out += s[i];
    }
    return out;
  }
};

// The resource is a little-endian 16-bit count followed by 16-byte entries, each an id byte and a
// word of up to 15 characters. The exact size is asserted before any entry is read, so the
// indexing below stays inside the table.
TEST_F(RtfTest, TheKeywordTableHoldsEveryKeywordInOrderAndEndsWithAnEmptyEntry) {
  size_t size = 0;
  const uint8_t* table = pres_find_resource(10, 102, &size);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(size, 2u + 122u * 16u);
  EXPECT_EQ(table[0] | table[1] << 8, 122);
  std::string previous;
  for (int32_t i = 0; i < 121; ++i) {
    const auto* entry = reinterpret_cast<const char*>(table + 2 + i * 16);
    // The bound of 15 keeps a word that fills its entry, with no terminator, from running into the
    // next one.
    const std::string word(entry + 1, strnlen(entry + 1, 15));
    ASSERT_FALSE(word.empty()) << i;
    // The strict comparison rules out duplicates as well as wrong order, and the empty starting
    // value lets the first word pass.
    EXPECT_LT(previous, word) << "sorted at " << i;
    EXPECT_EQ(rtf_lookup_keyword(word.c_str()), static_cast<uint8_t>(entry[0])) << word;
    previous = word;
  }
  for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(table[2 + 121 * 16 + k], 0) << "entry 121 byte " << k;
  // Several words may share an id, as "xe" and "annotation" do with 56. Words that merely begin
  // with a keyword ("bb", "ulnonex"), the empty word and one longer than an entry give 0.
  const struct {
    const char* word;
    int32_t id;
  } cases[] = {{"rtf", 85},      {"b", 8},           {"xe", 56},       {"ulnone", 115}, {"uldb", 117},
               {"title", 140},   {"rdblquote", 133}, {"s", 99},        {"tx", 109},     {"annotation", 56},
               {"xf", 0},        {"xz", 0},          {"zzz", 0},       {"", 0},         {"a", 0},
               {"bb", 0},        {"ulnonex", 0},     {"aaaaaaaaaaaaaaaaaaaaaaa", 0}};
  for (const auto& c : cases) EXPECT_EQ(rtf_lookup_keyword(c.word), c.id) << c.word;
  EXPECT_EQ(rtf_lookup_keyword(nullptr), 0);
  EXPECT_EQ(rtf_load_keywords(), 1);
}

TEST_F(RtfTest, TheTokenizerSplitsGroupsWordsAndText) {
  // An expected token. The kinds are 1 for a group's opening, 2 for its close, 3 for a control
  // word, 4 for text and 5 for the end; text is compared for kind 4 only, and the id and parameter
  // fields for kind 3 only.
  struct Token {
    int32_t kind;
    std::string text;
    int32_t id = 0;
    int32_t parameter = 0;
    int32_t has_parameter = 0;
  };
  // Line ends in the source give no token by themselves, but a backslash before one counts as a
  // paragraph end, id 78. The case with a NUL passes its length so that the byte stays in the
  // string; the tokenizer stops there and "cd" is never seen.
  const struct {
    std::string input;
    std::vector<Token> tokens;
  } cases[] = {
      // A hex escape between letters: one text token of three bytes.
      {"{a\\'e9b}", {{1, ""}, {4, "a\xe9" "b"}, {2, ""}, {5, ""}}},
      // A keyword swallows one space; a minus without digits stays text.
      {"{\\b  x\\fs- y}", {{1, ""}, {3, "", 8}, {4, " x"}, {3, "", 41}, {4, "- y"}, {2, ""}, {5, ""}}},
      {"{\\li-720 z}", {{1, ""}, {3, "", 58, -720, 1}, {4, "z"}, {2, ""}, {5, ""}}},
      // Ninety-nine digits saturate; more are consumed without effect.
      {"{\\fs" + std::string(99, '9') + "9 a\\fi-" + std::string(120, '8') + "}",
       {{1, ""}, {3, "", 41, INT32_MAX, 1}, {4, "a"}, {3, "", 57, INT32_MIN, 1}, {2, ""}, {5, ""}}},
      // A hex escape without two digits, or at the end, adds nothing.
      {"{x\\'4y\\'", {{1, ""}, {4, "x4y"}, {5, ""}}},
      {"{\\'", {{1, ""}, {5, ""}}},
      // A close before any open keeps the depth at 0.
      {"}}{a}", {{2, ""}, {2, ""}, {1, ""}, {4, "a"}, {2, ""}, {5, ""}}},
      // Escaped characters, line ends, the star forms.
      {"{\\{\\}\\\\\r\n\\\r\\*\\foo\\*\\info\\~}",
       {{1, ""}, {4, "{"}, {4, "}"}, {4, "\\"}, {3, "", 78}, {3, "", 56}, {3, "", 56}, {3, "", 125}, {2, ""}, {5, ""}}},
      {std::string("{ab\0cd}", 7), {{1, ""}, {4, "ab"}, {5, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    RtfReader r{};
    const std::string& input = c.input;
    rtf_begin(&r, reinterpret_cast<const uint8_t*>(input.data()), static_cast<int32_t>(input.size()));
    for (const Token& t : c.tokens) {
      ASSERT_EQ(rtf_next_token(&r), t.kind) << "text so far " << r.text;
      if (t.kind == RTF_TEXT) {
        EXPECT_EQ(std::string(r.text, static_cast<size_t>(r.text_length)), t.text);
      }
      if (t.kind == RTF_CONTROL) {
        EXPECT_EQ(r.id, t.id);
        EXPECT_EQ(r.parameter, t.parameter);
        EXPECT_EQ(r.has_parameter, t.has_parameter);
      }
      // Checked after every token, since the case with two leading closes would otherwise take the
      // depth to -2.
      EXPECT_GE(r.depth, 0);
    }
    // Each list already finishes with the end token, so this asks once more and shows that the end
    // repeats.
    EXPECT_EQ(rtf_next_token(&r), RTF_END);
  }
  // A long text comes in tokens of 999 characters.
  const std::string long_text = "{" + std::string(2500, 'q') + "}";
  RtfReader r{};
  rtf_begin(&r, reinterpret_cast<const uint8_t*>(long_text.data()), static_cast<int32_t>(long_text.size()));
  EXPECT_EQ(rtf_next_token(&r), RTF_GROUP_OPEN);
  // The 2500 characters split into 999 + 999 + 502, and no character is lost at the joins.
  for (int32_t want : {999, 999, 502}) {
    EXPECT_EQ(rtf_next_token(&r), RTF_TEXT);
    EXPECT_EQ(r.text_length, want);
  }
  // The opening brace and the complete word are both needed: "{\rt" and a bare "rtf" are refused.
  EXPECT_EQ(rtf_is_rtf(reinterpret_cast<const uint8_t*>("{\\rtf1 x}"), 9), 1);
  EXPECT_EQ(rtf_is_rtf(reinterpret_cast<const uint8_t*>("{\\rt x}"), 7), 0);
  EXPECT_EQ(rtf_is_rtf(reinterpret_cast<const uint8_t*>("rtf"), 3), 0);
}

TEST_F(RtfTest, TheReaderMapsFormatsOntoTheText) {
  // The lone semicolon at the start makes entry 0, the default colour, so \cf1 is the red entry
  // and \cf2 the last one.
  const char* kColours = "{\\colortbl;\\red255\\green0\\blue0;\\red1\\green2\\blue3;}";
  const struct {
    std::string rtf;
    std::string text;
    // A case checks one character, so the same source appears several times with different
    // positions.
    int32_t position;  // of the character checked
    // Sizes are whole points from the half-points of \fs, truncated: \fs25 gives 12. The bits are
    // 1 bold, 2 italic, 4 underline, 8 outline, 0x10 shadow, 0x20 superscript and 0x40 subscript.
    int32_t size, bits;
    // Red is the lowest byte, so pure red is 255. Components are clamped to 0..255: red 999, green
    // -5 and blue 300 give 0xFF00FF.
    uint32_t colour;
    // Indents are in pixels. \li100 is 6.67, cut to 6, and the first line may hang out no further
    // than that, so \fi-300 gives -6 instead of -20.
    int32_t alignment = 0, first = 0, left = 0, right = 0;
    // A decimal tab is held as a negative position: \tqdec\tx2880 is 192 pixels and is stored as
    // -192.
    std::vector<int32_t> tabs = {};
  } cases[] = {
      {"{\\rtf1 \\fs25 a}", "a", 0, 12, 0, 0},
      {"{\\rtf1 \\fs40 a}", "a", 0, 20, 0, 0},
      {"{\\rtf1 \\b a\\b0 b\\b1 c}", "abc", 1, 12, 0, 0},
      {"{\\rtf1 \\b a\\b0 b\\b1 c}", "abc", 2, 12, 1, 0},
      {"{\\rtf1 \\b a\\b0 b\\b1 c}", "abc", 0, 12, 1, 0},
      {"{\\rtf1 \\ul\\i a\\ulnone b}", "ab", 1, 12, 2, 0},
      {"{\\rtf1 \\uldb\\outl\\shad\\super a}", "a", 0, 12, 4 | 8 | 0x10 | 0x20, 0},
      {"{\\rtf1 \\dn\\sub1 a\\sub0 b}", "ab", 0, 12, 0x40, 0},
      {"{\\rtf1 {\\b a}b}", "ab", 1, 12, 0, 0},
      // The colour of the last entry for a larger number.
      {std::string("{\\rtf1 ") + kColours + "\\cf9 a}", "a", 0, 12, 0, 1 + 2 * 256 + 3 * 65536},
      {std::string("{\\rtf1 ") + kColours + "\\cf1 a}", "a", 0, 12, 0, 255},
      // No table keeps the colour; a negative number is entry 0.
      {"{\\rtf1 \\cf3 a}", "a", 0, 12, 0, 0},
      {std::string("{\\rtf1 ") + kColours + "\\cf1\\cf-4 a}", "a", 0, 12, 0, 0},
      // Groups that are skipped whole.
      {"{\\rtf1 a{\\*\\foo {x}}b{\\pn {\\pntxtb y}}c{\\info{\\title T}}d}", "abcd", 3, 12, 0, 0},
      {"{\\rtf1 a{\\* {x}}b}", "ab", 1, 12, 0, 0},
      // The specials.
      {"{\\rtf1 \\bullet\\emdash\\endash\\ldblquote\\rquote\\lquote\\rdblquote\\tab\\par\\~x}",
       "\x95\x97\x96\x93\x92\x91\x94\t\rx", 0, 12, 0, 0},
      // Twips to pixels (96 per inch): 720 twips are 48 pixels.
      {"{\\rtf1 \\qc\\li720\\ri1440\\fi-360 a}", "a", 0, 12, 0, 0, 1, -24, 48, 96},
      {"{\\rtf1 \\qr\\tx720\\tqdec\\tx2880 a}", "a", 0, 12, 0, 0, 2, 0, 0, 0, {48, -192}},
      {"{\\rtf1 \\qj\\tx720\\pard a}", "a", 0, 12, 0, 0, 0},
      // Indents go through the editor's clamps in the 400-pixel width.
      {"{\\rtf1 \\li99999 a}", "a", 0, 12, 0, 0, 0, 0, 380, 0},
      {"{\\rtf1 \\li-500\\ri-7\\fi-300 a}", "a", 0, 12, 0, 0, 0, 0, 0, 0},
      {"{\\rtf1 \\li100\\fi-300 a}", "a", 0, 12, 0, 0, 0, -6, 6, 0},
      {"{\\rtf1 \\li1500\\fi-300 a}", "a", 0, 12, 0, 0, 0, -20, 100, 0},
      {"{\\rtf1 \\fs-8 a\\fs999999 b}", "ab", 0, 1, 0, 0},
      {"{\\rtf1 \\fs-8 a\\fs999999 b}", "ab", 1, 0x7FFF, 0, 0},
      // Numbers at their limits.
      {"{\\rtf1 \\li" + std::string(99, '9') + "\\fi-" + std::string(99, '9') + " a}", "a", 0, 12, 0, 0, 0, -380, 380, 0},
      {"{\\rtf1 \\ri" + std::string(99, '9') + "\\tx" + std::string(99, '9') + " a}", "a", 0, 12, 0, 0, 0, 0, 0, 380,
       {0x7FFF}},
      {"{\\rtf1{\\colortbl;\\red999\\green-5\\blue300;}\\cf1\\cf99999999999 a}", "a", 0, 12, 0, 0xFF00FF},
      // A plain resets the characters, a star group its own formats only.
      {"{\\rtf1 \\b\\i\\fs30 \\plain a}", "a", 0, 12, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rtf);
    // Starts at a value no successful read gives, so a result that was never stored fails the
    // check.
    int32_t result = -1;
    const MemHandle h = read(c.rtf, &result);
    EXPECT_EQ(result, RTF_READ_END);
    EXPECT_EQ(text(h), c.text);
    const Format f = format_at(h, c.position);
    EXPECT_EQ(f.chars.size, c.size);
    EXPECT_EQ(f.chars.style_bits, c.bits);
    EXPECT_EQ(f.chars.color, c.colour);
    EXPECT_EQ(f.alignment, c.alignment);
    EXPECT_EQ(f.first, c.first);
    EXPECT_EQ(f.left, c.left);
    EXPECT_EQ(f.right, c.right);
    EXPECT_EQ(f.tabs, c.tabs);
  }
}

// One reader is used for all three calls: the first passes 1 to begin, the later ones pass 0 to go
// on behind the break where the last call stopped. The same data and size are handed over each
// time.
TEST_F(RtfTest, TheReaderStopsAtPageBreaksAtAFullEditorAndCarriesOn) {
  const std::string rtf = "{\\rtf1 one\\page two\\column three}";
  const MemHandle h = editor();
  RtfReader r{};
  int32_t length = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(rtf.data());
  const auto size = static_cast<int32_t>(rtf.size());
  EXPECT_EQ(rtf_read(h, &r, 1, 0, data, size, ED_MAX_LENGTH, &length), RTF_READ_PAGE_BREAK);
  EXPECT_EQ(text(h), "one\r");
  EXPECT_EQ(rtf_read(h, &r, 0, 0, data, size, ED_MAX_LENGTH, &length), RTF_READ_PAGE_BREAK);
  EXPECT_EQ(rtf_read(h, &r, 0, 0, data, size, ED_MAX_LENGTH, &length), RTF_READ_END);
  EXPECT_EQ(text(h), "one\rtwo\rthree");
  // The length covers everything read since the beginning, 4 + 4 + 5, and not just the five
  // characters of the last call.
  EXPECT_EQ(length, 13);
  int32_t result = -1;
  // With 1 as the last argument the breaks still end a paragraph but no longer stop the read.
  EXPECT_EQ(text(read(rtf, &result, ED_MAX_LENGTH, 1)), "one\rtwo\rthree");
  EXPECT_EQ(result, RTF_READ_END);
  // The paragraph end counts towards the limit of 5, which leaves room for a single letter of
  // "two".
  EXPECT_EQ(text(read(rtf, &result, 5, 1)), "one\rt");
  EXPECT_EQ(result, RTF_READ_FULL);
  // The page settings and the title are kept in twips.
  const std::string page = "{\\rtf1{\\info{\\title Hi}}\\paperw12240\\paperh15840\\margl1800\\margr-1\\deftab720 x}";
  RtfReader p{};
  rtf_read(editor(), &p, 1, 0, reinterpret_cast<const uint8_t*>(page.data()), static_cast<int32_t>(page.size()),
           ED_MAX_LENGTH, nullptr);
  EXPECT_EQ(p.page.width, 12240);
  EXPECT_EQ(p.page.height, 15840);
  EXPECT_EQ(p.page.left, 1800);
  EXPECT_EQ(p.page.right, -1);
  EXPECT_EQ(p.page.default_tab, 720);
  // Only settings present in the source raise a flag, so top and bottom margins have none here.
  // The -1 of \margr is kept and flagged like any other number.
  EXPECT_EQ(p.page.flags,
            RTF_PAGE_WIDTH | RTF_PAGE_HEIGHT | RTF_PAGE_LEFT | RTF_PAGE_RIGHT | RTF_PAGE_DEFAULT_TAB | RTF_PAGE_TITLE);
  EXPECT_STREQ(p.page.title, "Hi");
  // Twips become pixels at the screen's pixels per inch, truncated.
  pwin_set_screen_pixels_per_inch(120);
  // 1000 twips at 120 pixels per inch are 1000 * 120 / 1440 = 83.3, cut to 83.
  EXPECT_EQ(format_at(read("{\\rtf1 \\li1000 a}"), 0).left, 83);
}

TEST_F(RtfTest, GroupsPastTheStackShareTheirParentsFormatAndPopNothing) {
  std::string deep = "{\\rtf1 \\fs60 ";
  // Group i asks for i + 10 points, so the innermost, i = 39, asks for 49. With the outer group 40
  // are open at once, more than the reader keeps formats for.
  for (int32_t i = 1; i < 40; ++i) deep += "{\\fs" + std::to_string(2 * (i + 10)) + " ";
  deep += "x";
  for (int32_t i = 1; i < 40; ++i) deep += "}";
  deep += "{\\fs100 y}z}";
  const MemHandle h = read(deep);
  EXPECT_EQ(text(h), "xyz");
  // The groups past the stack share the last one's format, so the deepest
  // size holds there.
  EXPECT_EQ(format_at(h, 0).chars.size, 49);
  EXPECT_EQ(format_at(h, 1).chars.size, 50);
  // The outer group's \fs60 must be back in force here, which it would not be if the surplus
  // closes had popped formats too.
  EXPECT_EQ(format_at(h, 2).chars.size, 30) << "each ignored group's close popped nothing";
}

TEST_F(RtfTest, TheStylesheetMakesNamedStylesOrTakesThoseOfTheSameName) {
  const int32_t existing = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kFile);
  txtstyle_set_name(existing, kFile, "Quote");
  // Italic is set only on the style in the file, since the stylesheet gives \s2 no formats.
  // Finding italic on the second paragraph therefore proves both that \snext2 was followed and
  // that the existing style was used.
  txtstyle_set_char_style(existing, kFile, 2, 2);
  const std::string rtf =
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1{\\*\\falt X}Times New Roman;}}"
      "{\\stylesheet{\\s1\\b\\fs32\\f1\\snext2 Head;}{\\s2 Quote;}}"
      "\\s1 T\\par B}";
  const MemHandle h = read(rtf);
  EXPECT_EQ(text(h), "T\rB");
  const int32_t head = txtstyle_find_by_name(kFile, "Head", 0);
  ASSERT_NE(head, 0);
  EXPECT_EQ(txtstyle_get_kind(head, kFile), TXTSTYLE_KIND_NAMED);
  EXPECT_EQ(txtstyle_get_size(head, kFile), 16);
  Format f = format_at(h, 0);
  EXPECT_EQ(f.chars.size, 16);
  EXPECT_EQ(f.chars.style_bits, 1);
  // The nested \falt group inside the font entry must not become part of the face name.
  EXPECT_STREQ(f.chars.face, "Times New Roman");
  f = format_at(h, 2);
  EXPECT_EQ(f.chars.style_bits, 2) << "the next style: the existing Quote";
  EXPECT_EQ(txtstyle_find_by_name(kFile, "Quote", existing), 0) << "no second Quote";
}

// CR, LF and CR LF each become a single CR, so "b\r\n\nc" holds two paragraph ends, not three. A
// NUL ends the text.
TEST_F(RtfTest, PlainTextTakesEveryLineEnd) {
  const struct {
    std::string input;
    std::string text;
  } cases[] = {
      {"a\nb\n", "a\rb\r"}, {"a\r\nb", "a\rb"}, {"a\rb\r\n\nc", "a\rb\r\rc"}, {std::string("ab\0c", 4), "ab"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const MemHandle h = editor();
    RtfReader r{};
    // The -1 makes sure that the empty input stores a length of 0.
    int32_t length = -1;
    EXPECT_EQ(rtf_read_plain(h, &r, 1, reinterpret_cast<const uint8_t*>(c.input.data()),
                             static_cast<int32_t>(c.input.size()), ED_MAX_LENGTH, &length),
              RTF_READ_END);
    EXPECT_EQ(text(h), c.text);
    EXPECT_EQ(length, static_cast<int32_t>(c.text.size()));
  }
  const std::string big(2500, 'k');
  const MemHandle h = editor();
  RtfReader r{};
  EXPECT_EQ(rtf_read_plain(h, &r, 1, reinterpret_cast<const uint8_t*>(big.data()), 2500, 1200, nullptr), RTF_READ_FULL);
  EXPECT_EQ(edutil_get_text_length(h), 1200);
}

TEST_F(RtfTest, TheWriterWritesHeaderTablesFormatsAndText) {
  const MemHandle h = editor("plain bold plain\r\xe9{x}\\\ttab");
  const std::string face = format_at(h, 0).chars.face;
  const std::string all = write(h, 0, 5);
  // The face is taken from the editor because the test does not choose one.
  const std::string header = "{\\rtf1\\ansi {\\fonttbl{\\f0 " + face +
                             ";}}{\\colortbl\\red0\\green0\\blue0;}{\\stylesheet}\\paperw7200\\paperh5700\\margl600"
                             "\\margr600\\margt600\\margb600\\pard\\plain";
  // Searching backwards from position 0 can match only there, so this tests that the output starts
  // with the header.
  EXPECT_EQ(unbroken(all).rfind(header, 0), 0u) << all;
  EXPECT_EQ(unbroken(all).substr(unbroken(all).size() - 7), " plain}") << all;

  select(h, 6, 10);
  ed_set_text_style(h, 1 | 4, 1 | 4);
  const std::string bold = unbroken(write(h, 0, 16));
  EXPECT_NE(bold.find("plain \\b\\ul bold\\b0\\ulnone  plain}"), std::string::npos) << bold;
  // Starts at the paragraph end, position 16. The characters after it come out as a hex escape,
  // escaped braces and backslash, and the word \tab.
  const std::string rest = unbroken(write(h, 16, 26));
  EXPECT_NE(rest.find("\\par \r\n\\'E9\\{x\\}\\\\\\tab tab}"), std::string::npos) << rest;

  // Long lines break between pieces, never inside a control word.
  std::string words;
  for (int32_t i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  const MemHandle longer = editor(words);
  // Italic stretches starting 21 characters apart scatter control words through the output, so
  // that some fall near the wrapping limit.
  for (int32_t i = 0; i < 40; i += 3) {
    select(longer, i * 7, i * 7 + 4);
    ed_set_text_style(longer, 2, 2);
  }
  const std::string out = write(longer, 0, static_cast<int32_t>(words.size()));
  // The offset where the current line starts; each round measures from here to the next CR LF.
  size_t from = 0;
  int32_t breaks = 0;
  for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", from)) {
    ++breaks;
    EXPECT_LE(at - from, 120u) << "a line of " << at - from;
    // The text before the break does not end inside a control word that
    // the next line would go on with.
    const size_t slash = out.rfind('\\', at);
    // True when nothing but letters, digits and minus signs stands between the line's last
    // backslash and the break, which means the line ends in a control word. The next line must
    // then not start with a letter or digit, or the two would be read as one word.
    const bool in_word = slash != std::string::npos && slash >= from &&
                         out.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", slash + 1) == at;
    if (in_word) {
      EXPECT_TRUE(at + 2 >= out.size() || !isalnum(static_cast<unsigned char>(out[at + 2])))
          << out.substr(from, at - from);
    }
    from = at + 2;
  }
  // Guards against the loop having checked nothing because the output was never wrapped.
  EXPECT_GT(breaks, 3);
  const MemHandle back = read(out);
  EXPECT_EQ(text(back), words);
}

// A semicolon ends an entry in the font table and the stylesheet, so one inside a name is left
// out, while braces and backslashes are escaped. The named style is applied to no text and still
// has to appear.
TEST_F(RtfTest, TheWriterEscapesNamesAndDropsSemicolons) {
  const MemHandle h = editor("abc");
  select(h, 0, 3);
  ed_set_font_name(h, "Odd{;}\\Face");
  const int32_t named = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kFile);
  txtstyle_set_name(named, kFile, "My;{Style}");
  // 20 points are written as \fs40, in half-points.
  txtstyle_set_size(named, kFile, 20);
  const std::string out = write(h, 0, 3);
  EXPECT_NE(out.find("{\\f0 Odd\\{\\}\\\\Face;}"), std::string::npos) << out;
  EXPECT_NE(out.find(" My\\{Style\\};}"), std::string::npos) << out;
  EXPECT_NE(out.find("\\fs40"), std::string::npos) << out;
  // And it reads back: the face and the style keep their names less the ";".
  const MemHandle back = read(out);
  EXPECT_EQ(text(back), "abc");
  EXPECT_STREQ(format_at(back, 1).chars.face, "Odd{}\\Face");
}

// Each of the 2980 selected characters becomes the four characters \'E9, about 11900 in all. The
// point of failure moves with n, and whether the export succeeds or not, the selection and the
// active flag must be as before.
TEST_F(RtfTest, AWriterOutOfMemoryGivesNothingAndRestoresTheEditor) {
  // Escaped characters make the output outgrow its first block.
  const MemHandle h = editor(std::string(3000, '\xe9'));
  {
    EdLock r(h);
    r->active = 1;
  }
  select(h, 10, 2990);
  bool failed_once = false;
  for (int n = 0; n < 12; ++n) {
    pmem_fail_after(n);
    int32_t size = 0;
    const MemHandle block = rtfexp_write_selection(h, &size);
    // Failure is switched off before anything else runs, so that only the writer meets it.
    pmem_fail_after(-1);
    if (block) pmem_free(block);
    else failed_once = true;
    int32_t start = 0, end = 0;
    edutil_get_selection(h, &start, &end);
    EXPECT_EQ(start, 10) << n;
    EXPECT_EQ(end, 2990) << n;
    EXPECT_EQ(edutil_is_active(h), 1) << n;
  }
  // Without one failed round the loop would have shown nothing about running out of memory.
  EXPECT_TRUE(failed_once);
}

// A paragraph is 27 characters long, so the paragraph formats set at 0, 40, 80, 120 and 160 fall
// in five different ones, and the named style at 200 in the last. Character formats overlap on
// purpose: the colour on 30..50 crosses the change of font at 40.
TEST_F(RtfTest, AStyledSelectionReadsBackTheSame) {
  std::string chars;
  for (int32_t p = 0; p < 8; ++p) chars += "Para " + std::to_string(p) + " some\tfew words 12.5\r";
  const MemHandle h = editor(chars);
  const int32_t n = static_cast<int32_t>(chars.size());
  auto on = [&](int32_t a, int32_t b, auto fn) {
    select(h, a, b);
    fn();
  };
  on(0, 40, [&] { ed_set_font_name(h, "Arial"); });
  on(40, n, [&] { ed_set_font_name(h, "Times New Roman"); });
  on(5, 12, [&] { ed_set_text_size(h, 18); });
  on(60, 70, [&] { ed_set_text_size(h, 9); });
  const int32_t bits[] = {1, 2, 4, 8, 0x10, 0x20, 0x40};
  // The mask 0x7F replaces all style bits, so each six-character stretch, from 20..26 to 104..110,
  // carries exactly one.
  for (int32_t i = 0; i < 7; ++i) on(20 + i * 14, 26 + i * 14, [&] { ed_set_text_style(h, 0x7F, bits[i]); });
  on(30, 50, [&] { ed_set_text_colour(h, 0x0000FF); });
  on(100, 130, [&] { ed_set_text_colour(h, 0x336699); });
  on(0, 1, [&] { ed_set_alignment(h, ED_ALIGN_CENTRE); });
  on(40, 41, [&] { ed_set_alignment(h, ED_ALIGN_RIGHT); });
  on(80, 81, [&] { ed_set_alignment(h, ED_ALIGN_JUSTIFIED); });
  on(120, 121, [&] {
    // The left indent is set first because the editor keeps a hanging first line within it; -20
    // needs at least 20 there.
    ed_set_left_indent(h, 60);
    ed_set_right_indent(h, 330);
    ed_set_first_indent(h, -20);
  });
  on(160, 161, [&] {
    ed_add_tab(h, 100, 0);
    ed_add_tab(h, 200, 1);
  });
  const int32_t named = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kFile);
  txtstyle_set_name(named, kFile, "Emphasis");
  txtstyle_set_char_style(named, kFile, 2, 2);
  txtstyle_set_size(named, kFile, 14);
  on(200, 215, [&] { edstyle_add_style_to_selection(h, named); });

  const std::string rtf = write(h, 0, n);
  const MemHandle back = read(rtf);
  // An assertion, because the loop compares the two editors position by position and means nothing
  // once the texts differ.
  ASSERT_EQ(text(back), chars);
  int32_t differ = 0;
  // Stops after five differences, since one lost format would otherwise report every character it
  // covers.
  for (int32_t p = 0; p < n && differ < 5; ++p) {
    const Format want = format_at(h, p), got = format_at(back, p);
    if (!(want == got)) {
      ++differ;
      ADD_FAILURE() << "at " << p << "\n want " << want << "\n  got " << got;
    }
  }
}

}  // namespace
