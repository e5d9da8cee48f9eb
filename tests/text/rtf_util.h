// Editors for the Rich Text tests: a style table of its own, editors over
// one display rectangle, reading RTF into them and reading their format at
// a position.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/txtstyle.h"
#include "platform/pclip.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edformat.h"
#include "text/edrec.h"
#include "text/rtf.h"

namespace rtftest {

constexpr int32_t kFile = 24;  // a file slot with a style table of its own
constexpr Rect kDisplay{0, 0, 400, 300};

// What a position's format reads as, paragraph included.
struct Format {
  CharFormat chars{};
  int32_t alignment = 0, first = 0, left = 0, right = 0;
  std::vector<int32_t> tabs;
  // The face is compared as a C string, so bytes behind its terminator do not make two formats
  // differ. The tabs must agree in number, order and value.
  bool operator==(const Format& o) const {
    return std::strcmp(chars.face, o.chars.face) == 0 && chars.size == o.chars.size &&
           chars.style_bits == o.chars.style_bits && chars.color == o.chars.color && alignment == o.alignment &&
           first == o.first && left == o.left && right == o.right && tabs == o.tabs;
  }
};

// GoogleTest prints values through this operator, so a failed comparison shows both formats in
// words instead of raw bytes.
inline std::ostream& operator<<(std::ostream& out, const Format& f) {
  out << f.chars.face << " " << f.chars.size << "pt bits " << f.chars.style_bits << " colour " << f.chars.color
      << " align " << f.alignment << " fi " << f.first << " edges " << f.left << ".." << f.right << " tabs";
  for (int32_t t : f.tabs) out << " " << t;
  return out;
}

class RtfEditorTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running without a style table. The clipboard and
  // the screen resolution are reset on both sides of a test, since they outlive the fixture.
  void SetUp() override {
    ASSERT_EQ(txtstyle_create_table(kFile), 0);
    pclip_reset();
    pwin_set_screen_pixels_per_inch(0);
  }
  void TearDown() override {
    // The editors go before the table: ed_destroy still deletes a cached style from it and frees
    // the style states made for it.
    for (MemHandle e : editors_) ed_destroy(e);
    txtstyle_free_table(kFile);
    pclip_reset();
    pwin_set_screen_pixels_per_inch(0);
  }

  // The fixture owns the editor, and TearDown destroys it. The layout rectangle reaches down to
  // 32000 while the display keeps its own height. After the insertion the selection is empty and
  // stands behind the text.
  MemHandle editor(const std::string& text = "", const Rect& display = kDisplay) {
    const MemHandle h = ed_create({display.left, display.top, display.right, 32000}, display, kFile, 0);
    EXPECT_NE(h, 0u);
    editors_.push_back(h);
    if (!text.empty()) {
      EXPECT_EQ(ed_insert_text(h, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
                static_cast<int32_t>(text.size()));
    }
    return h;
  }

  // Reads the RTF into a new editor; the result of the reading in *result.
  MemHandle read(const std::string& rtf, int32_t* result = nullptr, int32_t max_chars = ED_MAX_LENGTH,
                 int32_t ignore_page_breaks = 0) {
    const MemHandle h = editor();
    RtfReader reader{};
    // No text has a length of -1, so a reader that leaves this untouched fails the comparison
    // below.
    int32_t length = -1;
    const int32_t r = rtf_read(h, &reader, 1, ignore_page_breaks, reinterpret_cast<const uint8_t*>(rtf.data()),
                               static_cast<int32_t>(rtf.size()), max_chars, &length);
    EXPECT_EQ(length, edutil_get_text_length(h));
    if (result) *result = r;
    return h;
  }

  static std::string text(MemHandle h) {
    std::vector<char> buffer(static_cast<size_t>(edutil_get_text_length(h)) + 1, 0);
    edutil_get_text_range(h, 0, edutil_get_text_length(h), buffer.data(), static_cast<int32_t>(buffer.size()));
    // The string is built from the length, not up to the first zero byte, so a zero inside the
    // text would show up in a test.
    return std::string(buffer.data(), static_cast<size_t>(edutil_get_text_length(h)));
  }

  static void select(MemHandle h, int32_t start, int32_t end) {
    // This writes the record directly, without caret, highlight or callbacks. The positions are
    // not clamped, so they must lie inside the text, with start no greater than end.
    EdLock r(h);
    r->selection_start = r->anchor_start = static_cast<int16_t>(start);
    r->selection_end = r->anchor_end = static_cast<int16_t>(end);
    r->pending_valid = 0;
  }

  // The format of the character at the position (relative edges).
  static Format format_at(MemHandle h, int32_t position) {
    // The editor is left with this one character selected; a test that needs its earlier selection
    // must set it again.
    select(h, position, position + 1);
    Format f;
    ParaFormat p{};
    ed_get_selection_format(h, &f.chars, &p, nullptr);
    f.alignment = p.alignment;
    f.first = p.first_indent;
    Rect display{};
    edutil_get_display_rect(h, &display);
    // Both edges become distances inward from the display. With a display of 0..400, edges at 36
    // and 380 read as 36 and 20.
    f.left = p.left_edge - display.left;
    f.right = display.right - p.right_edge;
    // The tab block belongs to this function once it is handed out: it is copied, unlocked and
    // then freed.
    if (p.tabs) {
      f.tabs.resize(static_cast<size_t>(p.tab_count));
      std::memcpy(f.tabs.data(), pmem_lock(p.tabs), f.tabs.size() * sizeof(int32_t));
      pmem_unlock(p.tabs);
      pmem_free(p.tabs);
    }
    return f;
  }

  static std::string block_text(MemHandle block, int32_t size) {
    std::string out(static_cast<const char*>(pmem_lock(block)), static_cast<size_t>(size));
    pmem_unlock(block);
    return out;
  }

 private:
  std::vector<MemHandle> editors_;
};

}  // namespace rtftest
