// Style tables: a program-wide array of 26 entries indexed by world number
// (entry 0 unused), each a DynArray of TextStyle records (positions are the
// style indexes) with the table's flags and default button-label style.
#include "graphics/txtstyle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/aprintf.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/set.h"
#include "core/str.h"
#include "core/swap.h"
#include "core/wbs.h"
#include "core/worldkeep.h"
#include "text/ed.h"
#include "graphics/curs.h"
#include "graphics/textobj.h"
#include "graphics/txtfname.h"
#include "graphics/txtfont.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pdc.h"
#include "platform/pres.h"

namespace {

// Holds the text styles of each file and turns them into fonts, display names and stored records.
// Functions change a style in place through with_style or read a shallow copy from
// txtstyle_copy_of, whose tab block still belongs to the table. A style names its font by
// fname_index and size, and keeps the matching font-table position in font_index, where 0 means it
// must be looked up again. Reading a record checks it, then translates its font positions to the
// program-wide ones. The font tables serve all files and go when the last style table is freed.
constexpr int kNavTitleFormat = 7760;  // "Style Nav %s"
constexpr int kDefaultStyleName = 7324;
constexpr int kSeparator = 7342;
constexpr int kPastedStyle = 7761;
// The world slot that holds the number of the file's style record; 0 there means that no table has
// been saved yet.
constexpr int32_t kSlotStyles = 25;
// Array size, not a count of usable files: numbers 1 to 25 are valid.
constexpr int32_t kFiles = 26;
// The attributes that a newly built style 1 states. The low seven bits are the character bits, and
// as char_bits starts at 0, the default style states each of them as off.
constexpr uint32_t kStyle1Mask = 0x8F05B7F;
// Attributes taken from style 1 when a record is parsed. None of these bits is in kStyle1Mask, so
// a loaded style 1 cannot state them any more than a new one does.
constexpr uint32_t kStyle1Drops = 0x17000000;
// The largest value that the 16-bit tab_count can hold.
constexpr int32_t kTabLimit = 0x7FFF;

// Bit 0 of flags says that some style here carries a reformat mark, which spares a walk through
// tables that have none. button_style is an index into styles, or 0.
struct StyleTable {
  DynArray styles;
  uint16_t flags;
  uint16_t button_style;
  int32_t made;
};

StyleTable* g_tables[kFiles] = {};
bool g_init = false;

// Null for file 0, for 26 and above, and for a file without a table, so callers need one test for
// all three cases.
StyleTable* table_of(int32_t file) { return file > 0 && file < kFiles ? g_tables[file] : nullptr; }

// Runs fn on the style record in place (the array locked around it);
// answers false for an index beyond the table.
template <typename Fn>
bool with_style(int32_t style, int32_t file, Fn fn) {
  // The reference given to fn holds only during the call, as the lock ends right after it. On a
  // false answer fn has not run, so variables it would have set keep their first values.
  StyleTable* t = table_of(file);
  if (!t || style < 1 || static_cast<uint32_t>(style) > wbs_count(&t->styles)) return false;
  wbs_lock(&t->styles);
  fn(*static_cast<TextStyle*>(wbs_element_ptr(&t->styles, static_cast<uint32_t>(style))));
  wbs_unlock(&t->styles);
  return true;
}

// Walks the style records from index 1 under one lock of the array until
// fn(index, record) answers true, and answers that index (0: none). A
// piece's table can hold thousands of styles, and a style is added, and an
// equal one looked for, for every temporary one: a lock per record made
// those walks the slowest part of unpacking text.
template <typename Fn>
int32_t txtstyle_scan(StyleTable* t, Fn fn) {
  // An empty table answers 0 before element 1 is asked for. After that one base pointer and the
  // array's own stride reach each record without a call per element.
  const uint32_t count = wbs_count(&t->styles);
  if (count == 0) return 0;
  int32_t found = 0;
  wbs_lock(&t->styles);
  const auto* first = static_cast<const unsigned char*>(wbs_element_ptr(&t->styles, 1));
  if (first && wbs_element_ptr(&t->styles, count)) {  // every record up to count is there
    for (uint32_t i = 0; i < count && !found; ++i) {
      const auto* record = reinterpret_cast<const TextStyle*>(first + static_cast<size_t>(i) * t->styles.stride);
      if (fn(static_cast<int32_t>(i + 1), *record)) found = static_cast<int32_t>(i + 1);
    }
  }
  wbs_unlock(&t->styles);
  return found;
}

// A bad index gives an all-zero style: not in use, no attributes. The copy shares the tab block
// with the table, so it must not be passed to free_tabs, and the handle is only good until the
// style's tabs change.
TextStyle txtstyle_copy_of(int32_t style, int32_t file) {
  TextStyle s{};
  with_style(style, file, [&](TextStyle& t) { s = t; });
  return s;
}

// Builds the number from single bytes, low byte first, so it works at offsets such as 6 that are
// not aligned for an int32_t.
int32_t txtstyle_get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
// Writes the low half first, to match txtstyle_get32. The shift is done unsigned so that a
// negative value brings no sign bits into the upper half.
void txtstyle_put32(uint8_t* p, int32_t v) {
  font_put16(p, v & 0xFFFF);
  font_put16(p + 2, static_cast<int32_t>(static_cast<uint32_t>(v) >> 16));
}

// Tab-stop blocks: count i32 positions.
std::vector<int32_t> tabs_of(const TextStyle& s) {
  std::vector<int32_t> out;
  if (!s.tabs || s.tab_count <= 0) return out;
  // The count is held to what the block can contain: a tab_count of 10 with a block of 24 bytes
  // reads 6 positions.
  const size_t n = std::min<size_t>(static_cast<size_t>(s.tab_count), pmem_size(s.tabs) / 4);
  auto* p = static_cast<const int32_t*>(pmem_lock(s.tabs));
  out.assign(p, p + n);
  pmem_unlock(s.tabs);
  return out;
}

// Whether two styles hold the same tab stops, as tabs_of would read them,
// compared in place: styles are compared by the thousand when one is
// interned.
bool txtstyle_same_tabs(const TextStyle& a, const TextStyle& b) {
  auto count = [](const TextStyle& s) {
    return !s.tabs || s.tab_count <= 0 ? size_t{0}
                                       : std::min<size_t>(static_cast<size_t>(s.tab_count), pmem_size(s.tabs) / 4);
  };
  // The count follows the same limit as tabs_of. Unequal counts and empty lists are settled here,
  // so a null handle is not locked below.
  const size_t n = count(a);
  if (n != count(b)) return false;
  if (n == 0) return true;
  const void* pa = pmem_lock(a.tabs);
  const void* pb = pmem_lock(b.tabs);
  const bool same = std::memcmp(pa, pb, n * 4) == 0;
  pmem_unlock(b.tabs);
  pmem_unlock(a.tabs);
  return same;
}

// The caller owns the block. 0 means either no tabs or no memory, so a caller that must tell them
// apart tests the vector first, as read_entry does.
MemHandle block_of(const std::vector<int32_t>& tabs) {
  if (tabs.empty()) return 0;
  MemHandle h = pmem_alloc(tabs.size() * 4, PMEM_MOVABLE);
  if (!h) return 0;
  std::memcpy(pmem_lock(h), tabs.data(), tabs.size() * 4);
  pmem_unlock(h);
  return h;
}

// Only for a style that owns its block. Handle and count are cleared together, so a second call
// finds nothing to free.
void free_tabs(TextStyle& s) {
  if (s.tabs) pmem_free(s.tabs);
  s.tabs = 0;
  s.tab_count = 0;
}

// The old block is freed before the new one is made, so tabs must be the caller's own copy, as
// tabs_of gives. If the new block cannot be made, the style ends with no tabs and a count of 0.
void set_tabs_vector(TextStyle& s, const std::vector<int32_t>& tabs) {
  free_tabs(s);
  s.tabs = block_of(tabs);
  s.tab_count = s.tabs ? static_cast<int16_t>(tabs.size()) : 0;
}

// Answers 8 for a bad file number or no memory.
ErrorCode new_table(int32_t file) {
  if (file <= 0 || file >= kFiles) return 8;
  // A table already there is replaced. If it was the only one, this also empties the font tables,
  // so font positions read earlier must not be used afterwards.
  if (g_tables[file]) txtstyle_free_table(file);
  auto* t = new (std::nothrow) StyleTable{};
  if (!t || !wbs_create(&t->styles, sizeof(TextStyle), nullptr)) {
    delete t;
    return 8;
  }
  t->made = 1;
  g_tables[file] = t;
  return 0;
}

// Answers the new style's index, or 0 when there is no table or the append fails.
int32_t append_style(int32_t file, const TextStyle& s) {
  StyleTable* t = table_of(file);
  return t ? static_cast<int32_t>(wbs_append(&t->styles, &s)) : 0;
}

// Works from the font to the tables: the face is found or added as a mapped name, then the font
// entry is found or added by that name and size. The name must come first, because font entries
// are keyed by its position.
void set_face_and_size_from(TextStyle& s, const FontSpec& spec) {
  char face[32];
  font_get_face(&spec, face, sizeof face);
  int32_t name = txtfname_find_name(TXTFNAME_MAPPED, face);
  if (!name) name = txtfname_add(face);
  s.fname_index = static_cast<int16_t>(name);
  s.size = static_cast<int16_t>(font_get_point_size(&spec));
  s.font_index = static_cast<int16_t>(txtfont_find(name, s.size));
  if (!s.font_index && name) s.font_index = static_cast<int16_t>(txtfont_add(name, &spec));
  s.mask |= TXTSTYLE_FACE | TXTSTYLE_SIZE;
}

// Appends a base style with the default button font and makes it the table's button style. A
// failed append answers 0 and leaves button_style at 0.
int32_t add_button_style(int32_t file) {
  TextStyle s{};
  s.flags = TXTSTYLE_IN_USE;
  s.kind = TXTSTYLE_KIND_BASE;
  FontSpec spec;
  font_get_default_button_font(&spec);
  set_face_and_size_from(s, spec);
  int32_t index = append_style(file, s);
  if (StyleTable* t = table_of(file)) t->button_style = static_cast<uint16_t>(index);
  return index;
}

// Files 24 and 25 accept any link. Elsewhere the link must be a node of the same file, of type 13,
// directly under node 3: link 5 in file 2 means node 0x20005 with parent 0x20003.
bool valid_link(int32_t file, uint16_t link) {
  if (file == 24 || file == 25) return true;
  NodeId node = (static_cast<NodeId>(file) << 16) | link;
  return link != 0 && node_is_valid(node) && node_get_type(node) == 13 &&
         node_get_parent(node) == ((static_cast<NodeId>(file) << 16) | 3);
}

// A view of a checked record. It owns nothing: the pointers lead into the caller's data, which
// must stay locked as long as the view is used.
struct Record {
  const uint8_t* data;
  int32_t size;
  int32_t count;
  const uint8_t* font_section;
  int32_t font_size;
  const uint8_t* name_section;
  int32_t name_size;
};

// Checks the header and the sections of a record.
ErrorCode open_record(const uint8_t* data, int32_t size, Record* r) {
  // The parts must lie in a fixed order: header, style entries, font section, font-name section.
  // Success means that the section pointers, sizes and the font entries' name positions can be
  // used without further tests.
  if (!data || size < TXTSTYLE_HEADER_SIZE) return ERR_FILE_DAMAGED;
  if (font_get16(data) != TXTSTYLE_VERSION) return 5001;
  r->data = data;
  r->size = size;
  r->count = font_get16(data + 2);
  // Kept in 64 bits so that the sum of the three stored numbers below cannot overflow and slip
  // past the size test.
  const int64_t font_at = txtstyle_get32(data + 6);
  const int64_t name_size = txtstyle_get32(data + 10);
  const int64_t font_size = txtstyle_get32(data + 14);
  if (r->count < 0 || font_at < TXTSTYLE_HEADER_SIZE || name_size < 0 || font_size < 0 ||
      font_at + font_size + name_size > size)
    return ERR_FILE_DAMAGED;
  r->font_section = data + font_at;
  r->font_size = static_cast<int32_t>(font_size);
  r->name_section = data + font_at + font_size;
  r->name_size = static_cast<int32_t>(name_size);
  // A section of size 0 counts as absent and passes; its count is then taken as 0, so no font or
  // name position above 0 is accepted.
  if (font_size > 0 && txtfont_check_section(r->font_section, r->font_size)) return ERR_FILE_DAMAGED;
  if (name_size > 0 && txtfname_check_section(r->name_section, r->name_size)) return ERR_FILE_DAMAGED;
  // Every font record names an entry of this record's font-name section.
  const int32_t names = name_size > 0 ? font_get16(r->name_section) : 0;
  const int32_t fonts = font_size > 0 ? font_get16(r->font_section) : 0;
  // A font may have name position 0, meaning none. The stored font record follows the 2-byte name
  // index: for entry 2 that is 4 + 62 + 2 = 68 bytes into the section.
  for (int32_t k = 1; k <= fonts; ++k) {
    int32_t n = txtfont_stored_name_index(r->font_section, r->font_size, k);
    if (n < 0 || n > names) return ERR_FILE_DAMAGED;
    const uint8_t* rec = r->font_section + 4 + static_cast<int64_t>(k - 1) * TXTFONT_ENTRY_SIZE + 2;
    if (font_record_size(font_get16(rec)) == 0) return ERR_FILE_DAMAGED;
  }
  return 0;
}

// One style entry of a record read into s (stored fields and tab stops) and
// checked; *next is the offset after it.
ErrorCode read_entry(const Record& r, int32_t at, int32_t end, TextStyle* s, int32_t* index, int32_t* next) {
  // An entry is a 2-byte index, the stored front part of a TextStyle and one 16-bit number per tab
  // stop. end is the start of the font section, so no entry can run into it.
  if (static_cast<int64_t>(at) + 2 + TXTSTYLE_STORED_SIZE > end) return ERR_FILE_DAMAGED;
  *index = font_get16(r.data + at);
  // Fields beyond the stored part start at zero, since the copy below fills only the first
  // TXTSTYLE_STORED_SIZE bytes.
  std::memset(s, 0, sizeof *s);
  std::memcpy(s, r.data + at + 2, TXTSTYLE_STORED_SIZE);
  // The stored name may fill its field; the forced zero lets it be used as a C string later.
  s->name[sizeof s->name - 1] = '\0';
  const int32_t tabs = s->tab_count;
  if (tabs < 0 || static_cast<int64_t>(at) + 2 + TXTSTYLE_STORED_SIZE + 2 * static_cast<int64_t>(tabs) > end)
    return ERR_FILE_DAMAGED;
  const int32_t names = r.name_size > 0 ? font_get16(r.name_section) : 0;
  const int32_t fonts = r.font_size > 0 ? font_get16(r.font_section) : 0;
  // Font positions are checked only when the mask states a face or size. Otherwise settle_entry
  // sets them to 0, so what was stored there does not matter.
  if ((s->mask & (TXTSTYLE_FACE | TXTSTYLE_SIZE)) &&
      (s->fname_index < 0 || s->fname_index > names || s->font_index < 0 || s->font_index > fonts))
    return ERR_FILE_DAMAGED;
  std::vector<int32_t> stops;
  for (int32_t i = 0; i < tabs; ++i) stops.push_back(font_get16(r.data + at + 2 + TXTSTYLE_STORED_SIZE + 2 * i));
  // The style must not carry a handle that came from the stored bytes. From here on tabs is either
  // 0 or a block made below, which the caller then owns; after an error the caller drops the style
  // without freeing.
  s->tabs = 0;
  s->tab_count = 0;
  if (!stops.empty()) {
    s->tabs = block_of(stops);
    if (!s->tabs) return 8;
    s->tab_count = static_cast<int16_t>(stops.size());
  }
  *next = at + 2 + TXTSTYLE_STORED_SIZE + 2 * tabs;
  return 0;
}

// Normalises and translates a freshly read style for the file.
void settle_entry(const Record& r, int32_t file, TextStyle& s) {
  // Kind and mask are made to agree. The bits 0xF00800 belong with kind 3: kind 0 with mask 0x801
  // becomes 3, and kind 3 with mask 0x1 becomes 0. Kind 3 with an empty mask stays 3, as
  // 0xFF0FF7FF is the exact complement and tests for some other attribute.
  if (s.kind == 0 && (s.mask & 0xF00800)) {
    s.kind = 3;
  } else if (s.kind == 1 && (s.flags & 0x08) && !(s.flags & 0x10)) {
    s.kind = 0;
  } else if (s.kind == 3 && !(s.mask & 0xF00800) && (s.mask & 0xFF0FF7FF)) {
    s.kind = 0;
  }
  if (s.mask & (TXTSTYLE_FACE | TXTSTYLE_SIZE)) {
    // The font is looked up through its own entry's name position, not through the style's
    // fname_index, as the font section keeps its own reference to the name section.
    const int32_t stored_font = s.font_index;
    s.fname_index = static_cast<int16_t>(txtfname_read_entry(r.name_section, r.name_size, s.fname_index));
    int32_t font = 0;
    if (stored_font > 0) {
      int32_t name = txtfname_read_entry(r.name_section, r.name_size,
                                         txtfont_stored_name_index(r.font_section, r.font_size, stored_font));
      font = txtfont_read_entry(r.font_section, r.font_size, stored_font, name);
    }
    s.font_index = static_cast<int16_t>(font);
    // Position 0 gives no spec, and the stored size then stays. Otherwise the size is taken from
    // the font entry, so that the size and font_index agree.
    if (FontSpec* spec = txtfont_lock_spec(font)) {
      s.size = static_cast<int16_t>(font_get_point_size(spec));
      // Read before the unlock, after which spec must not be used.
      const bool different = (spec->flags & FONT_FLAG_DIFFERENT) != 0;
      txtfont_unlock();
      // Text already laid out with this style was measured with another font, so the style is
      // marked and its table's flag is raised by the callers.
      if (different && (s.flags & TXTSTYLE_TEXT_USED)) s.flags |= TXTSTYLE_REFORMAT_FONT;
    }
  } else {
    s.fname_index = 0;
    s.font_index = 0;
  }
  if (s.mask & TXTSTYLE_LINK) {
    // A link to a node that is not there or not of the right sort is dropped together with its
    // mask bit, so the style no longer states a link.
    if (!valid_link(file, s.link)) {
      s.link = 0;
      s.mask &= ~TXTSTYLE_LINK;
    }
  } else {
    s.link = 0;
  }
}

// Lists only the attributes that the mask states, in a fixed order. With bold and italic in the
// mask and only bold in char_bits, the words are Bold and Italic=Off.
std::string display_words(const TextStyle& s) {
  std::vector<std::string> items;
  if (s.mask & TXTSTYLE_FACE) {
    char face[32];
    txtfname_get_name(s.fname_index, TXTFNAME_MAPPED, face, sizeof face);
    items.push_back(face);
  }
  if (s.mask & TXTSTYLE_SIZE) items.push_back(std::to_string(s.size));
  static const struct {
    uint32_t bit;
    const char* on;
    const char* off;
  } kBits[] = {{1, "Bold", "Bold=Off"},       {2, "Italic", "Italic=Off"},  {4, "Underline", "Underline=Off"},
               {8, "Outline", "Outline=Off"}, {0x10, "Shadow", "Shadow=Off"}, {0x20, "Superscript", nullptr},
               {0x40, "Subscript", nullptr}};
  // Superscript and Subscript have no word for off, so a style that states either as off shows
  // nothing for it.
  for (const auto& b : kBits) {
    if (!(s.mask & b.bit)) continue;
    const bool on = (s.char_bits & b.bit) != 0;
    if (on) {
      items.push_back(b.on);
    } else if (b.off) {
      items.push_back(b.off);
    }
  }
  if (s.mask & TXTSTYLE_COLOR) items.push_back(s.color == 0 ? "Black" : s.color == 0xFFFFFF ? "White" : "Color");
  if (s.mask & TXTSTYLE_NUMBER_FORMAT) items.push_back("NumericFormat");
  const char* sep = pres_find_string(kSeparator);
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep ? sep : " ";
    out += items[i];
  }
  return out;
}

