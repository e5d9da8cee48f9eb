// Upgrades of the button data of older files (button-data versions 1 to 5)
// to version 6, the repair of missing info records and the clearing of
// references to deleted styles.
//
// Each upgrade is a ButtonPass: nine virtual operations run in order by
// run_pass. A pass that fails leaves the version word at the last version
// reached; later passes do not run.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/chunk.h"
#include "core/fgroup.h"
#include "core/message.h"
#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/str.h"
#include "graphics/btnlay.h"
#include "graphics/btnstrip.h"
#include "graphics/button.h"
#include "graphics/hooks.h"
#include "graphics/progress.h"
#include "model/node.h"
#include "model/title.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kTooOld = 3;
constexpr int32_t kOptimizing = 2;
constexpr ErrorCode kTooOldError = 5001;
constexpr int32_t kProgressBase = 7504;
constexpr int32_t kBtnupgPushButton = 7;

// Base of the version steps. current_version reads the header afresh, so whether a pass is needed
// depends on what the pass before it wrote: data at version 3 skips Pass2 and Pass3 and goes
// through Pass4, Pass5 and Pass6 in turn.
class ButtonPass {
 public:
  ButtonPass(int32_t file, int32_t message) : file_(file), message_(static_cast<int16_t>(message)) {}
  ButtonPass(const ButtonPass&) = delete;
  ButtonPass& operator=(const ButtonPass&) = delete;
  virtual ~ButtonPass() = default;

  virtual int32_t target_version() = 0;
  virtual int32_t current_version() { return button_data_version(file_); }
  virtual bool needed() { return current_version() < target_version(); }
  virtual ErrorCode begin() {
    progress_close();
    const int32_t count = this->count();
    // The default count includes the header field, so a header with two styles gets no bar and a
    // header with three does. A negative message, as Pass2 gives, also means no bar.
    if (count > 3 && message_ >= 0) {
      str_load_string(text_, sizeof text_, kProgressBase, message_);
      shown_ = progress_open(text_, 0, count);
      text_[0] = '\0';
      position_ = 0;
    }
    return 0;
  }
  virtual ErrorCode run() = 0;
  virtual ErrorCode set_version() {
    RecordKey key = button_table_key(file_);
    if (!key) return 0;
    // Bytes 2 and 3, the last number given out, are read back and kept; the defaults stand when
    // the field is missing or not 4 bytes long. Pass6 rewrites them in run, so this must come
    // after run.
    uint8_t bytes[4] = {0, 0, BUTTON_BUILTIN_COUNT, 0};
    if (fg_get_size(key, BUTTON_HEADER_FIELD) == 4) fg_get_block(key, BUTTON_HEADER_FIELD, bytes, 4);
    bytes[0] = static_cast<uint8_t>(target_version());
    bytes[1] = 0;
    return fg_put_block(key, BUTTON_HEADER_FIELD, bytes, 4);
  }
  virtual void end() {
    if (shown_) progress_close();
    shown_ = 0;
  }
  virtual void finish() { ndworld_set_dirty(file_, 1); }
  virtual int32_t count() { return field_count(); }

 protected:
  int32_t field_count() {
    RecordKey key = button_table_key(file_);
    int32_t n = 0;
    while (key && fg_tag_at(key, n + 1)) ++n;
    return n;
  }
  void step() {
    ++position_;
    if (shown_) progress_advance(1);
  }
  // Calls fn(style, info) for each custom style that has its info, one
  // progress step each; the info is written back, the style too when fn
  // answers true.
  template <typename Fn>
  void each_style(Fn fn);

  int32_t file_;
  int32_t shown_ = 0;
  char text_[64] = {};
  int16_t position_ = 0;
  int16_t message_;
};

// The custom style numbers of the table in field order (field 1 skipped).
std::vector<uint16_t> style_fields(RecordKey key) {
  std::vector<uint16_t> out;
  for (int32_t n = 1; key; ++n) {
    const uint16_t tag = fg_tag_at(key, n);
    if (!tag) break;
    if (tag != BUTTON_HEADER_FIELD) out.push_back(tag);
  }
  return out;
}

template <typename Fn>
void ButtonPass::each_style(Fn fn) {
  // The numbers are copied out before the first lock, so the loop does not depend on field
  // positions while fn works on the records.
  for (uint16_t number : style_fields(button_table_key(file_))) {
    step();
    const ButtonStyleId id = button_make_id(file_, number);
    ButtonStyle* style = button_lock_style(id);
    if (!style) continue;
    ButtonInfo* info = button_lock_info(id);
    const bool changed = info && fn(style, info);
    // An info that was found is written back whatever fn answers. Pass5 relies on this, since it
    // changes the info alone and answers false.
    button_unlock_info(id, info, info != nullptr);
    button_unlock_style(id, style, changed);
  }
}

