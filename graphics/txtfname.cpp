// The font-name table: a DynArray of FontNameEntry, positions from 1.
#include "graphics/txtfname.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/plaindlg.h"
#include "core/wbs.h"
#include "graphics/font.h"
#include "graphics/hooks.h"
#include "graphics/txtfont.h"
#include "graphics/txtstyle.h"
#include "platform/pcp1252.h"
#include "platform/pres.h"
#include "script/hashtbl.h"

namespace {

constexpr int32_t kFontProblemDialog = 175;
constexpr int32_t kButtonCancel = 2;

// Valid only while g_txtfname_made is true. The table is made by the first entry added, and until
// then the lookups treat it as empty.
DynArray g_names;
bool g_txtfname_made = false;

bool txtfname_ensure() {
  if (g_txtfname_made) return true;
  if (!wbs_create(&g_names, sizeof(FontNameEntry), nullptr)) return false;
  g_txtfname_made = true;
  return true;
}

// Holds the table in place while entry pointers are in use. Constructor and destructor each test
// the flag, so the table must not be made or freed during a lock's lifetime, or lock and unlock
// would no longer match.
struct TxtfnameLocked {
  TxtfnameLocked() {
    if (g_txtfname_made) wbs_lock(&g_names);
  }
  ~TxtfnameLocked() {
    if (g_txtfname_made) wbs_unlock(&g_names);
  }
  TxtfnameLocked(const TxtfnameLocked&) = delete;
  TxtfnameLocked& operator=(const TxtfnameLocked&) = delete;
};

// Gives null for a position outside 1 to the count. The pointer is good only while the caller
// holds a lock.
FontNameEntry* txtfname_at(int32_t index) {
  if (!g_txtfname_made || index < 1 || index > txtfname_count()) return nullptr;
  return static_cast<FontNameEntry*>(wbs_element_ptr(&g_names, static_cast<uint32_t>(index)));
}

// A name cut to 31 characters so that its terminating zero fits.
void set_field(char (&field)[32], uint32_t* hash, const char* name) {
  // The whole field is cleared because all 32 bytes are later written to the section. For the same
  // reason name must not point into the field itself. A null name leaves an empty one, with its
  // hash.
  std::memset(field, 0, sizeof field);
  if (name) std::memcpy(field, name, strnlen(name, sizeof field - 1));
  *hash = hashtbl_hash_folded(field);
}

bool same_name(const char* a, uint32_t hash_a, const char* b) {
  // The hash rules out most entries cheaply; the comparison is still needed because different
  // names can share a hash. Both ignore case.
  return hash_a == hashtbl_hash_folded(b) && pcp1252_compare_nocase_n(a, b, 32) == 0;
}


int32_t add_entry(const char* stored, const char* mapped) {
  if (!txtfname_ensure()) return 0;
  FontNameEntry e{};
  set_field(e.stored_name, &e.stored_hash, stored);
  set_field(e.mapped_name, &e.mapped_hash, mapped);
  return static_cast<int32_t>(wbs_append(&g_names, &e));
}

int32_t plain_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  plaindlg_dialog_hook(window, message, wparam, lparam);
  // Any command closes the dialog, and its low word, the button's id, becomes the answer
  // txtfname_check_fonts sees.
  if (message == MSG_COMMAND) pwin_end_dialog(window, static_cast<int32_t>(wparam & 0xFFFF));
  return 1;
}

}  // namespace

int32_t txtfname_count() { return g_txtfname_made ? static_cast<int32_t>(wbs_count(&g_names)) : 0; }

int32_t txtfname_add(const char* name) {
  if (!name || !*name) return 0;
  // The stored name stays empty for a font that did not come from a section, so
  // txtfname_is_substituted is false for it.
  return add_entry("", name);
}

void txtfname_set_name(int32_t index, int32_t which, const char* name) {
  TxtfnameLocked lock;
  FontNameEntry* e = txtfname_at(index);
  if (!e) return;
  if (which == TXTFNAME_STORED) {
    set_field(e->stored_name, &e->stored_hash, name);
  } else {
    set_field(e->mapped_name, &e->mapped_hash, name);
  }
}

void txtfname_rename(int32_t index, int32_t which, const char* name) {
  // The new name must be in place before the font code is told to refresh itself. A new stored
  // name does not affect which font is used, so it ends there.
  txtfname_set_name(index, which, name);
  if (which != TXTFNAME_MAPPED) return;
  txtstyle_forget_font_index(index);
  txtfont_refresh_name(index);
}

void txtfname_get_name(int32_t index, int32_t which, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  // The buffer is emptied first, so an unknown position gives an empty string.
  buffer[0] = '\0';
  TxtfnameLocked lock;
  const FontNameEntry* e = txtfname_at(index);
  if (!e) return;
  const char* field = which == TXTFNAME_STORED ? e->stored_name : e->mapped_name;
  size_t n = strnlen(field, 32);
  // One byte is kept for the zero: "Courier New" read into 8 bytes gives "Courier".
  n = std::min(n, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, field, n);
  buffer[n] = '\0';
}

