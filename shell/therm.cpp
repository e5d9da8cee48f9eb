// The progress dialog and its thermometer bar; see therm.h.
//
// Invariants: at most one dialog is open, and while it is, its owner (when
// there is one) is disabled; the bar's position stays inside its range.
#include "shell/therm.h"

#include <algorithm>
#include <string>

#include "graphics/progress.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pkeytr.h"
#include "platform/ploop.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "shell/qzpctl3d.h"

namespace {

// Shows a modeless progress dialog and paints its bar. The open dialog, its owner and the cancel
// flag live in g_therm, while the bar keeps its position and range in its own window bytes and
// changes them only on messages that the public functions send. Clicks on Cancel only set a flag;
// the long operation has to call therm_poll_cancel regularly, which both pumps the waiting
// messages and reports the flag. An operation therefore runs from therm_open through position,
// status and poll calls to therm_close.
constexpr const char* kThermClass = "ThermometerClass";
constexpr int32_t kThermCancel = 2;
// The bar's window bytes.
constexpr int32_t kThermPosition = 0;
constexpr int32_t kThermLow = 4;
constexpr int32_t kThermHigh = 8;
constexpr int32_t kThermBytes = 12;
// System colours, display elements by their Windows numbers.
constexpr int32_t kThermSysWindow = 5;
constexpr int32_t kThermSysButtonShadow = 16;
constexpr int32_t kThermSysButtonHighlight = 20;
constexpr ColorRef kThermBlue = 0xFF0000;  // 0x00BBGGRR
constexpr ColorRef kThermBlack = 0x000000;

// When the dialog is destroyed by other means than therm_close, its number stays here, so a
// nonzero dialog alone does not mean open; therm_is_open also asks whether the window still
// exists.
struct Therm {
  WindowId dialog = 0;
  WindowId owner = 0;  // disabled while the dialog shows; 0 none
  uint32_t opened = 0;  // tick count
  bool cancel = false;
};
Therm g_therm;
ThermStatusObserver g_therm_status_observer = nullptr;
ThermOpenObserver g_therm_open_observer = nullptr;
// Pixels between the bar's client edge and its filled part.
int32_t g_therm_inset = 2;
// The texts the getters answered last, one for each item.
std::string g_therm_title;
std::string g_therm_status;

// ---- The bar ----

PRect therm_inner(WindowId bar) {
  PRect r{};
  pwin_get_client_rect(bar, &r);
  return {r.left + g_therm_inset, r.top + g_therm_inset, r.right - g_therm_inset, r.bottom - g_therm_inset};
}

void therm_fill(GdiId dc, const PRect& rect, ColorRef color) {
  // An empty or inverted rectangle returns before a brush is made, so a bar filled to width 0
  // needs no special case.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  const GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, rect, brush);
  pgdi_delete_object(brush);
}

// One-pixel lines along the rectangle's edges: top and left in one colour,
// bottom and right in the other.
void therm_edges(GdiId dc, const PRect& r, ColorRef top_left, ColorRef bottom_right) {
  // The order settles the shared corners: the bottom and right lines come last, so the bottom-left
  // and top-right pixels take bottom_right.
  therm_fill(dc, {r.left, r.top, r.right, r.top + 1}, top_left);
  therm_fill(dc, {r.left, r.top, r.left + 1, r.bottom}, top_left);
  therm_fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  therm_fill(dc, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

// The width of the bar's filled part at the position.
int64_t therm_filled(WindowId bar, int64_t position) {
  const PRect inner = therm_inner(bar);
  const int64_t width = std::max<int64_t>(0, int64_t{inner.right} - inner.left);
  const int64_t low = pwin_get_window_long(bar, kThermLow);
  const int64_t span = pwin_get_window_long(bar, kThermHigh) - low;
  // An empty range counts as full, which also avoids dividing by zero. Otherwise the width is
  // scaled and rounded down: with an inner width of 200 and range 0 to 100, position 25 fills 50
  // pixels. The 64-bit product cannot overflow for 32-bit positions.
  return span <= 0 ? width : std::clamp<int64_t>((position - low) * width / span, 0, width);
}

void therm_paint(WindowId bar) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(bar, &paint);
  if (!dc) return;
  PRect client{};
  pwin_get_client_rect(bar, &client);
  // The background is filled only when erasing was asked for; a growing bar just paints blue over
  // what is there.
  if (paint.erase) therm_fill(dc, client, ppal_get_sys_color(kThermSysWindow));
  const PRect inner = therm_inner(bar);
  const int64_t filled = therm_filled(bar, pwin_get_window_long(bar, kThermPosition));
  therm_fill(dc, {inner.left, inner.top, inner.left + static_cast<int32_t>(filled), inner.bottom}, kThermBlue);
  if (qzpctl3d_is_active()) {
    therm_edges(dc, client, ppal_get_sys_color(kThermSysButtonShadow), ppal_get_sys_color(kThermSysButtonHighlight));
  } else {
    therm_edges(dc, client, kThermBlack, kThermBlack);
  }
  ppaint_end(bar, paint);
}

void therm_move(WindowId bar, int64_t position) {
  const int32_t low = pwin_get_window_long(bar, kThermLow);
  const int32_t high = pwin_get_window_long(bar, kThermHigh);
  // The position comes in as 64 bits, so a sum beyond the 32-bit range is clamped to the nearer
  // end instead of wrapping.
  const int32_t now = static_cast<int32_t>(std::clamp<int64_t>(position, low, high));
  const int32_t before = pwin_set_window_long(bar, kThermPosition, now);
  // The bar is drawn again only when its filled part changes: a run of
  // thousands of steps repaints it once a pixel, not once a step.
  if (therm_filled(bar, now) != therm_filled(bar, before)) {
    const PRect inner = therm_inner(bar);
    // Erase is asked for only when the bar moves back, since painting alone would leave the old
    // blue to the right of the new end.
    ppaint_invalidate_rect(bar, &inner, now < before);
  }
  ppaint_update_window(bar);
}

void therm_range(WindowId bar, int32_t low, int32_t high) {
  // An inverted range collapses to its high end: low 10 with high 5 becomes 5 to 5.
  if (low > high) low = high;
  const int64_t old_low = pwin_get_window_long(bar, kThermLow);
  int64_t old_span = int64_t{pwin_get_window_long(bar, kThermHigh)} - old_low;
  if (old_span <= 0) old_span += 1;  // an empty range counts one step
  const int64_t done = pwin_get_window_long(bar, kThermPosition) - old_low;
  // The share already done is carried into the new range: position 25 of 0 to 100 becomes 100 in 0
  // to 400. From an empty old range such as 50 to 50, done is 0 and the bar starts at the new low.
  const int64_t position = low + done * (int64_t{high} - low) / std::max<int64_t>(old_span, 1);
  pwin_set_window_long(bar, kThermLow, low);
  pwin_set_window_long(bar, kThermHigh, high);
  pwin_set_window_long(bar, kThermPosition, static_cast<int32_t>(std::clamp<int64_t>(position, low, high)));
  const PRect inner = therm_inner(bar);
  ppaint_invalidate_rect(bar, &inner, true);
}

int32_t therm_bar_proc(WindowId bar, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_CREATE:
      pwin_set_window_long(bar, kThermPosition, 0);
      pwin_set_window_long(bar, kThermLow, 0);
      pwin_set_window_long(bar, kThermHigh, 100);
      return 0;
    case MSG_PAINT:
      therm_paint(bar);
      return 0;
    case THERM_SET_POSITION:
      therm_move(bar, lparam);
      return 0;
    case THERM_SET_RANGE:
      // The cast restores the sign of low, which therm_set_range sent as an unsigned wparam.
      therm_range(bar, static_cast<int32_t>(wparam), lparam);
      return 0;
    case THERM_ADVANCE:
      therm_move(bar, int64_t{pwin_get_window_long(bar, kThermPosition)} + lparam);
      return 0;
    default:
      return pwin_default_proc(bar, message, wparam, lparam);
  }
}

// ---- The dialog ----

WindowId therm_item(int32_t id) { return g_therm.dialog ? pwin_get_item(g_therm.dialog, id) : 0; }

bool therm_cancel_allowed() { return pwin_is_enabled(therm_item(kThermCancel)); }

int32_t therm_dialog_proc(WindowId, uint32_t message, uint32_t wparam, int32_t) {
  switch (message) {
    case MSG_INITDIALOG:
      return 1;
    case MSG_COMMAND:
      // The command's id is in the low 16 bits; the high bits carry the notification code and must
      // be masked off.
      if ((wparam & 0xFFFF) != kThermCancel) return 0;
      // Escape reaches a dialog as this same command, even with the button grayed, so the enabled
      // state has to be checked here.
      if (therm_cancel_allowed()) g_therm.cancel = true;
      return 1;
    case MSG_DESTROY:
      // Closed by other means than therm_close (its owner going, a close
      // sent to it): the owner must not stay disabled.
      if (g_therm.owner && pwin_is_window(g_therm.owner)) pwin_enable(g_therm.owner, true);
      return 0;
    case MSG_SYSCOMMAND:
      // Close, in any of its forms (the low four bits are the system's own),
      // is Cancel; it never closes the dialog itself.
      if ((wparam & 0xFFF0) != PWIN_SC_CLOSE) return 0;
      if (therm_cancel_allowed()) g_therm.cancel = true;
      return 1;
    default:
      return 0;
  }
}

void therm_centre_on(WindowId dialog, WindowId owner) {
  PRect d{};
  pwin_get_rect(dialog, &d);
  PRect o{0, 0, pwin_screen_size().x, pwin_screen_size().y};
  if (owner) pwin_get_screen_rect(owner, &o);
  // Half the difference in size is added to the owner's corner: an owner from 100 to 900 and a
  // dialog 300 wide give 100 + (800 - 300) / 2 = 350. A dialog wider than its owner gets a
  // negative offset and overhangs both sides equally.
  const int64_t x = o.left + ((int64_t{o.right} - o.left) - (int64_t{d.right} - d.left)) / 2;
  const int64_t y = o.top + ((int64_t{o.bottom} - o.top) - (int64_t{d.bottom} - d.top)) / 2;
  pwin_move(dialog, static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
            static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)));
}

