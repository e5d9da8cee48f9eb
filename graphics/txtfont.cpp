// The font table: a DynArray of a FontSpec followed by its i16 font-name
// index.
#include "graphics/txtfont.h"

#include <cstring>

#include "core/wbs.h"
#include "graphics/txtfname.h"

namespace {

#pragma pack(push, 1)
// Keeps one shared list of fonts, each tied to a font-name position, and finds, adds, saves and
// reads them by that position and a size. The array is made on the first add, so readers treat a
// table not yet made as empty. Positions run from 1 and 0 means none; they hold until
// txtfont_free, which lets styles keep them. Element pointers are used only under a lock, taken by
// TxtfontLocked or by txtfont_lock_spec, whose caller must release it with txtfont_unlock.
struct FontEntry {
  FontSpec spec;
  int16_t fname_index;
};
#pragma pack(pop)
static_assert(sizeof(FontEntry) == 92);

DynArray g_fonts;
bool g_txtfont_made = false;

bool txtfont_ensure() {
  if (g_txtfont_made) return true;
  if (!wbs_create(&g_fonts, sizeof(FontEntry), nullptr)) return false;
  g_txtfont_made = true;
  return true;
}

// The entry in place while the table is locked.
FontEntry* txtfont_at(int32_t index) {
  if (!g_txtfont_made || index < 1 || static_cast<uint32_t>(index) > wbs_count(&g_fonts)) return nullptr;
  return static_cast<FontEntry*>(wbs_element_ptr(&g_fonts, static_cast<uint32_t>(index)));
}

// Both ends test g_txtfont_made, so the table must not be made or freed while one of these is
// alive, or locks and unlocks would no longer balance.
struct TxtfontLocked {
  TxtfontLocked() {
    if (g_txtfont_made) wbs_lock(&g_fonts);
  }
  ~TxtfontLocked() {
    if (g_txtfont_made) wbs_unlock(&g_fonts);
  }
  TxtfontLocked(const TxtfontLocked&) = delete;
  TxtfontLocked& operator=(const TxtfontLocked&) = delete;
};


// Bounds are checked in 64 bits against the bytes present as well as the count: entry 3 starts at
// 4 + 2 * 62 = 128 and needs a section of at least 190 bytes.
const uint8_t* entry_of(const uint8_t* section, int32_t size, int32_t n) {
  if (!section || size < 4 || n < 1 || n > font_get16(section)) return nullptr;
  int64_t offset = 4 + static_cast<int64_t>(n - 1) * TXTFONT_ENTRY_SIZE;
  if (offset + TXTFONT_ENTRY_SIZE > size) return nullptr;
  return section + offset;
}

}  // namespace

// Appends without looking for an equal entry, so callers search first to keep entries unique.
int32_t txtfont_add(int32_t fname_index, const FontSpec* spec) {
  if (!txtfont_ensure()) return 0;
  FontEntry e{};
  e.spec = *spec;
  e.fname_index = static_cast<int16_t>(fname_index);
  return static_cast<int32_t>(wbs_append(&g_fonts, &e));
}

int32_t txtfont_add_size(int32_t fname_index, int32_t points) {
  char name[32];
  txtfname_get_name(fname_index, TXTFNAME_MAPPED, name, sizeof name);
  FontSpec spec;
  font_init_spec(&spec);
  font_set_face_and_size(&spec, name, points);
  return txtfont_add(fname_index, &spec);
}

int32_t txtfont_find(int32_t fname_index, int32_t points) {
  TxtfontLocked lock;
  for (int32_t i = 1; i <= txtfont_count(); ++i) {
    const FontEntry* e = txtfont_at(i);
    if (e->fname_index == fname_index && font_get_point_size(&e->spec) == points) return i;
  }
  return 0;
}

int32_t txtfont_find_other(int32_t fname_index, int32_t other_size) {
  TxtfontLocked lock;
  for (int32_t i = 1; i <= txtfont_count(); ++i) {
    const FontEntry* e = txtfont_at(i);
    if (e->fname_index == fname_index && e->spec.other_size == other_size) return i;
  }
  return 0;
}

