// The printed listing's pages: the job over its copies, page layout within
// the page range, headers and footers, text lines, icon headings, the
// cross-reference of user variables and the index; see prnta.h.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/fspglue.h"
#include "core/intl.h"
#include "core/ndlib.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/utils.h"
#include "core/wbs.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "graphics/pigutl.h"
#include "graphics/symdim.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pdc.h"
#include "platform/ppath.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "resources/alertids.h"
#include "script/embed.h"
#include "script/var.h"
#include "shell/prnta.h"

namespace {

// Layout state shared by every function here. y is the next free position in printer dots. counter
// numbers the copy's pages for the page range, while number is the one printed; they differ once
// the index starts numbering afresh.
PrntaPage g_prnta_page;
constexpr int32_t kPrntaPageNoTools = 5;
constexpr int32_t kPrntaPageNoPrinter = 1;
constexpr int32_t kPrntaSmallIcon = 16;  // the index's icon pictures, screen pixels
const char kPrntaCrossRef[] = "User Variable Cross-Reference";

// Four screen pixels in printer dots, 25 at a scale of 6.25; the inner spacing of header and
// footer.
int32_t prnta_four() { return prnta_scale_y(4); }

// The header and footer of a page that is printed.
void prnta_draw_margins(GdiId dc, int32_t header_kind, const char* header_text) {
  PrntaPage& p = g_prnta_page;
  const int32_t fw = prnta_frame_width(), sw = prnta_shadow_width(), sh = prnta_shadow_height();
  const int32_t fh = prnta_font_height(PRNTA_FONT_MARGIN_BOLD);
  // Stops short of the right edge by the frame and the shadow, which is drawn outside the box.
  const int32_t left = fw + 20, right = p.width - sw - fw - 20;
  const PRect header{left, fw + p.quarter_inch, right, prnta_four() + fh + p.quarter_inch + fw};
  prnta_draw_shadow_box(dc, header);
  // Starts one band above the page's bottom, the same band that prnta_need_space keeps clear of
  // text.
  const PRect footer{left, p.height - p.band, right, p.height - p.quarter_inch - sh - fw};
  prnta_draw_shadow_box(dc, footer);
  // Texts are placed by their tops: the job aligns to the baseline.
  const int32_t header_y = header.top + prnta_four() / 2 + prnta_font_ascent(PRNTA_FONT_MARGIN_BOLD);
  const int32_t text_left = fw + prnta_four() + 20;
  const int32_t text_right = header.right - fw - sw;
  if (header_kind == PRNTA_HEADER_CONTENT) {
    std::string path = header_text ? header_text : "";
    const int32_t room = p.width - 2 * fw - prnta_four() - sw - 40;
    // Characters go from the start, "..." standing for them, until it fits.
    bool cut = false;
    // Measured together with the dots, so the result fits as drawn. The front is cut because
    // prnta_push_path adds titles at the end, and so the innermost ones stay readable.
    while (!path.empty() && prnta_text_width(dc, PRNTA_FONT_MARGIN_BOLD, (cut ? "..." + path : path).c_str()) > room) {
      path.erase(0, 1);
      cut = true;
    }
    if (cut) path = "..." + path;
    const int32_t x = p.width / 2 - prnta_text_width(dc, PRNTA_FONT_MARGIN_BOLD, path.c_str()) / 2 + 10;
    prnta_draw_text(dc, PRNTA_FONT_MARGIN_BOLD, x, header_y, path.c_str());
  } else {
    prnta_draw_text(dc, PRNTA_FONT_MARGIN_BOLD, text_left, header_y, p.file_title.c_str());
    const char* text = header_text ? header_text : "";
    prnta_draw_text(dc, PRNTA_FONT_MARGIN_BOLD, text_right - prnta_text_width(dc, PRNTA_FONT_MARGIN_BOLD, text),
                    header_y, text);
  }
  const int32_t footer_y = footer.top + prnta_four() / 2 + prnta_font_ascent(PRNTA_FONT_MARGIN);
  prnta_draw_text(dc, PRNTA_FONT_MARGIN, text_left, footer_y, p.date.c_str());
  char page[32];
  std::snprintf(page, sizeof page, "Page %d", p.number);
  prnta_draw_text(dc, PRNTA_FONT_MARGIN, text_right - prnta_text_width(dc, PRNTA_FONT_MARGIN, page), footer_y, page);
  const int32_t line_width = prnta_text_width(dc, PRNTA_FONT_MARGIN_ITALIC, p.program_line.c_str());
  prnta_draw_text(dc, PRNTA_FONT_MARGIN_ITALIC, p.width / 2 - line_width / 2, footer_y, p.program_line.c_str());
}

// Pages outside the range go through the same steps without drawing, so that page numbers stay
// right. With a range of 3 to 4, pages 1 and 2 are just counted, and page 3 is the first on paper,
// numbered 3.
void prnta_new_layout_page(int32_t header_kind, const char* header_text, const char* status_text) {
  PrntaPage& p = g_prnta_page;
  const GdiId dc = prnta_dc();
  ++p.counter;
  ++p.number;
  const bool in_range = p.counter >= prnta_options().first_page && p.counter <= prnta_options().last_page;
  p.printing = p.index_pages || in_range;
  if (p.printing) {
    prnta_show_abort_dialog();
    // The first printed page uses the one prnta_begin_job already started; later ones need a page
    // change. If that fails the cancel flag is set, and y is left as it was.
    if (p.any_printed && prnta_new_page(dc) <= 0) {
      p.printing = false;
      return;
    }
    p.any_printed = true;
  }
  char status[160];
  std::snprintf(status, sizeof status, "%s Page %d", status_text ? status_text : "", p.number);
  std::string line = "\"" + p.file_title + "\" is now being printed.";
  prnta_set_abort_text(status, line.c_str());
  // Text starts just below the header's band.
  p.y = p.band;
  if (p.printing) prnta_draw_margins(dc, header_kind, header_text);
}

// The depth of an icon: the maps above it up to its file's root.
int16_t prnta_icon_depth(NodeId icon) {
  int16_t depth = 0;
  // Counts parents: an icon on the top map, right below a root without a parent, has depth 1. The
  // limit of 1000 ends the loop even if the parents form a ring.
  for (NodeId up = node_get_parent(icon); up && depth < 1000; up = node_get_parent(up)) ++depth;
  return depth;
}

// The attribute holds the number of the link, which prnta_library_lines uses to look up its name
// and library; 0 means no link.
bool prnta_is_link(NodeId icon) { return node_get_attr(icon, NODE_ATTR_LIBRARY_LINK) != 0; }

// Adds the library details below an icon's heading. A link prints its name, its library's path if
// that can be found, and the title of the library icon or a broken link mark. An icon inside a
// library, below the library's own node 2, prints its link name; others print nothing.
void prnta_library_lines(NodeId icon) {
  char line[400], text[300];
  bool any = false;
  const int32_t world = ndworld_node_world(icon);
  if (prnta_is_link(icon)) {
    const int32_t n = node_get_attr(icon, NODE_ATTR_LIBRARY_LINK);
    clib_get_link_name(world, n, text, sizeof text);
    std::snprintf(line, sizeof line, "Link Name: '%s'", text);
    prnta_print_text(line, PRNTA_FONT_OPTIONS, 0, nullptr);
    const int32_t library = clib_get_link_library(world, n);
    SpecRoot* spec = library > 0 ? cllibs_get_library_spec(library) : nullptr;
    if (spec && fspglue_get_full_path(spec, text, sizeof text) == 0) {
      std::snprintf(line, sizeof line, "Library: '%s'", ppath_to_display(text).c_str());
      prnta_print_text(line, PRNTA_FONT_OPTIONS, 0, nullptr);
    }
    // The file specification is owned here and is freed whether or not a path came out of it.
    if (spec) fspglue_free_spec(spec);
    const NodeId target = clib_get_library_icon(icon);
    if (target) {
      title_get_title(target, text, sizeof text);
      std::snprintf(line, sizeof line, "Library Icon: '%s'", text);
    } else {
      std::snprintf(line, sizeof line, "Library Icon: '%s'", "{Broken Link}");
    }
    prnta_print_text(line, PRNTA_FONT_OPTIONS, 0, nullptr);
    any = true;
  } else if (ndworld_is_library(world) && node_is_within(icon, ndworld_node(world, 2)) &&
             icon != ndworld_node(world, 2)) {
    ndlib_get_link_name(icon, text, sizeof text);
    std::snprintf(line, sizeof line, "Link Name: '%s'", text);
    prnta_print_text(line, PRNTA_FONT_OPTIONS, 0, nullptr);
    any = true;
  }
  // The blank line sets off the details, so it is left out when there were none.
  if (any) prnta_print_text("", PRNTA_FONT_OPTIONS, 0, nullptr);
}

// The text cut with "..." to the width.
std::string prnta_fit(GdiId dc, int32_t font, std::string text, int32_t width) {
  if (prnta_text_width(dc, font, text.c_str()) <= width) return text;
  while (!text.empty() && prnta_text_width(dc, font, (text + "...").c_str()) > width) text.pop_back();
  return text + "...";
}

struct PrntaVarWalk {
  uint32_t file;
};

// Callback of the variable walk: prints one variable with its description, initial value and the
// icons that use it. It returns 1 once the job is cancelled and 0 otherwise, also for a variable
// without a name, which is skipped.
int32_t prnta_print_variable(VarId id, const char* name, void* data) {
  if (prnta_is_cancelled()) return 1;
  if (!name || !*name) return 0;
  const uint32_t file = static_cast<PrntaVarWalk*>(data)->file;
  PrntaPage& p = g_prnta_page;
  const GdiId dc = prnta_dc();
  if (prnta_options().bits & PRNTA_OPT_INDEX) prnta_add_index_entry(1, id, 1);
  prnta_print_text(name, PRNTA_FONT_OPTIONS_BOLD, 0, kPrntaCrossRef);
  std::string description;
  if (const MemHandle text = var_get_description(file, id)) {
    if (const auto* chars = static_cast<const char*>(pmem_lock(text))) {
      // The length is limited to the memory block, as the stored text may have no terminating
      // zero.
      description.assign(chars, strnlen(chars, pmem_size(text)));
      pmem_unlock(text);
    }
  }
  const std::string quoted = prnta_fit(dc, PRNTA_FONT_OPTIONS, "Description: \"" + description + "\"", p.width - 55);
  prnta_print_text(quoted.c_str(), PRNTA_FONT_OPTIONS, 15, kPrntaCrossRef);
  ScriptValue initial{};
  var_get_initial_value(file, id, &initial);
  const std::string value =
      prnta_fit(dc, PRNTA_FONT_OPTIONS, "Initial Value: " + embed_value_text(&initial, NumberFormat{}), p.width);
  prnta_print_text(value.c_str(), PRNTA_FONT_OPTIONS, 15, kPrntaCrossRef);
  DynArray list{};
  uint32_t count = 0;
  // A list that cannot be loaded counts as empty and prints "Not referenced".
  if (bkptr_load_list(2, bkptr_target(static_cast<int32_t>(file), id), &list)) count = wbs_count(&list);
  char line[64];
  if (count == 0) {
    prnta_print_text("Not referenced", PRNTA_FONT_OPTIONS, 15, kPrntaCrossRef);
  } else if (count == 1) {
    prnta_print_text("Referenced by 1 icon:", PRNTA_FONT_OPTIONS, 15, kPrntaCrossRef);
  } else {
    prnta_print_text("", PRNTA_FONT_OPTIONS, 15, kPrntaCrossRef);
    std::snprintf(line, sizeof line, "Referenced by %ld icons:", static_cast<long>(count));
    prnta_print_text(line, PRNTA_FONT_OPTIONS, 15, kPrntaCrossRef);
  }
  // List positions run from 1 to count, and the last is printed first. n is unsigned, so the loop
  // has to end at 1, before it could wrap below 0.
  for (uint32_t n = count; n >= 1 && !prnta_is_cancelled(); --n) {
    BackPointer entry{};
    if (!wbs_get(&list, n, &entry)) continue;
    char title[256];
    title_get_title(ndworld_node(static_cast<int32_t>(file), entry.referrer), title, sizeof title);
    prnta_print_text(title, PRNTA_FONT_OPTIONS, 30, kPrntaCrossRef);
  }
  if (wbs_is_valid(&list)) wbs_free(&list);
  p.y += prnta_scale_y(20);
  return prnta_is_cancelled() ? 1 : 0;
}

}  // namespace

