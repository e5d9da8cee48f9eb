// The print options' stand-in and the listing of text lines; see prnta.h.
#include "shell/prnta.h"

#include <string>
#include <vector>

namespace {

int32_t g_prnta_requests = 0;

struct PrntaListed {
  std::string text;
  int32_t indent;
  int32_t font;
};
std::vector<PrntaListed> g_prnta_listing;

void prnta_print_text(const char* text, int32_t font, int32_t indent) {
  g_prnta_listing.push_back({text ? text : "", indent, font});
}

}  // namespace

int32_t prnta_show_options() {
  ++g_prnta_requests;
  return 0;
}

int32_t prnta_options_requests() { return g_prnta_requests; }

void prnta_reset_requests() { g_prnta_requests = 0; }

void prnta_print_line(const char* text, int32_t indent) { prnta_print_text(text, PRNTA_FONT_OPTIONS, indent); }

void prnta_print_bold_line(const char* text, int32_t indent) {
  prnta_print_text(text, PRNTA_FONT_OPTIONS_BOLD, indent);
}

int32_t prnta_listing_count() { return static_cast<int32_t>(g_prnta_listing.size()); }

bool prnta_listing_line(int32_t index, PrntaLine* line) {
  if (index < 0 || index >= prnta_listing_count()) return false;
  const PrntaListed& listed = g_prnta_listing[static_cast<size_t>(index)];
  *line = {listed.text.c_str(), listed.indent, listed.font};
  return true;
}

void prnta_listing_clear() { g_prnta_listing.clear(); }
