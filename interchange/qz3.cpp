// The version-3.0 conversion job, its library table, user-function and icon
// rewrites, and the offer to replace 16-bit system libraries (dialog 199).
#include "interchange/qz3.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/fgroup.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/str.h"
#include "core/version.h"
#include "core/waitcurs.h"
#include "core/xfsp.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "engine/extrig.h"
#include "graphics/progress.h"
#include "interchange/impsnd.h"
#include "interchange/qz2.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "piece/hooks.h"
#include "platform/pcp1252.h"
#include "resources/alertids.h"
#include "script/ev_scana.h"
#include "script/evalreal.h"
#include "script/var.h"

namespace {

// The bar's length while the file is copied: qz3_copy_report scales per mille to it, so 250 per
// mille stands at 750.
constexpr int32_t kQz3Range = 3000;
constexpr int32_t kQz3LibraryStrings = 7872;  // 7872 ... 7876: the replaceable libraries
constexpr int32_t kQz3OfferText = 7879;
constexpr size_t kQz3NameBytes = 261;

// Header slots.
constexpr int32_t kQz3SlotLibraries = 7;
constexpr int32_t kQz3SlotLocations = 36;
constexpr int32_t kQz3SlotInnerNames = 13;
constexpr int32_t kQz3SlotFunctions = 16;
constexpr int32_t kQz3SlotScriptNames = 17;
constexpr int32_t kQz3SlotClipboard = 18;
constexpr int32_t kQz3SlotValues = 12;
constexpr int32_t kQz3SlotVariableNames = 10;

// The library table: 512-byte entries, the first a header.
constexpr uint32_t kQz3Entry = 512;
constexpr uint32_t kQz3OldPath = 6;        // the path texts
constexpr uint32_t kQz3OldPathEnd = 170;   // word 85: the other platform's location
constexpr uint32_t kQz3OldForeignEnd = 258;  // word 129: the placement words
constexpr uint16_t kQz3CheckLayout = 0x0002;
constexpr uint16_t kQz3Header = 0x8000;

// Icons.
constexpr uint16_t kQz3FirstExpression = 1000;
constexpr uint16_t kQz3LastExpression = 2999;
// A trigger list is numbered 2000 above its expression, so this range belongs to the expressions
// 2000 to 2998.
constexpr uint16_t kQz3FirstTrigger = 4000;
constexpr uint16_t kQz3LastTrigger = 4998;
constexpr uint16_t kQz3Condition = 1011;
constexpr uint16_t kQz3MoviePath = 54;
constexpr uint16_t kQz3MovieForeign = 55;
constexpr int32_t kQz3PushButton = 7;
constexpr int32_t kQz3Conditional = 8;
constexpr int32_t kQz3ButtonSplit = 19;  // two zero bytes go in after the first 19
constexpr AttrId kQz3RootStart = 0x2080003;
constexpr AttrId kQz3RootFlag = 0x2000001;

// The choices of dialog 199 that last for the job.
struct Qz3Choices {
  bool change_all = false;
  bool skip_all = false;
};
// qz3_convert_file resets this at its start, so an answer meant for all functions of one file does
// not carry over to the next.
Qz3Choices g_qz3_choices;

// What dialog 199 shows.
struct Qz3Offer {
  std::string function;
  std::string library;
};
// The dialog is run without a data pointer, so its handler takes the two names from here. They
// have to be filled in before it opens.
Qz3Offer g_qz3_offer;

uint16_t qz3_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t qz3_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void qz3_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::string qz3_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  return text;
}

// The file name part of a path (after the last "\", "/" or ":").
std::string qz3_file_part(const std::string& path) {
  // "C:\LIB\A.DLL" and "C:A.DLL" both give "A.DLL"; a path that ends in a separator gives an empty
  // name.
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bytes of a record the caller owns; empty when missing.
std::vector<uint8_t> qz3_read_record(RecordKey key) {
  // An empty result can mean a missing record, a failed load or a record without bytes. A caller
  // that must tell them apart looks at record_last_error.
  std::vector<uint8_t> bytes;
  MemHandle block = record_load(key);
  if (!block) return bytes;
  // The shorter of the recorded size and the block's size is taken, so the copy cannot read past
  // the block.
  const size_t length = std::min<size_t>(static_cast<size_t>(std::max(record_get_size(key), 0)), pmem_size(block));
  const auto* data = static_cast<const uint8_t*>(pmem_address(block));
  bytes.assign(data, data + length);
  record_release(key, 0);
  return bytes;
}

ErrorCode qz3_write_record(RecordKey key, const std::vector<uint8_t>& bytes) {
  // At least one byte is allocated, so an empty record has a block too.
  MemHandle block = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE);
  if (!block) return ERR_OUT_OF_MEMORY;
  std::memcpy(pmem_address(block), bytes.data(), bytes.size());
  // The cache takes the block when the write succeeds.
  const ErrorCode error = record_write(key, block, static_cast<int32_t>(bytes.size()));
  if (error) pmem_free(block);
  return error;
}

