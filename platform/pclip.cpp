// The in-process clipboard: registered format names, the formats in the
// order they were set with their data, the owner and its renderer.
#include "platform/pclip.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/pcp1252.h"
#include "platform/pgdi.h"
#include "platform/pwinback.h"

namespace {

// Windows keeps registered names to 255 characters; so do we.
constexpr size_t kMaxNameLength = 255;

struct PclipEntry {
  uint32_t format;
  uint32_t data;  // 0: announced, not yet rendered
};

struct Clipboard {
  std::vector<std::string> names;  // index i: format PCLIP_FIRST_REGISTERED + i
  std::vector<PclipEntry> entries;      // in the order first set
  bool open = false;
  WindowId opener = 0;
  WindowId owner = 0;
  PclipRenderFn render = nullptr;
  PclipReleaseFn release = nullptr;
  void* user = nullptr;
  bool held_elsewhere = false;
  // Changed (emptied or set) while open: the text goes to the desktop at
  // the close.
  bool changed = false;
  // The text last exchanged with the desktop clipboard: when the desktop's
  // differs, another program put it there, and it replaces ours.
  std::string desktop_text;
};

Clipboard& clip() {
  static Clipboard c;
  return c;
}

bool is_object_format(uint32_t format) { return format == PCLIP_BITMAP || format == PCLIP_PALETTE; }

void free_data(uint32_t format, uint32_t data) {
  if (!data) return;
  if (is_object_format(format)) {
    pgdi_delete_object(data);
  } else {
    pmem_free(data);
  }
}

bool pclip_same_name(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (pcp1252_lower(static_cast<uint8_t>(a[i])) != pcp1252_lower(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

PclipEntry* pclip_find(uint32_t format) {
  for (PclipEntry& e : clip().entries) {
    if (e.format == format) return &e;
  }
  return nullptr;
}

void drop_all() {
  Clipboard& c = clip();
  for (const PclipEntry& e : c.entries) free_data(e.format, e.data);
  c.entries.clear();
  PclipReleaseFn release = c.release;
  void* user = c.user;
  c.render = nullptr;
  c.release = nullptr;
  c.user = nullptr;
  if (release) release(user);
}

// The desktop's text, when another program has put new text there since the
// last exchange, replaces everything (that program owns the clipboard now);
// our private formats never leave the process.
void pclip_take_desktop_text() {
  Clipboard& c = clip();
  const PWinBackend& backend = pwinback_current();
  if (c.open || !backend.get_clipboard_text) return;
  std::string text;
  if (!backend.get_clipboard_text(&text) || text == c.desktop_text) return;
  c.desktop_text = text;
  drop_all();
  c.owner = 0;
  const MemHandle block = pmem_alloc(text.size() + 1, 0);
  if (!block) return;
  std::memcpy(pmem_address(block), text.c_str(), text.size() + 1);
  c.entries.push_back({PCLIP_TEXT, block});
}

// Our text, once the clipboard closes after a change, goes to the desktop.
void pclip_give_desktop_text() {
  Clipboard& c = clip();
  const PWinBackend& backend = pwinback_current();
  if (!backend.put_clipboard_text || !pclip_find(PCLIP_TEXT)) return;
  const uint32_t block = pclip_get_data(PCLIP_TEXT);
  if (!block || !pmem_is_valid(block)) return;
  const char* bytes = static_cast<const char*>(pmem_address(block));
  const std::string text(bytes, strnlen(bytes, pmem_size(block)));
  if (backend.put_clipboard_text(text)) c.desktop_text = text;
}

}  // namespace

uint32_t pclip_register_format(const char* name) {
  if (!name || !*name || std::strlen(name) > kMaxNameLength) return 0;
  Clipboard& c = clip();
  for (size_t i = 0; i < c.names.size(); ++i) {
    if (pclip_same_name(c.names[i], name)) return PCLIP_FIRST_REGISTERED + static_cast<uint32_t>(i);
  }
  if (c.names.size() > PCLIP_LAST_REGISTERED - PCLIP_FIRST_REGISTERED) return 0;
  c.names.emplace_back(name);
  return PCLIP_FIRST_REGISTERED + static_cast<uint32_t>(c.names.size() - 1);
}

size_t pclip_format_name(uint32_t format, char* buffer, size_t size) {
  Clipboard& c = clip();
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (format < PCLIP_FIRST_REGISTERED || format - PCLIP_FIRST_REGISTERED >= c.names.size()) return 0;
  const std::string& name = c.names[format - PCLIP_FIRST_REGISTERED];
  size_t n = name.size() < size - 1 ? name.size() : size - 1;
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return n;
}

bool pclip_open(WindowId window) {
  Clipboard& c = clip();
  if (c.open || c.held_elsewhere) return false;
  pclip_take_desktop_text();
  c.open = true;
  c.opener = window;
  c.changed = false;
  return true;
}

bool pclip_close() {
  Clipboard& c = clip();
  if (!c.open) return false;
  if (c.changed) pclip_give_desktop_text();
  c.open = false;
  c.opener = 0;
  c.changed = false;
  return true;
}

bool pclip_empty() {
  Clipboard& c = clip();
  if (!c.open) return false;
  drop_all();
  c.owner = c.opener;
  c.changed = true;
  return true;
}

bool pclip_set_renderer(PclipRenderFn render, PclipReleaseFn release, void* user) {
  Clipboard& c = clip();
  if (!c.open || c.opener != c.owner) return false;
  c.render = render;
  c.release = release;
  c.user = user;
  return true;
}

bool pclip_set_data(uint32_t format, uint32_t data) {
  Clipboard& c = clip();
  if (!c.open || format == 0) return false;
  c.changed = true;
  if (PclipEntry* e = pclip_find(format)) {
    if (e->data != data) free_data(format, e->data);
    e->data = data;
    return true;
  }
  c.entries.push_back({format, data});
  return true;
}

uint32_t pclip_get_data(uint32_t format) {
  Clipboard& c = clip();
  if (!c.open) return 0;
  PclipEntry* e = pclip_find(format);
  if (!e) return 0;
  if (!e->data && c.render) {
    uint32_t data = c.render(format, c.user);
    // The renderer may have changed the clipboard; look the entry up again.
    e = pclip_find(format);
    if (!e) {
      free_data(format, data);
      return 0;
    }
    e->data = data;
  }
  return e->data;
}

bool pclip_has_format(uint32_t format) {
  pclip_take_desktop_text();
  return format != 0 && pclip_find(format) != nullptr;
}

uint32_t pclip_enum_formats(uint32_t previous) {
  if (previous == 0) pclip_take_desktop_text();
  const std::vector<PclipEntry>& entries = clip().entries;
  if (previous == 0) return entries.empty() ? 0 : entries.front().format;
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    if (entries[i].format == previous) return entries[i + 1].format;
  }
  return 0;
}

size_t pclip_count_formats() {
  pclip_take_desktop_text();
  return clip().entries.size();
}

WindowId pclip_owner() { return clip().owner; }

bool pclip_is_open() { return clip().open; }

void pclip_set_held_elsewhere(bool held) { clip().held_elsewhere = held; }

void pclip_reset() {
  Clipboard& c = clip();
  drop_all();
  c.open = false;
  c.opener = 0;
  c.owner = 0;
  c.held_elsewhere = false;
  c.changed = false;
  c.desktop_text.clear();
}