// The index is tested before the lock is taken, so a null result leaves nothing to unlock.
FontSpec* txtfont_lock_spec(int32_t index) {
  if (!g_txtfont_made || index < 1 || index > txtfont_count()) return nullptr;
  wbs_lock(&g_fonts);
  return &txtfont_at(index)->spec;
}

void txtfont_unlock() {
  if (g_txtfont_made) wbs_unlock(&g_fonts);
}

int32_t txtfont_get_name_index(int32_t index) {
  TxtfontLocked lock;
  const FontEntry* e = txtfont_at(index);
  return e ? e->fname_index : 0;
}

int32_t txtfont_get_flags(int32_t index) {
  TxtfontLocked lock;
  const FontEntry* e = txtfont_at(index);
  return e ? e->spec.flags : 0;
}

int32_t txtfont_count() { return g_txtfont_made ? static_cast<int32_t>(wbs_count(&g_fonts)) : 0; }

int32_t txtfont_next(int32_t index) { return index >= 0 && index < txtfont_count() ? index + 1 : 0; }

// Updates every size of the face in place, so positions held by styles stay right. Clearing the
// whole face first also ends the copied name with a zero.
void txtfont_refresh_name(int32_t fname_index) {
  char name[32];
  txtfname_get_name(fname_index, TXTFNAME_MAPPED, name, sizeof name);
  TxtfontLocked lock;
  for (int32_t i = 1; i <= txtfont_count(); ++i) {
    FontEntry* e = txtfont_at(i);
    if (e->fname_index != fname_index) continue;
    std::memset(e->spec.face, 0, sizeof e->spec.face);
    std::memcpy(e->spec.face, name, strnlen(name, sizeof e->spec.face - 1));
    font_refresh(&e->spec, fname_index);
  }
}

// Entries go out in table order, so a font index stored in a style is its position in this
// section.
int txtfont_write_section(FlexBuffer* buffer) {
  uint8_t head[4];
  font_put16(head, txtfont_count());
  font_put16(head + 2, TXTFONT_ENTRY_SIZE);
  int ok = flexmem_append(buffer, head, 4);
  TxtfontLocked lock;
  for (int32_t i = 1; i <= txtfont_count(); ++i) {
    FontEntry* e = txtfont_at(i);
    uint8_t index[2];
    font_put16(index, e->fname_index);
    ok = flexmem_append(buffer, index, 2) && ok;
    ok = font_write_record(&e->spec, buffer) && ok;
  }
  return ok;
}

ErrorCode txtfont_check_section(const uint8_t* section, int32_t size) {
  return font_check_section(section, size, TXTFONT_ENTRY_SIZE);
}

int32_t txtfont_stored_name_index(const uint8_t* section, int32_t size, int32_t n) {
  const uint8_t* e = entry_of(section, size, n);
  return e ? font_get16(e) : 0;
}

int32_t txtfont_read_entry(const uint8_t* section, int32_t size, int32_t n, int32_t fname_index) {
  const uint8_t* e = entry_of(section, size, n);
  if (!e) return 0;
  const uint8_t* record = e + 2;
  const int32_t points = font_record_points(record, FONT_RECORD_SIZE);
  int16_t flags = font_get16(record + 4);
  // An entry counts as other with FONT_FLAG_OTHER_METRICS, or with FONT_FLAG_OTHER_PLATFORM alone,
  // but FONT_FLAG_OWN_METRICS overrules both. Such an entry is matched by its other_size, the rest
  // by point size.
  bool other = (flags & FONT_FLAG_OTHER_METRICS) ||
               (!(flags & FONT_FLAG_OWN_METRICS) && (flags & FONT_FLAG_OTHER_PLATFORM));
  if (other && (flags & FONT_FLAG_OWN_METRICS)) other = false;
  int32_t found = other ? txtfont_find_other(fname_index, font_get16(record + 6)) : txtfont_find(fname_index, points);
  if (found) return found;
  FontSpec spec;
  if (!font_read_record(record, FONT_RECORD_SIZE, fname_index, &spec)) return 0;
  return txtfont_add(fname_index, &spec);
}

void txtfont_free() {
  if (!g_txtfont_made) return;
  wbs_free(&g_fonts);
  g_txtfont_made = false;
}
