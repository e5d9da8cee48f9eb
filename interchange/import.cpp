// Picture importers and the built-in packed-bitmap importer.
#include "interchange/import.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "interchange/impwav.h"
#include "graphics/dib.h"
#include "graphics/pigutl.h"
#include "platform/pcp1252.h"
#include "platform/pdll.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"

namespace {

constexpr int32_t kOpaqueMode = 4;

// Folds both sides byte by byte. The loop ends with the shorter name, and the final test holds
// only if both ended there, so a name never equals its own prefix.
bool same_name(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (pcp1252_lower(static_cast<unsigned char>(*a)) != pcp1252_lower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

// A packed bitmap becomes a display list of one opaque bitmap of its size.
int32_t import_packed_bitmap(MemHandle data, ImportOutput* out, const ImportPalette*) {
  // Cleared before any check, so every early return leaves no list behind for the caller to free.
  out->list = 0;
  out->file = 0;
  const size_t size = pmem_size(data);
  if (!size) return 1;
  DibParts parts;
  ErrorCode split = ERR_NONE;
  {
    const auto* bytes = static_cast<const uint8_t*>(pmem_lock(data));
    split = dib_split(std::span<const uint8_t>(bytes, size), &parts);
    pmem_unlock(data);
  }
  if (split != ERR_NONE) return 1;
  const int32_t width = parts.header.width;
  // A DIB with negative height stores its rows top-down. Only the magnitude is the size, so 40 by
  // -32 gives a 40 by 32 rectangle.
  const int32_t height = parts.header.height < 0 ? -parts.header.height : parts.header.height;
  if (width <= 0 || height <= 0) return 1;
  out->list = pigutl_list_from_dib(data, Rect{0, 0, width, height}, 0, kOpaqueMode, 0);
  return out->list ? 0 : 1;
}

struct ImportBuiltIn {
  const char* name;
  ImportHandFn import_hand;
  ImportGetInfoFn get_info;
  ImportGetTypeFn get_type;
  ImportStreamOpenFn stream_open;
  ImportStreamInfoFn stream_info;
  ImportStreamReadFn stream_read;
  ImportStreamCloseFn stream_close;
};

// The two entries have nothing in common but a name. The picture importer has no get_info, so its
// record gets no type codes and import_open_stream passes over it. The sound importer has no
// import_hand, so import_clipboard_picture refuses it.
const ImportBuiltIn kBuiltIn[] = {
    {"qz3dib32.imp", import_packed_bitmap, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"qz3wav32.ims", nullptr, impwav_get_info, impwav_get_type, impwav_stream_open, impwav_stream_info,
     impwav_stream_read, impwav_stream_close},
};

std::string g_import_folder;  // empty: the program's folder

// A file name against a pattern of '*' and '?', without regard to case.
bool import_matches(const char* pattern, const char* name) {
  if (!*pattern) return !*name;
  // A star either matches nothing, so the pattern moves on, or swallows one character and stays.
  // "*.ims" on "a.ims" first fails with ".ims" against "a.ims", then swallows the "a" and matches
  // the rest.
  if (*pattern == '*') return import_matches(pattern + 1, name) || (*name && import_matches(pattern, name + 1));
  // Must follow the star test: a trailing star still matches an exhausted name, while "?" or a
  // letter needs a character.
  if (!*name) return false;
  if (*pattern != '?' &&
      pcp1252_lower(static_cast<unsigned char>(*pattern)) != pcp1252_lower(static_cast<unsigned char>(*name))) {
    return false;
  }
  return import_matches(pattern + 1, name + 1);
}

bool import_is_pattern(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

// Takes records filled only in part, since each resource is tested before release. IMPORT_BUILT_IN
// is a marker and not a loaded module, so it must not reach pdll_free. The reset to zero makes a
// second call harmless.
void import_free_record(ImporterRecord* record) {
  if (record->library && record->library != IMPORT_BUILT_IN) pdll_free(record->library);
  if (record->type_codes) pmem_free(record->type_codes);
  if (record->names) pmem_free(record->names);
  *record = ImporterRecord{};
}

// Asks the importer for its formats; false when out of memory.
bool import_read_formats(ImporterRecord* record) {
  // The low byte limits this to 255 formats: info 0x05000003 means interface version 5 with 3
  // formats.
  const int32_t n = static_cast<int32_t>(record->info & 0xFF);
  record->formats = n;
  record->type_codes = pmem_alloc(sizeof(uint32_t) * static_cast<size_t>(n), PMEM_MOVABLE | PMEM_ZEROINIT);
  record->names = pmem_alloc(static_cast<size_t>(IMPORT_NAME_SIZE) * static_cast<size_t>(n),
                             PMEM_MOVABLE | PMEM_ZEROINIT);
  // A block that was allocated stays in the record, so the caller must pass the record to
  // import_free_record on failure.
  if (!record->type_codes || !record->names) return false;
  auto* codes = static_cast<uint32_t*>(pmem_lock(record->type_codes));
  auto* names = static_cast<char*>(pmem_lock(record->names));
  for (int32_t i = 0; i < n; ++i) {
    char name[IMPORT_NAME_SIZE + 1] = {};
    uint32_t code = 0;
    // Importers number formats from 1, the arrays from 0. Whatever the importer leaves unfilled
    // stays zero, and code 0 is the one that stands for files without an extension.
    if (record->get_type) record->get_type(i + 1, &code, name, IMPORT_NAME_SIZE);
    codes[i] = code;
    // Names are packed 30 bytes apart, so the third starts at byte 60. A name of the full 30 bytes
    // has no terminator in the array.
    std::memcpy(names + static_cast<ptrdiff_t>(i) * IMPORT_NAME_SIZE, name, IMPORT_NAME_SIZE);
  }
  pmem_unlock(record->names);
  pmem_unlock(record->type_codes);
  return true;
}

// Binds a library's entry points: false when it exports none.
bool import_bind(ImporterRecord* record) {
  const PdllModule m = record->library;
  record->import_hand = reinterpret_cast<ImportHandFn>(pdll_symbol(m, "ImportHand"));
  record->get_info = reinterpret_cast<ImportGetInfoFn>(pdll_symbol(m, "GetInfo"));
  record->get_type = reinterpret_cast<ImportGetTypeFn>(pdll_symbol(m, "GetType"));
  record->stream_open = reinterpret_cast<ImportStreamOpenFn>(pdll_symbol(m, "StreamOpen"));
  record->stream_info = reinterpret_cast<ImportStreamInfoFn>(pdll_symbol(m, "StreamInfo"));
  record->stream_read = reinterpret_cast<ImportStreamReadFn>(pdll_symbol(m, "StreamRead"));
  record->stream_close = reinterpret_cast<ImportStreamCloseFn>(pdll_symbol(m, "StreamClose"));
  // One entry of any kind is enough here. import_load_folder also insists on get_info, because
  // version and format count come from it.
  return record->import_hand || record->get_info || record->get_type || record->stream_open || record->stream_info ||
         record->stream_read || record->stream_close;
}

std::string import_folder() {
  if (!g_import_folder.empty()) return g_import_folder;
  const std::string host = pfolders_program_dir();
  return host.empty() ? std::string() : ppath_from_host(host);
}

// The libraries of the folder that match the pattern, the one found last
// first; false when the whole load fails.
bool import_load_folder(const char* pattern, int32_t version, std::vector<ImporterRecord>* out) {
  const std::string folder = import_folder();
  // An unknown folder counts as one without libraries, not as a failure, so the built-in importers
  // can still be offered. The same goes for a search that finds nothing.
  if (folder.empty()) return true;
  std::string search_pattern = folder;
  if (search_pattern.back() != '\\') search_pattern += '\\';
  search_pattern += pattern;
  PfileSearch search = 0;
  PfileFindData data;
  if (pfile_find_first(search_pattern.c_str(), &search, &data) != 0) return true;
  bool ok = true;
  do {
    // In this do-while loop, continue jumps to the condition, so pfile_find_next still advances
    // the search.
    if (data.attributes & PFILE_ATTR_DIRECTORY) continue;
    ImporterRecord record{};
    // The record starts zeroed and its last byte is not written, so the stored name is always
    // terminated and is cut after 31 bytes. The path below uses the full name instead.
    std::strncpy(record.name, data.name.c_str(), sizeof record.name - 1);
    std::string path = folder;
    if (path.back() != '\\') path += '\\';
    path += data.name;
    PdllModule module = 0;
    if (pdll_load(path.c_str(), &module) != 0 || !module) continue;
    record.library = module;
    if (!import_bind(&record) || !record.get_info) {
      import_free_record(&record);
      continue;
    }
    record.info = record.get_info();
    // The top byte is the interface version. A library of another version is unloaded and the
    // search goes on; only the format check below ends the whole load.
    if (static_cast<int32_t>(record.info >> 24) != version) {
      import_free_record(&record);
      continue;
    }
    if ((record.info & 0xFF) == 0 || !import_read_formats(&record)) {
      import_free_record(&record);
      ok = false;
      // Leaves by break so that the search handle is still closed. Records already in the vector
      // stay there for the caller to free.
      break;
    }
    // The plain copy hands the library and both blocks to the vector, so the local record must not
    // be freed afterwards.
    out->insert(out->begin(), record);
  } while (pfile_find_next(search, &data) == 0);
  pfile_find_close(search);
  return ok;
}

// The built-in importer as a record.
bool import_built_in_record(const ImportBuiltIn& b, ImporterRecord* record) {
  std::strncpy(record->name, b.name, sizeof record->name - 1);
  record->library = IMPORT_BUILT_IN;
  record->import_hand = b.import_hand;
  record->get_info = b.get_info;
  record->get_type = b.get_type;
  record->stream_open = b.stream_open;
  record->stream_info = b.stream_info;
  record->stream_read = b.stream_read;
  record->stream_close = b.stream_close;
  // Without get_info there are no formats to read. The record is complete with info and formats at
  // 0.
  if (!record->get_info) return true;
  record->info = record->get_info();
  return import_read_formats(record);
}

// The extra record also means that an empty list still yields a real block, so 0 always means out
// of memory. On success the block takes over what the records own; on 0 it stays with the caller.
MemHandle import_block_of(const std::vector<ImporterRecord>& records) {
  // An all-zero record ends the list.
  MemHandle block = pmem_alloc(sizeof(ImporterRecord) * (records.size() + 1), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  auto* out = static_cast<ImporterRecord*>(pmem_lock(block));
  for (size_t i = 0; i < records.size(); ++i) out[i] = records[i];
  pmem_unlock(block);
  return block;
}

uint32_t import_type_code_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    // Only a dot after the last separator counts: "C:\a.b\tune" has no extension and gives 0, as
    // does a name ending in a dot.
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  const char* dot = std::strrchr(name, '.');
  if (!dot || !dot[1]) return 0;
  return fspglue_upper_type_code(dot + 1);
}

bool import_declares(const ImporterRecord& record, uint32_t code) {
  if (!record.type_codes) return false;
  bool found = false;
  const auto* codes = static_cast<const uint32_t*>(pmem_lock(record.type_codes));
  const int32_t n = static_cast<int32_t>(pmem_size(record.type_codes) / sizeof(uint32_t));
  // Bounded by the block's size as well as by the format count, so neither value alone can carry
  // the read past the array.
  for (int32_t i = 0; i < n && i < record.formats && !found; ++i) found = codes[i] == code;
  pmem_unlock(record.type_codes);
  return found;
}

}  // namespace

// Affects later pattern loads only; a load by plain name does not look at the folder.
void import_set_folder(const char* folder) { g_import_folder = folder ? folder : ""; }

MemHandle import_load_importers(const char* name, int32_t version, int32_t* count) {
  if (count) *count = 0;
  if (name && import_is_pattern(name)) {
    std::vector<ImporterRecord> records;
    bool ok = import_load_folder(name, version, &records);
    for (const auto& b : kBuiltIn) {
      // Built-in importers speak only IMPORT_INTERFACE_VERSION, so a pattern load for another
      // version gets libraries alone.
      if (!ok || version != IMPORT_INTERFACE_VERSION || !import_matches(name, b.name)) continue;
      ImporterRecord record{};
      if (!import_built_in_record(b, &record)) {
        // This record is not in the vector yet, so the clean-up loop below would miss it.
        import_free_record(&record);
        ok = false;
        break;
      }
      // Appended behind the folder's libraries, which import_open_stream therefore tries first.
      records.push_back(record);
    }
    MemHandle block = ok ? import_block_of(records) : 0;
    if (!block) {
      for (auto& record : records) import_free_record(&record);
      return 0;
    }
    // The closing zero record is not counted. A pattern without matches gives a count of 0 with a
    // valid block that still has to be freed.
    if (count) *count = static_cast<int32_t>(records.size());
    return block;
  }
  // A plain name yields exactly one record, found or not; callers tell the cases apart by its
  // library field. No library is loaded on this path.
  std::vector<ImporterRecord> records(1);
  ImporterRecord& record = records[0];
  std::strncpy(record.name, name ? name : "", sizeof record.name - 1);
  for (const auto& b : kBuiltIn) {
    if (name && version == IMPORT_INTERFACE_VERSION && same_name(name, b.name)) {
      import_built_in_record(b, &record);
    }
  }
  MemHandle block = import_block_of(records);
  if (!block) {
    import_free_record(&record);
    return 0;
  }
  if (count) *count = 1;
  return block;
}

void import_free_importers(MemHandle importers) {
  if (!importers) return;
  auto* records = static_cast<ImporterRecord*>(pmem_lock(importers));
  // Counts from the block's size, so the closing zero record is visited too, where
  // import_free_record finds nothing to release.
  const size_t n = pmem_size(importers) / sizeof(ImporterRecord);
  for (size_t i = 0; i < n; ++i) import_free_record(&records[i]);
  pmem_unlock(importers);
  pmem_free(importers);
}

int32_t import_open_stream(ImportStream* stream, MemHandle importers, int32_t count, const char* path,
                           ImporterRecord* record, uint32_t owner, uint8_t* header, int32_t* size) {
  *stream = ImportStream{};
  *record = ImporterRecord{};
  if (!importers || !path) return 0;
  const uint32_t code = import_type_code_of(path);
  // The caller's size is overwritten only on success, so each candidate starts from the same room.
  const int32_t room = *size;
  std::vector<ImporterRecord> list(static_cast<size_t>(count < 0 ? 0 : count));
  {
    const auto* records = static_cast<const ImporterRecord*>(pmem_lock(importers));
    const size_t held = pmem_size(importers) / sizeof(ImporterRecord);
    if (list.size() > held) list.resize(held);
    // Works on copies so that the block is not locked while importer code runs. The list keeps
    // ownership, so it must outlive a stream that is opened here.
    for (size_t i = 0; i < list.size(); ++i) list[i] = records[i];
    pmem_unlock(importers);
  }
  for (const ImporterRecord& candidate : list) {
    // A record without a library is the closing one or a name that was not found; nothing usable
    // follows it.
    if (!candidate.library) break;
    const bool matches = import_declares(candidate, code) || (!code && import_declares(candidate, 0));
    if (!matches || !candidate.stream_open || !candidate.stream_info) continue;
    ImportStream opened{};
    const int32_t open = candidate.stream_open(path, owner, opened.words);
    if (open == 2) return 0;
    if (open != 0) continue;
    int32_t filled = room;
    const int32_t info = candidate.stream_info(opened.words[0], opened.words[1], header, &filled);
    // A reported size outside 0 to room is refused even with answer 0: with room for 50 bytes, an
    // answer of 60 closes the stream and moves to the next importer.
    if (info == 0 && filled >= 0 && filled <= room) {
      *stream = opened;
      *record = candidate;
      *size = filled;
      return 1;
    }
    // For answers other than 0, 1 and 2 the stream is not closed here, as the StreamInfo contract
    // asks for closing only on 1 and 2.
    if ((info == 0 || info == 1 || info == 2) && candidate.stream_close) {
      candidate.stream_close(opened.words[0], opened.words[1]);
    }
    if (info == 2) return 0;
  }
  return 0;
}

int32_t import_clipboard_picture(const char* importer, MemHandle data, GdiId palette, MemHandle* list,
                                 int32_t* list_file) {
  *list = 0;
  *list_file = 0;
  int32_t count = 0;
  MemHandle importers = import_load_importers(importer, IMPORT_INTERFACE_VERSION, &count);
  if (!importers) return IMPORT_PICTURE_NO_MEMORY;
  const ImporterRecord record = *static_cast<const ImporterRecord*>(pmem_address(importers));
  // The copied import_hand stays callable because a plain name can only bind built-in code. The
  // copy's type_codes and names are gone after this call.
  import_free_importers(importers);
  if (count < 1 || !record.library || !record.import_hand) return IMPORT_PICTURE_NO_IMPORTER;
  ImportOutput out{};
  const ImportPalette shown{palette};
  // Success needs both a 0 answer and a list. A list delivered along with an error is freed here,
  // and the caller's outputs stay 0.
  if (record.import_hand(data, &out, &shown) != 0 || !out.list) {
    if (out.list) pmem_free(out.list);
    return IMPORT_PICTURE_FAILED;
  }
  *list = out.list;
  *list_file = out.file;
  return IMPORT_PICTURE_DONE;
}
