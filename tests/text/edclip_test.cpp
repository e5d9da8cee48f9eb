// The editor's clipboard: what Copy puts there, Paste's order of
// preference and its fall-through over damaged data, plain text cut to the
// editor's room, a selection kept when nothing can be pasted, and the
// readers of clipboard data over mutated and random bytes.
#include "text/edclip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/message.h"
#include "platform/pclip.h"
#include "platform/pmodal.h"
#include "resources/alertids.h"
#include "text/edpack.h"
#include "text/rtf.h"
#include "text/rtf_util.h"

namespace {

// Each test starts from a clipboard that put() fills with chosen blocks or that Copy fills from an
// editor, and then pastes into a fresh editor or reads the bytes back. The clipboard is shared
// state, so put() empties it first, and both helpers close it again so that the editor's own calls
// can open it.
class EdClipTest : public rtftest::RtfEditorTest {
 protected:
  // Each block is exactly as long as its string, so a caller that wants zero-terminated text must
  // include the zero, as std::string("Plain", 6) does. A block is not freed here once the
  // clipboard has it. An empty list simply leaves the clipboard empty.
  static void put(const std::vector<std::pair<uint32_t, std::string>>& formats) {
    ASSERT_TRUE(pclip_open(0));
    ASSERT_TRUE(pclip_empty());
    for (const auto& [format, bytes] : formats) {
      const MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
      std::memcpy(pmem_lock(block), bytes.data(), bytes.size());
      pmem_unlock(block);
      ASSERT_TRUE(pclip_set_data(format, block));
    }
    ASSERT_TRUE(pclip_close());
  }
  // Returns the whole block by its allocated size, terminating zero included, so a test can check
  // the exact length. A format that is absent gives an empty string.
  static std::string on_clipboard(uint32_t format) {
    EXPECT_TRUE(pclip_open(0));
    std::string out;
    if (const uint32_t data = pclip_get_data(format)) {
      out.assign(static_cast<const char*>(pmem_lock(data)), pmem_size(data));
      pmem_unlock(data);
    }
    EXPECT_TRUE(pclip_close());
    return out;
  }
  // A packed clipboard block of the editor's start..end.
  static std::string packed(MemHandle h, int32_t start, int32_t end) {
    // The caller owns the block edpack_pack returns, so its bytes are copied out before it is
    // freed.
    int32_t size = 0;
    const MemHandle block = edpack_pack(h, start, end, 1, &size);
    EXPECT_NE(block, 0u);
    std::string out = block_text(block, size);
    pmem_free(block);
    return out;
  }
};

TEST_F(EdClipTest, CopyPutsThreeFormatsAndPasteTakesTextWithCarriageReturnsOnly) {
  const MemHandle h = editor("one\rtwo\rthree");
  select(h, 0, 0);
  // An empty selection must not even open the way for an empty block: the clipboard still counts
  // no formats afterwards.
  EXPECT_EQ(ed_copy_to_clipboard(h), 0) << "an empty selection copies nothing";
  EXPECT_EQ(pclip_count_formats(), 0u);
  select(h, 0, 13);
  EXPECT_EQ(ed_copy_to_clipboard(h), 1);
  // The 13 characters gain a line feed after each of the two carriage returns, making 15, and the
  // terminating zero makes 16.
  EXPECT_EQ(on_clipboard(PCLIP_TEXT), std::string("one\r\ntwo\r\nthree\0", 16));
  // rfind with position 0 can match only at the start, so this checks the prefix without searching
  // the rest.
  EXPECT_EQ(on_clipboard(ed_rtf_format()).rfind("{\\rtf1\\ansi ", 0), 0u);
  const std::string styled = on_clipboard(ed_styled_text_format());
  int32_t length = 0;
  const uint8_t* chars = edpack_get_text(reinterpret_cast<const uint8_t*>(styled.data()),
                                         static_cast<int32_t>(styled.size()), &length);
  ASSERT_NE(chars, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chars), static_cast<size_t>(length)), "one\rtwo\rthree");

  // The text alone pastes back with carriage returns only.
  const std::string plain = on_clipboard(PCLIP_TEXT);
  // Replacing all three formats by the text alone forces Paste to use it; otherwise the packed
  // block would be preferred and the line feeds would never be met.
  put({{PCLIP_TEXT, plain}});
  const MemHandle target = editor("<>");
  select(target, 1, 1);
  EXPECT_EQ(ed_paste(target), 1);
  EXPECT_EQ(text(target), "<one\rtwo\rthree>");
  int32_t start = 0, end = 0;
  edutil_get_selection(target, &start, &end);
  // The caret lands behind the pasted text: position 1 plus 13 characters, the two line feeds
  // having been dropped.
  EXPECT_EQ(start, 14);
  EXPECT_EQ(end, 14);

  // While the clipboard cannot be opened, Copy and Paste both return 0 and the target keeps its
  // text. The switch is turned off again before the test ends.
  pclip_set_held_elsewhere(true);
  EXPECT_EQ(ed_copy_to_clipboard(h), 0);
  EXPECT_EQ(ed_paste(target), 0);
  pclip_set_held_elsewhere(false);
  EXPECT_EQ(text(target), "<one\rtwo\rthree>");
}

