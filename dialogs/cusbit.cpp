// Picture controls with selectable areas and grids of cells.
#include "dialogs/cusbit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "graphics/color.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pdib.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

// Window data offsets.
constexpr int32_t kCusbitImage = 0;
// Memory handle of the area table; 0 until cusbit_add makes it with the first area.
constexpr int32_t kCusbitTable = 4;
// 1 from a button press on an area until the release, in a control with the tracking style.
constexpr int32_t kCusbitTracking = 8;
// Tells how to read the image word: as an icon's resource number when 1, as a bitmap handle when
// 0. Only a handle may be deleted.
constexpr int32_t kCusbitIsIcon = 12;
// Must cover the four 4-byte words above, as it is the extra room asked for when the classes are
// registered.
constexpr int32_t kCusbitWindowBytes = 16;

// Table header words and growth.
constexpr int32_t kCusbitHeaderWords = 3;
// Counts area 0, the whole control, so nine areas can be added before the table grows.
constexpr int32_t kCusbitFirstRoom = 10;
constexpr int32_t kCusbitGrowBy = 10;

// Area words.
constexpr int32_t kCusbitId = 0;
constexpr int32_t kCusbitKind = 1;
// Counted from 1, row by row; 0 means that no cell is selected.
constexpr int32_t kCusbitCell = 2;
// From here on the words are copied in one piece from the caller's geometry, so their order must
// stay that of the geometry. A plain area fills the first four, an "o_cusbit" grid the first
// seven, up to the gap.
constexpr int32_t kCusbitLeft = 3;
constexpr int32_t kCusbitTop = 4;
constexpr int32_t kCusbitRight = 5;
constexpr int32_t kCusbitBottom = 6;
constexpr int32_t kCusbitCellWidth = 7;
constexpr int32_t kCusbitCellHeight = 8;
constexpr int32_t kCusbitInset = 9;  // "o_cusbit": the gap between cells
constexpr int32_t kCusbitPenWidth = 10;
constexpr int32_t kCusbitPenColor = 11;

constexpr int32_t kCusbitKindPlain = 0;
constexpr int32_t kCusbitKindGrid = 1;

// A grid's geometry travels in a 32-bit message parameter, so a number stands for the pointer. The
// map does not own the geometry, which has to live until its number is released or no longer used.
std::map<int32_t, const CusbitGeometry*> g_cusbit_params;
int32_t g_cusbit_next_param = 1;

// The two classes share their code and differ by this test alone, made on the window's class name
// without regard to case.
bool cusbit_is_outline(WindowId window) {
  std::string name = pwin_get_class(window);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "o_cusbit";
}

MemHandle cusbit_table(WindowId window) { return static_cast<MemHandle>(pwin_get_window_long(window, kCusbitTable)); }

// A locked view of the area table.
class CusbitTable {
 public:
  // The block stays locked as long as this object lives, and pointers got from it are good only
  // for that time. It tests false when the window has no table yet.
  explicit CusbitTable(WindowId window) : lock_(cusbit_table(window)) {}
  explicit operator bool() const { return static_cast<bool>(lock_); }
  int32_t* words() { return reinterpret_cast<int32_t*>(lock_.data()); }
  // Index of the area last hit or selected; 0 is the whole control.
  int32_t& current() { return words()[0]; }
  // The highest index in use, not a count, so loops run up to and including it. It is 0 when only
  // the whole control is there.
  int32_t& last() { return words()[1]; }
  int32_t& capacity() { return words()[2]; }
  // No range is checked: the index must lie from 0 to last(), or one beyond once cusbit_add has
  // made room.
  int32_t* area(int32_t index) { return words() + kCusbitHeaderWords + index * CUSBIT_AREA_WORDS; }

 private:
  PmemLock lock_;
};

size_t cusbit_table_bytes(int32_t areas) {
  return static_cast<size_t>(kCusbitHeaderWords + areas * CUSBIT_AREA_WORDS) * sizeof(int32_t);
}