int32_t txtfname_find_name(int32_t which, const char* name) {
  TxtfnameLocked lock;
  for (int32_t i = 1; i <= txtfname_count(); ++i) {
    const FontNameEntry* e = txtfname_at(i);
    // A null name is searched for as an empty one, and so can match an entry whose stored name is
    // empty. The first match wins.
    bool match = which == TXTFNAME_STORED ? same_name(e->stored_name, e->stored_hash, name ? name : "")
                                          : same_name(e->mapped_name, e->mapped_hash, name ? name : "");
    if (match) return i;
  }
  return 0;
}

bool txtfname_is_substituted(int32_t index) {
  TxtfnameLocked lock;
  const FontNameEntry* e = txtfname_at(index);
  return e && e->stored_name[0] && pcp1252_compare_nocase_n(e->stored_name, e->mapped_name, 32) != 0;
}

uint16_t txtfname_get_flags(int32_t index) {
  TxtfnameLocked lock;
  const FontNameEntry* e = txtfname_at(index);
  return e ? e->problem_flags : 0;
}

uint32_t txtfname_get_usage(int32_t index) {
  TxtfnameLocked lock;
  const FontNameEntry* e = txtfname_at(index);
  return e ? e->usage_bits : 0;
}

int32_t txtfname_next_used(int32_t index) {
  // Passing 0 starts a walk and counts the uses afresh; passing each result back continues it on
  // the same counts. A style changed during the walk is not noticed until the next start.
  if (index == 0) txtfname_recompute_usage(false, false);
  TxtfnameLocked lock;
  for (int32_t i = std::max(index, 0) + 1; i <= txtfname_count(); ++i) {
    if (txtfname_at(i)->use_count > 0) return i;
  }
  return 0;
}

// Counts the uses of each name over all styles, then looks for a font problem among the names used
// in text. With both checks false it only refreshes the counts and returns 0, which is how
// txtfname_next_used calls it.
int32_t txtfname_recompute_usage(bool check_different, bool check_missing) {
  {
    TxtfnameLocked lock;
    for (int32_t i = 1; i <= txtfname_count(); ++i) {
      FontNameEntry* e = txtfname_at(i);
      e->use_count = 0;
      e->usage_bits = 0;
      e->problem_flags = 0;
    }
  }
  int32_t file = 0, style = 0;
  while (txtstyle_next_any(&file, &style)) {
    // Both bits of 0x300 must be set: a style with 0x100 alone is passed over.
    if ((txtstyle_get_mask(style, file) & 0x300) != 0x300) continue;
    const int32_t name = txtstyle_get_font_name_index(style, file);
    const int32_t font = txtstyle_get_font_index(style, file);
    const uint16_t flags = static_cast<uint16_t>(txtfont_get_flags(font));
    const bool text = txtstyle_is_text_used(style, file) && txtstyle_get_kind(style, file) != 2;
    TxtfnameLocked lock;
    FontNameEntry* e = txtfname_at(name);
    if (!e) continue;
    // Every counted style raises use_count, but only one used by text sets the usage bit. A name
    // can thus be in use and still be ignored by the problem search below.
    e->use_count = static_cast<int16_t>(e->use_count + 1);
    if (text) e->usage_bits |= 1;
    e->problem_flags = static_cast<uint16_t>(e->problem_flags | flags);
  }
  TxtfnameLocked lock;
  for (int32_t i = 1; i <= txtfname_count(); ++i) {
    const FontNameEntry* e = txtfname_at(i);
    if (!e->usage_bits) continue;
    if ((e->problem_flags & FONT_FLAG_MISSING) && check_missing) return 1;
    // A font that is both missing and different counts as missing only. If just check_different is
    // set, such a font is not reported here.
    if ((e->problem_flags & FONT_FLAG_DIFFERENT) && !(e->problem_flags & FONT_FLAG_MISSING) && check_different)
      return 1;
  }
  return 0;
}

