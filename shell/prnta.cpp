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

namespace {
NodeId g_prnta_icon = 0;
int32_t g_prnta_page_setups = 0;
int32_t g_prnta_screens = 0;
}  // namespace

int32_t prnta_print_icon(NodeId icon) {
  g_prnta_icon = icon;
  return prnta_show_options();
}

NodeId prnta_last_printed_icon() { return g_prnta_icon; }

void prnta_page_setup() { ++g_prnta_page_setups; }

void prnta_print_screen() { ++g_prnta_screens; }

int32_t prnta_page_setup_requests() { return g_prnta_page_setups; }

int32_t prnta_print_screen_requests() { return g_prnta_screens; }