PRect cusbit_area_rect(const int32_t* area) {
  return PRect{area[kCusbitLeft], area[kCusbitTop], area[kCusbitRight], area[kCusbitBottom]};
}

// The cell under the point of a grid, 0 left of or above it.
int32_t cusbit_cell_at(const int32_t* area, bool outline, int32_t x, int32_t y) {
  const int32_t cw = area[kCusbitCellWidth], ch = area[kCusbitCellHeight];
  if (outline) {
    const int32_t gap = area[kCusbitInset];
    // Keeps the divisions below from a zero or negative step.
    if (cw + gap <= 0 || ch + gap <= 0) return 0;
    if (x < area[kCusbitLeft] + gap || y < area[kCusbitTop] + gap) return 0;
    // Each column is a cell and a gap, with one more gap at the edge. A grid from 0 to 104 with
    // cells of 16 and gaps of 4 has (104 - 4) / 20 = 5 columns.
    const int32_t columns = (area[kCusbitRight] - gap - area[kCusbitLeft]) / (cw + gap);
    // In that grid the point (30, 30) is in column 1 and row 1, both (30 - 4) / 20, so the cell is
    // 5 * 1 + 1 + 1 = 7. A gap belongs to the cell on its left or above it.
    return columns * ((y - area[kCusbitTop] - gap) / (ch + gap)) + (x - area[kCusbitLeft] - gap) / (cw + gap) + 1;
  }
  if (cw <= 0 || ch <= 0) return 0;
  if (x < area[kCusbitLeft] || y < area[kCusbitTop]) return 0;
  const int32_t columns = (area[kCusbitRight] - area[kCusbitLeft]) / cw;
  // Without gaps, an area 80 wide with cells of 16 has 5 columns, and the point (40, 20) from its
  // corner gives 5 * 1 + 2 + 1 = 8.
  return columns * ((y - area[kCusbitTop]) / ch) + (x - area[kCusbitLeft]) / cw + 1;
}

// The rectangle a grid's selection of the cell is drawn in: "cusbit" the
// cell less the inset, "o_cusbit" the cell with the gaps around it.
PRect cusbit_selection_rect(const int32_t* area, bool outline, int32_t cell) {
  const int32_t cw = area[kCusbitCellWidth], ch = area[kCusbitCellHeight];
  if (outline) {
    const int32_t gap = area[kCusbitInset];
    const int32_t columns = cw + gap > 0 ? (area[kCusbitRight] - gap - area[kCusbitLeft]) / (cw + gap) : 0;
    // An empty rectangle avoids dividing by zero columns, and cusbit_frame_bands draws nothing for
    // it.
    if (columns <= 0) return PRect{};
    // The reverse of cusbit_cell_at, so the cell must be 1 or more: with 5 columns, cell 7 is
    // column 1, row 1.
    const int32_t column = (cell - 1) % columns, row = (cell - 1) / columns;
    const int32_t left = area[kCusbitLeft] + column * (cw + gap), top = area[kCusbitTop] + row * (ch + gap);
    // For cell 7 of the grid with cells of 16 and gaps of 4, this runs from 20 to 44 both ways. A
    // band of 4 inside it surrounds the cell, which covers 24 to 40.
    return PRect{left, top, left + cw + 2 * gap, top + ch + 2 * gap};
  }
  const int32_t columns = cw > 0 ? (area[kCusbitRight] - area[kCusbitLeft]) / cw : 0;
  if (columns <= 0) return PRect{};
  const int32_t column = (cell - 1) % columns, row = (cell - 1) / columns;
  const int32_t inset = area[kCusbitInset];
  const int32_t left = area[kCusbitLeft] + cw * column, top = area[kCusbitTop] + ch * row;
  return PRect{left + inset, top + inset, left + cw - inset, top + ch - inset};
}

