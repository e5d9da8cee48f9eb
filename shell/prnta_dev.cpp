// The print job on the printer device: start, pages and end with their
// error reporting, the abort dialog, the device scale, the nine printer
// fonts, the drawing helpers and Print Screen; see prnta.h.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ini.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "graphics/dib.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pdib.h"
#include "platform/pfiledlg.h"
#include "platform/pmsg.h"
#include "platform/ppen.h"
#include "platform/pres.h"
#include "platform/pscreen.h"
#include "platform/pshape.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "shell/mainwnd.h"
#include "shell/prnta.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"

namespace {

constexpr int32_t kPrntaDevNoPrinter = 1;
constexpr int32_t kPrntaDevNoTools = 5;
constexpr int32_t kPrntaAbortDialog = 223;
constexpr int32_t kPrntaDevSize = 80;

// Set by prnta_begin_job once the document and its first page have started, and back to 0 in
// prnta_end_job. A 0 here means no job is running, and prnta_print_line and prnta_print_bold_line
// then print nothing.
GdiId g_prnta_dc = 0;
// The one stop signal of a job. The abort dialog, a cancelled Save dialog and a failed page change
// set it; the layout loops and the abort procedure poll it.
bool g_prnta_cancelled = false;
// Result of the last page change, positive when it went well. prnta_end_job finishes the document
// only while this is positive.
int32_t g_prnta_page_error = 1;
// Printer dots per screen pixel, later reduced if the picture would not fit the page. At 600 dpi
// the unreduced value is 600 / 96 = 6.25.
double g_prnta_scale_x = 1.0;
double g_prnta_scale_y = 1.0;
GdiId g_prnta_fonts[PRNTA_FONT_COUNT] = {};
WindowId g_prnta_abort = 0;
// Remembers that prnta_show_abort_dialog disabled the main window, so that closing the dialog
// enables it again only in that case.
bool g_prnta_main_disabled = false;

// The fonts: description resource (3 regular, 4 bold, 5 italic), points,
// settings key (strings 6844 to 6847) and whether the screen's resolution
// sizes them.
struct PrntaFontDef {
  int32_t description;
  int32_t points;
  int32_t key;
  bool screen;
};
constexpr PrntaFontDef kPrntaFontDefs[PRNTA_FONT_COUNT] = {
    {3, 9, 6844, false},  {4, 9, 6844, false},  {5, 9, 6844, false}, {3, 12, 6846, false}, {5, 12, 6846, false},
    {3, 9, 6845, false},  {4, 9, 6845, false},  {3, 8, 6847, true},  {5, 8, 6847, true},
};
constexpr uint16_t kPrntaFontDescriptionType = 258;
constexpr int32_t kPrntaScreenDpi = 96;

// The message of a failed page result, 0 for none (an abort cancels
// without one).
int32_t prnta_page_message(int32_t result) {
  switch (result) {
    case PPRINT_SP_ERROR: return 2;
    case PPRINT_SP_OUTOFDISK: return 3;
    case PPRINT_SP_OUTOFMEMORY: return 4;
    default: return 0;
  }
}

// Keeps the program responsive while the printer works: it empties the message queue, which is how
// a click in the abort dialog gets through, and returns false once the job is cancelled. The flag
// is tested before each message, so a cancel ends the loop at once.
bool prnta_abort_proc(GdiId) {
  PMessage message{};
  while (!g_prnta_cancelled && pwin_peek(&message, 0, 0, 0, true)) {
    // The dialog gets the first look at a message, for its keyboard handling; one it has used must
    // not be dispatched a second time.
    if (g_prnta_abort && pwin_is_dialog_message(g_prnta_abort, message)) continue;
    pwin_dispatch(message);
  }
  return !g_prnta_cancelled;
}

// Any command from the dialog cancels, whichever control sent it. The window stays until
// prnta_close_abort_dialog destroys it, because the job still has to unwind.
int32_t prnta_abort_dialog_proc(WindowId, uint32_t message, uint32_t, int32_t) {
  if (message == MSG_COMMAND) {
    g_prnta_cancelled = true;
    return 1;
  }
  return message == MSG_INITDIALOG ? 1 : 0;
}

// The font description of the resource as a printer font at the height.
GdiId prnta_make_font(const PrntaFontDef& def, int32_t printer_dpi) {
  size_t size = 0;
  const uint8_t* d = pres_find_resource(kPrntaFontDescriptionType, static_cast<uint16_t>(def.description), &size);
  PgdiFont f;
  // Defaults that stand when the resource is absent or shorter than its 18 fixed bytes.
  f.weight = 400;
  f.pitch_and_family = 0x22;
  std::strcpy(f.face, "Helv");
  if (d && size >= 18) {
    // The weight is stored low byte first and is put together by hand, so neither alignment nor
    // the machine's byte order matters.
    f.weight = static_cast<int16_t>(d[8] | (d[9] << 8));
    f.italic = d[10];
    f.underline = d[11];
    f.strike_out = d[12];
    f.charset = d[13];
    f.pitch_and_family = d[17];
    size_t n = 0;
    while (18 + n < size && n < sizeof f.face - 1 && d[18 + n]) ++n;
    // The name may run to the end of the resource without a terminator. The count stops at the
    // resource's end or one short of the face field, which leaves room for the zero added below.
    std::memcpy(f.face, d + 18, n);
    f.face[n] = 0;
  }
  int32_t points = def.points;
  const char* key = pres_find_string(static_cast<uint16_t>(def.key));
  char value[128] = {};
  if (key) ini_get_string(value, sizeof value, "PrinterFonts", key, "");
  // A settings entry can replace both face and points. Several fonts share a key, so one entry
  // changes the regular, bold and italic forms together.
  if (value[0]) prnta_parse_font_override(value, f.face, sizeof f.face, &points);
  const int32_t dpi = def.screen ? kPrntaScreenDpi : printer_dpi;
  // A negative height asks for the character height without internal leading, as in Windows fonts.
  // 9 points at 600 dpi give 9 * 600 / 72 = 75, so -75; 8 points at the screen's 96 dpi give 10
  // after truncation. The 64-bit product cannot overflow.
  f.height = -static_cast<int32_t>(int64_t{points} * dpi / 72);
  return ptext_create_font(f);
}

}  // namespace