const char* therm_text_of(int32_t id, std::string* kept) {
  *kept = therm_is_open() ? pwin_get_text(therm_item(id)) : std::string();
  return kept->c_str();
}

}  // namespace

bool therm_register_class() {
  // Set before the early return, so each call brings the inset up to date even when the class
  // already exists.
  g_therm_inset = qzpctl3d_is_active() ? 3 : 2;
  if (pwin_class_exists(kThermClass)) return true;
  PWinClass c{};
  c.name = kThermClass;
  c.proc = therm_bar_proc;
  c.cursor = PWIN_CURSOR_ARROW;
  c.background = pbrush_create_solid(ppal_get_sys_color(kThermSysWindow));
  c.window_extra = kThermBytes;
  if (pwin_register_class(c)) return true;
  // The brush is deleted only when registration failed; a registered class goes on using it as its
  // background.
  pgdi_delete_object(c.background);
  return false;
}

int32_t therm_open(const char* title, int32_t low, int32_t high) {
  if (therm_is_open() || !therm_register_class()) return 0;
  // Clears what an earlier dialog may have left, including a cancel flag that nobody polled.
  g_therm = Therm{};
  WindowId owner = pwin_get_active();
  if (!owner) owner = main_get_window();
  const WindowId dialog = pwin_create_dialog(THERM_DIALOG, owner, therm_dialog_proc, 0);
  if (!dialog) return 0;
  g_therm.dialog = dialog;
  g_therm.owner = owner;
  if (owner) pwin_enable(owner, false);
  pctl_set_text(therm_item(THERM_TITLE_ITEM), title ? title : "");
  therm_set_range(low, high);
  therm_set_position(low, nullptr);
  therm_centre_on(dialog, owner);
  pwin_show(dialog, true);
  pwin_activate(dialog);
  ppaint_update_window(dialog);
  // Taken after the first paint, so the minimum showing time counts from when the dialog is on
  // screen.
  g_therm.opened = pclock_tick_ms();
  if (g_therm_open_observer) g_therm_open_observer(dialog);
  return 1;
}