// Four bands of the given width just inside the rectangle, not overlapping
// (so that an inverting fill inverts every pixel once).
void cusbit_frame_bands(GdiId dc, const PRect& r, int32_t width, uint32_t rop) {
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || width <= 0) return;
  const int32_t band = std::min(width, std::min((w + 1) / 2, (h + 1) / 2));
  pblt_patblt(dc, r.left, r.top, w, band, rop);
  if (h - band > band) pblt_patblt(dc, r.left, r.bottom - band, w, band, rop);
  // The side bands fill only what the top and bottom ones leave, so no corner is inverted twice. A
  // frame 24 high with a band of 4 leaves sides of 16.
  const int32_t inner = h - 2 * band;
  if (inner > 0) {
    pblt_patblt(dc, r.left, r.top + band, band, inner, rop);
    if (w - band > band) pblt_patblt(dc, r.right - band, r.top + band, band, inner, rop);
  }
}

// Draws (or, drawn twice, removes) the selection of a grid's current cell.
void cusbit_draw_selection(GdiId dc, const int32_t* area, bool outline) {
  // Plain areas and grids without a selected cell show nothing, so callers can pass every area.
  if (area[kCusbitKind] != kCusbitKindGrid || area[kCusbitCell] <= 0) return;
  const PRect r = cusbit_selection_rect(area, outline, area[kCusbitCell]);
  // "o_cusbit": a white band as wide as the gap, by inversion; "cusbit":
  // an outline of the area's pen width and colour.
  const ColorRef color = outline ? pgdi_rgb(255, 255, 255) : static_cast<ColorRef>(area[kCusbitPenColor]);
  const int32_t width = outline ? area[kCusbitInset] : std::max(area[kCusbitPenWidth], 1);
  const GdiId brush = pbrush_create_solid(color);
  const GdiId old = pdc_select_brush(dc, brush);
  // Only the inverting fill is undone by a second drawing. The copying one stays, which is why
  // cusbit_hit repaints a "cusbit" control instead.
  cusbit_frame_bands(dc, r, width, outline ? PBLT_PATINVERT : PBLT_PATCOPY);
  // The brush has to be out of the device context before it is deleted.
  pdc_select_brush(dc, old);
  pgdi_delete_object(brush);
}

// An icon resource: its picture (header with twice the height, colours,
// the colour rows, then the transparency rows) drawn at (x, y).
void cusbit_draw_icon(GdiId dc, int32_t number, int32_t x, int32_t y) {
  if (number <= 0 || number > 0xFFFF) return;
  size_t size = 0;
  const uint8_t* bytes = pres_find_resource(RES_TYPE_ICON, static_cast<uint16_t>(number), &size);
  PDibHeader header{};
  if (!bytes || !pdib_read_header(std::span<const uint8_t>(bytes, size), &header)) return;
  // The height counts both pictures, so 512 allows icons 256 high, and 1 would leave no rows after
  // halving. More than 8 bits a pixel is refused because the code below expects a colour table.
  if (header.size != PDIB_HEADER_SIZE || header.width <= 0 || header.height <= 1 || header.width > 256 ||
      header.height > 512 || header.compression != PDIB_RGB || header.bit_count > 8 || header.bit_count == 0) {
    return;
  }
  const int32_t width = header.width, height = header.height / 2;
  // A count of 0 stands for the full table, such as 16 colours at 4 bits.
  const size_t colors = header.clr_used ? header.clr_used : size_t{1} << header.bit_count;
  const size_t info_size = PDIB_HEADER_SIZE + colors * 4;
  const size_t color_bytes = pdib_row_stride(width, header.bit_count) * static_cast<size_t>(height);
  const size_t mask_bytes = pdib_row_stride(width, 1) * static_cast<size_t>(height);
  // Checked before anything past the header is read. A 32 x 32 icon with 4 bits a pixel needs 40 +
  // 64 bytes of header and colours, 512 of colour rows and 128 of transparency rows, 744 in all.
  if (colors > 256 || info_size + color_bytes + mask_bytes > size) return;
  std::vector<uint8_t> info(bytes, bytes + info_size);
  PDibHeader shown = header;
  // The drawing calls get one picture at a time, so the header must give the height of one.
  shown.height = height;
  shown.size_image = 0;
  pdib_write_header(shown, info);
  std::vector<uint8_t> mask_info(PDIB_HEADER_SIZE + 8, 0);
  PDibHeader mask = shown;
  mask.bit_count = 1;
  mask.clr_used = 2;
  pdib_write_header(mask, mask_info);
  // The second entry becomes white and the first stays black, so a set bit in the transparency
  // rows leaves the screen alone when it is combined by AND.
  mask_info[PDIB_HEADER_SIZE + 4] = mask_info[PDIB_HEADER_SIZE + 5] = mask_info[PDIB_HEADER_SIZE + 6] = 0xFF;
  const uint8_t* color_bits = bytes + info_size;
  // This has to come first: it blackens the pixels the icon covers and keeps the others. The
  // second call then adds the colours by XOR, which gives true colours only on black.
  pdib_stretch_bits(dc, x, y, width, height, 0, 0, width, height, mask_info,
                    std::span<const uint8_t>(color_bits + color_bytes, mask_bytes), PDIB_RGB_COLORS, PBLT_SRCAND);
  pdib_stretch_bits(dc, x, y, width, height, 0, 0, width, height, info,
                    std::span<const uint8_t>(color_bits, color_bytes), PDIB_RGB_COLORS, PBLT_SRCINVERT);
}