// A serialised location list as a field of a field group.
ErrorCode qz3_put_list(RecordKey key, uint16_t tag, FileSpecList* list) {
  int32_t size = 0;
  MemHandle block = fspglue_spec_list_to_block(list, &size);
  if (!block) return ERR_OUT_OF_MEMORY;
  const ErrorCode error = fg_put_block(key, tag, pmem_address(block), static_cast<uint32_t>(size));
  pmem_free(block);
  return error;
}

// A location list from an old path (entry 0) and an other-platform
// location (entry 2); either may be absent.
FileSpecList* qz3_make_list(const uint8_t* path, size_t path_size, const uint8_t* foreign, size_t foreign_size) {
  FileSpecList* list = fspglue_new_spec_list();
  if (!list) return nullptr;
  if (foreign && foreign_size) {
    if (FileLocation* location = xfsp_foreign_from_old_ref(foreign, static_cast<int32_t>(foreign_size))) {
      xfsp_list_set_entry(list, 2, location);
    }
  }
  // The old path sits in a fixed field and may fill it without a NUL, so the search stops at
  // path_size. An empty path makes no entry 0.
  const size_t length = path ? strnlen(reinterpret_cast<const char*>(path), path_size) : 0;
  if (length) {
    if (FileLocation* location = xfsp_new_location(0)) {
      location->path()->set(reinterpret_cast<const char*>(path), length);
      xfsp_list_set_entry(list, 0, location);
    }
  }
  return list;
}

// Copies the old file block by block; the bar follows, Cancel stops it.
struct Qz3CopyProgress {
  FsProgress base;
};
int32_t qz3_copy_report(FsProgress*, int32_t per_mille) {
  progress_set_position(per_mille * kQz3Range / 1000, nullptr);
  return progress_poll_cancel();
}

ErrorCode qz3_copy_file(SpecRoot* source, SpecRoot* target) {
  OpenFileRef from = fs_open_file(source, FS_MODE_READ);
  // Handle and kind both 0 mean the open failed. When no error was recorded, ERR_INVALID_ARGUMENT
  // stands in, so the failure is not returned as 0.
  if (from.handle == 0 && from.kind == 0) {
    const ErrorCode error = fs_take_last_error();
    return error ? error : ERR_INVALID_ARGUMENT;
  }
  OpenFileRef to = fs_open_file(target, FS_MODE_READ_WRITE);
  if (to.handle == 0 && to.kind == 0) {
    const ErrorCode error = fs_take_last_error();
    fs_close_file(from);
    return error ? error : ERR_INVALID_ARGUMENT;
  }
  Qz3CopyProgress progress{{qz3_copy_report}};
  ErrorCode error = fs_copy_contents(&from, &to, 0, &progress.base);
  // Cancel between blocks: the author's, in the progress dialog.
  if (error == ERR_CANCELLED || (!error && progress_poll_cancel())) error = ERR_USER_CANCELLED;
  fs_close_file(from);
  // Closing the written file can fail too. That error is returned unless the copy already had one,
  // which tells more about the cause.
  const ErrorCode closed = fs_close_file(to);
  if (!error) error = closed;
  return error;
}

uint32_t qz3_kind_of(int32_t mode) {
  return mode == XV_MODE_LIBRARY ? VERSION_KIND_LIBRARY : mode == XV_MODE_MODEL ? VERSION_KIND_MODEL
                                                                                : VERSION_KIND_PIECE;
}