// Changes face and points in place, so the caller fills in the defaults first. "Arial,10" sets
// both.
void prnta_parse_font_override(const char* value, char* face, int32_t face_size, int32_t* points) {
  // "face,size": a value without the comma or the face does not parse and
  // keeps the default font; a face longer than the font's name field is cut
  // to 31 characters.
  if (!value || face_size <= 0) return;
  const char* comma = std::strchr(value, ',');
  if (!comma || comma == value) return;
  const size_t length = static_cast<size_t>(comma - value);
  const size_t n = std::min(length, static_cast<size_t>(std::min(face_size - 1, 31)));
  std::memcpy(face, value, n);
  face[n] = 0;
  const char* p = comma + 1;
  while (*p == ' ' || *p == ',' || *p == '\t') ++p;
  char* end = nullptr;
  const long size = std::strtol(p, &end, 10);
  // Face and size are judged apart: "Arial,60" takes the face but keeps the default points, since
  // 60 is outside 1 to 48. Text after the digits is ignored, so "10pt" reads as 10.
  if (end != p && size >= 1 && size <= 48) *points = static_cast<int32_t>(size);
}

GdiId prnta_dc() { return g_prnta_dc; }
bool prnta_is_cancelled() { return g_prnta_cancelled; }
void prnta_set_cancelled(bool cancelled) { g_prnta_cancelled = cancelled; }
namespace {
// n pixels at the scale, truncated, kept within 32 bits.
int32_t prnta_scaled_by(int32_t n, double scale) {
  // Converting a double outside the 32-bit range to an integer is undefined, hence the two limits
  // first. In range the fraction is dropped towards zero: 7 pixels at 6.25 are 43.75, so 43 dots.
  const double dots = n * scale;
  if (dots >= 2147483647.0) return INT32_MAX;
  if (dots <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(dots);
}
}  // namespace

int32_t prnta_scale_x(int32_t n) { return prnta_scaled_by(n, g_prnta_scale_x); }
int32_t prnta_scale_y(int32_t n) { return prnta_scaled_by(n, g_prnta_scale_y); }
double prnta_scale_factor_x() { return g_prnta_scale_x; }
double prnta_scale_factor_y() { return g_prnta_scale_y; }
// At least one dot, so that a frame does not vanish when the scale falls below 1. At 6.25 the
// frame is 6 dots wide and the shadow below 18.
int32_t prnta_frame_width() { return std::max(1, static_cast<int32_t>(g_prnta_scale_x)); }
int32_t prnta_shadow_width() { return std::max(1, static_cast<int32_t>(g_prnta_scale_x * 3)); }
int32_t prnta_shadow_height() { return std::max(1, static_cast<int32_t>(g_prnta_scale_y * 3)); }

PRect prnta_presentation_rect() {
  PRect rect{};
  wndpt_get_presentation_rect(&rect);
  // Moves the rectangle to the origin; only its size matters to the scale.
  rect = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
  const NodeId root = ndworld_node(1, NODE_ROOT);
  // A menu bar that is not an overlay takes its height, plus one pixel, from the presentation
  // area.
  if (node_is_valid(root) && node_get_attr(root, NODE_ATTR_MENU_BAR) && !node_get_attr(root, NODE_ATTR_OVERLAY_MENU)) {
    rect.bottom -= pwin_get_nc_metrics().menu_height + 1;
  }
  return rect;
}

// ---- the abort dialog ----

bool prnta_open_abort_dialog() {
  // Clears the cancel left by an earlier job. This has to come before prnta_begin_job, which may
  // set the flag itself when the Save dialog is cancelled.
  g_prnta_cancelled = false;
  if (!g_prnta_abort) g_prnta_abort = pwin_create_dialog(kPrntaAbortDialog, main_get_window(), prnta_abort_dialog_proc, 0);
  return g_prnta_abort != 0;
}

// Called again for each printed page, so the main window is disabled just the first time. It stays
// disabled to keep the author from changing the file during the job.
void prnta_show_abort_dialog() {
  if (!g_prnta_abort) return;
  const WindowId main = main_get_window();
  if (main && !g_prnta_main_disabled) {
    pwin_enable(main, false);
    g_prnta_main_disabled = true;
  }
  pwin_show(g_prnta_abort, true);
}

// A null argument leaves that text as it is; an empty string clears it.
void prnta_set_abort_text(const char* status, const char* line) {
  if (!g_prnta_abort) return;
  if (status) pwin_set_text(pwin_get_item(g_prnta_abort, 100), status);
  if (line) pwin_set_text(pwin_get_item(g_prnta_abort, 115), line);
}

void prnta_close_abort_dialog() {
  if (g_prnta_main_disabled) {
    // Enabled before the dialog is destroyed: a disabled window cannot take the activation back,
    // and Windows would then hand it to another program.
    if (const WindowId main = main_get_window()) pwin_enable(main, true);
    g_prnta_main_disabled = false;
  }
  if (g_prnta_abort) pwin_destroy(g_prnta_abort);
  g_prnta_abort = 0;
}

WindowId prnta_abort_dialog() { return g_prnta_abort; }

// ---- the job ----

// The file a job to the "PDF file" printer goes to, asked with the standard
// Save dialog (Windows form); false when the author cancels.
bool prnta_ask_output_file(std::string* path) {
  PFileDlgRequest request{};
  request.owner = main_get_window();
  request.filters = {{"PDF Files (*.PDF)", "*.pdf"}, {"All Files (*.*)", "*.*"}};
  request.filter_index = 1;
  request.default_extension = "pdf";
  request.flags = PFILEDLG_SAVE | PFILEDLG_OVERWRITE_PROMPT | PFILEDLG_PATH_MUST_EXIST;
  // An empty name counts as a cancel, and the caller's path is then left alone.
  if (pfiledlg_run(&request) != 1 || !request.file[0]) return false;
  *path = request.file;
  return true;
}

// Returns the DC with the document and its first page already started, or 0. On 0 the caller looks
// at the cancel flag: set means the author backed out and no message is due, clear means the
// printer failed.
GdiId prnta_begin_job() {
  char device[kPrntaDevSize] = {}, driver[kPrntaDevSize] = {}, port[kPrntaDevSize] = {};
  if (!prnta_get_default_printer(device, driver, port)) return 0;
  std::string output = port;
  if (output == PPRINT_FILE_PORT && !prnta_ask_output_file(&output)) {
    g_prnta_cancelled = true;  // the author's choice: no message
    return 0;
  }
  const GdiId dc = pprint_create_dc(driver, device, output.c_str(), prnta_kept_settings());
  if (!dc) return 0;
  // Installed before the document starts, so that a cancel can already get through while the first
  // page is set up.
  pprint_set_abort_proc(dc, prnta_abort_proc);
  const char* name = pres_find_string(0);
  if (pprint_start_doc(dc, name ? name : "") <= 0 || pprint_start_page(dc) <= 0) {
    pprint_delete_dc(dc);
    return 0;
  }
  g_prnta_dc = dc;
  g_prnta_page_error = 1;
  prnta_page().any_printed = false;  // the page just started is the first
  return dc;
}

// Ends the current page and starts the next. A result of 0 or less means there is no page to draw
// on, and callers must stop.
int32_t prnta_new_page(GdiId dc) {
  int32_t result = pprint_end_page(dc);
  if (result > 0) result = pprint_start_page(dc);
  // Kept for prnta_end_job, which must not try to end a page that failed here.
  g_prnta_page_error = result;
  if (result <= 0) {
    // Reported once: the cancel stops every later page.
    if (!g_prnta_cancelled) {
      if (const int32_t sub = prnta_page_message(result)) message_alert(ALERT_PRINTING_CANCELLED, sub);
    }
    g_prnta_cancelled = true;
  }
  return result;
}

// Ends or drops the document, then deletes the DC in every case. With pages_printed 0 the document
// is aborted, so the page opened by prnta_begin_job does not come out blank.
void prnta_end_job(GdiId dc, int32_t pages_printed) {
  if (!dc) return;
  if (g_prnta_page_error > 0 && !g_prnta_cancelled) {
    if (pages_printed) {
      int32_t result = pprint_end_page(dc);
      if (result > 0) result = pprint_end_doc(dc);
      if (result <= 0) {
        if (const int32_t sub = prnta_page_message(result)) message_alert(ALERT_PRINTING_CANCELLED, sub);
        g_prnta_cancelled = true;
      }
    } else {
      pprint_abort_doc(dc);
    }
  }
  pprint_delete_dc(dc);
  // Another DC than the current job's leaves the global alone.
  if (g_prnta_dc == dc) g_prnta_dc = 0;
}

// Works out the dots per screen pixel for this printer and shrinks them until the source, the
// whole screen or the presentation area, fits the page. Without device data the old scale stays.
void prnta_set_device_scale(GdiId dc, int32_t screen) {
  PprintCaps caps{};
  if (!pprint_get_caps(dc, &caps)) return;
  g_prnta_scale_x = caps.logpixelsx / 96.0;
  g_prnta_scale_y = caps.logpixelsy / 96.0;
  // The scaling factor (escape 14) is not offered: it stays 0.
  int32_t width = 0, height = 0;
  if (screen) {
    const PscreenMetrics m = pscreen_get_metrics();
    width = m.width;
    height = m.height;
  } else {
    const PRect r = prnta_presentation_rect();
    width = r.right - r.left;
    height = r.bottom - r.top;
  }
  if (width < 1 || height < 1) return;
  // The smaller of the two ratios decides, so both directions shrink alike and the picture keeps
  // its proportions.
  const double fit = std::min(caps.horzres / (width * g_prnta_scale_x), caps.vertres / (height * g_prnta_scale_y));
  if (fit <= 1.01) {
    // Leaves one percent spare. On a 4800 by 6300 dot page at 600 dpi, a 1024 by 768 area would
    // need 6400 dots across, so fit is 0.75; the scale becomes 6.25 * 0.75 * 0.99 = 4.640625 and
    // the width 4752 dots. A picture smaller than the page is not enlarged.
    g_prnta_scale_x *= fit * 0.99;
    g_prnta_scale_y *= fit * 0.99;
  }
}

// Also sets the device scale, which the page layout relies on afterwards. Either the full set of
// fonts exists on return or none does: a single failure deletes those already made and returns 0.
int32_t prnta_make_fonts(GdiId dc, int32_t) {
  prnta_set_device_scale(dc, 0);
  PprintCaps caps{};
  if (!pprint_get_caps(dc, &caps)) return 0;
  prnta_delete_fonts();
  for (int32_t i = 0; i < PRNTA_FONT_COUNT; ++i) {
    g_prnta_fonts[i] = prnta_make_font(kPrntaFontDefs[i], caps.logpixelsy);
    if (!g_prnta_fonts[i]) {
      prnta_delete_fonts();
      return 0;
    }
  }
  return 1;
}

// An index out of range gives 0, the same as a font not yet made.
GdiId prnta_printer_font(int32_t index) {
  return index >= 0 && index < PRNTA_FONT_COUNT ? g_prnta_fonts[index] : 0;
}

// Sets each entry to 0 after deleting it, so a second call does no harm.
void prnta_delete_fonts() {
  for (GdiId& font : g_prnta_fonts) {
    if (font) pgdi_delete_object(font);
    font = 0;
  }
}

// ---- drawing ----

void prnta_draw_frame(GdiId dc, const PRect& rect, int32_t width) {
  const GdiId pen = ppen_create(PPEN_SOLID, 1, pgdi_rgb(0, 0, 0));
  const GdiId old_pen = pdc_select_pen(dc, pen);
  const GdiId old_brush = pdc_select_brush(dc, pgdi_stock(PgdiStock::kNullBrush));
  // A frame of the width inside the rectangle, ring by ring.
  for (int32_t i = 0; i < std::max(1, width); ++i) {
    // Stops when the rings meet in the middle: a box 5 by 5 takes 3 rings even if the width asks
    // for 6.
    if (rect.right - i <= rect.left + i || rect.bottom - i <= rect.top + i) break;
    pshape_rectangle(dc, rect.left + i, rect.top + i, rect.right - i, rect.bottom - i);
  }
  pdc_select_brush(dc, old_brush);
  // The pen has to leave the DC before it is deleted, as a GDI object still selected cannot be
  // deleted properly.
  pdc_select_pen(dc, old_pen);
  pgdi_delete_object(pen);
  char note[96];
  std::snprintf(note, sizeof note, "frame %d %d %d %d %d", rect.left, rect.top, rect.right, rect.bottom, width);
  pprint_note(dc, note);
}

// The shadow is two strips outside the rectangle, right and below, shifted by its own size.
// Callers must leave that room beyond the right and bottom edges, as prnta_draw_margins does.
void prnta_draw_shadow_box(GdiId dc, const PRect& rect) {
  const GdiId white = pbrush_create_solid(pgdi_rgb(255, 255, 255));
  const int32_t sw = prnta_shadow_width(), sh = prnta_shadow_height();
  pblt_fill_rect(dc, {rect.right, rect.top + sh, rect.right + sw, rect.bottom + sh}, white);
  pblt_fill_rect(dc, {rect.left + sw, rect.bottom, rect.right + sw, rect.bottom + sh}, white);
  pgdi_delete_object(white);
  prnta_draw_frame(dc, rect, prnta_frame_width());
}

void prnta_draw_rule(GdiId dc, int32_t x1, int32_t y, int32_t x2) {
  const GdiId black = pbrush_create_solid(pgdi_rgb(0, 0, 0));
  pblt_fill_rect(dc, {x1, y, x2, y + 1}, black);
  pgdi_delete_object(black);
  char note[64];
  std::snprintf(note, sizeof note, "rule %d %d %d", x1, y, x2);
  pprint_note(dc, note);
}

// A null destination means the top left corner at the device scale; a null source means the whole
// image. The caller keeps the handle, which is locked only for the drawing.
void prnta_draw_block(GdiId dc, MemHandle dib, const PRect* destination, const PRect* source) {
  if (!dib) return;
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(dib));
  if (!bytes) return;
  DibParts parts{};
  if (dib_split({bytes, pmem_size(dib)}, &parts) == 0) {
    const int32_t width = parts.header.width;
    const int32_t height = parts.header.height < 0 ? -parts.header.height : parts.header.height;
    const PRect src = source ? *source : PRect{0, 0, width, height};
    const PRect dst = destination ? *destination : PRect{0, 0, prnta_scale_x(width), prnta_scale_y(height)};
    // The source rectangle counts from the top but the bitmap's rows count from the bottom, so its
    // bottom edge gives the start row. In an image 100 high, a source from 10 to 30 starts at row
    // 70.
    pdib_stretch_bits(dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, src.left,
                      height - src.bottom, src.right - src.left, src.bottom - src.top, parts.info, parts.bits, 0,
                      0x00CC0020);
    char note[96];
    std::snprintf(note, sizeof note, "image %d %d %d %d", dst.left, dst.top, dst.right, dst.bottom);
    pprint_note(dc, note);
  }
  pmem_unlock(dib);
}