void cusbit_paint(WindowId window) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  if (!dc) return;
  const bool outline = cusbit_is_outline(window);
  const int32_t image = pwin_get_window_long(window, kCusbitImage);
  if (image && pwin_get_window_long(window, kCusbitIsIcon)) {
    cusbit_draw_icon(dc, image, 0, 0);
  } else if (image) {
    PbmpInfo info{};
    // If the handle gives no bitmap information, the picture is left out and the selections are
    // still drawn.
    if (pbmp_get_info(static_cast<GdiId>(image), &info)) {
      // A monochrome bitmap takes the window's text and background colours.
      const ColorRef old_text = pdc_set_text_color(dc, ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT));
      const ColorRef old_back = pdc_set_bk_color(dc, ppal_get_sys_color(PCTL_COLOR_WINDOW));
      const GdiId memory = pdc_create_memory(dc);
      const GdiId palette = color_get_palette();
      GdiId old_palette = 0, old_memory_palette = 0;
      // The palette goes into both device contexts, so that the copy between them reads the
      // colours the same way.
      if (palette) {
        old_palette = ppal_select(dc, palette, false);
        old_memory_palette = ppal_select(memory, palette, false);
      }
      const GdiId old_bitmap = pdc_select_bitmap(memory, static_cast<GdiId>(image));
      pblt_bitblt(dc, 0, 0, info.width, info.height, memory, 0, 0, PBLT_SRCCOPY);
      // The bitmap must leave the memory context before that is deleted, as the control goes on
      // using the handle.
      pdc_select_bitmap(memory, old_bitmap);
      if (old_memory_palette) ppal_select(memory, old_memory_palette, false);
      if (old_palette) ppal_select(dc, old_palette, false);
      pdc_delete(memory);
      pdc_set_text_color(dc, old_text);
      pdc_set_bk_color(dc, old_back);
    }
  }
  CusbitTable table(window);
  if (table) {
    // Drawn after the picture so that they lie on top, and for each area rather than the current
    // one, so several grids keep their selections in view.
    for (int32_t i = 0; i <= table.last(); ++i) cusbit_draw_selection(dc, table.area(i), outline);
  }
  ppaint_end(window, paint);
}

void cusbit_delete_image(WindowId window) {
  const int32_t image = pwin_get_window_long(window, kCusbitImage);
  // An icon is only a resource number here, with nothing to delete.
  if (image && !pwin_get_window_long(window, kCusbitIsIcon)) pgdi_delete_object(static_cast<GdiId>(image));
  // Clearing the words makes a second call harmless and keeps painting from using a deleted
  // handle.
  pwin_set_window_long(window, kCusbitImage, 0);
  pwin_set_window_long(window, kCusbitIsIcon, 0);
}