// Cuts the text to size - 1 bytes and ends it with a zero: a buffer of 8 takes 7 characters.
void copy_out(const std::string& text, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// True also when the two are equal. The link bit is masked out because styles that differ only
// there can stand for each other when duplicates are resolved.
bool differ_at_most_in_link(int32_t a, int32_t file_a, int32_t b, int32_t file_b) {
  return (txtstyle_compare_styles(a, file_a, b, file_b) & ~TXTSTYLE_LINK) == 0;
}

}  // namespace

namespace {
ErrorCode parse_into(int32_t file, const uint8_t* data, int32_t size);
}  // namespace

// ---- Tables ----

ErrorCode txtstyle_init() {
  g_init = true;
  return 0;
}

void txtstyle_shutdown() {
  // Freeing the last table also empties the font and font-name tables.
  for (int32_t f = 1; f < kFiles; ++f) txtstyle_free_table(f);
  g_init = false;
}

// Builds a table with three styles: 1 is the named default, 2 the base style with the same
// attributes, 3 the button style. Later code relies on 1 and 2 having these places.
ErrorCode txtstyle_create_table(int32_t file) {
  if (ErrorCode e = new_table(file)) return e;
  if (file == 1) font_get_check("CheckFontDifferent");
  TextStyle s1{};
  const StyleTable* current = table_of(1);
  // Another file starts from style 1 of file 1 when there is one. Its tab block belongs to file 1
  // and would be freed twice if shared, so the tabs are dropped, and the cursor with them.
  if (file != 1 && current && txtstyle_is_valid_style(1, 1)) {
    s1 = txtstyle_copy_of(1, 1);
    s1.tabs = 0;
    s1.tab_count = 0;
    s1.mask &= ~(TXTSTYLE_TABS | TXTSTYLE_CURSOR);
    s1.cursor = 0;
  } else {
    s1.mask = kStyle1Mask;
    s1.kind = TXTSTYLE_KIND_NAMED;
    s1.number_format = 0x8802;
    s1.left_indent = 5;
    s1.right_indent = 5;
    FontSpec spec;
    font_get_default_spec(&spec);
    set_face_and_size_from(s1, spec);
    // Set again because set_face_and_size_from adds its own bits; the mask ends as exactly
    // kStyle1Mask.
    s1.mask = kStyle1Mask;
  }
  s1.flags = TXTSTYLE_IN_USE;
  TextStyle s2 = s1;
  s2.kind = TXTSTYLE_KIND_BASE;
  s2.name[0] = '\0';
  // The order of the appends fixes the indexes. If one fails the whole table goes, so that no file
  // is left with only some of the three.
  if (!append_style(file, s1) || !append_style(file, s2) || !add_button_style(file)) {
    txtstyle_free_table(file);
    return 8;
  }
  return 0;
}