// A compiled expression of the old format, printed back and compiled again
// for the icon; one whose text cannot be mended is dropped. The icon's
// first failing line asks whether to go on (asked is the icon's); any other
// answer is the author's cancel of the job.
ErrorCode qz3_convert_expression(NodeId node, uint16_t tag, int32_t* asked) {
  MemHandle old = ndgroup_get_prop_hand(node, tag);
  // Null means the icon has no such property, which is no error. MGROUP_NO_MEMORY is a marker and
  // not a block, so it must be neither read nor freed.
  if (!old || old == MGROUP_NO_MEMORY) return old ? ERR_OUT_OF_MEMORY : 0;
  MemHandle printed = ev_scana_block_to_text(node, old);
  pmem_free(old);
  if (!printed) return ERR_FILE_DAMAGED;
  // The text is copied into a string of its own because qz2_recompile gets its address and may
  // change it.
  std::string text(static_cast<const char*>(pmem_address(printed)),
                   strnlen(static_cast<const char*>(pmem_address(printed)), pmem_size(printed)));
  pmem_free(printed);
  MemHandle block = 0;
  int32_t size = 0;
  const ErrorCode compiled = qz2_recompile(node, &text, &block, &size, asked);
  if (compiled == QZ2_CANCELLED) return ERR_USER_CANCELLED;
  // A failed compile costs the icon this one property, and the job goes on. A trigger list built
  // from it is then left without its expression, which qz3_convert_icon clears up afterwards.
  if (compiled != 0) return ndgroup_delete_prop(node, tag);
  const ErrorCode error = ndgroup_set_prop_hand(node, tag, block, static_cast<uint32_t>(size));
  pmem_free(block);
  return error;
}

// The trigger list of property tag stored as tag + 2000.
ErrorCode qz3_rebuild_triggers(NodeId node, uint16_t tag) {
  // Expression 1011 gives list 3011. If qz3_convert_expression dropped the expression, there is
  // nothing to build from and the icon is left as it is.
  MemHandle compiled = ndgroup_get_prop_hand(node, tag);
  if (!compiled || compiled == MGROUP_NO_MEMORY) return 0;
  MemHandle triggers = 0;
  uint32_t length = 0;
  ErrorCode error = extrig_build_trigger_list(node, compiled, &triggers, &length);
  pmem_free(compiled);
  if (!error) error = ndgroup_set_prop_hand(node, static_cast<uint16_t>(tag + 2000), triggers, length);
  if (triggers) pmem_free(triggers);
  return error;
}

// A Movie icon's location: a list from property 55 (the other platform's,
// entry 2) and property 54 (a path, entry 0), stored as property 54.
ErrorCode qz3_convert_movie(NodeId node) {
  uint16_t path_length = 0, foreign_length = 0;
  const uint8_t* found = ndgroup_find_prop(node, kQz3MoviePath, &path_length);
  // Both values are copied out first, because the list made from them is written over property 54.
  // A property that was not found gives an empty vector.
  std::vector<uint8_t> path(found, found + (found ? path_length : 0));
  found = ndgroup_find_prop(node, kQz3MovieForeign, &foreign_length);
  std::vector<uint8_t> foreign(found, found + (found ? foreign_length : 0));
  if (path.empty() && foreign.empty()) return 0;
  FileSpecList* list = qz3_make_list(path.data(), path.size(), foreign.data(), foreign.size());
  if (!list) return ERR_OUT_OF_MEMORY;
  int32_t size = 0;
  MemHandle block = fspglue_spec_list_to_block(list, &size);
  fspglue_free_spec_list(list);
  if (!block) return ERR_OUT_OF_MEMORY;
  ErrorCode error = ndgroup_set_prop_hand(node, kQz3MoviePath, block, static_cast<uint32_t>(size));
  pmem_free(block);
  // Property 55 goes only after the list is stored, so a failed write does not lose the other
  // platform's location.
  if (!error) error = ndgroup_delete_prop(node, kQz3MovieForeign);
  return error;
}

// A push button's record gains two zero bytes after its first 19.
ErrorCode qz3_widen_push_button(NodeId node) {
  // Only the stored bytes are read: the record lies in its group's chunk.
  int32_t stored = 0;
  const uint8_t* record = node_load_record(node, &stored);
  // Both buffers start as zeros, so a short record reads as zero past its stored bytes and the two
  // new bytes need no writing.
  uint8_t old[NODE_MAX_RECORD] = {};
  std::memcpy(old, record, static_cast<size_t>(std::clamp(stored, 0, NODE_MAX_RECORD)));
  uint8_t image[NODE_MAX_RECORD] = {};
  std::memcpy(image, old, kQz3ButtonSplit);
  // Byte 18 stays in place and byte 19 moves to 21. The length is two less than the rest of the
  // record, so the shifted part ends exactly at the end of image.
  std::memcpy(image + kQz3ButtonSplit + 2, old + kQz3ButtonSplit, NODE_MAX_RECORD - kQz3ButtonSplit - 2);
  return node_write_record(node, image);
}