void cusbit_show_image(WindowId window, int32_t image, bool icon, bool delete_previous) {
  // Has to come before the words are overwritten, or the old handle would be lost. Without the
  // flag the previous bitmap lives on and is left to the caller.
  if (delete_previous) cusbit_delete_image(window);
  pwin_set_window_long(window, kCusbitImage, image);
  pwin_set_window_long(window, kCusbitIsIcon, icon ? 1 : 0);
  PbmpInfo info{};
  // Only a "cusbit" control with the resize style takes on its bitmap's size; its corner stays
  // where it is.
  if (!icon && image && !cusbit_is_outline(window) && (pwin_get_style(window) & CUSBIT_STYLE_RESIZE) &&
      pbmp_get_info(static_cast<GdiId>(image), &info)) {
    PRect r{};
    pwin_get_rect(window, &r);
    pwin_set_pos(window, r.left, r.top, info.width, info.height);
  }
  ppaint_invalidate_rect(window, nullptr, true);
}

// Adds an area; 0 when the table cannot be made or grown (a table that
// existed is kept with its areas).
int32_t cusbit_add(WindowId window, int32_t id, int32_t kind, const int32_t* geometry, int32_t words) {
  MemHandle handle = cusbit_table(window);
  if (!handle) {
    // The zeroed block already makes area 0 a plain area with id 0, the current one and the last
    // in use. Only its far corner and the capacity need setting.
    handle = pmem_alloc(cusbit_table_bytes(kCusbitFirstRoom), PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!handle) return 0;
    PRect client{};
    pwin_get_client_rect(window, &client);
    // Stored first, because the view on the next line finds the table through the window.
    pwin_set_window_long(window, kCusbitTable, static_cast<int32_t>(handle));
    CusbitTable table(window);
    table.capacity() = kCusbitFirstRoom;
    // Area 0 takes the client size of this moment and is not adjusted if the control is resized
    // later.
    int32_t* whole = table.area(0);
    whole[kCusbitRight] = client.right;
    whole[kCusbitBottom] = client.bottom;
  }
  int32_t last = 0, capacity = 0;
  {
    // The view is confined to this block so that its lock is gone before the table is resized.
    CusbitTable table(window);
    if (!table) return 0;
    last = table.last();
    capacity = table.capacity();
  }
  // With a capacity of 10 this first holds when the last index is 9. The block then grows to 20
  // areas under the same handle.
  if (last + 1 >= capacity) {
    if (!pmem_resize(handle, cusbit_table_bytes(capacity + kCusbitGrowBy), PMEM_MOVABLE | PMEM_ZEROINIT)) return 0;
    CusbitTable table(window);
    table.capacity() = capacity + kCusbitGrowBy;
  }
  CusbitTable table(window);
  int32_t* area = table.area(last + 1);
  // Clears the current cell and the geometry words that the caller's form does not carry.
  std::memset(area, 0, CUSBIT_AREA_WORDS * sizeof(int32_t));
  area[kCusbitId] = id;
  area[kCusbitKind] = kind;
  std::memcpy(area + kCusbitLeft, geometry, static_cast<size_t>(words) * sizeof(int32_t));
  table.last() = last + 1;
  return 1;
}