void txtfname_flags_text(uint16_t flags, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  uint16_t id = 0;
  // The order decides which text wins: missing comes before was missing, and different is named
  // only when it is the sole flag. Missing and different together give text 7208.
  if (flags == 0) {
    id = 7756;
  } else if (flags & FONT_FLAG_MISSING) {
    id = 7208;
  } else if (flags & FONT_FLAG_WAS_MISSING) {
    id = 7209;
  } else if (flags == FONT_FLAG_DIFFERENT) {
    id = 7210;
  } else {
    id = 7757;
  }
  const char* text = pres_find_string(id);
  buffer[0] = '\0';
  if (!text) return;
  const size_t n = strnlen(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

int txtfname_write_section(FlexBuffer* buffer) {
  uint8_t head[4];
  font_put16(head, txtfname_count());
  font_put16(head + 2, TXTFNAME_ENTRY_SIZE);
  // The section is this 4-byte head followed by 64 bytes for each entry, so three entries take 4 +
  // 3 * 64 = 196 bytes. Hashes, counts and flags are not stored: add_entry computes the hashes
  // again, and txtfname_recompute_usage the rest.
  int ok = flexmem_append(buffer, head, 4);
  TxtfnameLocked lock;
  for (int32_t i = 1; i <= txtfname_count(); ++i) {
    const FontNameEntry* e = txtfname_at(i);
    // The append stands before && ok so that it runs even after an earlier one failed, while the
    // failure stays in the result.
    ok = flexmem_append(buffer, e->stored_name, 32) && ok;
    ok = flexmem_append(buffer, e->mapped_name, 32) && ok;
  }
  return ok;
}

ErrorCode txtfname_check_section(const uint8_t* section, int32_t size) {
  return font_check_section(section, size, TXTFNAME_ENTRY_SIZE);
}

int32_t txtfname_read_entry(const uint8_t* section, int32_t size, int32_t n) {
  if (n <= 0 || !section || size < 4 || n > font_get16(section)) return 0;
  // Entries are numbered from 1: with 64 bytes each, the third starts at 4 + 2 * 64 = 132. The sum
  // is taken in 64 bits, and the entry must lie wholly inside the section.
  int64_t offset = 4 + static_cast<int64_t>(n - 1) * TXTFNAME_ENTRY_SIZE;
  if (offset + TXTFNAME_ENTRY_SIZE > size) return 0;
  // Stored names may fill all 32 bytes: each is cut to leave its zero.
  char stored[32] = {};
  char mapped[32] = {};
  std::memcpy(stored, section + offset, 31);
  std::memcpy(mapped, section + offset + 32, 31);
  // An entry without a mapped name gets one here. A stored name already in the table gives that
  // entry's position, and an installed font maps to itself.
  if (!mapped[0] && stored[0]) {
    if (int32_t same = txtfname_find_name(TXTFNAME_STORED, stored)) return same;
    if (font_is_installed(stored)) {
      std::memcpy(mapped, stored, sizeof mapped);
    } else {
      char result[32] = {};
      font_map_name(stored, result, sizeof result);
      // A replacement is taken only if it is installed and no other entry maps to it. Otherwise
      // the search below would return that other entry, and this stored name would be lost. The
      // font then keeps its own name, though it is not installed.
      if (txtfname_find_name(TXTFNAME_MAPPED, result) || !font_is_installed(result)) {
        std::memcpy(mapped, stored, sizeof mapped);
      } else {
        std::memcpy(mapped, result, sizeof mapped);
      }
    }
  }
  // Mapped names are kept unique when reading: an entry whose mapped name is already present
  // shares its position, and its own stored name is dropped.
  if (int32_t same = txtfname_find_name(TXTFNAME_MAPPED, mapped)) return same;
  return add_entry(stored, mapped);
}

void txtfname_free() {
  if (!g_txtfname_made) return;
  wbs_free(&g_names);
  g_txtfname_made = false;
}

int32_t txtfname_check_fonts() {
  if (!curpiece_is_open()) return 1;
  const bool different = font_get_check("CheckFontDifferent");
  const bool missing = font_get_check("CheckFontMissing");
  // The usage is worked out only if at least one check is on. With no problem to show, the marked
  // styles are either reformatted or unmarked, so no marks are left for later; when the dialog is
  // shown, they are left alone.
  if ((!different && !missing) || !txtfname_recompute_usage(different, missing)) {
    if (font_get_check("AutoReformat")) {
      txtstyle_reformat_marked(false);
    } else {
      txtstyle_clear_reformat_marks();
    }
    return 1;
  }
  int32_t answer = plaindlg_run_modal(kFontProblemDialog, 0, plain_proc, 0);
  // Only Cancel gives 0. Any other answer lets the caller go on.
  return answer == kButtonCancel ? 0 : 1;
}

namespace {

constexpr uint16_t kReport = 7728;

// Texts are numbered from kReport, so k = 17 is string 7745. A string that cannot be found adds
// nothing to the report.
std::string report_text(int k) {
  const char* t = pres_find_string(static_cast<uint16_t>(kReport + k));
  return t ? t : "";
}

// "Size %d is ", "Sizes %d and %d are " or "Sizes %s and %d are ", ascending.
std::string size_list(std::vector<int32_t> sizes) {
  std::sort(sizes.begin(), sizes.end());
  char buffer[512];
  if (sizes.size() == 1) {
    std::snprintf(buffer, sizeof buffer, report_text(25).c_str(), static_cast<int>(sizes[0]));
  } else if (sizes.size() == 2) {
    std::snprintf(buffer, sizeof buffer, report_text(26).c_str(), static_cast<int>(sizes[0]), static_cast<int>(sizes[1]));
  } else {
    std::string head;
    for (size_t i = 0; i + 1 < sizes.size(); ++i) head += (i ? ", " : "") + std::to_string(sizes[i]);
    std::snprintf(buffer, sizeof buffer, report_text(27).c_str(), head.c_str(), static_cast<int>(sizes.back()));
  }
  return buffer;
}

void add_size(std::vector<int32_t>* sizes, int32_t size) {
  // Several styles can use one size. Keeping each size once makes the list's length the number of
  // different sizes, which chooses between the wordings.
  if (std::find(sizes->begin(), sizes->end(), size) == sizes->end()) sizes->push_back(size);
}

}  // namespace

MemHandle txtfname_report(int32_t index) {
  char stored[32] = {}, mapped[32] = {};
  txtfname_get_name(index, TXTFNAME_STORED, stored, sizeof stored);
  txtfname_get_name(index, TXTFNAME_MAPPED, mapped, sizeof mapped);
  std::string out;
  if (!font_is_installed(mapped)) {
    const bool converted = curpiece_is_converted() != 0;
    // For a font that is not installed, the report is texts 0 to 2 in a converted piece and 3 to 5
    // otherwise; the sizes are not looked at.
    const int first = converted ? 0 : 3;
    for (int k = first; k < first + 3; ++k) out += report_text(k);
  } else {
    std::vector<int32_t> portable, not_same, unmeasured;
    bool any_measured_there = false;
    bool different = false;
    int32_t file = 0, style = 0;
    while (txtstyle_next_any(&file, &style)) {
      if ((txtstyle_get_mask(style, file) & 0x300) != 0x300) continue;
      FontSpec* spec = txtfont_lock_spec(txtstyle_get_font_index(style, file));
      if (!spec) continue;
      // Set from the styles of all fonts, before the test for this one: it tells whether anything
      // at all has been measured, not whether this font has.
      any_measured_there = any_measured_there || spec->other_size != 0;
      if (txtstyle_get_font_name_index(style, file) == index) {
        different = different || (spec->flags & FONT_FLAG_DIFFERENT);
        switch (font_portability(spec)) {
          case 0: add_size(&portable, font_get_point_size(spec)); break;
          // Sizes in this group are listed by other_size, those in the two others by their point
          // size here.
          case 1: add_size(&not_same, spec->other_size); break;
          default: add_size(&unmeasured, font_get_point_size(spec)); break;
        }
      }
      // Must be reached for every spec that was locked. The breaks above leave only the switch,
      // and a null spec has skipped to the next style.
      txtfont_unlock();
    }
    out += report_text(font_is_bitmap(mapped) ? 18 : 17);
    // With more than one group, each gets its own short sentence; a single group gets a fuller
    // wording. If no counted style uses the font there are no groups, and the report ends after
    // the first sentence.
    const int groups = (portable.empty() ? 0 : 1) + (not_same.empty() ? 0 : 1) + (unmeasured.empty() ? 0 : 1);
    if (different && !any_measured_there) {
      out += report_text(6) + report_text(7);
    } else if (groups > 1) {
      if (!portable.empty()) out += size_list(portable) + report_text(24);
      if (!not_same.empty()) out += size_list(not_same) + report_text(15);
      if (!unmeasured.empty()) out += size_list(unmeasured) + report_text(16);
    } else if (!portable.empty()) {
      out += size_list(portable) + report_text(portable.size() == 1 ? 19 : 20);
    } else if (!unmeasured.empty()) {
      out += size_list(unmeasured) + report_text(23);
      if (any_measured_there) out += report_text(8) + report_text(9) + report_text(10);
    } else if (!not_same.empty()) {
      out += size_list(not_same);
      // A substituted font is explained with both names, the stored one first and then the one
      // used in its place.
      if (txtfname_is_substituted(index)) {
        char line[256];
        std::snprintf(line, sizeof line, report_text(11).c_str(), stored);
        out += line;
        std::snprintf(line, sizeof line, report_text(12).c_str(), mapped);
        out += line;
        out += report_text(13);
      } else {
        out += report_text(14) + report_text(not_same.size() > 2 ? 22 : 21);
      }
    }
  }
  FlexBuffer b;
  // The size includes the terminating zero, so the block can be read as a string. The caller owns
  // the block; 0 means memory ran out.
  if (!flexmem_init(&b, static_cast<int32_t>(out.size()) + 1, 64)) return 0;
  flexmem_append(&b, out.c_str(), static_cast<int32_t>(out.size()) + 1);
  int32_t size = 0;
  return flexmem_finish(&b, &size);
}