// Data below version 2 is refused, not converted. The error makes run_pass return before
// set_version and button_run_upgrades stop there, so the old version word stays and
// button_table_key keeps answering 0 for the file.
class Pass2 final : public ButtonPass {
 public:
  explicit Pass2(int32_t file) : ButtonPass(file, -1) {}
  int32_t target_version() override { return 2; }
  ErrorCode run() override {
    message_alert(ALERT_OPTIMIZING_BUTTONS, kTooOld);
    return kTooOldError;
  }
};

// Rebuilds the strips first and measures the push buttons after that, so that the measuring meets
// the styles as the rebuild leaves them.
class Pass3 final : public ButtonPass {
 public:
  explicit Pass3(int32_t file) : ButtonPass(file, 11) {}
  int32_t target_version() override { return 3; }
  ErrorCode run() override {
    message_alert(ALERT_OPTIMIZING_BUTTONS, kOptimizing);
    each_style([this](ButtonStyle* style, ButtonInfo* info) {
      if (!(style->flags & BUTTON_GRAPHIC) || !style->graphic) return false;
      for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
        ButtonInfoState& entry = info->states[s];
        const bool own = style->states[s].flags & BUTTON_GRAPHIC_OWN;
        const int16_t width = entry.width, height = entry.height;  // packed: no references
        const int16_t frame_width = style->width, frame_height = style->height;
        // Sizes are cut to the style's frame, and zeroed for a state without an own graphic: with
        // a frame of 40 by 20, an own state of 65 by 18 becomes 40 by 18.
        entry.width = own ? std::min(width, frame_width) : int16_t{0};
        entry.height = own ? std::min(height, frame_height) : int16_t{0};
      }
      // A strip that cannot be rebuilt leaves the style without graphics. Answering true
      // afterwards writes the style back in that case as well.
      button_build_strip(style, info, file_, false, 0, false, 0, 0, 0);
      return true;
    });
    node_walk(ndworld_node(file_, NODE_ROOT), 5, remeasure, nullptr);
    return 0;
  }

 private:
  // A push button whose area is stored takes the measured rectangle of its
  // custom style.
  static int32_t remeasure(NodeId node, void*) {
    if (node_get_response_type(node) != kBtnupgPushButton || node_get_response_area_flag(node)) return 1;
    const ButtonStyleId id = button_get_icon_style(node);
    if (button_is_builtin(id) || !button_exists(id)) return 1;
    Rect current{};
    if (!node_get_response_rect(node, &current)) return 1;
    char title[256];
    title_get_title(node, title, sizeof title);
    const Rect measured = button_measure(id, title, current, false);
    // An empty or inverted result leaves the stored rectangle as it is.
    if (measured.right > measured.left && measured.bottom > measured.top) node_set_response_rect(node, &measured);
    return 1;
  }
};

class Pass4 final : public ButtonPass {
 public:
  explicit Pass4(int32_t file) : ButtonPass(file, 12) {}
  int32_t target_version() override { return 4; }
  ErrorCode begin() override { return 0; }
  ErrorCode run() override {
    button_remove_deleted_refs(file_, nullptr, 0, false);
    return 0;
  }
  void end() override {}
};

// Fills in the signatures that button_styles_equal compares. A sound that cannot be loaded gets 0,
// which that comparison takes as unequal even to another 0.
class Pass5 final : public ButtonPass {
 public:
  explicit Pass5(int32_t file) : ButtonPass(file, 14) {}
  int32_t target_version() override { return 5; }
  ErrorCode run() override {
    each_style([this](ButtonStyle* style, ButtonInfo* info) {
      for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
        if (style->states[s].flags & BUTTON_SOUND_OWN) {
          info->states[s].sound_signature = button_sound_signature(file_, style->sound, s);
        }
      }
      return false;
    });
    return 0;
  }
};

// A field held outside the file, so that Pass6 can build whole new groups and still has the old
// contents for an undo.
struct Field {
  uint16_t tag;
  std::vector<uint8_t> bytes;
};