// Hit test: the last area added that holds the point becomes current (a
// grid's cell under it its current cell); answers its id.
int32_t cusbit_hit(WindowId window, int32_t x, int32_t y) {
  const bool outline = cusbit_is_outline(window);
  int32_t id = 0, old_cell = 0, new_cell = 0, index = -1;
  int32_t saved[CUSBIT_AREA_WORDS];
  {
    CusbitTable table(window);
    if (!table) return 0;
    // Backwards, so that a later area wins where two overlap. Area 0 comes last and catches the
    // rest of the control with id 0, which callers take as nothing hit.
    for (int32_t i = table.last(); i >= 0; --i) {
      const PRect r = cusbit_area_rect(table.area(i));
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        index = i;
        break;
      }
    }
    if (index < 0) return 0;
    table.current() = index;
    int32_t* area = table.area(index);
    id = area[kCusbitId];
    if (area[kCusbitKind] != kCusbitKindGrid) return id;
    old_cell = area[kCusbitCell];
    new_cell = cusbit_cell_at(area, outline, x, y);
    // Copied while it still holds the old cell, so that both frames can be drawn after the table
    // is unlocked.
    std::memcpy(saved, area, sizeof(saved));
    area[kCusbitCell] = new_cell;
  }
  if (new_cell == old_cell) return id;
  if (!outline) {
    // A "cusbit" frame is painted over the picture, so the picture has to be drawn again to remove
    // it.
    ppaint_invalidate_rect(window, nullptr, true);
    return id;
  }
  // The old frame goes and the new one comes at once, both by inversion.
  const GdiId dc = ppaint_get_dc(window);
  if (dc) {
    // The copy still names the old cell here, so this inverts the old frame away; with no old cell
    // it draws nothing.
    cusbit_draw_selection(dc, saved, true);
    saved[kCusbitCell] = new_cell;
    cusbit_draw_selection(dc, saved, true);
    ppaint_release_dc(window, dc);
  }
  return id;
}

// A tracked point is held inside the current area (a grid's less its inset
// or gap on the left and top, and one more on the right and bottom).
void cusbit_clamp(WindowId window, int32_t* x, int32_t* y) {
  CusbitTable table(window);
  if (!table) return;
  // The index is brought into range before use.
  const int32_t* area = table.area(std::clamp(table.current(), 0, table.last()));
  int32_t pull = 0;
  if (area[kCusbitKind] == kCusbitKindGrid) pull = area[kCusbitInset];
  const int32_t left = area[kCusbitLeft] + pull, top = area[kCusbitTop] + pull;
  // Never less than the left edge, because std::clamp needs its limits in order. A grid from 0 to
  // 104 with a gap of 4 holds x from 4 to 99, so a drag cannot end in the outer gap.
  const int32_t right = std::max(left, area[kCusbitRight] - pull - 1);
  const int32_t bottom = std::max(top, area[kCusbitBottom] - pull - 1);
  *x = std::clamp(*x, left, right);
  *y = std::clamp(*y, top, bottom);
}

void cusbit_notify(WindowId window, int32_t id, uint32_t notice) {
  // The id has the low 16 bits and the notice the high ones, so larger ids lose their upper part.
  // The message is posted, so the parent handles it after this call has returned.
  const uint32_t wparam = (static_cast<uint32_t>(id) & 0xFFFFu) | notice << 16;
  pwin_post(pwin_get_parent(window), MSG_COMMAND, wparam, static_cast<int32_t>(window));
}

int32_t cusbit_current_id(WindowId window) {
  CusbitTable table(window);
  if (!table) return 0;
  return table.area(std::clamp(table.current(), 0, table.last()))[kCusbitId];
}

int32_t cusbit_value(WindowId window) {
  CusbitTable table(window);
  // Without a table the answer is 1, not 0.
  if (!table) return 1;
  const int32_t* area = table.area(std::clamp(table.current(), 0, table.last()));
  if (area[kCusbitKind] == kCusbitKindGrid) return area[kCusbitCell];
  return area[kCusbitId] & 0xFFFF;
}