// What y means depends on the DC's text alignment at the time: the baseline during a listing, the
// top after prnta_screen_units.
void prnta_draw_text(GdiId dc, int32_t font, int32_t x, int32_t y, const char* text) {
  if (!text) return;
  const GdiId old = ptext_select_font(dc, prnta_printer_font(font));
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  ptext_out(dc, x, y, text, static_cast<int32_t>(std::strlen(text)));
  ptext_select_font(dc, old);
  pprint_note(dc, "text " + std::to_string(font) + " " + std::to_string(x) + " " + std::to_string(y) + " " + text);
}

int32_t prnta_text_width(GdiId dc, int32_t font, const char* text) {
  if (!text || !*text) return 0;
  const GdiId old = ptext_select_font(dc, prnta_printer_font(font));
  int32_t width = 0, height = 0;
  ptext_get_extent(dc, text, static_cast<int32_t>(std::strlen(text)), &width, &height);
  ptext_select_font(dc, old);
  return width;
}

namespace {
PTextMetrics prnta_font_metrics(int32_t font) {
  PTextMetrics m{};
  // Measures on a memory DC, so it works without a running job and is not affected by a mapping
  // set on the printer DC. The fonts' heights were already worked out in printer dots, so no
  // conversion follows.
  const GdiId dc = pdc_create_memory(0);
  const GdiId old = ptext_select_font(dc, prnta_printer_font(font));
  ptext_get_metrics(dc, &m);
  ptext_select_font(dc, old);
  pdc_delete(dc);
  return m;
}
}  // namespace

