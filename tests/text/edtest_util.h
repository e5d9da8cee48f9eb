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
#include "text/ed.h"
#include "text/edrec.h"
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
    for (MemHandle e : editors_) ed_destroy(e);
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

  template <typename Fn>
  auto with_tables(MemHandle h, Fn fn) {
    EdLock record(h);
    EdTablesLock tables(record.get());
    return fn(record.get());
  }

  // An editor over the display rectangle (layout rectangle the same, with
  // an unbounded bottom) holding the text with the spans, to be laid out.
  MemHandle editor(const std::string& text, const Rect& display, const std::vector<SpanAt>& spans) {
    const MemHandle h = ed_create({display.left, display.top, display.right, 32000}, display, kFile, 0);
    EXPECT_NE(h, 0u);
    editors_.push_back(h);
    EXPECT_EQ(ed_insert_text(h, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
    with_tables(h, [&](EditRecord* r) {
      EXPECT_TRUE(ed_resize_table(r, r->style_index, spans.size() * sizeof(StyleSpan)));
      for (size_t i = 0; i < spans.size(); ++i) {
        r->spans[i] = {spans[i].first, 0, static_cast<int16_t>(spans[i].style), spans[i].flags};
      }
      r->span_count = static_cast<int16_t>(spans.size());
      r->index_stale = 0;
      r->layout_from = ED_LAYOUT_ALL;
      return 0;
    });
    return h;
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
  std::vector<MemHandle> editors_;
};

}  // namespace edtest