void therm_close() {
  if (!g_therm.dialog) return;
  if (pwin_is_window(g_therm.dialog)) {
    // The unsigned difference stays right when the tick count wraps: opened at 0xFFFFFFF0 and
    // closed at 0x10 gives 32 ms. A dialog whose window is already gone is not waited for.
    const uint32_t shown = pclock_tick_ms() - g_therm.opened;
    if (shown < THERM_MINIMUM_MS) pclock_sleep(THERM_MINIMUM_MS - shown);
  }
  // The owner first, so that it is the window activated when the dialog goes.
  if (g_therm.owner) pwin_enable(g_therm.owner, true);
  pwin_destroy(g_therm.dialog);
  g_therm = Therm{};
  pwin_set_cursor(PWIN_CURSOR_ARROW);
}

int32_t therm_is_open() { return g_therm.dialog && pwin_is_window(g_therm.dialog) ? 1 : 0; }

WindowId therm_get_dialog() { return therm_is_open() ? g_therm.dialog : 0; }

int32_t therm_poll_cancel() {
  PMessage m{};
  // A cancel already flagged takes no message at all, and PWIN_PUMP_LIMIT bounds the loop, so a
  // steady stream of messages cannot hold up the operation.
  for (int32_t taken = 0; !g_therm.cancel && taken < PWIN_PUMP_LIMIT && pwin_peek(&m, 0, 0, 0, true); ++taken) {
    if (m.message == MSG_QUIT) {
      // The program's loop ends on it: it must not be lost in here.
      ploop_post_quit(static_cast<int32_t>(m.wparam));
      break;
    }
    if (therm_is_open() && pwin_is_dialog_message(g_therm.dialog, m)) continue;
    pkeytr_translate(m);
    pwin_dispatch(m);
  }
  const bool cancel = g_therm.cancel;
  // Clearing the flag reports each cancel once; the caller must act on the 1 it gets.
  g_therm.cancel = false;
  return cancel ? 1 : 0;
}