std::vector<Field> read_fields(RecordKey key) {
  std::vector<Field> out;
  for (int32_t n = 1; key; ++n) {
    const uint16_t tag = fg_tag_at(key, n);
    if (!tag) break;
    Field f{tag, std::vector<uint8_t>(fg_get_size(key, tag))};
    if (!f.bytes.empty()) fg_get_block(key, tag, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
    out.push_back(std::move(f));
  }
  return out;
}

// A field group holding the fields; null when out of memory.
MemHandle build_group(const std::vector<Field>& fields) {
  MemHandle group = mgroup_new();
  if (!group) return 0;
  for (const Field& f : fields) {
    if (!mgroup_set_value(group, f.tag, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), true)) {
      mgroup_free(group);
      return 0;
    }
  }
  return group;
}

// Takes over the group: the record has it after success and it is freed here on error, so a caller
// must not use the handle again. The lock's scope ends before record_write gets the handle.
ErrorCode write_group(RecordKey key, MemHandle group) {
  uint32_t used = 0;
  {
    PmemLock lock(group);
    used = mgroup_byte_size(lock.data(), static_cast<uint32_t>(pmem_size(group)));
  }
  const ErrorCode error = record_write(key, group, static_cast<int32_t>(used));
  if (error) {
    mgroup_free(group);
    return error;
  }
  record_release(key, 0);
  return 0;
}

// Moves custom styles numbered below BUTTON_BUILTIN_COUNT above the highest custom number, in both
// tables alike; the rest keep their numbers. The new groups are built whole in memory and written
// at the end, the table first.
class Pass6 final : public ButtonPass {
 public:
  explicit Pass6(int32_t file) : ButtonPass(file, 15) {}
  int32_t target_version() override { return 6; }
  // run takes one step per field in both of its loops.
  int32_t count() override { return 2 * field_count(); }
  ErrorCode run() override {
    RecordKey table = button_table_key(file_);
    RecordKey info_key = button_info_key(file_);
    if (!table) return 0;
    const std::vector<Field> old_table = read_fields(table);
    const std::vector<Field> old_info = read_fields(info_key);
    // With B for BUTTON_BUILTIN_COUNT and styles 20, 30 and B+4, next ends as B+5 and count as 2.
    // Then 20 becomes B+5, 30 becomes B+6, and the header's last number is B+7.
    int32_t next = BUTTON_BUILTIN_COUNT;
    int32_t count = 0;
    for (const Field& f : old_table) {
      step();
      if (f.tag == BUTTON_HEADER_FIELD) {
        // Both loops count on the header coming before the styles: here it resets next, and below
        // it takes next + count before numbers are handed out.
        next = BUTTON_BUILTIN_COUNT;
      } else if (f.tag < BUTTON_BUILTIN_COUNT) {
        ++count;
      } else if (f.tag >= next) {
        next = f.tag + 1;
      }
    }
    // Numbers are 16-bit field tags. Stopping here, before the first write, leaves both tables as
    // they were.
    if (next + count > 0xFFFF) return 8;
    std::vector<Field> new_table;
    std::vector<Field> new_info;
    for (const Field& f : old_table) {
      step();
      Field out = f;
      if (f.tag == BUTTON_HEADER_FIELD) {
        if (out.bytes.size() < 4) out.bytes.resize(4, 0);
        const int32_t last = next + count;
        out.bytes[2] = static_cast<uint8_t>(last);
        out.bytes[3] = static_cast<uint8_t>(last >> 8);
      } else if (f.tag < BUTTON_BUILTIN_COUNT) {
        out.tag = static_cast<uint16_t>(next++);
      }
      if (f.tag != BUTTON_HEADER_FIELD) {
        // The info follows its style to the new number. Info fields with no style in the table are
        // dropped; a style without info gets one from button_repair_info once the upgrades are
        // over.
        auto info = std::find_if(old_info.begin(), old_info.end(), [&](const Field& i) { return i.tag == f.tag; });
        if (info != old_info.end()) new_info.push_back({out.tag, info->bytes});
      }
      new_table.push_back(std::move(out));
    }
    MemHandle table_group = build_group(new_table);
    MemHandle info_group = new_info.empty() ? 0 : build_group(new_info);
    if (!table_group || (!new_info.empty() && !info_group)) {
      if (table_group) mgroup_free(table_group);
      if (info_group) mgroup_free(info_group);
      return 8;
    }
    // This copy must exist before the first write, as it is the way back if writing the info table
    // fails.
    MemHandle old_table_group = build_group(old_table);
    if (!old_table_group) {
      mgroup_free(table_group);
      if (info_group) mgroup_free(info_group);
      return 8;
    }
    if (write_group(table, table_group) != 0) {
      mgroup_free(old_table_group);
      if (info_group) mgroup_free(info_group);
      return 8;
    }
    ErrorCode info_error = 0;
    if (info_group) {
      info_error = write_group(info_key, info_group);
    } else if (info_key) {
      record_delete(info_key);
      ndworld_set_slot(file_, BUTTON_INFO_SLOT, 0);
    }
    if (info_error) {
      // The old table again, so that the two tables keep one numbering.
      write_group(table, old_table_group);
      return 8;
    }
    // The undo copy was not needed. On the error path above, write_group has already taken it
    // over.
    mgroup_free(old_table_group);
    return 0;
  }
};