PrntaPage& prnta_page() { return g_prnta_page; }

// Makes drawing code that thinks in screen coordinates work on the printer by mapping the logical
// rectangle onto the device one. Text is then placed by its top. Each call needs
// prnta_end_screen_units after it, or later lines would be scaled and placed wrongly.
void prnta_screen_units(GdiId dc, const PRect& device, const PRect& logical) {
  pigutl_set_mapping(dc, {device.left, device.top, device.right, device.bottom},
                     {logical.left, logical.top, logical.right, logical.bottom});
  ptext_set_align(dc, PTEXT_TA_TOP);
}

void prnta_end_screen_units(GdiId dc) {
  pigutl_reset_mapping(dc);
  ptext_set_align(dc, PTEXT_TA_BASELINE);
}

// One unit becomes one scaled screen pixel, with the origin at x, y in printer dots. At a scale of
// 6.25, 100 units cover 625 dots.
void prnta_map_units(GdiId dc, int32_t x, int32_t y) {
  prnta_screen_units(dc, {x, y, x + prnta_scale_x(100), y + prnta_scale_y(100)}, {0, 0, 100, 100});
}

// Needs the fonts and the device scale, so it runs after prnta_make_fonts.
void prnta_compute_page_metrics(GdiId dc) {
  PrntaPage& p = g_prnta_page;
  PprintCaps caps{};
  pprint_get_caps(dc, &caps);
  p.width = caps.horzres;
  p.height = caps.vertres;
  p.quarter_inch = caps.logpixelsy / 4;
  // Height reserved at top and bottom. With 600 dpi, a scale of 6.25 and a margin font 90 dots
  // high it is 2 * 6 + 25 + 18 + 90 + 150 + 1 = 296 dots.
  p.band = 2 * prnta_frame_width() + prnta_four() + prnta_shadow_height() + prnta_font_height(PRNTA_FONT_MARGIN_BOLD) +
           p.quarter_inch + 1;
}