// Replaces the file's table. On an error the half-filled table is freed, together with the tabs of
// styles already added, and the file then has none.
ErrorCode txtstyle_parse_record(int32_t file, const uint8_t* data, int32_t size) {
  if (ErrorCode e = new_table(file)) return e;
  ErrorCode e = parse_into(file, data, size);
  if (e) txtstyle_free_table(file);
  return e;
}

namespace {
ErrorCode parse_into(int32_t file, const uint8_t* data, int32_t size) {
  StyleTable* t = table_of(file);
  Record r{};
  if (ErrorCode e = open_record(data, size, &r)) return e;
  // Style entries end where the font section begins.
  const int32_t end = static_cast<int32_t>(r.font_section - data);
  int32_t at = TXTSTYLE_HEADER_SIZE;
  int32_t last = 0;
  for (int32_t i = 0; i < r.count; ++i) {
    TextStyle s;
    int32_t index = 0;
    if (ErrorCode e = read_entry(r, at, end, &s, &index, &at)) return e;
    // Indexes must rise strictly and start at 1 or more, so 0 and repeated indexes count as
    // damage. The tabs are freed here because the table does not own them yet.
    if (index <= last) {
      free_tabs(s);
      return ERR_FILE_DAMAGED;
    }
    // Skipped indexes stay as empty slots (not in use), so that indexes hold.
    TextStyle empty{};
    // With stored indexes 1, 2 and 5, two empty slots are appended before the third entry, which
    // then lands at 5. Text refers to styles by index, so an entry must not move up.
    while (static_cast<int32_t>(wbs_count(&t->styles)) < index - 1) {
      if (!wbs_append(&t->styles, &empty)) {
        free_tabs(s);
        return 8;
      }
    }
    settle_entry(r, file, s);
    // Done after settle_entry, whose choice of kind still sees the full stored mask.
    if (index == 1) s.mask &= ~kStyle1Drops;
    if (s.flags & (TXTSTYLE_REFORMAT_FONT | TXTSTYLE_REFORMAT_OTHER)) t->flags |= 1;
    if (!wbs_append(&t->styles, &s)) {
      free_tabs(s);
      return 8;
    }
    last = index;
  }
  // The stored flags are added to those set in the loop; a plain assignment would lose the
  // reformat bit raised by a changed font.
  t->flags = static_cast<uint16_t>(t->flags | static_cast<uint16_t>(font_get16(data + 4)));
  t->button_style = static_cast<uint16_t>(font_get16(data + 18));
  return 0;
}
}  // namespace

// A file with no saved record gets a new default table. A failure leaves the file without a table.
ErrorCode txtstyle_load_table(int32_t file) {
  uint16_t number = ndworld_get_slot(file, kSlotStyles);
  if (!number) return txtstyle_create_table(file);
  RecordKey key = ndworld_key(file, number);
  MemHandle block = record_load(key);
  if (!block) {
    ErrorCode e = record_last_error();
    return e ? e : 5002;
  }
  // Takes the smaller of the record size and the block size, so that parsing stays within the
  // locked block.
  const int32_t size = std::min<int32_t>(record_get_size(key), static_cast<int32_t>(pmem_size(block)));
  ErrorCode e = txtstyle_parse_record(file, static_cast<const uint8_t*>(pmem_lock(block)), size);
  pmem_unlock(block);
  record_release(key, 0);
  if (!e) {
    StyleTable* t = table_of(file);
    // The record's button style may be missing or unused; a new one is then added. Running out of
    // memory here fails the whole load.
    if (!txtstyle_is_valid_style(t->button_style, file) && !add_button_style(file)) e = 8;
  }
  if (e) txtstyle_free_table(file);
  return e;
}

// Adds a record's styles to a table that already exists. The answer is a map from stored index to
// index in this file, read with txtstyle_translate_index and owned by the caller; 0 means failure,
// with the reason in error.
MemHandle txtstyle_import_block(int32_t file, const uint8_t* data, int32_t size, ErrorCode* error) {
  ErrorCode dummy = 0;
  ErrorCode& e = error ? *error : dummy;
  e = 0;
  StyleTable* t = table_of(file);
  Record r{};
  if (!t) e = 8;
  if (!e) e = open_record(data, size, &r);
  if (e) return 0;
  // Every entry is checked before any is added.
  const int32_t end = static_cast<int32_t>(r.font_section - data);
  std::vector<TextStyle> entries;
  std::vector<int32_t> indexes;
  int32_t at = TXTSTYLE_HEADER_SIZE;
  for (int32_t i = 0; i < r.count && !e; ++i) {
    TextStyle s;
    int32_t index = 0;
    e = read_entry(r, at, end, &s, &index, &at);
    if (e) break;
    // The same rising order as in parse_into, which also makes the last index the largest and so
    // the size of the map.
    if (index <= (indexes.empty() ? 0 : indexes.back())) {
      free_tabs(s);
      e = ERR_FILE_DAMAGED;
      break;
    }
    entries.push_back(s);
    indexes.push_back(index);
  }
  MemHandle map = e ? 0 : set_new();
  // The map is made and its room reserved before the table is touched, so running out of memory
  // here leaves the file's styles as they were.
  if (!e && (!map || (!indexes.empty() && !set_reserve_long(map, static_cast<uint32_t>(indexes.back()))))) e = 8;
  if (e) {
    for (TextStyle& s : entries) free_tabs(s);
    if (map) set_free(map);
    return 0;
  }
  // Each position up to the last index starts at 0. With stored indexes 2 and 5 the map has five
  // places, and 1, 3 and 4 keep translating to 0.
  for (uint32_t i = 1; !indexes.empty() && i <= static_cast<uint32_t>(indexes.back()); ++i) set_put_long(map, i, 0);
  for (size_t k = 0; k < entries.size(); ++k) {
    TextStyle& s = entries[k];
    settle_entry(r, file, s);
    const int32_t added = txtstyle_add_style(s.kind, file);
    // A style that cannot be added is skipped and its place in the map stays 0; the rest of the
    // import goes on.
    if (!added) {
      free_tabs(s);
      continue;
    }
    // The next line overwrites the whole slot, flags included, so the in-use bit must be in s. The
    // slot then owns the tab block of s, which must not be freed through s any more.
    s.flags |= TXTSTYLE_IN_USE;
    with_style(added, file, [&](TextStyle& slot) { slot = s; });
    int32_t result = added;
    // Resolved only after the style is in the table, because the search compares by index. If an
    // equal style exists, the new one is deleted, tabs included, and the map points to the
    // existing one.
    if (int32_t existing = txtstyle_resolve_duplicate(added, file, 2)) {
      txtstyle_delete_style(added, file);
      result = existing;
    } else if (s.flags & (TXTSTYLE_REFORMAT_FONT | TXTSTYLE_REFORMAT_OTHER)) {
      t->flags |= 1;
    }
    set_put_long(map, static_cast<uint32_t>(indexes[k]), result);
  }
  return map;
}

MemHandle txtstyle_pack_styles(int32_t file, MemHandle used, int32_t* out_size) {
  return txtstyle_build_record(file, used, out_size);
}

MemHandle txtstyle_import_styles(int32_t file, const uint8_t* record, int32_t size, ErrorCode* error) {
  return txtstyle_import_block(file, record, size, error);
}

// Answers 0 for a null map, an index below 1 or one beyond the map, so an unknown style becomes no
// style.
int32_t txtstyle_translate_index(MemHandle translation, int32_t stored) {
  if (!translation || stored < 1 || static_cast<uint32_t>(stored) > set_count(translation)) return 0;
  return set_get_long(translation, static_cast<uint32_t>(stored));
}