TEST_F(EdClipTest, LongPlainTextIsCutToTheEditorsRoomWithOneAlert) {
  // The limit is 32766 characters, and the selected text counts as already gone. Pasting 32757
  // after ten characters would give 32767, one too many, so it is cut with an alert. Pasting 32760
  // over nine of the ten leaves one, giving 32761, which fits without an alert.
  const struct {
    int32_t pasted;
    std::string before;
    int32_t start, end;  // the selection pasted over
    int32_t length;      // afterwards
    size_t alerts;
  } cases[] = {
      {40000, "", 0, 0, 32766, 1},
      {32768, "", 0, 0, 32766, 1},
      {32767, "", 0, 0, 32766, 1},
      {32757, "abcdefghij", 10, 10, 32766, 1},
      {32766, "", 0, 0, 32766, 0},
      {32760, "abcdefghij", 10, 10, 32766, 1},
      {32760, "abcdefghij", 1, 10, 32761, 0},
      {100, "abcdefghij", 1, 10, 101, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    put({{PCLIP_TEXT, std::string(static_cast<size_t>(c.pasted), 'w') + std::string(1, '\0')}});
    const MemHandle h = editor(c.before);
    select(h, c.start, c.end);
    // The count is reset for each case, so c.alerts is the number of questions this one paste
    // asked. An answer is scripted only for the cases that should ask.
    pmodal_reset_question_count();
    if (c.alerts) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    EXPECT_EQ(ed_paste(h), 1);
    EXPECT_EQ(pmodal_question_count(), c.alerts);
    if (c.alerts) {
      EXPECT_NE(pmodal_question_text(*pmodal_last_question()).find("Clipboard data too large - Truncating."),
                std::string::npos);
    }
    EXPECT_EQ(edutil_get_text_length(h), c.length);
  }
}

TEST_F(EdClipTest, PastePrefersPackedTextThenRichTextThenTextAndFallsThroughDamage) {
  const MemHandle source = editor("Styled");
  select(source, 0, 6);
  // The style bits show which format was pasted: 1 comes only from the packed block, 2 from the
  // italic RTF and 0 from plain text.
  ed_set_text_style(source, 1, 1);
  const std::string block = packed(source, 0, 6);
  std::string damaged = block;
  damaged[0] = 7;  // a version that is refused
  std::string cut_short = block.substr(0, 40);
  const std::string rtf = "{\\rtf1 \\i Rich}";
  // These are keys for the table only; the loop below turns them into the clipboard's format
  // numbers before calling put().
  enum : uint32_t { kText, kRtf, kStyled };
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> formats;
    std::string text;  // pasted between "<" and ">"
    int32_t bits;      // of the first pasted character
  } cases[] = {
      {"all three", {{kText, std::string("Plain", 6)}, {kRtf, rtf}, {kStyled, block}}, "Styled", 1},
      {"damaged packed", {{kText, std::string("Plain", 6)}, {kRtf, rtf}, {kStyled, damaged}}, "Rich", 2},
      {"short packed", {{kText, std::string("Plain", 6)}, {kRtf, rtf}, {kStyled, cut_short}}, "Rich", 2},
      {"damaged packed, no RTF", {{kText, std::string("Plain", 6)}, {kStyled, damaged}}, "Plain", 0},
      {"RTF that is not", {{kText, std::string("Plain", 6)}, {kRtf, "plain words"}}, "Plain", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<uint32_t, std::string>> formats;
    for (const auto& [which, bytes] : c.formats) {
      formats.emplace_back(which == kText ? PCLIP_TEXT : which == kRtf ? ed_rtf_format() : ed_styled_text_format(),
                           bytes);
    }
    put(formats);
    const MemHandle h = editor("<xx>");
    // The selection covers "xx", so the paste must replace it. Character 1 is then the first
    // pasted one, while character 0, the "<", must not pick up its style.
    select(h, 1, 3);
    EXPECT_EQ(ed_paste(h), 1);
    EXPECT_EQ(text(h), "<" + c.text + ">");
    EXPECT_EQ(format_at(h, 1).chars.style_bits, c.bits);
    EXPECT_EQ(format_at(h, 0).chars.style_bits, 0);
  }
}

TEST_F(EdClipTest, NothingUsableOnTheClipboardKeepsTheSelection) {
  const MemHandle source = editor("abc");
  std::string damaged = packed(source, 0, 3);
  damaged[0] = 8;
  // Format 0 means the packed format here. The cases are an empty clipboard, text of nothing but
  // its terminator, a block with a refused version, and a block of zeros.
  const std::vector<std::vector<std::pair<uint32_t, std::string>>> clipboards = {
      {},
      {{PCLIP_TEXT, std::string(1, '\0')}},
      {{0, damaged}},
      {{0, std::string(76, '\0')}},
  };
  for (size_t i = 0; i < clipboards.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::pair<uint32_t, std::string>> formats;
    for (const auto& [which, bytes] : clipboards[i]) formats.emplace_back(which ? which : ed_styled_text_format(), bytes);
    put(formats);
    const MemHandle h = editor("keep me");
    select(h, 2, 5);
    // The selection may be removed only once something usable was found; deleting it before
    // reading the data would lose "ep " in each of these cases.
    EXPECT_EQ(ed_paste(h), 0);
    EXPECT_EQ(text(h), "keep me");
    int32_t start = 0, end = 0;
    edutil_get_selection(h, &start, &end);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
    // The clipboard is still there to be read again: a later paste of text works.
    put({{PCLIP_TEXT, std::string("new", 4)}});
    EXPECT_EQ(ed_paste(h), 1);
    // "new" takes the place of characters 2 to 4, "ep ", which also shows that the failed paste
    // left the clipboard closed.
    EXPECT_EQ(text(h), "kenewme");
  }
}

// Mutated RTF, random bytes and mutated clipboard blocks: the readers stay
// within their data (the sanitizer build checks) and the editor within
// its limits.
TEST_F(EdClipTest, ReadersSurviveMutatedAndRandomData) {
  // A fixed seed gives the same sequence on every run, so a failing round can be repeated. Adding
  // or removing a random() call changes all the data after it.
  std::mt19937 random(20261218);
  const std::string seed_rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Times;}}{\\colortbl;\\red255\\green0\\blue0;}"
      "{\\stylesheet{\\s1\\b\\fs28 Head;}}\\paperw12240 \\s1 Title\\par\\pard\\qc\\li720\\fi-360\\tx720\\tqdec\\tx1440"
      "\\cf1\\f1\\fs30 a\\tab b\\'e9{\\*\\foo {x}}\\bullet\\page c{\\b{\\i{\\ul d}}}\\par}";
  const MemHandle source = editor("Some\tstyled\rtext here");
  select(source, 0, 11);
  ed_set_text_style(source, 3, 3);
  select(source, 5, 20);
  ed_set_alignment(source, ED_ALIGN_CENTRE);
  ed_add_tab(source, 50, 1);
  const std::string block = packed(source, 0, 22);
  // Makes one to eight edits: overwrite a byte, insert a character that matters to RTF, erase up
  // to four bytes, or cut the tail off. The loop stops once the string is empty, since random() %
  // s.size() would then divide by zero.
  auto mutate = [&](std::string s) {
    const int32_t edits = 1 + static_cast<int32_t>(random() % 8);
    for (int32_t e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = random() % s.size();
      switch (random() % 4) {
        case 0: s[at] = static_cast<char>(random()); break;
        case 1: s.insert(at, 1, "{}\\;-9"[random() % 6]); break;
        case 2: s.erase(at, 1 + random() % 4); break;
        default: s.resize(at); break;
      }
    }
    return s;
  };
  for (int32_t i = 0; i < 600; ++i) {
    std::string data;
    // Every fourth round reads 0 to 199 random bytes; the other three read mutated RTF, which gets
    // deeper into the reader than noise would.
    if (i % 4 == 3) {
      data.resize(random() % 200);
      for (char& c : data) c = static_cast<char>(random());
    } else {
      data = mutate(seed_rtf);
    }
    // An exact-size copy, so that a read past the end is seen.
    std::vector<uint8_t> exact(data.begin(), data.end());
    const MemHandle h = editor();
    RtfReader reader{};
    int32_t length = 0;
    int32_t result = rtf_read(h, &reader, 1, 0, exact.data(), static_cast<int32_t>(exact.size()), 500, &length);
    // The same reader carries its place across page breaks, so the later calls pass 0 where the
    // first passes 1. Ten continuations at most keep damaged data from prolonging a round.
    for (int32_t more = 0; result == RTF_READ_PAGE_BREAK && more < 10; ++more) {
      result = rtf_read(h, &reader, 0, 0, exact.data(), static_cast<int32_t>(exact.size()), 500, &length);
    }
    // The reader may overshoot the 500 characters asked for, but by no more than RTF_TEXT_MAX. Its
    // group level must stay a valid stack index however unbalanced the braces are.
    EXPECT_LE(length, 500 + RTF_TEXT_MAX);
    EXPECT_GE(reader.level, 0);
    EXPECT_LT(reader.level, RTF_STACK_DEPTH);
    ed_relayout(h, 0, nullptr, 0, 1, 0);

    std::vector<uint8_t> packed_copy;
    const std::string mutated = mutate(block);
    packed_copy.assign(mutated.begin(), mutated.end());
    MemHandle target = editor("ab");
    select(target, 1, 1);
    // Unpacking may put another editor's handle in `into`, so the original is kept in target and
    // the other one is destroyed only when the two differ.
    MemHandle into = target;
    if (edpack_unpack(packed_copy.data(), static_cast<int32_t>(packed_copy.size()), &into, rtftest::kFile)) {
      EXPECT_LE(edutil_get_text_length(into), ED_MAX_LENGTH);
      ed_relayout(into, 0, nullptr, 0, 1, 0);
    }
    if (into != target) ed_destroy(into);
  }
}

}  // namespace