// The driver: needed, begin, run, end; then the version and the finish.
ErrorCode run_pass(ButtonPass& pass) {
  // end runs after a failed run too, so the progress bar is closed before the error goes up. The
  // version is written only after success, which lets a failed pass run again at the next opening.
  if (!pass.needed()) return 0;
  if (ErrorCode error = pass.begin()) return error;
  const ErrorCode error = pass.run();
  pass.end();
  if (error) return error;
  if (ErrorCode written = pass.set_version()) return written;
  pass.finish();
  return 0;
}

struct RefWalk {
  const uint16_t* numbers;
  int32_t count;
  bool progress;
};

int32_t clear_deleted_ref(NodeId node, void* data) {
  auto* walk = static_cast<RefWalk*>(data);
  if (walk->progress) progress_advance(1);
  if (node_get_response_type(node) != kBtnupgPushButton) return 1;
  // The attribute is a signed 16-bit value, so number 40000 comes back as -25536; the cast
  // restores it.
  const uint16_t number = static_cast<uint16_t>(node_get_attr(node, NODE_ATTR_BUTTON_STYLE));
  if (number < BUTTON_BUILTIN_COUNT) return 1;
  // A reference is cleared when its number is in the caller's list and no style is stored under
  // it. A listed number that still has a style is left alone.
  if (std::find(walk->numbers, walk->numbers + walk->count, number) == walk->numbers + walk->count) return 1;
  if (!button_exists(button_make_id(ndworld_node_world(node), number))) {
    button_set_icon_style(node, button_make_id(ndworld_node_world(node), 0));
  }
  return 1;
}

}  // namespace

int32_t button_data_version(int32_t file) {
  const int32_t slot = ndworld_is_open(file) ? ndworld_get_slot(file, BUTTON_TABLE_SLOT) : 0;
  // A file without a table or without a header field has nothing to upgrade and passes for
  // current. A header of another length than 4 counts as version 1, which Pass2 refuses.
  if (!slot) return BUTTON_DATA_VERSION;
  // The key is made from the slot directly. button_table_key asks for this version first, so
  // calling it here would recurse without end.
  RecordKey key = rmfmt_key(file, static_cast<uint16_t>(slot));
  const uint32_t size = fg_get_size(key, BUTTON_HEADER_FIELD);
  if (size == 0) return BUTTON_DATA_VERSION;
  if (size != 4) return 1;
  uint8_t bytes[4] = {};
  fg_get_block(key, BUTTON_HEADER_FIELD, bytes, 4);
  return bytes[0] | bytes[1] << 8;
}

ErrorCode button_run_upgrades(int32_t file) {
  if (!ndworld_is_open(file)) return 0;
  ErrorCode result = 0;
  if (button_data_version(file) < BUTTON_DATA_VERSION) {
    Pass2 p2(file);
    Pass3 p3(file);
    Pass4 p4(file);
    Pass5 p5(file);
    Pass6 p6(file);
    for (ButtonPass* pass : std::initializer_list<ButtonPass*>{&p2, &p3, &p4, &p5, &p6}) {
      result = run_pass(*pass);
      if (result) break;
    }
  }
  // Runs after a failed upgrade as well. For data below version 2 the table key is 0, so the
  // repair returns at once.
  button_repair_info(file);
  return result;
}

void button_remove_deleted_refs(int32_t file, const uint16_t* numbers, int32_t count, bool progress) {
  if (!ndworld_is_open(file)) return;
  RefWalk walk{numbers, numbers ? std::max(count, 0) : 0, progress};
  if (progress) {
    char text[64];
    str_load_string(text, sizeof text, kProgressBase, 12);
    // When the bar does not open, the flag is cleared so that the callback does not advance it and
    // it is not closed below.
    if (!progress_open(text, 0, ndworld_capacity(file))) walk.progress = false;
  }
  node_walk(ndworld_node(file, NODE_ROOT), 5, clear_deleted_ref, &walk);
  if (walk.progress) progress_close();
}