// Writes the in-use styles, or just those in subset, followed by both font tables. The caller owns
// the block.
MemHandle txtstyle_build_record(int32_t file, MemHandle subset, int32_t* out_size) {
  if (out_size) *out_size = 0;
  StyleTable* t = table_of(file);
  if (!t) return 0;
  FlexBuffer b;
  if (!flexmem_init(&b, 1024, 1024)) return 0;
  // Reserves zeroed room for the header. Its count, offsets and sizes are known only after
  // everything else is written, and are filled in at the end.
  uint8_t head[TXTSTYLE_HEADER_SIZE] = {};
  flexmem_append(&b, head, TXTSTYLE_HEADER_SIZE);
  int32_t count = 0;
  // Goes by rising index, which the readers demand.
  for (int32_t i = txtstyle_next_style(0, file); i; i = txtstyle_next_style(i, file)) {
    if (subset && !set_contains(subset, static_cast<uint16_t>(i))) continue;
    TextStyle s = txtstyle_copy_of(i, file);
    // A style whose font has not been looked up gets its entry now. This may add to the font
    // table, so it has to happen before the font section is written.
    if ((s.mask & (TXTSTYLE_FACE | TXTSTYLE_SIZE)) && !s.font_index && s.fname_index) {
      s.font_index = static_cast<int16_t>(txtstyle_get_font_index(i, file));
    }
    // A link is a node number in this file and means nothing where a subset is pasted.
    if (subset) s.link = 0;
    std::vector<int32_t> tabs = tabs_of(s);
    // The stored count must equal the number of stops written after the entry, so it is taken from
    // the list actually read. Only the copy changes; the table's style keeps its own block.
    s.tab_count = static_cast<int16_t>(tabs.size());
    uint8_t entry[2 + TXTSTYLE_STORED_SIZE];
    font_put16(entry, i);
    std::memcpy(entry + 2, &s, TXTSTYLE_STORED_SIZE);
    flexmem_append(&b, entry, sizeof entry);
    for (int32_t tab : tabs) {
      uint8_t w[2];
      font_put16(w, tab);
      flexmem_append(&b, w, 2);
    }
    ++count;
  }
  const int32_t font_at = b.used;
  // The whole program-wide tables are written, not just the fonts used here, so font_index and
  // fname_index go out unchanged and need no renumbering.
  txtfont_write_section(&b);
  const int32_t font_size = b.used - font_at;
  txtfname_write_section(&b);
  const int32_t name_size = b.used - font_at - font_size;
  int32_t size = 0;
  MemHandle block = flexmem_finish(&b, &size);
  if (!block) return 0;
  // The offsets here are those that open_record reads: 0 version, 2 count, 4 flags, 6 start of the
  // font section, 10 name size, 14 font size, 18 button style.
  auto* p = static_cast<uint8_t*>(pmem_lock(block));
  font_put16(p, TXTSTYLE_VERSION);
  font_put16(p + 2, count);
  font_put16(p + 4, t->flags);
  txtstyle_put32(p + 6, font_at);
  txtstyle_put32(p + 10, name_size);
  txtstyle_put32(p + 14, font_size);
  font_put16(p + 18, t->button_style);
  pmem_unlock(block);
  if (out_size) *out_size = size;
  return block;
}

ErrorCode txtstyle_save_table(int32_t file) {
  // Nothing to save counts as success.
  if (!table_of(file)) return 0;
  int32_t size = 0;
  MemHandle block = txtstyle_build_record(file, 0, &size);
  if (!block) return 8;
  uint16_t number = ndworld_get_slot(file, kSlotStyles);
  // A first save needs a new record number. The slot is set only after the write succeeds, so a
  // failed write does not leave the file pointing at a record that was not written.
  if (!number && !(number = record_find_free_number(ndworld_key(file, 2)))) {
    pmem_free(block);
    return 8;
  }
  ErrorCode e = record_write(ndworld_key(file, number), block, size);
  if (e) {
    pmem_free(block);  // the cache takes the block only on success
  } else {
    ndworld_set_slot(file, kSlotStyles, number);
  }
  return e;
}

void txtstyle_free_table(int32_t file) {
  StyleTable* t = table_of(file);
  if (!t) return;
  wbs_lock(&t->styles);
  // Unused slots are visited too; deleted ones have no block left, so that costs nothing.
  for (uint32_t i = 1; i <= wbs_count(&t->styles); ++i) free_tabs(*static_cast<TextStyle*>(wbs_element_ptr(&t->styles, i)));
  wbs_unlock(&t->styles);
  wbs_free(&t->styles);
  delete t;
  // Cleared before the loop below, which would otherwise find this very entry and keep the font
  // tables alive.
  g_tables[file] = nullptr;
  for (StyleTable* other : g_tables) {
    if (other) return;
  }
  // Font positions are held by styles, so with the last style table gone nothing here refers to
  // the font tables.
  txtfname_free();
  txtfont_free();
}

// File 1 needs only its table; any other file must also be open.
bool txtstyle_is_valid_table(int32_t file) {
  return table_of(file) != nullptr && (file == 1 || (ndworld_get_open(file) != nullptr));
}

// Converts a record from big-endian to little-endian in place. An error can leave it partly
// converted, so the data must then be dropped and not converted again.
ErrorCode txtstyle_swap_record(uint8_t* data, uint32_t size) {
  if (!data || size < 2) return ERR_FILE_DAMAGED;
  // Read high byte first. If that does not give the version, the record is left untouched and
  // reported as fine, which also covers one that is already little-endian.
  if (static_cast<int16_t>((data[0] << 8) | data[1]) != TXTSTYLE_VERSION) return 0;
  if (size < TXTSTYLE_HEADER_SIZE) return ERR_FILE_DAMAGED;
  auto swap16 = [](uint8_t* p) { std::swap(p[0], p[1]); };
  auto swap32 = [](uint8_t* p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  };
  // The 16-bit header numbers come first, then the three 32-bit ones. All must be turned before
  // the reads below, which expect the low byte first.
  for (int at : {0, 2, 4, 18}) swap16(data + at);
  for (int at : {6, 10, 14}) swap32(data + at);
  // The sections are converted below; check only the header here.
  const int64_t font_at = txtstyle_get32(data + 6), name_size = txtstyle_get32(data + 10), font_size = txtstyle_get32(data + 14);
  const int32_t count = font_get16(data + 2);
  if (count < 0 || font_at < TXTSTYLE_HEADER_SIZE || name_size < 0 || font_size < 0 ||
      font_at + font_size + name_size > static_cast<int64_t>(size))
    return ERR_FILE_DAMAGED;
  int64_t at = TXTSTYLE_HEADER_SIZE;
  for (int32_t i = 0; i < count; ++i) {
    // The fixed part is checked before it is touched, so a wrong count cannot make the loop swap
    // bytes of the font section.
    if (at + 2 + TXTSTYLE_STORED_SIZE > font_at) return ERR_FILE_DAMAGED;
    uint8_t* e = data + at;
    swap16(e);
    uint8_t* s = e + 2;
    for (int k : {0, 4, 8}) swap32(s + k);
    for (int k : {12, 14}) swap16(s + k);
    // Eleven 16-bit fields, at 18 to 38. The tab count at 28 is among them, so it can be read only
    // after this loop.
    for (int k = 18; k <= 38; k += 2) swap16(s + k);
    const int32_t tabs = font_get16(s + 28);
    if (tabs < 0 || at + 2 + TXTSTYLE_STORED_SIZE + 2 * int64_t{tabs} > font_at) return ERR_FILE_DAMAGED;
    for (int32_t k = 0; k < tabs; ++k) swap16(s + TXTSTYLE_STORED_SIZE + 2 * k);
    at += 2 + TXTSTYLE_STORED_SIZE + 2 * int64_t{tabs};
  }
  if (font_size > 0) {
    uint8_t* f = data + font_at;
    if (font_size < 4) return ERR_FILE_DAMAGED;
    swap16(f);
    swap16(f + 2);
    const int32_t n = font_get16(f);
    // The count has just been turned and is tested against the section size before the loop uses
    // it.
    if (n < 0 || font_get16(f + 2) != TXTFONT_ENTRY_SIZE || 4 + int64_t{n} * TXTFONT_ENTRY_SIZE > font_size)
      return ERR_FILE_DAMAGED;
    for (int32_t k = 0; k < n; ++k) {
      uint8_t* e = f + 4 + k * TXTFONT_ENTRY_SIZE;
      swap16(e);
      if (!font_swap_record(e + 2, FONT_RECORD_SIZE)) return ERR_FILE_DAMAGED;
    }
  }
  if (name_size > 0) {
    uint8_t* n = data + font_at + font_size;
    if (name_size < 4) return ERR_FILE_DAMAGED;
    // Only the count and the entry size need turning: the entries are names, whose bytes have no
    // order to change.
    swap16(n);
    swap16(n + 2);
  }
  return 0;
}

// ---- Styles ----

int32_t txtstyle_add_style(int32_t kind, int32_t file) {
  StyleTable* t = table_of(file);
  if (!t) return 0;
  if (const int32_t i = txtstyle_scan(t, [](int32_t, const TextStyle& s) { return !(s.flags & TXTSTYLE_IN_USE); })) {
    with_style(i, file, [&](TextStyle& s) {
      // Any block left in the slot must be freed before the memset wipes its handle.
      free_tabs(s);
      std::memset(&s, 0, sizeof s);
      s.flags = TXTSTYLE_IN_USE;
      s.kind = static_cast<int16_t>(kind);
    });
    return i;
  }
  TextStyle s{};
  s.flags = TXTSTYLE_IN_USE;
  s.kind = static_cast<int16_t>(kind);
  return append_style(file, s);
}

// A provisional style is passed over by txtstyle_find_equal, so no other style is merged into it
// until the mark is taken off.
int32_t txtstyle_add_provisional(int32_t kind, int32_t file) {
  int32_t i = txtstyle_add_style(kind, file);
  if (i) txtstyle_set_provisional(i, file, true);
  return i;
}

void txtstyle_set_provisional(int32_t style, int32_t file, bool on) {
  with_style(style, file, [&](TextStyle& s) {
    s.flags = static_cast<uint16_t>(on ? (s.flags | TXTSTYLE_PROVISIONAL) : (s.flags & ~TXTSTYLE_PROVISIONAL));
  });
}

// The slot stays, so the indexes of other styles do not move. Only the tabs and the in-use bit go;
// the other fields keep their old values until the slot is used again.
void txtstyle_delete_style(int32_t style, int32_t file) {
  with_style(style, file, [](TextStyle& s) {
    free_tabs(s);
    s.flags &= static_cast<uint16_t>(~TXTSTYLE_IN_USE);
  });
}

bool txtstyle_is_valid_style(int32_t style, int32_t file) {
  bool ok = false;
  with_style(style, file, [&](TextStyle& s) { ok = (s.flags & TXTSTYLE_IN_USE) != 0; });
  return ok;
}

// Counts slots, unused ones included; it is the highest index, not the number of live styles.
int32_t txtstyle_count(int32_t file) {
  StyleTable* t = table_of(file);
  return t ? static_cast<int32_t>(wbs_count(&t->styles)) : 0;
}

// Starts from 0 for the first style and answers 0 after the last. Deleting the style just returned
// does not disturb the walk, as slots never move.
int32_t txtstyle_next_style(int32_t style, int32_t file) {
  for (int32_t i = std::max(style, 0) + 1; i <= txtstyle_count(file); ++i) {
    if (txtstyle_is_valid_style(i, file)) return i;
  }
  return 0;
}