void prnta_reset_copy() {
  PrntaPage& p = g_prnta_page;
  // Puts the position at the page's end, so the first thing printed finds no room and starts page
  // 1. any_printed is left alone on purpose: a second copy must change the page, not draw over the
  // first copy's last one.
  p.y = p.height;
  p.counter = 0;
  p.number = 0;
  p.printing = false;
  p.index_pages = false;
  p.path.clear();
  p.heading_pending = false;
  p.heading_icon = 0;
}

// Starts a new page unless the height fits. On a page 6300 high with a band of 296, position 5600
// leaves 108 dots: a height of 107 stays, 108 moves on. Something taller than a page gets one new
// page and no more.
void prnta_need_space(int32_t height, int32_t header_kind, const char* header_text, const char* status_text) {
  PrntaPage& p = g_prnta_page;
  // Computed in 64 bits because scaled heights can be as large as INT32_MAX.
  if (int64_t{height} < int64_t{p.height} - 2 * int64_t{p.band} - p.y) return;
  prnta_new_layout_page(header_kind, header_text, status_text);
}

// Adds a title to the path shown in the header: "Main" and then "Loop" give "Main : Loop".
void prnta_push_path(const char* title) {
  std::string& path = g_prnta_page.path;
  std::string added = path.empty() ? "" : " : ";
  added += title ? title : "";
  path += added;
  // Keeps the newest end of a path that is too long. The three dots are counted in, so the result
  // is exactly PRNTA_PATH_MAX long.
  if (path.size() > PRNTA_PATH_MAX) path = "..." + path.substr(path.size() - (PRNTA_PATH_MAX - 3));
}

