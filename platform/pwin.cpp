// The in-process windows and the modal dialog loop.
#include "platform/pwin.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/pcp1252.h"
#include "platform/pmodal.h"
#include "platform/pres.h"
#include "platform/ptext.h"

namespace {

constexpr PPoint kDefaultScreen = {1024, 768};
constexpr int32_t kIdCancel = 2;  // the command of the Escape key

struct Window {
  std::string class_name;
  std::string text;
  PRect rect{};
  WindowId parent = 0;
  int32_t id = 0;
  uint32_t style = 0;
  bool visible = false;
  int32_t icon = 0;
  bool close_command = true;
  std::vector<WindowId> children;  // z-order
  std::vector<std::pair<std::string, int32_t>> props;
  // Modal dialogs only.
  bool ended = false;
  int32_t result = 0;
  uint16_t template_id = 0;
};

std::map<WindowId, Window> g_windows;
WindowId g_next_id = 1;
PPoint g_screen = kDefaultScreen;

Window* find(WindowId window) {
  auto it = g_windows.find(window);
  return it == g_windows.end() ? nullptr : &it->second;
}

bool framed(const Window& w) { return w.parent == 0; }

// Dialog units to pixels, rounded as the system rounds them.
int32_t dlu_x(int32_t units) { return (units * ptext_dialog_base_units().x + 2) / 4; }
int32_t dlu_y(int32_t units) { return (units * ptext_dialog_base_units().y + 4) / 8; }

WindowId create_dialog(const ResDialog& dialog, WindowId owner) {
  int32_t width = dlu_x(dialog.cx) + 2 * PWIN_FRAME_SIDE;
  int32_t height = dlu_y(dialog.cy) + PWIN_FRAME_CAPTION + PWIN_FRAME_SIDE;
  int32_t x = dlu_x(dialog.x);
  int32_t y = dlu_y(dialog.y);
  if (const Window* o = find(owner)) {
    x += o->rect.left;
    y += o->rect.top;
  }
  WindowId id = pwin_create({"#dialog", dialog.caption, {x, y, x + width, y + height}, 0, 0, 0, false});
  for (const ResDialogItem& item : dialog.items) {
    int32_t left = dlu_x(item.x);
    int32_t top = dlu_y(item.y);
    pwin_create({item.class_name, item.text,
                 {left, top, left + dlu_x(item.cx), top + dlu_y(item.cy)}, id, item.id, item.style, true});
  }
  find(id)->template_id = dialog.id;
  return id;
}

PModalQuestion describe(WindowId dialog) {
  const Window& d = *find(dialog);
  PModalQuestion question{};
  question.kind = PModalKind::kDialog;
  question.template_id = d.template_id;
  question.caption = d.text;
  question.rect = d.rect;
  question.default_answer = 1;
  for (WindowId child : d.children) {
    const Window& c = *find(child);
    question.controls.push_back({c.id, c.class_name, c.text, c.rect, c.visible, c.icon});
    if (c.visible && pcp1252_equal_nocase(c.class_name, "button") && (c.style & 0x0F) == RES_STYLE_DEFPUSHBUTTON) {
      question.default_answer = c.id;
    }
  }
  return question;
}

}  // namespace

WindowId pwin_create(const PWinCreate& create) {
  Window* parent = nullptr;
  if (create.parent != 0) {
    parent = find(create.parent);
    if (!parent) return 0;
  }
  WindowId id = g_next_id++;
  Window w;
  w.class_name = create.class_name ? create.class_name : "";
  w.text = create.text ? create.text : "";
  w.rect = create.rect;
  w.parent = create.parent;
  w.id = create.id;
  w.style = create.style;
  w.visible = create.visible;
  g_windows.emplace(id, std::move(w));
  if (parent) find(create.parent)->children.push_back(id);
  return id;
}

void pwin_destroy(WindowId window) {
  Window* w = find(window);
  if (!w) return;
  std::vector<WindowId> children = w->children;
  for (WindowId child : children) pwin_destroy(child);
  if (Window* parent = find(find(window)->parent)) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
  }
  g_windows.erase(window);
}

bool pwin_is_window(WindowId window) { return find(window) != nullptr; }

int32_t pwin_run_modal_dialog(uint16_t template_id, WindowId owner, PWinDialogProc proc, int32_t param) {
  const ResDialog* dialog_template = pres_find_dialog(template_id);
  if (!dialog_template || !proc) return -1;
  WindowId dialog = create_dialog(*dialog_template, owner);
  // An internal error unwinds through here to the recovery point; the
  // dialog goes with it.
  struct Unwind {
    WindowId dialog;
    ~Unwind() { pwin_destroy(dialog); }
  } unwind{dialog};

  proc(dialog, MSG_INITDIALOG, 0, param);
  if (Window* d = find(dialog)) d->visible = true;
  while (find(dialog) && !find(dialog)->ended) {
    PModalQuestion question = describe(dialog);
    bool scripted = false;
    int32_t answer = pmodal_ask(question, &scripted);
    if (answer == PMODAL_FAILED) {
      pwin_end_dialog(dialog, -1);
      break;
    }
    uint32_t command = 0;
    WindowId control = 0;
    if (answer == PMODAL_ESCAPE) {
      command = kIdCancel;
      control = pwin_get_item(dialog, kIdCancel);
    } else {
      control = pwin_get_item(dialog, answer);
      const Window* c = find(control);
      if (!c || !c->visible) {
        pmodal_report_unexpected(question, "the chosen control is not shown");
        pwin_end_dialog(dialog, -1);
        break;
      }
      command = static_cast<uint32_t>(answer) & 0xFFFF;  // notice 0: clicked
    }
    proc(dialog, MSG_COMMAND, command, static_cast<int32_t>(control));
    if (find(dialog) && !find(dialog)->ended && !scripted) {
      // No person is there to try again: give up rather than ask forever.
      pmodal_report_unexpected(question, "the default answer did not end the dialog");
      pwin_end_dialog(dialog, -1);
    }
  }
  int32_t result = find(dialog) ? find(dialog)->result : -1;
  if (find(dialog)) proc(dialog, MSG_DESTROY, 0, 0);
  return result;
}