// Steps through the styles of all files. Start with both values at 0 and pass them back unchanged;
// the style counts only for the file it came from, and each later file begins at its first style.
// At the end both values are left alone.
bool txtstyle_next_any(int32_t* file, int32_t* style) {
  for (int32_t f = std::max(*file, 1); f < kFiles; ++f) {
    if (!table_of(f)) continue;
    int32_t next = txtstyle_next_style(f == *file ? *style : 0, f);
    if (next) {
      *file = f;
      *style = next;
      return true;
    }
  }
  return false;
}

int32_t txtstyle_get_button_style(int32_t file) {
  StyleTable* t = table_of(file);
  return t ? t->button_style : 0;
}

// These plain getters return the field even if the mask does not state the attribute, and 0 for a
// bad index. Where that matters, test the mask too.
uint32_t txtstyle_get_mask(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).mask; }
int32_t txtstyle_get_kind(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).kind; }
uint32_t txtstyle_get_color(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).color; }
uint32_t txtstyle_get_number_format(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).number_format; }
int32_t txtstyle_get_interactivity(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).interactivity; }
// Tests the mask, since the field may hold a number that the style no longer states.
int32_t txtstyle_get_navigate_link(int32_t style, int32_t file) {
  TextStyle s = txtstyle_copy_of(style, file);
  return (s.mask & TXTSTYLE_LINK) ? s.link : 0;
}
int32_t txtstyle_get_char_style(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).char_bits; }
int32_t txtstyle_get_size(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).size; }
void txtstyle_get_font_name(int32_t style, int32_t file, char* buffer, int32_t size) {
  txtfname_get_name(txtstyle_get_font_name_index(style, file), TXTFNAME_MAPPED, buffer, size);
}
int32_t txtstyle_get_font_name_index(int32_t style, int32_t file) {
  TextStyle s = txtstyle_copy_of(style, file);
  return (s.mask & TXTSTYLE_FACE) ? s.fname_index : 0;
}
// Looks up the font on demand and keeps the result in the style, so this getter can change both
// the style and the font table.
int32_t txtstyle_get_font_index(int32_t style, int32_t file) {
  TextStyle s = txtstyle_copy_of(style, file);
  if (!(s.mask & TXTSTYLE_FACE)) return 0;
  if (s.font_index) return s.font_index;
  // A size of 0 asks for a 1-point font.
  int32_t size = s.size == 0 ? 1 : s.size;
  int32_t index = txtfont_find(s.fname_index, size);
  if (!index && s.fname_index) index = txtfont_add_size(s.fname_index, size);
  with_style(style, file, [&](TextStyle& t) { t.font_index = static_cast<int16_t>(index); });
  return index;
}
int32_t txtstyle_get_alignment(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).alignment; }
int32_t txtstyle_get_first_indent(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).first_indent; }
int32_t txtstyle_get_left_indent(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).left_indent; }
int32_t txtstyle_get_right_indent(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).right_indent; }
// Gives the caller a block of its own to free, not the one in the table.
MemHandle txtstyle_get_tabs(int32_t style, int32_t file, int32_t* count) {
  std::vector<int32_t> tabs = tabs_of(txtstyle_copy_of(style, file));
  if (count) *count = static_cast<int32_t>(tabs.size());
  return block_of(tabs);
}
int32_t txtstyle_get_cursor(int32_t style, int32_t file) {
  TextStyle s = txtstyle_copy_of(style, file);
  return (s.mask & TXTSTYLE_CURSOR) ? s.cursor : 0;
}
uint16_t txtstyle_get_flags(int32_t style, int32_t file) { return txtstyle_copy_of(style, file).flags; }
void txtstyle_get_name(int32_t style, int32_t file, char* buffer, int32_t size) {
  TextStyle s = txtstyle_copy_of(style, file);
  // The length is bounded by the field, so a name without a closing zero cannot run on.
  copy_out(std::string(s.name, strnlen(s.name, sizeof s.name)), buffer, size);
}
bool txtstyle_is_used_by_button(int32_t style, int32_t file) {
  return (txtstyle_copy_of(style, file).flags & TXTSTYLE_BUTTON) != 0;
}
// A named style answers false even when its text-used flag is set.
bool txtstyle_is_text_used(int32_t style, int32_t file) {
  TextStyle s = txtstyle_copy_of(style, file);
  return (s.flags & TXTSTYLE_TEXT_USED) && s.kind != TXTSTYLE_KIND_NAMED;
}

void txtstyle_set_kind(int32_t style, int32_t file, int32_t kind) {
  with_style(style, file, [&](TextStyle& s) { s.kind = static_cast<int16_t>(kind); });
}

void txtstyle_set_name(int32_t style, int32_t file, const char* name) {
  // 40 bytes hold 39 characters and the terminating zero.
  with_style(style, file, [&](TextStyle& s) {
    // Clears the whole field, so no part of a longer old name stays behind it and the last byte is
    // zero.
    std::memset(s.name, 0, sizeof s.name);
    if (name) std::memcpy(s.name, name, strnlen(name, sizeof s.name - 1));
  });
}

// Finds or adds the face by its mapped name.
void txtstyle_set_font_name(int32_t style, int32_t file, const char* name) {
  int32_t index = txtfname_find_name(TXTFNAME_MAPPED, name);
  if (!index) index = txtfname_add(name);
  with_style(style, file, [&](TextStyle& s) {
    s.fname_index = static_cast<int16_t>(index);
    // The old font position belongs to the old face; 0 makes txtstyle_get_font_index look it up
    // again.
    s.font_index = 0;
    s.mask |= TXTSTYLE_FACE;
  });
}

void txtstyle_set_size(int32_t style, int32_t file, int32_t points) {
  with_style(style, file, [&](TextStyle& s) {
    // Held to the range of the 16-bit field: 40000 becomes 32767 and a negative size becomes 0.
    s.size = static_cast<int16_t>(std::clamp(points, 0, 0x7FFF));
    s.font_index = 0;
    s.mask |= TXTSTYLE_SIZE;
  });
}

// Takes the name and size from the font entry, so that all three font fields agree and no later
// lookup is needed.
void txtstyle_set_font_entry(int32_t style, int32_t file, int32_t font_index) {
  int32_t points = 0;
  if (FontSpec* spec = txtfont_lock_spec(font_index)) {
    points = font_get_point_size(spec);
    txtfont_unlock();
  }
  const int32_t name = txtfont_get_name_index(font_index);
  with_style(style, file, [&](TextStyle& s) {
    s.font_index = static_cast<int16_t>(font_index);
    s.fname_index = static_cast<int16_t>(name);
    s.size = static_cast<int16_t>(points);
    s.mask |= TXTSTYLE_FACE | TXTSTYLE_SIZE;
  });
}

// selector says which bits to set and values what they become. With char_bits 3, selector 2 and
// values 0, char_bits becomes 1 and the mask gains bit 2: the style now states that attribute as
// off.
void txtstyle_set_char_style(int32_t style, int32_t file, uint32_t selector, uint32_t values) {
  selector &= TXTSTYLE_CHAR_BITS;
  with_style(style, file, [&](TextStyle& s) {
    s.char_bits = static_cast<uint16_t>((s.char_bits & ~selector) | (values & selector));
    s.mask |= selector;
  });
}

// Each setter stores the value, cut to the field's type, and adds the mask bit that makes the
// style state it. A bad index does nothing.
#define KV_SETTER(fn, field, bit, type)                                                 \
  void fn(int32_t style, int32_t file, type value) {                                    \
    with_style(style, file, [&](TextStyle& s) {                                         \
      s.field = static_cast<decltype(s.field)>(value);                                  \
      s.mask |= (bit);                                                                  \
    });                                                                                 \
  }
KV_SETTER(txtstyle_set_color, color, TXTSTYLE_COLOR, uint32_t)
KV_SETTER(txtstyle_set_number_format, number_format, TXTSTYLE_NUMBER_FORMAT, uint32_t)
KV_SETTER(txtstyle_set_interactivity, interactivity, TXTSTYLE_INTERACTIVITY, int32_t)
KV_SETTER(txtstyle_set_navigate_link, link, TXTSTYLE_LINK, int32_t)
KV_SETTER(txtstyle_set_alignment, alignment, TXTSTYLE_ALIGNMENT, int32_t)
KV_SETTER(txtstyle_set_first_indent, first_indent, TXTSTYLE_FIRST_INDENT, int32_t)
KV_SETTER(txtstyle_set_left_indent, left_indent, TXTSTYLE_LEFT_INDENT, int32_t)
KV_SETTER(txtstyle_set_right_indent, right_indent, TXTSTYLE_RIGHT_INDENT, int32_t)
KV_SETTER(txtstyle_set_cursor, cursor, TXTSTYLE_CURSOR, int32_t)
#undef KV_SETTER

void txtstyle_set_auto_highlight(int32_t style, int32_t file) {
  // This attribute has no value of its own; the mask bit is all there is.
  with_style(style, file, [](TextStyle& s) { s.mask |= TXTSTYLE_AUTO_HIGHLIGHT; });
}

// Takes over the tabs block in all cases: the style keeps it, or it is freed below. A count of 0
// makes the style state that it has no tabs, which differs from not stating tabs.
void txtstyle_set_tabs(int32_t style, int32_t file, MemHandle tabs, int32_t count) {
  const bool kept = with_style(style, file, [&](TextStyle& s) {
    free_tabs(s);
    s.tabs = count > 0 ? tabs : 0;
    s.tab_count = count > 0 ? static_cast<int16_t>(std::min(count, kTabLimit)) : 0;
    s.mask |= TXTSTYLE_TABS;
  });
  // Frees the block when no style took it: a bad index, or a count that stored no handle.
  if ((!kept || count <= 0) && tabs) pmem_free(tabs);
}

void txtstyle_add_tab(int32_t style, int32_t file, int32_t position) {
  with_style(style, file, [&](TextStyle& s) {
    std::vector<int32_t> tabs = tabs_of(s);
    // Widened to 64 bits before the sign is turned, as the lowest int32_t has no positive partner
    // in 32 bits.
    auto magnitude = [](int32_t v) { return static_cast<int64_t>(v) < 0 ? -static_cast<int64_t>(v) : int64_t{v}; };
    for (int32_t t : tabs) {
      // Stops are ordered by distance, whatever their sign, and no distance occurs twice. With 50
      // and -100 present, adding 100 changes nothing, and adding 75 gives 50, 75, -100.
      if (magnitude(t) == magnitude(position)) return;
    }
    if (static_cast<int32_t>(tabs.size()) >= kTabLimit) return;
    auto at = std::find_if(tabs.begin(), tabs.end(), [&](int32_t t) { return magnitude(t) > magnitude(position); });
    tabs.insert(at, position);
    set_tabs_vector(s, tabs);
    s.mask |= TXTSTYLE_TABS;
  });
}