void cusbit_select(WindowId window, int32_t id, int32_t cell) {
  bool changed = false;
  {
    CusbitTable table(window);
    if (!table) return;
    // An id that no area has selects area 0. The search runs from the newest area down, so the
    // latest of several with the same id is found.
    int32_t index = 0;
    for (int32_t i = table.last(); i > 0; --i) {
      if (table.area(i)[kCusbitId] == id) {
        index = i;
        break;
      }
    }
    changed = index != table.current();
    table.current() = index;
    int32_t* area = table.area(index);
    // The cell is taken without a range check and matters only for a grid. The parent gets no
    // notice of a selection made this way.
    if (area[kCusbitKind] == kCusbitKindGrid && area[kCusbitCell] != cell) {
      area[kCusbitCell] = cell;
      changed = true;
    }
  }
  // Asked for once the lock is gone, and only if the area or the cell really changed.
  if (changed) ppaint_invalidate_rect(window, nullptr, true);
}

int32_t cusbit_common_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  const bool outline = cusbit_is_outline(window);
  const bool tracks = (pwin_get_style(window) & CUSBIT_STYLE_TRACK) != 0;
  switch (message) {
    case MSG_PAINT:
      cusbit_paint(window);
      return 0;
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK: {
      const int32_t id = cusbit_hit(window, pmsg_point_x(lparam), pmsg_point_y(lparam));
      // A press outside the added areas starts no tracking and sends no notice, though the hit
      // test has already made area 0 current.
      if (id == 0) return 0;
      if (tracks) {
        // With the capture, moves and the release still arrive when the mouse leaves the control.
        pwin_set_capture(window);
        pwin_set_window_long(window, kCusbitTracking, 1);
        cusbit_notify(window, id, CUSBIT_NOTICE_TRACK);
      } else {
        cusbit_notify(window, id, message == MSG_LBUTTONDBLCLK ? CUSBIT_NOTICE_DOUBLE : CUSBIT_NOTICE_CHANGED);
      }
      return 0;
    }
    case MSG_MOUSEMOVE:
    case MSG_LBUTTONUP: {
      if (!pwin_get_window_long(window, kCusbitTracking)) return 0;
      int32_t x = pmsg_point_x(lparam), y = pmsg_point_y(lparam);
      // Holding the point in the current area first lets a drag beyond its edge choose the nearest
      // cell instead of hitting nothing.
      cusbit_clamp(window, &x, &y);
      const int32_t id = cusbit_hit(window, x, y);
      if (message == MSG_MOUSEMOVE) {
        if (id) cusbit_notify(window, id, CUSBIT_NOTICE_TRACK);
        return 0;
      }
      // Cleared before the capture goes, so a mouse message that follows no longer counts as part
      // of the drag.
      pwin_set_window_long(window, kCusbitTracking, 0);
      pwin_release_capture();
      if (outline) {
        if (id) cusbit_notify(window, id, CUSBIT_NOTICE_TRACK);
      } else {
        cusbit_notify(window, cusbit_current_id(window), CUSBIT_NOTICE_CHANGED);
      }
      return 0;
    }
    case CUSBIT_SET_BITMAP:
      // The control takes the bitmap over: it is deleted when another replaces it by this message
      // or when the control is destroyed.
      cusbit_show_image(window, static_cast<int32_t>(wparam), false, true);
      return 0;
    case CUSBIT_LOAD_BITMAP: {
      // A number that does not load shows nothing: it never stands for a
      // bitmap, which in our tables would name some other object.
      GdiId bitmap = 0;
      if (wparam > 0 && wparam <= 0xFFFF) {
        const GdiId screen = pdc_get_screen();
        bitmap = sym_load_bitmap(screen, static_cast<int32_t>(wparam));
      }
      cusbit_show_image(window, static_cast<int32_t>(bitmap), false, true);
      return 0;
    }
    case CUSBIT_SET_ICON:
    case CUSBIT_LOAD_ICON: {
      // An icon is its resource number; one that does not load shows nothing.
      size_t size = 0;
      const bool loads =
          wparam > 0 && wparam <= 0xFFFF && pres_find_resource(RES_TYPE_ICON, static_cast<uint16_t>(wparam), &size);
      // Done here with the old icon mark still in place, so the call below is told not to delete.
      cusbit_delete_image(window);
      cusbit_show_image(window, loads ? static_cast<int32_t>(wparam) : 0, loads, false);
      return 0;
    }
    case CUSBIT_GET_IMAGE: {
      const int32_t image = pwin_get_window_long(window, kCusbitImage);
      // Only the low 16 bits of the image are answered, and 1 when there is none.
      return image ? image & 0xFFFF : 1;
    }
    case CUSBIT_SHOW_BITMAP:
      // Leaves the previous bitmap undeleted, unlike CUSBIT_SET_BITMAP, so a caller can switch
      // between bitmaps it keeps.
      cusbit_show_image(window, static_cast<int32_t>(wparam), false, false);
      return 0;
    case CUSBIT_ADD_AREA: {
      const PRect* r = pctl_rect_block(lparam);
      if (!r) return 0;
      const int32_t words[4] = {r->left, r->top, r->right, r->bottom};
      return cusbit_add(window, static_cast<int32_t>(wparam), kCusbitKindPlain, words, 4);
    }
    case CUSBIT_ADD_GRID: {
      auto it = g_cusbit_params.find(lparam);
      // A number that was never given out or is already released adds nothing.
      if (it == g_cusbit_params.end() || !it->second) return 0;
      // "o_cusbit" grids carry seven words; the rest stay 0.
      const int32_t words = outline ? 7 : CUSBIT_GEOMETRY_WORDS;
      return cusbit_add(window, static_cast<int32_t>(wparam), kCusbitKindGrid, it->second->words, words);
    }
    case CUSBIT_GET_VALUE:
      return cusbit_value(window);
    case CUSBIT_SELECT:
      cusbit_select(window, static_cast<int32_t>(wparam), lparam);
      return 0;
    case MSG_DESTROY: {
      cusbit_delete_image(window);
      const MemHandle table = cusbit_table(window);
      // Taken off the window before it is freed, so a later message finds no table rather than a
      // freed one.
      pwin_set_window_long(window, kCusbitTable, 0);
      if (table) pmem_free(table);
      if (pwin_get_capture() == window) pwin_release_capture();
      return 0;
    }
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

}  // namespace