int32_t prnta_font_height(int32_t font) { return prnta_font_metrics(font).height; }
int32_t prnta_font_ascent(int32_t font) { return prnta_font_metrics(font).ascent; }

// ---- Print Screen ----

void prnta_print_screen(int32_t screen) {
  char device[kPrntaDevSize], driver[kPrntaDevSize], port[kPrntaDevSize];
  if (!prnta_check_printer(device, driver, port)) return;
  // Opened but not yet shown, since it would otherwise appear in the picture taken below.
  prnta_open_abort_dialog();
  const PscreenMetrics m = pscreen_get_metrics();
  PRect area{0, 0, m.width, m.height};
  // With screen 0 the front window is taken, or the main window when none is in front. If neither
  // exists the whole screen stays selected.
  if (!screen && !sim_covers_screen(1, 0)) {
    WindowId front = wnd_get_front_window();
    if (!front) front = main_get_window();
    if (front) {
      pwin_get_rect(front, &area);
      area.right += 1;
      area.bottom += 1;
    }
  }
  PackedDib image = 0;
  const int32_t width = area.right - area.left, height = area.bottom - area.top;
  const GdiId screen_dc = pdc_get_screen();
  const GdiId memory = pdc_create_memory(screen_dc);
  // An empty area makes no bitmap, and the missing image is then reported below.
  const GdiId bitmap = width > 0 && height > 0 ? pbmp_create_compatible(screen_dc, width, height) : 0;
  if (memory && bitmap) {
    const GdiId old = pdc_select_bitmap(memory, bitmap);
    pblt_bitblt(memory, 0, 0, width, height, screen_dc, area.left, area.top, 0x00CC0020);
    // Taken out of the memory DC first, because GDI does not read the bits of a bitmap that is
    // still selected.
    pdc_select_bitmap(memory, old);
    image = dib_from_bitmap(bitmap, 0, 4, 0);
  }
  if (bitmap) pgdi_delete_object(bitmap);
  if (memory) pdc_delete(memory);
  pdc_delete(screen_dc);
  if (!image) {
    message_alert(ALERT_PRINTING_CANCELLED, kPrntaDevNoTools);
    prnta_close_abort_dialog();
    return;
  }
  // Started after the picture is taken, as this may open the Save dialog over the window being
  // printed.
  const GdiId dc = prnta_begin_job();
  if (!dc) {
    if (!prnta_is_cancelled()) message_alert(ALERT_PRINTING_CANCELLED, kPrntaDevNoPrinter);
  } else {
    prnta_show_abort_dialog();
    prnta_set_abort_text("The screen is now being printed.", "");
    // Fits the scale to the full screen's size, also when just one window is printed.
    prnta_set_device_scale(dc, 1);
    prnta_draw_block(dc, image, nullptr, nullptr);
    prnta_end_job(dc, 1);
  }
  prnta_close_abort_dialog();
  // The packed image belongs to this function and is freed on success and failure of the job
  // alike.
  pmem_free(image);
}