// Matches by distance and answers the stop as it was stored, so asking for 100 can return -100.
// Removing the last stop leaves the tabs bit set with an empty list.
int32_t txtstyle_remove_tab(int32_t style, int32_t file, int32_t position) {
  int32_t removed = 0;
  with_style(style, file, [&](TextStyle& s) {
    std::vector<int32_t> tabs = tabs_of(s);
    const int64_t want = position < 0 ? -int64_t{position} : position;
    for (size_t i = 0; i < tabs.size(); ++i) {
      const int64_t m = tabs[i] < 0 ? -int64_t{tabs[i]} : tabs[i];
      if (m != want) continue;
      removed = tabs[i];
      tabs.erase(tabs.begin() + static_cast<ptrdiff_t>(i));
      set_tabs_vector(s, tabs);
      return;
    }
  });
  return removed;
}

namespace {
constexpr uint32_t kAllIndents = TXTSTYLE_FIRST_INDENT | TXTSTYLE_LEFT_INDENT | TXTSTYLE_RIGHT_INDENT;

template <typename Fn>
void fit(int32_t style, int32_t file, int32_t edge, int32_t width, Fn fn) {
  // Hands fn the indents only if the style states all three; with one missing there is nothing
  // complete to fit and the style stays as it is.
  with_style(style, file, [&](TextStyle& s) {
    if ((s.mask & kAllIndents) != kAllIndents) return;
    // Turns the right indent, a distance from the right side, into a position: edge 10, width 200
    // and indent 5 give 205. The sum is made in 64 bits and then limited.
    const int32_t right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{edge} + width - s.right_indent,
                                                                   INT32_MIN, INT32_MAX));
    fn(s, s.left_indent, right, s.first_indent, edge, width);
  });
}
// Limits a value to the 16-bit range instead of letting it wrap to the other sign.
int16_t to16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
}  // namespace

void txtstyle_fit_first_indent(int32_t style, int32_t file, int32_t edge, int32_t width) {
  fit(style, file, edge, width, [](TextStyle& s, int32_t l, int32_t r, int32_t f, int32_t x, int32_t w) {
    s.first_indent = to16(ed_clamp_first_indent(l, r, f, x, w));
  });
}

void txtstyle_fit_left_indent(int32_t style, int32_t file, int32_t edge, int32_t width) {
  fit(style, file, edge, width, [](TextStyle& s, int32_t l, int32_t r, int32_t f, int32_t x, int32_t w) {
    s.left_indent = to16(ed_clamp_left_margin(l, r, f, x, w));
  });
}

void txtstyle_fit_right_indent(int32_t style, int32_t file, int32_t edge, int32_t width) {
  fit(style, file, edge, width, [](TextStyle& s, int32_t l, int32_t r, int32_t f, int32_t x, int32_t w) {
    // The clamped result is a position and must be turned back into an indent: with edge 10 and
    // width 200, position 180 gives 30.
    s.right_indent = to16(int64_t{x} + w - ed_clamp_right_margin(l, r, f, x, w));
  });
}

// Tabs and face are cleared along with their bits because they hold a block and table positions.
// Other fields keep their values, which no longer count once the mask bit is gone.
void txtstyle_clear_attributes(int32_t style, int32_t file, uint32_t bits) {
  with_style(style, file, [&](TextStyle& s) {
    s.mask &= ~bits;
    if (bits & TXTSTYLE_TABS) free_tabs(s);
    if (bits & TXTSTYLE_FACE) {
      s.fname_index = 0;
      s.font_index = 0;
    }
  });
}

// Style 0 with on false clears the button mark from every style of the file; with on true it does
// nothing.
void txtstyle_mark_button(int32_t style, int32_t file, bool on) {
  if (style == 0 && !on) {
    for (int32_t i = 1; i <= txtstyle_count(file); ++i) {
      with_style(i, file, [](TextStyle& s) { s.flags &= static_cast<uint16_t>(~TXTSTYLE_BUTTON); });
    }
    return;
  }
  with_style(style, file, [&](TextStyle& s) {
    s.flags = static_cast<uint16_t>(on ? (s.flags | TXTSTYLE_BUTTON) : (s.flags & ~TXTSTYLE_BUTTON));
  });
}

// reasons is a bit set: 1 for the font, 2 for other causes, 3 for both. Marks already there stay.
void txtstyle_mark_reformat(int32_t style, int32_t file, int32_t reasons) {
  with_style(style, file, [&](TextStyle& s) {
    if (reasons & 1) s.flags |= TXTSTYLE_REFORMAT_FONT;
    if (reasons & 2) s.flags |= TXTSTYLE_REFORMAT_OTHER;
  });
  // Without the table's bit, txtstyle_reformat_marked would pass over this file unless told to do
  // all.
  if (StyleTable* t = table_of(file)) t->flags |= 1;
}

int32_t txtstyle_reformat_reasons(int32_t style, int32_t file) {
  uint16_t f = txtstyle_get_flags(style, file);
  return ((f & TXTSTYLE_REFORMAT_FONT) ? 1 : 0) | ((f & TXTSTYLE_REFORMAT_OTHER) ? 2 : 0);
}

// Goes through all files because they share the font tables. Each style that uses the face looks
// up its font again when next asked.
void txtstyle_forget_font_index(int32_t fname_index) {
  for (int32_t f = 1; f < kFiles; ++f) {
    for (int32_t i = 1; i <= txtstyle_count(f); ++i) {
      with_style(i, f, [&](TextStyle& s) {
        if (s.fname_index == fname_index) s.font_index = 0;
      });
    }
  }
}

// ---- Attribute sets ----

void txtstyle_merge_style(int32_t from, int32_t to, int32_t file) {
  const TextStyle a = txtstyle_copy_of(from, file);
  // Read before the target is changed, so merging a style into itself does not lose the tabs.
  std::vector<int32_t> tabs = tabs_of(a);
  with_style(to, file, [&](TextStyle& s) {
    // Only what the source states is copied; the target's other attributes stay, and its mask ends
    // as the union of both.
    const uint32_t m = a.mask;
    if (m & TXTSTYLE_FACE) s.fname_index = a.fname_index;
    if (m & TXTSTYLE_SIZE) s.size = a.size;
    if (m & TXTSTYLE_INTERACTIVITY) s.interactivity = a.interactivity;
    if (m & TXTSTYLE_NUMBER_FORMAT) s.number_format = a.number_format;
    if (m & TXTSTYLE_COLOR) s.color = a.color;
    if (m & TXTSTYLE_ALIGNMENT) s.alignment = a.alignment;
    if (m & TXTSTYLE_FIRST_INDENT) s.first_indent = a.first_indent;
    if (m & TXTSTYLE_LEFT_INDENT) s.left_indent = a.left_indent;
    if (m & TXTSTYLE_RIGHT_INDENT) s.right_indent = a.right_indent;
    if (m & TXTSTYLE_CURSOR) s.cursor = a.cursor;
    if (m & TXTSTYLE_LINK) s.link = a.link;
    // Gives the target a block of its own, since two styles must not own the same one.
    if (m & TXTSTYLE_TABS) set_tabs_vector(s, tabs);
    const uint32_t chars = m & TXTSTYLE_CHAR_BITS;
    s.char_bits = static_cast<uint16_t>((s.char_bits & ~chars) | (a.char_bits & chars));
    const uint32_t fs = m & (TXTSTYLE_FACE | TXTSTYLE_SIZE);
    // The source's font position fits only when both face and size come from it. With just one of
    // them the target has a new pairing, so the position is reset to be looked up.
    if (fs == (TXTSTYLE_FACE | TXTSTYLE_SIZE)) {
      s.font_index = a.font_index;
    } else if (fs) {
      s.font_index = 0;
    }
    s.mask |= m;
  });
}

// Merges in set order, so where several styles state the same attribute the last one wins.
void txtstyle_merge_set(MemHandle set, int32_t to, int32_t file) {
  for (uint32_t i = 1; i <= set_count(set); ++i) txtstyle_merge_style(set_get(set, i), to, file);
}

// Answers a mask of differences: attributes that only one style states, and those that both state
// with different values. 0 means equal. Kind, name and flags are not compared.
uint32_t txtstyle_compare_styles(int32_t a, int32_t file_a, int32_t b, int32_t file_b) {
  const TextStyle x = txtstyle_copy_of(a, file_a);
  const TextStyle y = txtstyle_copy_of(b, file_b);
  uint32_t diff = x.mask ^ y.mask;
  const uint32_t both = x.mask & y.mask;
  auto check = [&](uint32_t bit, bool differs) {
    if ((both & bit) && differs) diff |= bit;
  };
  // Face positions are program-wide, so this holds across files as well.
  check(TXTSTYLE_FACE, x.fname_index != y.fname_index);
  check(TXTSTYLE_SIZE, x.size != y.size);
  check(TXTSTYLE_ALIGNMENT, x.alignment != y.alignment);
  check(TXTSTYLE_NUMBER_FORMAT, x.number_format != y.number_format);
  check(TXTSTYLE_COLOR, x.color != y.color);
  check(TXTSTYLE_LEFT_INDENT, x.left_indent != y.left_indent);
  check(TXTSTYLE_RIGHT_INDENT, x.right_indent != y.right_indent);
  check(TXTSTYLE_FIRST_INDENT, x.first_indent != y.first_indent);
  check(TXTSTYLE_TABS, !txtstyle_same_tabs(x, y));
  check(TXTSTYLE_CURSOR, x.cursor != y.cursor);
  check(TXTSTYLE_INTERACTIVITY, x.interactivity != y.interactivity);
  // Link values are node numbers within a file, so they are compared only inside the same file.
  // Across files just the mask tells whether one has a link and the other not.
  if (file_a == file_b) check(TXTSTYLE_LINK, x.link != y.link);
  for (uint32_t bit = 1; bit <= 0x40; bit <<= 1) check(bit, (x.char_bits & bit) != (y.char_bits & bit));
  return diff;
}

// Answers the lowest index of an equal style, or 0. The style itself, the button style and
// provisional ones are passed over, so none of them is offered as a replacement.
int32_t txtstyle_find_equal(int32_t style, int32_t file) {
  StyleTable* t = table_of(file);
  if (!t) return 0;
  const TextStyle s = txtstyle_copy_of(style, file);
  const int32_t button = txtstyle_get_button_style(file);
  // The styles of the same kind and attribute mask, in order, are gathered
  // in one walk; only they are compared attribute by attribute.
  std::vector<int32_t> candidates;
  txtstyle_scan(t, [&](int32_t i, const TextStyle& o) {
    if ((o.flags & TXTSTYLE_IN_USE) && i != style && i != button && !(o.flags & TXTSTYLE_PROVISIONAL) &&
        o.kind == s.kind && o.mask == s.mask) {
      candidates.push_back(i);
    }
    // Always false, so the walk reaches the end and gathers every candidate.
    return false;
  });
  for (const int32_t i : candidates) {
    if (txtstyle_compare_styles(style, file, i, file) == 0) return i;
  }
  return 0;
}