bool cusbit_register_control_class(const char* name, PWinProc proc, uint32_t style, int32_t window_extra) {
  // Made once and shared by all classes registered here, so it must not be deleted with a single
  // control.
  static GdiId background = 0;
  // A class that is there already counts as success, so registering again does no harm.
  if (pwin_class_exists(name)) return true;
  if (!background) background = pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_WINDOW));
  PWinClass c{};
  c.name = name;
  c.proc = proc;
  c.style = style;
  c.cursor = PWIN_CURSOR_ARROW;
  // The optional 3-D look (button face) never exists here: window colour.
  c.background = background;
  c.window_extra = window_extra;
  return pwin_register_class(c);
}

int32_t cusbit_geometry_param(const CusbitGeometry* geometry) {
  if (!geometry) return 0;
  const int32_t number = g_cusbit_next_param;
  // Starts again at 1 after the highest number, so 0 stays free to mean no geometry.
  g_cusbit_next_param = number == INT32_MAX ? 1 : number + 1;
  g_cusbit_params[number] = geometry;
  return number;
}

// May follow as soon as CUSBIT_ADD_GRID has returned, because the area keeps its own copy of the
// words. An unknown number does nothing.
void cusbit_release_geometry_param(int32_t lparam) { g_cusbit_params.erase(lparam); }

int32_t cusbit_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return cusbit_common_proc(window, message, wparam, lparam);
}

int32_t cusbit_outline_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return cusbit_common_proc(window, message, wparam, lparam);
}

bool cusbit_register_classes() {
  // The second name has to stay the one cusbit_is_outline compares with, or its controls would
  // behave as the first class. If the first registration fails, the second is not tried.
  return cusbit_register_control_class("cusbit", cusbit_proc, PWIN_CLASS_DBLCLKS, kCusbitWindowBytes) &&
         cusbit_register_control_class("o_cusbit", cusbit_outline_proc, PWIN_CLASS_DBLCLKS, kCusbitWindowBytes);
}
