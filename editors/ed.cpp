// Indent clamps of the styled-text editor (sums taken in 64 bits, so that
// no pixel value of a stored paragraph can overflow them), and edit records:
// a block of the display rectangle (four i32), the character count (i32)
// and the characters.
#include "editors/ed.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pdc.h"
#include "platform/ptext.h"

namespace {

// Saturates instead of wrapping: a sum of 3,000,000,000 comes back as 2,147,483,647, so an extreme
// indent stays on its own side.
int32_t narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The rectangle takes bytes 0 to 15 and the count bytes 16 to 19, so the characters start at 20.
constexpr int32_t kHeader = 20;

struct Plain {
  Rect display;
  std::string text;
};

// Copies everything out, so the record is locked only during this call and not while text is
// measured or drawn.
bool read(MemHandle record, Plain* out) {
  PmemLock lock(record);
  if (!lock || pmem_size(record) < kHeader) return false;
  std::memcpy(&out->display, lock.data(), sizeof(Rect));
  int32_t length;
  std::memcpy(&length, lock.data() + 16, 4);
  // The size check above keeps this subtraction from going below zero. The stored count must fit
  // in the block, but spare bytes after the text are accepted.
  if (length < 0 || static_cast<size_t>(length) > pmem_size(record) - kHeader) return false;
  out->text.assign(reinterpret_cast<const char*>(lock.data() + kHeader), static_cast<size_t>(length));
  return true;
}

int32_t width_of(GdiId dc, const std::string& text) {
  int32_t width = 0, height = 0;
  ptext_get_extent(dc, text.data(), static_cast<int32_t>(text.size()), &width, &height);
  return width;
}

// Lines broken at CR, LF and CR LF, then between words (or, for a word
// wider than the rectangle, between characters) to the width.
std::vector<std::string> lines_of(GdiId dc, const Plain& p) {
  std::vector<std::string> out;
  const int64_t width = int64_t{p.display.right} - p.display.left;
  std::string line;
  auto flush = [&] { out.push_back(line), line.clear(); };
  // One step past the end acts as a line end, which flushes the last line. Empty text therefore
  // gives one empty line, and "ab\n" gives "ab" and an empty line.
  for (size_t i = 0; i <= p.text.size(); ++i) {
    const char c = i < p.text.size() ? p.text[i] : '\n';
    if (c == '\r' || c == '\n') {
      flush();
      if (c == '\r' && i + 1 < p.text.size() && p.text[i + 1] == '\n') ++i;
      if (i >= p.text.size()) break;
      continue;
    }
    line += c;
    // A single character stays on its line even when it is too wide; without that the loop would
    // flush empty lines.
    if (width_of(dc, line) <= width || line.size() == 1) continue;
    // The line has at least two characters here, so size - 2 cannot wrap. Leaving out the newest
    // character means the rest is never empty: "one two" overflowing at its last letter becomes
    // "one" and "two". A space at position 0 is no break, as it would leave an empty line.
    const size_t space = line.find_last_of(' ', line.size() - 2);
    std::string rest;
    if (space != std::string::npos && space > 0) {
      rest = line.substr(space + 1);
      line.erase(space);
    } else {
      rest = line.substr(line.size() - 1);
      line.pop_back();
    }
    flush();
    line = rest;
  }
  return out;
}

// The default font on the context (0: a screen context) for the call.
template <typename Use>
void with_font(GdiId dc, Use use) {
  // Only a context made here is deleted; the caller's gets its former font back.
  const GdiId own = dc ? 0 : pdc_create_memory(0);
  const GdiId target = dc ? dc : own;
  const GdiId old = ptext_select_font(target, ptext_stock_font(PTextStock::kSystem));
  use(target);
  if (old) ptext_select_font(target, old);
  if (own) pdc_delete(own);
}

}  // namespace

// The edge is applied last and wins over the right margin. With left 10, right 100, first 200 and
// edge 0 the result is 70.
int32_t ed_clamp_first_indent(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t) {
  int64_t v = std::min<int64_t>(first, int64_t{right} - left - 20);
  return narrow(std::max<int64_t>(v, int64_t{edge} - left));
}

// A negative first indent pushes the margin right so that the first line still starts at the edge
// or after it: left 10, first -30 and edge 0 give 30. The width is applied last and overrides the
// other bounds.
int32_t ed_clamp_left_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width) {
  int64_t bound = std::max<int64_t>(0, int64_t{right} - std::max(first, 0) - 20);
  int64_t v = std::min<int64_t>(left, bound);
  v = std::max<int64_t>(v, int64_t{edge} - std::min(first, 0));
  return narrow(std::min<int64_t>(v, width));
}

// Left 50, first 10, right 60 and edge 0 give 80, keeping 20 pixels for the first line, unless the
// width is smaller.
int32_t ed_clamp_right_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width) {
  int64_t v = std::max<int64_t>({int64_t{left} + std::max(first, 0) + 20, right, edge});
  return narrow(std::min<int64_t>(v, width));
}

// The caller owns the handle and gives it back through ed_destroy. The limit keeps header and text
// together within a 32-bit size.
MemHandle ed_create_plain(const Rect& display, std::span<const uint8_t> text) {
  if (text.size() > static_cast<size_t>(INT32_MAX - kHeader)) return 0;
  MemHandle record = pmem_alloc(kHeader + text.size(), PMEM_MOVABLE);
  if (!record) return 0;
  PmemLock lock(record);
  std::memcpy(lock.data(), &display, sizeof display);
  const int32_t length = static_cast<int32_t>(text.size());
  std::memcpy(lock.data() + 16, &length, 4);
  // An empty span may have a null pointer, which memcpy must not get even for zero bytes.
  if (!text.empty()) std::memcpy(lock.data() + kHeader, text.data(), text.size());
  return record;
}

void ed_destroy(MemHandle record) {
  if (record) pmem_free(record);
}

// Nothing is stored in the record: ed_draw breaks the lines again. An unreadable record gives 0.
int32_t ed_relayout(MemHandle record, GdiId dc) {
  Plain p;
  if (!read(record, &p)) return 0;
  int32_t height = 0;
  with_font(dc, [&](GdiId target) {
    PTextMetrics m{};
    ptext_get_metrics(target, &m);
    height = static_cast<int32_t>(lines_of(target, p).size()) * m.height;
  });
  return height;
}

void ed_draw(MemHandle record, GdiId dc) {
  Plain p;
  if (!dc || !read(record, &p)) return;
  with_font(dc, [&](GdiId target) {
    PTextMetrics m{};
    ptext_get_metrics(target, &m);
    const ColorRef color = pdc_set_text_color(target, 0);
    const int32_t mode = pdc_set_bk_mode(target, PDC_TRANSPARENT);
    const int32_t align = ptext_set_align(target, PTEXT_TA_LEFT | PTEXT_TA_TOP);
    // Kept in 64 bits so that adding line heights near the largest coordinate cannot overflow.
    int64_t y = p.display.top;
    for (const std::string& line : lines_of(target, p)) {
      // A line that would cross the bottom is left out whole: with top 0, bottom 50 and height 16,
      // three lines are drawn and the fourth would end at 64.
      if (m.height <= 0 || y + m.height > p.display.bottom) break;
      ptext_out(target, p.display.left, static_cast<int32_t>(y), line.data(), static_cast<int32_t>(line.size()));
      y += m.height;
    }
    ptext_set_align(target, align);
    pdc_set_bk_mode(target, mode);
    pdc_set_text_color(target, color);
  });
}
