// The lines of an edit control's text (see peditln.h).
#include "platform/peditln.h"

#include <algorithm>

namespace {

// The most characters of text from start, at least one, whose width is at
// most width (the widths of a run grow with its length).
int32_t peditln_fitting(const PctlMeasure& m, const std::string& text, int32_t start, int32_t end, int32_t width) {
  int32_t low = 1;  // one character always goes on a line
  int32_t high = end - start;
  while (low < high) {
    int32_t mid = low + (high - low + 1) / 2;
    if (m.width(text, static_cast<size_t>(start), static_cast<size_t>(mid)) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

// Breaks one paragraph [start, end) into lines, the last going on to next.
void peditln_paragraph(const PctlMeasure& m, const std::string& text, int32_t start, int32_t end, int32_t next,
                       int32_t width, bool wrap, std::vector<PeditLine>* lines) {
  auto space = [&](int32_t at) { return text[static_cast<size_t>(at)] == ' '; };
  while (wrap && start < end &&
         m.width(text, static_cast<size_t>(start), static_cast<size_t>(end - start)) > width) {
    int32_t fit = start + peditln_fitting(m, text, start, end, width);
    int32_t cut = fit;
    if (!space(fit)) {
      // Back to just after the last space that fits; a word wider than
      // the line is broken where it stops fitting.
      int32_t after_space = fit;
      while (after_space > start && !space(after_space - 1)) --after_space;
      if (after_space > start) cut = after_space;
    }
    while (cut < end && space(cut)) ++cut;  // spaces hang past the width
    if (cut >= end) break;
    lines->push_back({start, cut, cut});
    start = cut;
  }
  lines->push_back({start, end, next});
}

}  // namespace

std::vector<PeditLine> peditln_layout(const PctlMeasure& m, const std::string& text, int32_t width, bool wrap) {
  std::vector<PeditLine> lines;
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  for (;;) {
    size_t found = text.find('\n', static_cast<size_t>(start));
    if (found == std::string::npos) {
      peditln_paragraph(m, text, start, length, length, width, wrap, &lines);
      return lines;
    }
    int32_t end = static_cast<int32_t>(found);
    if (end > start && text[found - 1] == '\r') --end;
    peditln_paragraph(m, text, start, end, static_cast<int32_t>(found) + 1, width, wrap, &lines);
    start = static_cast<int32_t>(found) + 1;
  }
}

int32_t peditln_line_of(const std::vector<PeditLine>& lines, int32_t offset) {
  auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                [](int32_t at, const PeditLine& line) { return at < line.start; });
  return std::max(0, static_cast<int32_t>(after - lines.begin()) - 1);
}