void prnta_cut_path(size_t length, bool added) {
  std::string& path = g_prnta_page.path;
  if (!added) {
    path = "*";
    return;
  }
  if (path.size() > length) path.resize(length);
}

void prnta_print_heading() {
  PrntaPage& p = g_prnta_page;
  if (!p.heading_pending) return;
  // Cleared before anything is printed: prnta_library_lines below prints through prnta_print_text,
  // which calls this function again and would otherwise never end.
  p.heading_pending = false;
  const NodeId icon = p.heading_icon;
  const GdiId dc = prnta_dc();
  prnta_need_space(prnta_scale_y(PRNTA_ICON_HEIGHT), PRNTA_HEADER_CONTENT, p.path.c_str(), "Printing");
  // The rule separates the icon from what is above it, so it is not needed at the top of a page.
  if (p.y > p.band && p.printing) {
    prnta_draw_rule(dc, 20, p.y, p.width - 20);
    p.y += 4 + prnta_scale_y(20);
  }
  if (p.printing) {
    // The map's picture of the icon, 100 map units to 100 scaled pixels;
    // the glyph's hot spot lies 24 units right and 13 down of its corner.
    prnta_map_units(dc, 20, p.y);
    // The title beside it in the map's font, whose size is in map units
    // too, as on the screen.
    map2_draw_single_icon(dc, icon, 24, 13);
    char title[256];
    title_get_title(icon, title, sizeof title);
    const int32_t font = prnta_is_link(icon) ? PRNTA_FONT_MAP_ITALIC : PRNTA_FONT_MAP;
    // The screen units switched to placing text by its top, but this title is given by its
    // baseline. Both coordinates are in map units here.
    ptext_set_align(dc, PTEXT_TA_BASELINE);
    prnta_draw_text(dc, font, 24 + 19, 13 + 12, title);
    prnta_end_screen_units(dc);
    pprint_note(dc, "heading " + std::string(title));
  }
  p.y += prnta_scale_y(PRNTA_ICON_HEIGHT) + prnta_scale_y(20);
  // Entered after the space check, so the entry gets the page the heading really landed on.
  // Headings on pages outside the range do not get into the index.
  if ((prnta_options().bits & PRNTA_OPT_INDEX) && p.printing) prnta_add_index_entry(0, static_cast<int32_t>(icon), prnta_icon_depth(icon));
  prnta_library_lines(icon);
}