void pwin_end_dialog(WindowId dialog, int32_t result) {
  if (Window* d = find(dialog)) {
    d->ended = true;
    d->result = result;
  }
}

WindowId pwin_get_item(WindowId dialog, int32_t id) {
  const Window* d = find(dialog);
  if (!d) return 0;
  for (WindowId child : d->children) {
    if (find(child)->id == id) return child;
  }
  return 0;
}

int32_t pwin_get_id(WindowId window) {
  const Window* w = find(window);
  return w ? w->id : 0;
}

std::string pwin_get_class(WindowId window) {
  const Window* w = find(window);
  return w ? w->class_name : std::string();
}

void pwin_set_text(WindowId window, const char* text) {
  if (Window* w = find(window)) w->text = text ? text : "";
}

std::string pwin_get_text(WindowId window) {
  const Window* w = find(window);
  return w ? w->text : std::string();
}

void pwin_show(WindowId window, bool shown) {
  if (Window* w = find(window)) w->visible = shown;
}

bool pwin_is_visible(WindowId window) {
  const Window* w = find(window);
  return w && w->visible;
}

void pwin_set_icon(WindowId window, int32_t icon) {
  if (Window* w = find(window)) w->icon = icon;
}

int32_t pwin_get_icon(WindowId window) {
  const Window* w = find(window);
  return w ? w->icon : 0;
}

void pwin_remove_close_command(WindowId window) {
  if (Window* w = find(window)) w->close_command = false;
}

bool pwin_has_close_command(WindowId window) {
  const Window* w = find(window);
  return w && w->close_command;
}

bool pwin_get_rect(WindowId window, PRect* rect) {
  const Window* w = find(window);
  if (!w || !rect) return false;
  *rect = w->rect;
  return true;
}

bool pwin_get_client_rect(WindowId window, PRect* rect) {
  const Window* w = find(window);
  if (!w || !rect) return false;
  int32_t width = w->rect.right - w->rect.left;
  int32_t height = w->rect.bottom - w->rect.top;
  if (framed(*w)) {
    width -= 2 * PWIN_FRAME_SIDE;
    height -= PWIN_FRAME_CAPTION + PWIN_FRAME_SIDE;
  }
  *rect = {0, 0, std::max(width, 0), std::max(height, 0)};
  return true;
}

void pwin_set_pos(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (Window* w = find(window)) w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
}

PPoint pwin_screen_size() { return g_screen; }

void pwin_set_screen_size(const PPoint* size) { g_screen = size ? *size : kDefaultScreen; }

void pwin_place_after(WindowId window, WindowId after) {
  Window* w = find(window);
  if (!w || after == window) return;
  std::vector<WindowId>* siblings = nullptr;
  if (Window* parent = find(w->parent)) siblings = &parent->children;
  if (!siblings) return;  // top-level windows keep the order they were made in
  auto it = std::find(siblings->begin(), siblings->end(), window);
  if (it == siblings->end()) return;
  siblings->erase(it);
  auto at = after == 0 ? siblings->begin() : std::find(siblings->begin(), siblings->end(), after);
  if (at != siblings->end() && after != 0) ++at;
  siblings->insert(at, window);
}

std::vector<WindowId> pwin_children(WindowId parent) {
  const Window* w = find(parent);
  return w ? w->children : std::vector<WindowId>();
}

std::vector<WindowId> pwin_top_level_windows() {
  std::vector<WindowId> windows;
  for (const auto& [id, w] : g_windows) {
    if (w.parent == 0) windows.push_back(id);
  }
  return windows;
}

void pwin_set_prop(WindowId window, const char* name, int32_t value) {
  Window* w = find(window);
  if (!w || !name) return;
  for (auto& [key, stored] : w->props) {
    if (pcp1252_equal_nocase(key, name)) {
      stored = value;
      return;
    }
  }
  w->props.emplace_back(name, value);
}

bool pwin_get_prop(WindowId window, const char* name, int32_t* value) {
  const Window* w = find(window);
  if (!w || !name) return false;
  for (const auto& [key, stored] : w->props) {
    if (pcp1252_equal_nocase(key, name)) {
      if (value) *value = stored;
      return true;
    }
  }
  return false;
}

void pwin_remove_prop(WindowId window, const char* name) {
  Window* w = find(window);
  if (!w || !name) return;
  std::erase_if(w->props, [name](const auto& prop) { return pcp1252_equal_nocase(prop.first, name); });
}