int32_t txtstyle_find_by_name(int32_t file, const char* name, int32_t skip) {
  char def[64];
  str_load_string(def, sizeof def, kDefaultStyleName, 0);
  // The default style's name always means style 1, whatever name its record holds and whatever
  // skip says.
  if (pcp1252_equal_nocase(name ? name : "", def)) return 1;
  for (int32_t i = txtstyle_next_style(0, file); i; i = txtstyle_next_style(i, file)) {
    if (i == skip) continue;
    const TextStyle o = txtstyle_copy_of(i, file);
    // Case is ignored and only named styles count. A null name is treated as an empty one.
    if (o.kind == TXTSTYLE_KIND_NAMED && pcp1252_compare_nocase_n(o.name, name ? name : "", 40) == 0) return i;
  }
  return 0;
}

// Answers an existing style to use instead, or 0 when this one should stay. Unnamed styles are
// matched by attributes alone. For named ones, mode 1 accepts any style of the same name; other
// modes demand equal attributes apart from the link, and otherwise rename this style.
int32_t txtstyle_resolve_duplicate(int32_t style, int32_t file, int32_t mode) {
  const TextStyle s = txtstyle_copy_of(style, file);
  if (s.kind != TXTSTYLE_KIND_NAMED) return txtstyle_find_equal(style, file);
  std::string name(s.name, strnlen(s.name, sizeof s.name));
  int32_t other = txtstyle_find_by_name(file, name.c_str(), style);
  if (!other) return 0;
  if (mode == 1) return other;
  if (differ_at_most_in_link(style, file, other, file)) return other;
  if (name.empty()) {
    char pasted[40];
    str_load_string(pasted, sizeof pasted, kPastedStyle, 0);
    name = pasted;
  }
  size_t stem_end = name.size();
  while (stem_end > 0 && name[stem_end - 1] >= '0' && name[stem_end - 1] <= '9') --stem_end;
  const std::string stem = name.substr(0, stem_end);
  // A name that ends in a number counts on from it and any other starts at 2: Head9 has the stem
  // Head and tries Head10, while Head tries Head2.
  int64_t number = stem_end < name.size() ? std::strtoll(name.c_str() + stem_end, nullptr, 10) + 1 : 2;
  for (int32_t tries = 0; tries < 100000; ++tries, ++number) {
    std::string digits = std::to_string(number);
    // The name field holds 39 characters: the stem gives way to the number.
    std::string candidate = stem.substr(0, std::min(stem.size(), 39 - std::min<size_t>(digits.size(), 39))) + digits;
    int32_t found = txtstyle_find_by_name(file, candidate.c_str(), style);
    if (!found) {
      txtstyle_set_name(style, file, candidate.c_str());
      return 0;
    }
    // A numbered name that is taken may belong to an equal style, for example from an earlier
    // import; that one is used again instead of making another copy.
    if (differ_at_most_in_link(style, file, found, file)) return found;
  }
  return 0;
}

// Copies a style to another file and answers its index there. With mode 0 the copy always stays
// and out_new stays false; otherwise it may give way to an existing style, and out_new is true
// only if it did not.
int32_t txtstyle_import_style(int32_t style, int32_t from_file, int32_t to_file, int32_t mode, bool* out_new) {
  if (out_new) *out_new = false;
  if (!txtstyle_is_valid_style(style, from_file)) return 0;
  const TextStyle source = txtstyle_copy_of(style, from_file);
  int32_t copy = txtstyle_add_style(source.kind, to_file);
  if (!copy) return 0;
  with_style(copy, to_file, [&](TextStyle& s) {
    // Replaces the whole slot, flags too. The in-use bit survives because the source was found
    // valid above.
    s = source;
    // The assignment also copied the source's tab handle, which belongs to the other table, so the
    // copy gets its own block at once.
    s.tabs = block_of(tabs_of(source));
    s.tab_count = s.tabs ? source.tab_count : 0;
  });
  int32_t result = copy;
  if (mode) {
    int32_t existing = txtstyle_resolve_duplicate(copy, to_file, mode);
    if (existing) {
      txtstyle_delete_style(copy, to_file);
      result = existing;
    } else if (out_new) {
      *out_new = true;
    }
  }
  int32_t cursor = curs_copy_to_file(curs_make_ref(from_file, source.cursor), from_file, to_file);
  // The cursor may have another number in the target file; the style is written only if so.
  if (cursor != source.cursor) {
    with_style(result, to_file, [&](TextStyle& s) { s.cursor = static_cast<int16_t>(cursor); });
  }
  if (source.flags & TXTSTYLE_BUTTON) txtstyle_mark_button(result, to_file, true);
  return result;
}

// True if a named style of one file meets a style of the same name with other attributes in the
// second, so that an import would have to choose or rename.
bool txtstyle_names_conflict(int32_t from_file, int32_t to_file) {
  for (int32_t i = txtstyle_next_style(0, from_file); i; i = txtstyle_next_style(i, from_file)) {
    const TextStyle s = txtstyle_copy_of(i, from_file);
    if (s.kind != TXTSTYLE_KIND_NAMED) continue;
    int32_t other = txtstyle_find_by_name(to_file, s.name, 0);
    if (other && txtstyle_compare_styles(i, from_file, other, to_file) != 0) return true;
  }
  return false;
}

// ---- Display and drawing ----

void txtstyle_get_display_name(int32_t style, int32_t file, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  // Style 1 shows the program's own text for the default style, whatever name is stored. Kinds
  // other than 0 show their stored name, and kind 0 is described by its attributes.
  if (style == 1) {
    str_load_string(buffer, size, kDefaultStyleName, 0);
    return;
  }
  const TextStyle s = txtstyle_copy_of(style, file);
  if (s.kind != 0) {
    copy_out(std::string(s.name, strnlen(s.name, sizeof s.name)), buffer, size);
    return;
  }
  copy_out(display_words(s), buffer, size);
}

void txtstyle_nav_title(uint32_t icon, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  // The upper 16 bits are the file and the lower 16 the link: 0x00020005 looks in file 2 for a
  // named style with link 5. If none has it, the title is made with an empty name.
  const int32_t file = static_cast<int32_t>(icon >> 16);
  std::string name;
  for (int32_t i = txtstyle_next_style(0, file); i; i = txtstyle_next_style(i, file)) {
    const TextStyle s = txtstyle_copy_of(i, file);
    if (s.kind == TXTSTYLE_KIND_NAMED && (s.mask & TXTSTYLE_LINK) && s.link == (icon & 0xFFFF)) {
      name.assign(s.name, strnlen(s.name, sizeof s.name));
      break;
    }
  }
  char format[64];
  str_load_string(format, sizeof format, kNavTitleFormat, 0);
  aprintf_format(buffer, size, format, name.c_str());
}

void txtstyle_make_font(int32_t style, int32_t file, FontHandle* handle) {
  *handle = {};
  // May add a font entry, so it comes before the lock is taken.
  const int32_t font = txtstyle_get_font_index(style, file);
  FontSpec* spec = txtfont_lock_spec(font);
  if (!spec) return;
  // Bold and the like are set on a copy, because the table entry is shared by all styles with this
  // face and size.
  FontSpec copy = *spec;
  txtfont_unlock();
  // Keeps only the three lowest character bits: bold, italic and underline.
  font_set_style(&copy, txtstyle_get_char_style(style, file) & 7);
  font_create(&copy, handle);
}

void txtstyle_draw_text(GdiId dc, int32_t style, int32_t file, int32_t x, int32_t y, const char* text,
                        int32_t length) {
  FontHandle font{};
  txtstyle_make_font(style, file, &font);
  // An empty handle means that no font could be made; nothing has been changed in the device
  // context yet, so there is nothing to restore.
  if (!font.font) return;
  const ColorRef old_color = pdc_set_text_color(dc, PGDI_PALETTE_RGB_FLAG | (txtstyle_get_color(style, file) & 0xFFFFFF));
  FontHandle previous{};
  font_select(dc, &font, &previous);
  font_text_out(dc, x, y, text, length);
  // The previous font goes back before the release, so that the device context does not keep a
  // font that has been let go.
  font_select(dc, &previous, nullptr);
  pdc_set_text_color(dc, old_color);
  font_release(&font);
}

int32_t txtstyle_text_width(GdiId dc, int32_t style, int32_t file, const char* text, int32_t length) {
  FontHandle font{};
  txtstyle_make_font(style, file, &font);
  if (!font.font) return 0;
  FontHandle previous{};
  font_select(dc, &font, &previous);
  const int32_t w = font_text_width(dc, text, length);
  font_select(dc, &previous, nullptr);
  font_release(&font);
  return w;
}

namespace {
template <typename Fn>
int32_t from_spec(int32_t style, int32_t file, Fn fn) {
  // Reads the table entry itself under its lock, so the measure is that of the plain face, without
  // the style's bold or italic. A style without a font answers 0.
  FontSpec* spec = txtfont_lock_spec(txtstyle_get_font_index(style, file));
  if (!spec) return 0;
  int32_t v = fn(spec);
  txtfont_unlock();
  return v;
}
}  // namespace

int32_t txtstyle_get_ascent(int32_t style, int32_t file) { return from_spec(style, file, font_get_ascent); }
int32_t txtstyle_get_descent(int32_t style, int32_t file) { return from_spec(style, file, font_get_descent); }
int32_t txtstyle_get_leading(int32_t style, int32_t file) { return from_spec(style, file, font_get_leading); }

// ---- Reformatting ----

namespace {
constexpr int32_t kStyleRefs = 4;

// Calls fn with each live icon that refers to the style.
template <typename Fn>
void for_each_referrer(int32_t style, int32_t file, Fn fn) {
  // The list is filled for this call and freed at its end; if it cannot be loaded, fn is not
  // called at all.
  DynArray list{};
  if (!bkptr_load_list(kStyleRefs, bkptr_target(file, static_cast<uint32_t>(style)), &list)) return;
  wbs_lock(&list);
  for (uint32_t i = 1; i <= wbs_count(&list); ++i) {
    const auto* e = static_cast<const BackPointer*>(wbs_element_ptr(&list, i));
    const NodeId icon = ndworld_node(file, e->referrer);
    // A back pointer can outlast its icon, so freed or missing nodes are passed over.
    if (node_is_valid(icon) && node_get_type(icon) != NODE_FREE) fn(icon);
  }
  wbs_unlock(&list);
  wbs_free(&list);
}

bool text_refers_to(int32_t style, int32_t file) {
  bool any = false;
  for_each_referrer(style, file, [&](NodeId) { any = true; });
  return any;
}

void set_text_used(int32_t style, int32_t file, bool on) {
  with_style(style, file, [&](TextStyle& s) {
    s.flags = static_cast<uint16_t>(on ? (s.flags | TXTSTYLE_TEXT_USED) : (s.flags & ~TXTSTYLE_TEXT_USED));
  });
}
}  // namespace