// Prints one line and moves down by the font's height, first printing a heading that is still
// waiting. An empty text just leaves a blank line. Without header text the page header shows the
// icon path.
void prnta_print_text(const char* text, int32_t font, int32_t indent, const char* header_text) {
  PrntaPage& p = g_prnta_page;
  int32_t line = prnta_font_height(font);
  // Asks for room for the heading and this line together, so a heading is not left alone at the
  // bottom of a page.
  if (p.heading_pending) line += prnta_scale_y(PRNTA_ICON_HEIGHT) + prnta_scale_y(20);
  const int32_t kind = header_text ? PRNTA_HEADER_TITLED : PRNTA_HEADER_CONTENT;
  const char* header = header_text ? header_text : p.path.c_str();
  prnta_need_space(line, kind, header, header_text ? header_text : "Printing");
  prnta_print_heading();
  const int32_t height = prnta_font_height(font);
  // Leaves one line free below the header. After a heading the position is already past the band,
  // so nothing is added.
  if (p.y == p.band) p.y += height;
  // y is the top of the line, while text is drawn by its baseline, hence the ascent.
  if (p.printing && text && *text) prnta_draw_text(prnta_dc(), font, indent + 20, p.y + prnta_font_ascent(font), text);
  p.y += height;
}

// Does nothing when no job is running, so the text may also be null or the call made at any time.
void prnta_print_line(const char* text, int32_t indent) {
  if (!prnta_dc()) return;
  prnta_print_text(text ? text : "", PRNTA_FONT_OPTIONS, indent, nullptr);
}