void therm_set_range(int32_t low, int32_t high) {
  pwin_send(therm_item(THERM_BAR_ITEM), THERM_SET_RANGE, static_cast<uint32_t>(low), high);
}

void therm_advance(int32_t delta) { pwin_send(therm_item(THERM_BAR_ITEM), THERM_ADVANCE, 0, delta); }

void therm_enable_cancel(int32_t on) {
  if (!therm_is_open()) return;
  pwin_enable(therm_item(kThermCancel), on != 0);
  pwin_system_menu_enable(g_therm.dialog, PWIN_SC_CLOSE, on != 0);
}

void therm_vset_position(int32_t position, const char* format, const FmtArg* args, int count) {
  pwin_send(therm_item(THERM_BAR_ITEM), THERM_SET_POSITION, 0, position);
  if (format) therm_vset_status(format, args, count);
}

void therm_vset_status(const char* format, const FmtArg* args, int count) {
  if (!therm_is_open()) return;
  char status[THERM_STATUS_MAX + 1];
  aprintf_vformat(status, sizeof status, format ? format : "", args, count);
  // The same line again is not drawn again.
  const WindowId item = therm_item(THERM_STATUS_ITEM);
  if (pctl_get_text(item) != status) pctl_set_text(item, status);
  // The observer is told even when the text was unchanged and not redrawn, but not while the
  // dialog is closed.
  if (g_therm_status_observer) g_therm_status_observer(status);
}

void therm_vset_status_id(uint16_t base, int32_t index, const FmtArg* args, int count) {
  // Added in 64 bits so that the range check sees the true sum: base 65535 with index 1 is
  // rejected as 65536 instead of wrapping to string 0. An id without a string gives an empty
  // status line.
  const int64_t id = int64_t{base} + index;
  const char* format = id >= 0 && id <= 0xFFFF ? pres_find_string(static_cast<uint16_t>(id)) : nullptr;
  therm_vset_status(format ? format : "", args, count);
}

void therm_set_status_observer(ThermStatusObserver observer) { g_therm_status_observer = observer; }
void therm_set_open_observer(ThermOpenObserver observer) { g_therm_open_observer = observer; }

const char* therm_get_title() { return therm_text_of(THERM_TITLE_ITEM, &g_therm_title); }
const char* therm_get_status() { return therm_text_of(THERM_STATUS_ITEM, &g_therm_status); }
int32_t therm_get_position() { return pwin_get_window_long(therm_item(THERM_BAR_ITEM), kThermPosition); }
int32_t therm_get_high() { return pwin_get_window_long(therm_item(THERM_BAR_ITEM), kThermHigh); }

namespace {

// Going through "%s" keeps a percent sign in the text, as in "50% done", from being read as a
// format.
void therm_plain_status(const char* status) { therm_set_status("%s", status ? status : ""); }

void therm_plain_position(int32_t position, const char* status) {
  // A null status moves the bar and leaves the current line standing, whereas an empty string
  // would clear it.
  if (status) {
    therm_set_position(position, "%s", status);
  } else {
    therm_set_position(position, nullptr);
  }
}

}  // namespace

void therm_install_progress() {
  // The functions are matched to the service's members by position, so their order here must
  // follow its declaration.
  progress_install(ProgressService{therm_open, therm_close, therm_is_open, therm_plain_status, therm_advance,
                                   therm_set_range, therm_plain_position, therm_enable_cancel, therm_poll_cancel});
}