// Style 1 stands for the whole file: the icons of every style in use are added. Other styles add
// just their own.
void txtstyle_collect_icons(int32_t style, int32_t file, MemHandle icons) {
  if (style == 1) {
    for (int32_t i = txtstyle_next_style(0, file); i; i = txtstyle_next_style(i, file)) {
      for_each_referrer(i, file, [&](NodeId icon) { set_add_long(icons, static_cast<int32_t>(icon)); });
    }
    return;
  }
  for_each_referrer(style, file, [&](NodeId icon) { set_add_long(icons, static_cast<int32_t>(icon)); });
}

// Deletes styles that nothing refers to, brings the text-used marks up to date and then removes
// navigate icons left without a style.
void txtstyle_purge_unused(int32_t file) {
  const int32_t button = txtstyle_get_button_style(file);
  // The walk starts after 2, so styles 1 and 2 are never deleted. The button style and named
  // styles are kept as well.
  for (int32_t i = txtstyle_next_style(2, file); i; i = txtstyle_next_style(i, file)) {
    if (i == button || txtstyle_get_kind(i, file) == TXTSTYLE_KIND_NAMED) continue;
    const bool used = text_refers_to(i, file);
    // A style that a button uses stays even if no text refers to it; only its text-used mark
    // follows the references.
    if (txtstyle_is_used_by_button(i, file)) {
      set_text_used(i, file, used);
    } else if (!used) {
      txtstyle_delete_style(i, file);
    } else {
      set_text_used(i, file, true);
    }
  }
  // Style 2 is not part of the walk above, so its mark is set here.
  if (txtstyle_is_valid_style(2, file)) set_text_used(2, file, text_refers_to(2, file));
  // Navigate icons of styles that no style links to any more.
  const NodeId parent = ndworld_node(file, NODE_STYLE_ROOT);
  // Collected first and deleted afterwards, since deleting a node during the walk would break the
  // chain of siblings. This follows the purge, as the links of deleted styles no longer count.
  std::vector<NodeId> orphans;
  int32_t guard = 0;
  // The guard ends the walk after 65536 nodes, in case the sibling chain runs in a circle.
  for (NodeId n = node_get_first_child(parent); n && guard < 65536; n = node_get_next(n), ++guard) {
    bool linked = false;
    for (int32_t i = txtstyle_next_style(0, file); i && !linked; i = txtstyle_next_style(i, file)) {
      linked = txtstyle_get_navigate_link(i, file) == static_cast<int32_t>(n & 0xFFFF);
    }
    if (!linked) orphans.push_back(n);
  }
  for (NodeId n : orphans) {
    // References to the icon are removed while it still exists, then it is taken out of the tree
    // and deleted.
    bkptr_remove_icon_refs(n);
    node_unlink(n);
    node_delete(n);
  }
}

void txtstyle_reformat_marked(bool all) {
  for (int32_t f = 1; f < kFiles; ++f) {
    StyleTable* t = table_of(f);
    if (!t) continue;
    // Comes before the test of the table's bit, which this marking sets.
    if (txtstyle_is_valid_style(1, f) && (txtstyle_get_flags(1, f) & TXTSTYLE_TEXT_USED)) txtstyle_mark_reformat(1, f, 3);
    if (!(t->flags & 1) && !all) continue;
    MemHandle icons = set_new();
    if (!icons) continue;
    int32_t reasons = 0;
    for (int32_t i = txtstyle_next_style(0, f); i; i = txtstyle_next_style(i, f)) {
      const int32_t r = txtstyle_reformat_reasons(i, f);
      if (!r) continue;
      txtstyle_collect_icons(i, f, icons);
      reasons |= r;
    }
    if ((set_count(icons) > 0 || all) && textobj_reformat_icons(icons, reasons, false)) txtstyle_clear_reformat_marks();
    set_free(icons);
  }
}

// The table's bit and the marks of its styles are cleared together; a table without the bit is
// skipped. Unused slots are cleared too.
void txtstyle_clear_reformat_marks() {
  for (int32_t f = 1; f < kFiles; ++f) {
    StyleTable* t = table_of(f);
    if (!t || !(t->flags & 1)) continue;
    t->flags &= static_cast<uint16_t>(~1u);
    for (int32_t i = 1; i <= txtstyle_count(f); ++i) {
      with_style(i, f, [](TextStyle& s) {
        s.flags &= static_cast<uint16_t>(~(TXTSTYLE_REFORMAT_FONT | TXTSTYLE_REFORMAT_OTHER));
      });
    }
  }
}

// ---- State arrays ----

namespace {
int32_t state_count(MemHandle h) {
  // A state array is a 16-bit count followed by one byte per style. A missing, invalid or too
  // short block counts as empty, and a negative count as 0.
  if (!h || !pmem_is_valid(h) || pmem_size(h) < 2) return 0;
  auto* p = static_cast<const uint8_t*>(pmem_lock(h));
  int32_t n = std::max<int32_t>(0, font_get16(p));
  pmem_unlock(h);
  // A count the block cannot hold reads as what fits.
  return std::min<int32_t>(n, static_cast<int32_t>(pmem_size(h)) - 2);
}
}  // namespace

// One zero state for each slot of the table, unused ones included, so that a style's index leads
// straight to its byte.
MemHandle txtstyle_new_style_states(int32_t file) {
  const int32_t n = txtstyle_count(file);
  MemHandle h = pmem_alloc(2 + static_cast<size_t>(n), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!h) return 0;
  font_put16(static_cast<uint8_t*>(pmem_lock(h)), n);
  pmem_unlock(h);
  return h;
}

void txtstyle_free_style_states(MemHandle states) {
  if (states) pmem_free(states);
}

// Changes the count and enlarges the block only if it is too small. Shrinking leaves the block as
// it is.
bool txtstyle_resize_style_states(MemHandle states, int32_t count) {
  if (!states || count < 0 || count > 0x7FFF) return false;
  const size_t need = 2 + static_cast<size_t>(count);
  const int32_t old = state_count(states);
  if (pmem_size(states) < need && !pmem_resize(states, need, PMEM_MOVABLE | PMEM_ZEROINIT)) return false;
  auto* p = static_cast<uint8_t*>(pmem_lock(states));
  // Bytes left from an earlier, larger count must not come back: going from 10 to 4 and then to 8
  // clears the states 5 to 8 again.
  if (count > old) std::memset(p + 2 + old, 0, static_cast<size_t>(count - old));
  font_put16(p, count);
  pmem_unlock(states);
  return true;
}

// Grows the array to the table's present count if needed, but never shortens it, and sets every
// state to 0.
void txtstyle_reset_style_states(int32_t file, MemHandle states) {
  if (!txtstyle_resize_style_states(states, std::max(txtstyle_count(file), state_count(states)))) return;
  auto* p = static_cast<uint8_t*>(pmem_lock(states));
  std::memset(p + 2, 0, static_cast<size_t>(state_count(states)));
  pmem_unlock(states);
}

void txtstyle_copy_style_states(MemHandle to, MemHandle from) {
  const int32_t n = state_count(from);
  if (!txtstyle_resize_style_states(to, n)) return;
  // Locked only after the resize, which can move the block.
  auto* src = static_cast<const uint8_t*>(pmem_lock(from));
  auto* dst = static_cast<uint8_t*>(pmem_lock(to));
  std::memcpy(dst + 2, src + 2, static_cast<size_t>(n));
  pmem_unlock(to);
  pmem_unlock(from);
}

void txtstyle_set_style_state(MemHandle states, int32_t style, int32_t state) {
  if (style < 1 || style > 0x7FFF) return;
  // A style beyond the count enlarges the array, and the states in between read as 0.
  if (style > state_count(states) && !txtstyle_resize_style_states(states, style)) return;
  auto* p = static_cast<uint8_t*>(pmem_lock(states));
  // Two bytes of count come first and styles start at 1, so style 1 is at byte 2.
  p[1 + style] = static_cast<uint8_t>(state);
  pmem_unlock(states);
}

int32_t txtstyle_get_style_state(MemHandle states, int32_t style) {
  // A style beyond the count reads as 0, which lets arrays of different lengths be compared as if
  // the shorter one were filled up with zeros.
  if (style < 1 || style > state_count(states)) return 0;
  auto* p = static_cast<const uint8_t*>(pmem_lock(states));
  int32_t v = p[1 + style];
  pmem_unlock(states);
  return v;
}

// Pass 0 first and then each answer in turn; 0 comes back when no difference is left.
int32_t txtstyle_next_state_difference(MemHandle a, MemHandle b, int32_t after) {
  const int32_t n = std::max(state_count(a), state_count(b));
  for (int32_t i = std::max(after, 0) + 1; i <= n; ++i) {
    if (txtstyle_get_style_state(a, i) != txtstyle_get_style_state(b, i)) return i;
  }
  return 0;
}

// State 2 marks a style on which the two arrays disagree. Only styles within a's own count are
// looked at, so a never grows.
void txtstyle_mix_style_states(MemHandle a, MemHandle b) {
  const int32_t n = state_count(a);
  for (int32_t i = 1; i <= n; ++i) {
    if (txtstyle_get_style_state(a, i) != txtstyle_get_style_state(b, i)) txtstyle_set_style_state(a, i, 2);
  }
}

void txtstyle_add_world_keeper() {
  // Registers the functions that load, create, save and free a file's style table, so that worlds
  // handle it along with their other parts.
  worldkeep_add(
      WorldKeeper{WORLDKEEP_STYLES, txtstyle_load_table, txtstyle_create_table, txtstyle_save_table, txtstyle_free_table});
}

void txtstyle_add_swap_converter() {
  // Covers the single record type of text-style tables; the converter changes the record's bytes
  // in place.
  swap_add_converter(SWAP_FAMILY_TABLE, SWAP_TABLE_TEXT_STYLES, SWAP_TABLE_TEXT_STYLES,
                     [](const SwapTarget& t) { return txtstyle_swap_record(t.data, t.length); });
}