ErrorCode qz3_convert_icon(NodeId node) {
  // The tags are collected before any conversion, since the steps below rewrite and delete
  // properties and a walk by position over a changing list could miss some. Tag 0 ends the list.
  std::vector<uint16_t> tags;
  {
    uint32_t size = 0;
    const uint8_t* list = ndgroup_get_plist_ptr(node, &size);
    for (int32_t n = 1; uint16_t tag = mgroup_tag_at(list, size, n); ++n) tags.push_back(tag);
  }
  // Shared by all expressions of this icon, so the author is asked about failing lines at most
  // once an icon.
  int32_t asked = 0;
  for (uint16_t tag : tags) {
    if (tag >= kQz3FirstExpression && tag <= kQz3LastExpression) {
      if (ErrorCode error = qz3_convert_expression(node, tag, &asked)) return error;
    }
  }
  for (uint16_t tag : tags) {
    // List 4005 needs expression 2005. This pass must follow the one above, which may have just
    // removed that expression.
    if (tag < kQz3FirstTrigger || tag > kQz3LastTrigger) continue;
    uint16_t length = 0;
    if (!ndgroup_find_prop(node, static_cast<uint16_t>(tag - 2000), &length)) {
      if (ErrorCode error = ndgroup_delete_prop(node, tag)) return error;
    }
  }
  // A failure without a recorded error is returned as out of memory, so it cannot pass for
  // success.
  if (!bkptr_update_icon_refs(node)) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  const int32_t type = node_get_type(node);
  if (type == NODE_MOVIE) {
    if (ErrorCode error = qz3_convert_movie(node)) return error;
  } else if (type == NODE_SOUND) {
    if (ErrorCode error = impsnd_convert_sound(node)) return error;
  }
  const int32_t response = node_get_response_type(node);
  // The condition's triggers are built from the compiled expression, so this has to come after the
  // first pass has recompiled it.
  if (response == kQz3Conditional) {
    if (ErrorCode error = qz3_rebuild_triggers(node, kQz3Condition)) return error;
  } else if (response == kQz3PushButton) {
    if (ErrorCode error = qz3_widen_push_button(node)) return error;
  }
  return 0;
}

// The walk's callback can only say stop or go on, so the reason for stopping is left here for
// convert_icons.
struct Qz3Walk {
  bool cancelled = false;
  ErrorCode error = 0;
};

int32_t qz3_walk_icon(NodeId node, void* data) {
  auto* walk = static_cast<Qz3Walk*>(data);
  progress_advance(1);
  if (progress_poll_cancel()) {
    walk->cancelled = true;
    return 0;
  }
  walk->error = qz3_convert_icon(node);
  // The author's cancel can also come from a question inside an expression. It is moved to the
  // flag so that it is not reported as a damaged file.
  if (walk->error == ERR_USER_CANCELLED) {
    walk->error = 0;
    walk->cancelled = true;
  }
  return walk->error || walk->cancelled ? 0 : 1;
}