void prnta_print_bold_line(const char* text, int32_t indent) {
  if (!prnta_dc()) return;
  prnta_print_text(text ? text : "", PRNTA_FONT_OPTIONS_BOLD, indent, nullptr);
}

// Returns false when the index is full, and the entry is then dropped while printing goes on.
bool prnta_add_index_entry(int16_t kind, int32_t id, int16_t depth) {
  std::vector<PrntaIndexEntry>& index = g_prnta_page.index;
  if (index.size() >= PRNTA_INDEX_MAX) return false;
  // The entry stores the page in 16 bits, so larger numbers stay at INT16_MAX instead of turning
  // negative.
  const int32_t page = std::min(g_prnta_page.number, static_cast<int32_t>(INT16_MAX));
  index.push_back({kind, static_cast<int16_t>(page), depth, id});
  return true;
}

void prnta_print_variables() {
  // The cross-reference starts on a page of its own, whatever room is left on the last one.
  prnta_new_layout_page(PRNTA_HEADER_TITLED, kPrntaCrossRef, "User Variable Cross-Reference,");
  PrntaVarWalk walk{static_cast<uint32_t>(ndworld_node_world(prnta_print_root()))};
  var_for_each_variable(walk.file, prnta_print_variable, &walk);
}

void prnta_print_index() {
  PrntaPage& p = g_prnta_page;
  if (p.index.empty()) return;
  const GdiId dc = prnta_dc();
  const uint32_t file = static_cast<uint32_t>(ndworld_node_world(prnta_print_root()));
  // The index is numbered from 1 again and is printed whatever page range was chosen. counter runs
  // on, as it still counts the copy's pages.
  p.number = 0;
  p.index_pages = true;
  prnta_new_layout_page(PRNTA_HEADER_TITLED, "Index", "Index,");
  int32_t last_page = -1;
  bool icons_seen = false, variables_seen = false;
  const int32_t picture = prnta_scale_y(kPrntaSmallIcon);
  for (const PrntaIndexEntry& e : p.index) {
    if (prnta_is_cancelled()) break;
    // The first variable after icons gets a blank line and the cross-reference title above it; an
    // index without icons does not.
    if (e.kind == 1 && icons_seen && !variables_seen) {
      prnta_print_text("", PRNTA_FONT_CONTENTS, 0, "Index");
      prnta_print_text(kPrntaCrossRef, PRNTA_FONT_CONTENTS, 0, "Index");
    }
    variables_seen = variables_seen || e.kind == 1;
    icons_seen = icons_seen || e.kind == 0;
    // Tall enough for the picture or the text, whichever is larger, plus a gap of 10 scaled
    // pixels.
    const int32_t line = std::max(picture, prnta_font_height(PRNTA_FONT_CONTENTS)) + prnta_scale_y(10);
    const int32_t page_before = p.number;
    prnta_need_space(line, PRNTA_HEADER_TITLED, "Index", "Index,");
    if (p.number != page_before) last_page = -1;
    char text[300] = {};
    int32_t font = PRNTA_FONT_CONTENTS;
    int32_t x = 20;
    if (e.kind == 0) {
      const auto icon = static_cast<NodeId>(e.id);
      title_get_title(icon, text, sizeof text);
      if (prnta_is_link(icon)) font = PRNTA_FONT_CONTENTS_ITALIC;
      // Indents by depth: at a scale of 6.25 a step is 93 dots, so an icon of depth 2 starts at 2
      // * 93 + 20 = 206.
      x = prnta_scale_x(15) * e.depth + 20;
      if (p.printing) {
        symdim_draw_symbol_scaled(dc, maputil_get_icon_glyph(icon), x, p.y, prnta_scale_x(kPrntaSmallIcon));
      }
      x += prnta_scale_x(kPrntaSmallIcon) + prnta_scale_x(5);
    } else {
      var_get_variable_name(file, static_cast<VarId>(e.id), text, sizeof text);
      x = 20 + prnta_scale_x(30);
    }
    char number[32];
    // The word "Page" appears on the first entry of each index page only; those below show the
    // bare number. last_page holds the index page being printed, not the page an entry points to.
    std::snprintf(number, sizeof number, last_page != p.number ? " Page %d" : " %d", e.page);
    last_page = p.number;
    if (p.printing) {
      const int32_t baseline = p.y + prnta_font_ascent(PRNTA_FONT_CONTENTS);
      prnta_draw_text(dc, font, x, baseline, text);
      prnta_draw_text(dc, PRNTA_FONT_CONTENTS, p.width - 20 - prnta_text_width(dc, PRNTA_FONT_CONTENTS, number),
                      baseline, number);
    }
    p.y += line;
  }
}

