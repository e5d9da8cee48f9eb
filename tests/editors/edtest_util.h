// Editors laid out with the built-in test face: a piece whose styles use
// "Korvana Test", and editor records made straight from a text and its
// style spans, so that layout and drawing are tested to the pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ini.h"
#include "core/ndtest_util.h"
#include "editors/edrec.h"
#include "graphics/txtstyle.h"
#include "platform/ptext.h"
#include "shell/open.h"

namespace edtest {

struct SpanAt {
  int16_t first;
  int32_t style;
  int16_t flags = 0;
};

class EditorTest : public ndtest::WorldTest {
 protected:
  static constexpr int32_t kFile = 1;

  void SetUp() override {
    WorldTest::SetUp();
    ini_close();
    ini_open();
    ASSERT_EQ(create(kFile, "piece.kvp"), 0);
  }
  void TearDown() override {
    for (MemHandle e : editors_) destroy(e);
    ndworld_close_file(kFile);
    ini_close();
    *open_current_piece() = PieceRecord{};
    WorldTest::TearDown();
  }

  // A style of the test face at the size (points: 12 is 16 pixels, so
  // ascent 16, descent 4, leading 2 and characters 8 wide; 6 is 8 pixels).
  int32_t style(int32_t points, int32_t alignment = 0, std::vector<int32_t> tabs = {}, int32_t bits = 0) {
    const int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, kFile);
    txtstyle_set_font_name(s, kFile, PTEXT_TEST_FACE);
    txtstyle_set_size(s, kFile, points);
    txtstyle_set_alignment(s, kFile, alignment);
    for (int32_t t : tabs) txtstyle_add_tab(s, kFile, t);
    if (bits) txtstyle_set_char_style(s, kFile, 0x7F, static_cast<uint32_t>(bits));
    return s;
  }

  // An editor over the display rectangle (layout rectangle the same, with
  // an unbounded bottom) holding the text with the spans, to be laid out.
  MemHandle editor(const std::string& text, const Rect& display, const std::vector<SpanAt>& spans) {
    MemHandle h = pmem_alloc(sizeof(EditRecord), PMEM_MOVABLE | PMEM_ZEROINIT);
    EXPECT_NE(h, 0u);
    auto* r = static_cast<EditRecord*>(pmem_lock(h));
    r->layout = {display.left, display.top, display.right, 32000};
    r->display = display;
    r->line_spacing = ED_SPACING_SINGLE;
    r->text = pmem_alloc(std::max<size_t>(text.size(), 1), PMEM_MOVABLE);
    std::memcpy(pmem_lock(r->text), text.data(), text.size());
    pmem_unlock(r->text);
    r->length = static_cast<int16_t>(text.size());
    r->style_index = pmem_alloc(spans.size() * sizeof(StyleSpan), PMEM_MOVABLE | PMEM_ZEROINIT);
    auto* s = static_cast<StyleSpan*>(pmem_lock(r->style_index));
    for (size_t i = 0; i < spans.size(); ++i) s[i] = {spans[i].first, 0, static_cast<int16_t>(spans[i].style), spans[i].flags};
    pmem_unlock(r->style_index);
    r->span_count = static_cast<int16_t>(spans.size());
    r->line_table = pmem_alloc(2 * sizeof(LineEntry), PMEM_MOVABLE | PMEM_ZEROINIT);
    r->line_count = 1;
    r->runs = pmem_alloc(sizeof(EditRun), PMEM_MOVABLE | PMEM_ZEROINIT);
    r->draw_mode = ED_DRAW_OPAQUE;
    r->background = 0xFFFFFF;
    r->style_file = kFile;
    r->frame_kind = ED_FRAME_PLAIN;
    r->layout_from = ED_LAYOUT_ALL;
    pmem_unlock(h);
    editors_.push_back(h);
    return h;
  }

  template <typename Fn>
  auto with_tables(MemHandle h, Fn fn) {
    EdLock record(h);
    EdTablesLock tables(record.get());
    return fn(record.get());
  }

  std::vector<LineEntry> lines(MemHandle h) {
    return with_tables(h, [](EditRecord* r) { return std::vector<LineEntry>(r->lines, r->lines + r->line_count + 1); });
  }

  std::vector<int32_t> firsts(MemHandle h) {
    std::vector<int32_t> out;
    for (const LineEntry& e : lines(h)) out.push_back(e.first);
    return out;
  }

 private:
  static void destroy(MemHandle h) {
    auto* r = static_cast<EditRecord*>(pmem_lock(h));
    for (MemHandle b : {r->text, r->style_index, r->line_table, r->runs}) pmem_free(b);
    pmem_unlock(h);
    pmem_free(h);
  }
  std::vector<MemHandle> editors_;
};

}  // namespace edtest