// Header slot of a world whose header record has not been taken up yet.
uint16_t qz3_header_slot(const std::vector<uint8_t>& header, int32_t slot) {
  // Slots are 16-bit words: slot 7 lies at byte 14. A header too short to hold the slot reads as
  // 0, like an unused one.
  const size_t at = 2 * static_cast<size_t>(slot);
  return at + 2 <= header.size() ? qz3_get16(header.data() + at) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Library replacement.

int32_t qz3_dll_replacement(const char* file_name) {
  if (!file_name) return 0;
  static constexpr int32_t kKinds[] = {1, 2, 2, 4, 4};
  const std::string wanted = qz3_upper(file_name);
  // The comparison ignores case. An empty string is skipped, so it cannot match an empty file
  // name.
  for (int32_t i = 0; i < 5; ++i) {
    char text[64] = {};
    str_load_string(text, sizeof text, kQz3LibraryStrings, i);
    if (text[0] && qz3_upper(text) == wanted) return kKinds[i];
  }
  return 0;
}

void qz3_reset_choices() { g_qz3_choices = Qz3Choices{}; }

int32_t qz3_dialog_handler(int32_t message, DialogMessage* block) {
  switch (message) {
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlg_default_handler(message, block, nullptr);
      char format[512] = {};
      str_load_string(format, sizeof format, kQz3OfferText, 0);
      std::string text;
      // The format holds two "%s": the function's name, then the library's.
      const std::string source = format;
      const std::string* names[] = {&g_qz3_offer.function, &g_qz3_offer.library};
      size_t used = 0, at = 0;
      // The names are spliced in and not run through a format call, so a percent sign in them has
      // no effect. The search goes on in the format text alone, so a "%s" inside a name is not
      // filled in either.
      for (;;) {
        const size_t mark = source.find("%s", at);
        if (mark == std::string::npos || used == 2) break;
        text += source.substr(at, mark - at) + *names[used++];
        at = mark + 2;
      }
      text += source.substr(at);
      dlg_set_item_text(block->dialog, QZ3_TEXT, text.c_str());
      return loaded;
    }
    case DLG_MSG_NOTIFY:
      // Every control id in this range ends the dialog and becomes its answer, so no other control
      // may be numbered between these two.
      if (block->control >= QZ3_CHANGE && block->control <= QZ3_SKIP_ALL) {
        dlg_end_modal(block->dialog, block->control, block->control);
        return 0;
      }
      break;
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}

ErrorCode qz3_replace_dll_reference(const char* function_name, const char* inner_name, FileSpecList* list) {
  if (!list || !inner_name || std::strchr(inner_name, '@')) return 0;
  // The file name is judged by entry 1, or by entry 0 when there is no entry 1. A list with
  // neither is left as it is, without an error.
  FileLocation* primary = xfsp_list_entry(list, 1);
  if (!primary) primary = xfsp_list_entry(list, 0);
  if (!primary) return 0;
  const std::string path = primary->path()->text();
  const std::string file = qz3_file_part(path);
  const int32_t kind = qz3_dll_replacement(file.c_str());
  if (!kind || g_qz3_choices.skip_all) return 0;
  // After an earlier "change all" the dialog is skipped and this preset answer takes the same
  // branch as a fresh one.
  int32_t answer = QZ3_CHANGE_ALL;
  if (!g_qz3_choices.change_all) {
    g_qz3_offer = Qz3Offer{function_name ? function_name : "", file};
    const DialogHandler before = dlg_set_handler(QZ3_DIALOG, qz3_dialog_handler);
    answer = dlg_run_modal(QZ3_DIALOG, 0, 0, nullptr);
    // The earlier handler is put back, so the dialog number is taken over only while the question
    // is open.
    dlg_set_handler(QZ3_DIALOG, before);
  }
  switch (answer) {
    case QZ3_CHANGE_ALL: g_qz3_choices.change_all = true; [[fallthrough]];
    case QZ3_CHANGE: {
      // The folder is kept and only the file name changes: for a library of kind 2,
      // "C:\LIB\OLD.DLL" becomes "C:\LIB\winapi.ucd". Only kind 4 gets the other file.
      const std::string fresh = path.substr(0, path.size() - file.size()) + (kind == 4 ? "qz3scft.ucd" : "winapi.ucd");
      FileLocation* location = xfsp_new_location(1);
      if (!location || location->path()->set(fresh.c_str()) != 0) {
        delete location;
        return ERR_OUT_OF_MEMORY;
      }
      return xfsp_list_set_primary(list, location);
    }
    case QZ3_SKIP_ALL: g_qz3_choices.skip_all = true; return 0;
    case QZ3_SKIP: return 0;
    // Any other result of the dialog ends the whole job as the author's cancel, not just this one
    // function.
    default: return ERR_USER_CANCELLED;
  }
}

// ---------------------------------------------------------------------------
// The library table.

ErrorCode qz3_convert_library_table(int32_t world) {
  const RecordKey header_key = ndworld_key(world, 1);
  std::vector<uint8_t> header = qz3_read_record(header_key);
  if (header.empty()) return record_last_error() ? record_last_error() : ERR_FILE_DAMAGED;
  // Slot 0 means the file has no library table, so there is nothing to convert and the header
  // stays untouched.
  const uint16_t number = qz3_header_slot(header, kQz3SlotLibraries);
  if (!number) return 0;
  const std::vector<uint8_t> old = qz3_read_record(ndworld_key(world, number));
  if (old.size() < kQz3Entry) return ERR_FILE_DAMAGED;
  // The top bit of the first word is the mark this function sets in the new table, so a table that
  // already carries it is refused and not converted twice.
  if (qz3_get32(old.data() + 2) != 0 || old[1] >= 0x80) return ERR_FILE_DAMAGED;
  // Held in 64 bits so that the size test cannot wrap: a count of 0xFFFFFFFF would give 0 in 32
  // bits and pass. A count of 2 needs 3 x 512 = 1536 bytes.
  const uint64_t count = qz3_get32(old.data() + 6);
  if ((count + 1) * kQz3Entry > old.size()) return ERR_FILE_DAMAGED;

  std::vector<uint8_t> table((count + 1) * kQz3Entry, 0);
  std::memcpy(table.data(), old.data(), 14);
  qz3_put16(table.data(), static_cast<uint16_t>(qz3_get16(table.data()) | kQz3Header));
  const uint16_t group = record_find_free_number(ndworld_key(world, 200));
  if (!group) return ERR_OUT_OF_MEMORY;
  bool any_location = false;
  for (uint64_t n = 1; n <= count; ++n) {
    const uint8_t* from = old.data() + n * kQz3Entry;
    uint8_t* to = table.data() + n * kQz3Entry;
    // The words behind the old location fields move to the front: bytes 258 to 271 go to 4 to 17,
    // and the old word at 4 goes to 22. The library number stays at 2, and whatever is not copied
    // is zero.
    qz3_put16(to, static_cast<uint16_t>(qz3_get16(from) | kQz3CheckLayout));
    std::memcpy(to + 2, from + 2, 2);
    std::memcpy(to + 22, from + 4, 2);
    std::memcpy(to + 4, from + 2 * 129, 2);
    std::memcpy(to + 6, from + 2 * 130, 2);
    std::memcpy(to + 8, from + 2 * 131, 4);
    std::memcpy(to + 12, from + 2 * 133, 4);
    std::memcpy(to + 16, from + 2 * 135, 2);
    const uint16_t library = qz3_get16(from + 2);
    // An entry without a library number keeps its place in the table but gets no location, because
    // the number is the tag its location is stored under.
    if (!library) continue;
    FileSpecList* list = qz3_make_list(from + kQz3OldPath, kQz3OldPathEnd - kQz3OldPath, from + kQz3OldPathEnd,
                                       kQz3OldForeignEnd - kQz3OldPathEnd);
    if (!list) return ERR_OUT_OF_MEMORY;
    const ErrorCode error = qz3_put_list(ndworld_key(world, group), library, list);
    fspglue_free_spec_list(list);
    if (error) return error;
    any_location = true;
  }
  if (ErrorCode error = qz3_write_record(ndworld_key(world, number), table)) return error;
  // Slot 36 ends at byte 74, so a shorter header is extended with zeros before it is set.
  if (header.size() < 2 * (kQz3SlotLocations + 1)) header.resize(2 * (kQz3SlotLocations + 1), 0);
  // Without any location no field was written to the group, so the slot must say 0 and not name a
  // record that does not exist. The header goes out last, when the table and the locations it
  // refers to are stored.
  qz3_put16(header.data() + 2 * kQz3SlotLocations, any_location ? group : 0);
  return qz3_write_record(header_key, header);
}

// ---------------------------------------------------------------------------
// The job.

ErrorCode ConversionJob::begin() {
  UpgradePass::begin();
  char proposed[kQz3NameBytes] = {};
  piece_hooks.offer_file_name(request_->spec, mode_, proposed, sizeof proposed);
  SpecRoot* chosen = nullptr;
  if (ErrorCode error = xv_ask_destination(request_->spec, proposed, mode_, &chosen)) return error;
  // Until the file is created the name chosen is ours to free. Only then is it handed to the
  // request, so a failed creation does not lead qz3_convert_file to discard a file this job did
  // not make.
  if (ErrorCode error = fs_create_file(chosen)) {
    fspglue_free_spec(chosen);
    return error;
  }
  request_->destination = chosen;
  xv_progress_open(XV_TEXT_TITLE, 0, kQz3Range);
  progress_enable_cancel(1);
  xv_progress_status(XV_TEXT_COPYING);
  // The conversion works on this copy. The source is opened for reading only, so a cancel or
  // failure leaves the old file as it was.
  ErrorCode error = qz3_copy_file(request_->spec, chosen);
  if (!error) error = fs_file_in_use(chosen, 0);
  if (!error) {
    error = rmhnd_open_file(chosen, world_, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH, version_stamp_handler_alt,
                            qz3_kind_of(mode_), 0);
  }
  if (error) progress_close();
  return error;
}

ErrorCode ConversionJob::convert_variables() {
  const uint16_t number = ndworld_get_slot(world_, kQz3SlotValues);
  if (!number) return 0;
  const RecordKey key = ndworld_key(world_, number);
  for (int32_t n = 1; uint16_t tag = fg_tag_at(key, n); ++n) {
    // Only a field of exactly this size is taken as a value; others are passed over, which also
    // keeps the read below within value.
    if (fg_get_size(key, tag) != EVAL_VALUE_SIZE) continue;
    ScriptValue value{};
    fg_get_block(key, tag, &value, EVAL_VALUE_SIZE);
    if (!eval_convert_real_value(&value)) continue;
    if (ErrorCode error = fg_put_block(key, tag, &value, EVAL_VALUE_SIZE)) return error;
  }
  return 0;
}

ErrorCode ConversionJob::convert_functions() {
  const uint16_t number = ndworld_get_slot(world_, kQz3SlotFunctions);
  if (!number) return 0;
  const RecordKey old_key = ndworld_key(world_, number);
  // The new group is filled beside the old one. If a function fails, the new record is deleted and
  // the slot still names the old group.
  const uint16_t fresh = record_find_free_number(ndworld_key(world_, 200));
  if (!fresh) return ERR_OUT_OF_MEMORY;
  const RecordKey fresh_key = ndworld_key(world_, fresh);
  const uint16_t scripts = ndworld_get_slot(world_, kQz3SlotScriptNames);
  const uint16_t inners = ndworld_get_slot(world_, kQz3SlotInnerNames);
  for (int32_t n = 1; uint16_t tag = fg_tag_at(old_key, n); ++n) {
    const uint32_t size = fg_get_size(old_key, tag);
    std::vector<uint8_t> value(size);
    if (size) fg_get_block(old_key, tag, value.data(), size);
    // The library's path: a terminated text within its field.
    if (value.empty() || !std::memchr(value.data(), 0, value.size())) return ERR_FILE_DAMAGED;
    FileSpecList* list = fspglue_new_spec_list();
    FileLocation* location = xfsp_new_location(1);
    // The three ways to fail share one exit. The location is not yet in the list here, so it has
    // to be deleted separately.
    if (!list || !location || location->path()->set(reinterpret_cast<const char*>(value.data())) != 0) {
      delete location;
      if (list) fspglue_free_spec_list(list);
      return ERR_OUT_OF_MEMORY;
    }
    xfsp_list_set_primary(list, location);
    char script[kQz3NameBytes] = {}, inner[kQz3NameBytes] = {};
    if (scripts) fg_get_str(ndworld_key(world_, scripts), tag, script, sizeof script);
    if (inners) fg_get_str(ndworld_key(world_, inners), tag, inner, sizeof inner);
    ErrorCode error = 0;
    // The offer to replace the library is made only when the function has both names. A cancel
    // there arrives as an error and stops the loop like any other.
    if (script[0] && inner[0]) error = qz3_replace_dll_reference(script, inner, list);
    if (!error) error = qz3_put_list(fresh_key, tag, list);
    fspglue_free_spec_list(list);
    if (error) {
      record_delete(fresh_key);
      return error;
    }
  }
  record_delete(old_key);
  ndworld_set_slot(world_, kQz3SlotFunctions, fresh);
  return 0;
}

ErrorCode ConversionJob::convert_icons() {
  Qz3Walk walk;
  node_walk(ndworld_node(world_, NODE_ROOT), 5, qz3_walk_icon, &walk);
  // The cancel is looked at first. Whatever other error stopped the walk is returned as
  // ERR_FILE_DAMAGED.
  if (walk.cancelled) return ERR_USER_CANCELLED;
  return walk.error ? ERR_FILE_DAMAGED : 0;
}

ErrorCode ConversionJob::run() {
  waitcurs_start();
  // This step edits the header as a plain record, so it has to be done before ndworld_open takes
  // the header up. Libraries skip it.
  ErrorCode error = mode_ == XV_MODE_LIBRARY ? 0 : qz3_convert_library_table(world_);
  if (!error) {
    record_set_last_error(0);
    error = ndworld_open(world_, mode_ == XV_MODE_LIBRARY ? 1 : 0);
  }
  if (!error && mode_ == XV_MODE_MODEL) {
    const uint16_t number = ndworld_get_slot(world_, kQz3SlotClipboard);
    const RecordKey key = ndworld_key(world_, number);
    const uint32_t size = number ? fg_get_size(key, 2) : 0;
    std::vector<uint8_t> info(size);
    // A model must have this field with at least 20 bytes, which also covers the writes below at
    // bytes 0 to 3 and 16 to 17. A missing record gives size 0 and fails here too.
    if (size < 20 || fg_get_block(key, 2, info.data(), size) != size) {
      error = ERR_FILE_DAMAGED;
    } else {
      std::memcpy(info.data(), "WCLP", 4);
      // In 16 bits -5 is 0xFFFB, stored as the bytes FB FF.
      qz3_put16(info.data() + 16, static_cast<uint16_t>(-5));
      error = fg_put_block(key, 2, info.data(), size);
    }
  }
  if (!error) {
    // The range is half as long again as the icon count: 100 icons give 150, of which the icon
    // walk advances 100. The minimum of 1 keeps the range from being empty.
    progress_set_range(0, std::max(node_count_icons(world_), 1) * 3 / 2);
    progress_set_position(0, nullptr);
    xv_progress_status(XV_TEXT_STRUCTURE);
    error = convert_variables();
  }
  if (!error) error = convert_functions();
  if (!error) error = xv_reconcile_functions(world_);
  if (!error) {
    xv_reset_names_alert();
    // Variable names are checked before function names. An error in the first round skips the
    // second, since the test includes error.
    for (int32_t variables : {1, 0}) {
      const uint16_t number = ndworld_get_slot(world_, variables ? kQz3SlotVariableNames : kQz3SlotScriptNames);
      int32_t renamed = 0;
      if (number && !error) error = xv_check_names(ndworld_key(world_, number), variables, &renamed);
      // Within the job every cancel is the progress dialog's kind.
      if (error == ERR_CANCELLED) error = ERR_USER_CANCELLED;
      // A renamed variable makes the name hash stale, so it is rebuilt before the function names
      // are checked.
      if (!error && renamed && variables) var_build_hash(static_cast<uint32_t>(world_));
    }
  }
  // The icons' expressions look their variables up by name: through the
  // name hash of the converted table, not by reading the table each time.
  if (!error) var_build_hash(static_cast<uint32_t>(world_));
  if (!error) error = convert_icons();
  if (!error && mode_ == XV_MODE_PIECE) {
    const NodeId root = ndworld_node(world_, NODE_ROOT);
    // Cast to 16 bits, -65534 becomes 2. The attribute is therefore 2 when the flag is 0, and 0
    // when the flag is set.
    node_set_attr(root, kQz3RootStart, node_get_attr(root, kQz3RootFlag) ? 0 : static_cast<int16_t>(-65534));
  }
  waitcurs_stop();
  return error;
}

ErrorCode ConversionJob::record_version() {
  if (ErrorCode error = rmhnd_set_stamp(world_, version_stamp_handler, qz3_kind_of(mode_))) return error;
  ndworld_set_new(world_, 0);
  // The result is not looked at, so this warning cannot make the finished job fail.
  xv_warn_removable(request_->destination);
  return 0;
}

void ConversionJob::cleanup() {
  progress_enable_cancel(0);
  progress_close();
}

void ConversionJob::mark_modified() {
  ndworld_set_dirty(world_, 1);
  // This step returns nothing, so its error is kept in finish_error_, which qz3_convert_file reads
  // after the pass.
  finish_error_ = ndworld_after_open(world_);
  // A library or model is saved at once and counts as unchanged only when the save worked. A piece
  // stays marked as changed and is not saved here.
  if (!finish_error_ && mode_ != XV_MODE_PIECE) {
    finish_error_ = ndworld_save(world_, RMHND_COMPACT_NONE);
    if (!finish_error_) ndworld_set_dirty(world_, 0);
  }
}

ErrorCode qz3_convert_file(XvRequest* request, const char*, int32_t file_type, int32_t* not_cancelled) {
  if (not_cancelled) *not_cancelled = 1;
  if (!request || !request->spec) return ERR_INVALID_ARGUMENT;
  request->file_type = file_type;
  qz3_reset_choices();
  ErrorCode error = 0;
  {
    // The block ends the job before the destination may be discarded below. An error of the last
    // step counts only when the pass itself succeeded.
    ConversionJob job(request, xv_mode_of(file_type));
    error = convert_run_pass(job);
    if (!error) error = job.finish_error();
  }
  if (error) xv_discard_destination(request);
  // Both kinds of cancel clear the flag, so a caller can tell the author's choice from a real
  // failure although each returns an error.
  if (not_cancelled && (error == ERR_CANCELLED || error == ERR_USER_CANCELLED)) *not_cancelled = 0;
  request->result = error;
  return error;
}