// Runs the listing from start to end. The order matters: the dialog clears the old cancel, the job
// supplies the DC, the fonts need the DC, and the page metrics need the fonts. Each early return
// closes the dialog.
void prnta_run_job() {
  PrntaPage& p = g_prnta_page;
  p.index.clear();
  char date[32] = {};
  intl_format_long_date(date, sizeof date, intl_current_time());
  p.date = date;
  char version[64] = {};
  utils_get_version_line(version, sizeof version);
  const char* program = pres_find_string(0);
  char line[160];
  std::snprintf(line, sizeof line, "%s by Veldrin (v %s)", program ? program : "", version);
  p.program_line = line;
  char title[256] = {};
  prnta_file_title(title, sizeof title);
  p.file_title = title;
  prnta_open_abort_dialog();
  prnta_set_abort_text(nullptr, line);
  const GdiId dc = prnta_begin_job();
  if (!dc) {
    if (!prnta_is_cancelled()) message_alert(ALERT_PRINTING_CANCELLED, kPrntaPageNoPrinter);
    prnta_close_abort_dialog();
    return;
  }
  if (!prnta_make_fonts(dc, (prnta_options().bits & PRNTA_OPT_SCREEN_IMAGE) ? 1 : 0)) {
    message_alert(ALERT_PRINTING_CANCELLED, kPrntaPageNoTools);
    prnta_set_cancelled(true);
    prnta_end_job(dc, 0);
    prnta_close_abort_dialog();
    return;
  }
  ptext_set_align(dc, PTEXT_TA_BASELINE);
  prnta_compute_page_metrics(dc);
  // Every copy is laid out afresh from the first icon. A cancel is checked between the parts, so
  // the cross-reference and index are not begun after one.
  for (int32_t copy = prnta_options().copies; copy > 0 && !prnta_is_cancelled(); --copy) {
    prnta_reset_copy();
    prnta_print_subtree(prnta_print_root());
    if (!prnta_is_cancelled() && (prnta_options().bits & PRNTA_OPT_CROSS_REF)) prnta_print_variables();
    if (!prnta_is_cancelled() && (prnta_options().bits & PRNTA_OPT_INDEX)) prnta_print_index();
    // The next copy collects its own entries; without this the index would list everything twice.
    p.index.clear();
  }
  // If no page fell in the chosen range, 0 makes prnta_end_job drop the document instead of
  // printing an empty page.
  prnta_end_job(dc, p.any_printed ? 1 : 0);
  prnta_delete_fonts();
  prnta_close_abort_dialog();
  p.index.clear();
  // Gives the index's memory back, since g_prnta_page lives as long as the program.
  p.index.shrink_to_fit();
}
