// Sound import into chunk lists, and attaching a sound to a Sound icon.
#include "interchange/impsnd.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/chunk.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "dialogs/stdfil.h"
#include "graphics/progress.h"
#include "interchange/import.h"
#include "graphics/hooks.h"
#include "media/exsound.h"
#include "media/imsdef.h"
#include "media/wo.h"
#include "resources/alertids.h"

namespace {

// Turns a sound file into a chunk list and stores that list on an icon. A read picks an importer
// for the file, opens it as a stream, copies the stream into numbered chunks and hands back the
// list, with the file record if the caller asked for it. Attaching then records where the sound
// came from and makes the list the icon's content, putting the old source back if that fails.
// Recording follows the same path through a temporary file. Importers, stream and records are
// released in the reverse order of their use.
constexpr int32_t kImpsndFilterSize = 1024;
// Room for the header an importer fills: the 48 bytes and the additional
// format bytes a 16-bit count can name.
constexpr int32_t kImpsndHeaderRoom = SOUND_HEADER_SIZE + 0x7FFF;
constexpr int32_t kImpsndNameChars = 40;
constexpr int32_t kImpsndPathSize = 1024;
constexpr const char kImpsndPattern[] = "*.ims";
constexpr const char kImpsndRecording[] = "Recording";
constexpr const char kImpsndStatus[] = "Processing sound data";
constexpr const char kImpsndDialogTitle[] = "Load Sound";

void impsnd_alert(int32_t sub_message) { message_alert(ALERT_SOUND_IMPORT_ERROR, sub_message); }

// Alert 33's sub-message for a failed chunk write.
int32_t impsnd_write_message(ErrorCode error) {
  return error == ERR_OUT_OF_MEMORY ? IMPSND_NO_MEMORY : IMPSND_WRITE_ERROR;
}

// The sound file dialog's filter: one group per format name (in byte order
// of the names, at most 24 types each), with every type in an "All
// available" group first when there is more than one group, and "All
// files" last. Groups and types are ended by '|'.
std::string impsnd_build_filter(MemHandle importers, int32_t count) {
  struct Group {
    std::string name;
    std::vector<uint32_t> codes;
  };
  std::vector<Group> groups;
  std::string all;
  const auto code_text = [](uint32_t code) {
    // The first character sits in the low byte and a zero byte ends the text, so 0x00564157 gives
    // "WAV".
    std::string text;
    for (int i = 0; i < 4 && (code >> (8 * i)) & 0xFF; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
  };
  const auto* records = static_cast<const ImporterRecord*>(pmem_lock(importers));
  // The table is read up to count or up to the first record without a library, whichever comes
  // first.
  for (int32_t r = 0; r < count && records[r].library; ++r) {
    const ImporterRecord& record = records[r];
    if (!record.type_codes || !record.names) continue;
    const auto* codes = static_cast<const uint32_t*>(pmem_lock(record.type_codes));
    const auto* names = static_cast<const char*>(pmem_lock(record.names));
    for (int32_t f = 0; f < record.formats; ++f) {
      const char* stored = names + static_cast<ptrdiff_t>(f) * IMPORT_NAME_SIZE;
      size_t used = 0;
      while (used < static_cast<size_t>(IMPORT_NAME_SIZE) && stored[used]) ++used;
      const std::string name(stored, used);
      // Linear search for the first group whose name is not smaller. Inserting there keeps the
      // groups sorted and lets importers that share a format name share one group.
      auto at = groups.begin();
      while (at != groups.end() && at->name < name) ++at;
      if (at == groups.end() || at->name != name) at = groups.insert(at, Group{name, {}});
      if (at->codes.size() < 24) at->codes.push_back(codes[f]);
      if (!all.empty()) all += ';';
      all += "*." + code_text(codes[f]);
    }
    pmem_unlock(record.names);
    pmem_unlock(record.type_codes);
  }
  pmem_unlock(importers);
  std::string filter;
  if (groups.size() > 1) filter += "All available|" + all + "|";
  for (const Group& group : groups) {
    filter += group.name + "|";
    for (size_t i = 0; i < group.codes.size(); ++i) {
      // Types within a group are parted by ';' and the last one is closed by '|', so a "Wave
      // Audio" group with one type reads "Wave Audio|*.WAV|".
      filter += "*." + code_text(group.codes[i]) + (i + 1 < group.codes.size() ? ";" : "|");
    }
  }
  filter += "All files|*.*|";
  return filter;
}

// Reads the opened stream into a new chunk list of the world: the header
// as chunk 1, the data as chunks of 65536 bytes from chunk 2. 0 on failure
// (shown) or cancel (silent); every chunk written is then deleted.
MemHandle impsnd_stream_to_chunks(const ImporterRecord& importer, const ImportStream& stream, uint8_t* header,
                                  int32_t header_size, int32_t world, const char* display_name) {
  // These three fields are set here whatever the importer wrote, so that the stored chunk size
  // agrees with the way the data is split below.
  rmfmt_put16(header + SOUND_AT_KIND, SOUND_HEADER_KIND);
  rmfmt_put32(header + SOUND_AT_CHUNK_SIZE, static_cast<uint32_t>(SOUND_IMPORT_CHUNK_SIZE));
  rmfmt_put16(header + SOUND_AT_ZERO, 0);
  const int32_t length = static_cast<int32_t>(rmfmt_get32(header + SOUND_AT_DATA_LENGTH));
  if (length <= 0) return 0;
  // Rounds up, in 64 bits so that a length near the 32-bit limit cannot overflow. 150000 bytes
  // give (150000 + 65535) / 65536 = 3 chunks: two full ones and one of 18928 bytes.
  const int32_t chunks = static_cast<int32_t>((static_cast<int64_t>(length) + SOUND_IMPORT_CHUNK_SIZE - 1) /
                                              SOUND_IMPORT_CHUNK_SIZE);
  bool progress = false;
  // The limit itself still counts as short: 262144 bytes, exactly four chunks, import without a
  // progress window.
  if (length > IMPSND_PROGRESS_ABOVE) {
    const std::string title = display_name ? std::string("Importing File: ") + display_name : kImpsndRecording;
    progress = progress_open(title.c_str(), 0, chunks) != 0;
    if (progress) progress_set_status(kImpsndStatus);
  }
  MemHandle list = chunk_new_list(world);
  int32_t failure = list ? 0 : IMPSND_NO_MEMORY;
  bool cancelled = false;
  int32_t remaining = length;
  for (int32_t n = SOUND_FIRST_DATA_CHUNK; !failure && !cancelled && remaining > 0; ++n) {
    const int32_t wanted = remaining < SOUND_IMPORT_CHUNK_SIZE ? remaining : SOUND_IMPORT_CHUNK_SIZE;
    MemHandle block = mem32_alloc(wanted, MEM32_MOVABLE);
    if (!block) {
      failure = IMPSND_NO_MEMORY;
      break;
    }
    int32_t got = wanted;
    // On entry got is the room in the block and on return the bytes delivered. The last argument
    // is the offset into the sound data, which is what has been taken off remaining so far.
    const int32_t read = importer.stream_read(stream.words[0], stream.words[1], pmem_lock(block), &got,
                                              length - remaining);
    pmem_unlock(block);
    // The count comes from the importer and is used as the size of the write below, so a negative
    // or too large value is treated as an importer error.
    if (read != 0 || got < 0 || got > wanted) {
      mem32_free(block);
      failure = IMPSND_IMPORTER_ERROR;
      break;
    }
    // From this call on the block is no longer freed here, whether or not the write succeeds; the
    // earlier error path has to free it itself.
    if (const ErrorCode error = chunk_write_chunk(list, n, block, got)) {
      failure = impsnd_write_message(error);
      break;
    }
    chunk_purge(list, n);
    remaining -= wanted;
    if (progress) {
      progress_advance(1);
      cancelled = progress_poll_cancel() != 0;
    }
  }
  // The header goes in last, so chunk 1 exists only once all data chunks were written without
  // failure or cancel.
  if (!failure && !cancelled) {
    MemHandle block = mem32_new_copy(header, header_size);
    if (!block) {
      failure = IMPSND_NO_MEMORY;
    } else if (const ErrorCode error = chunk_write_chunk(list, 1, block, header_size)) {
      failure = impsnd_write_message(error);
    } else {
      chunk_purge(list, 1);
    }
  }
  // The progress window is closed before an alert can appear.
  if (progress) progress_close();
  if (failure || cancelled) {
    if (list) {
      chunk_delete_all(list);
      chunk_free_list(list);
    }
    if (failure) impsnd_alert(failure);
    return 0;
  }
  return list;
}

}  // namespace

// Runs one import from choosing the file to the finished list. Each early return releases what was
// acquired up to that point, while the path through the end releases the importers and the filter
// block whatever the result.
MemHandle impsnd_read_sound(SpecRoot* source, int32_t world, WindowId owner, SpecRoot** spec_out) {
  // Cleared first so that the caller finds null after any return without a sound and can test it
  // before freeing.
  if (spec_out) *spec_out = nullptr;
  exsound_stop_sound(1);
  MemHandle filter_block = mem32_alloc(kImpsndFilterSize, MEM32_MOVABLE);
  if (!filter_block) {
    impsnd_alert(IMPSND_BAD_IMPORTER);
    return 0;
  }
  int32_t count = 0;
  MemHandle importers = import_load_importers(kImpsndPattern, IMPORT_INTERFACE_VERSION, &count);
  if (!importers || count < 1) {
    if (importers) import_free_importers(importers);
    mem32_free(filter_block);
    impsnd_alert(IMPSND_NO_IMPORTER);
    return 0;
  }
  // The caller's record is copied, so chosen belongs to this function whether it came from the
  // caller or from the dialog, and one rule for freeing it covers both.
  SpecRoot* chosen = source ? fspglue_copy_spec(source) : nullptr;
  if (!source) {
    const std::string filter = impsnd_build_filter(importers, count);
    FileDialogRequest request{};
    request.title_text = kImpsndDialogTitle;
    request.filter_text = filter.c_str();
    request.result = &chosen;
    // Any answer but 1 means that no file was accepted; a record the dialog left behind is freed
    // and the import ends without an alert.
    if (stdfil_get_import_file(&request) != 1 && chosen) {
      fspglue_free_spec(chosen);
      chosen = nullptr;
    }
  }
  MemHandle list = 0;
  if (chosen) {
    char path[kImpsndPathSize] = "";
    char name[kImpsndNameChars + 1] = "";
    fspglue_get_full_path(chosen, path, sizeof path);
    fspglue_get_display_name(chosen, name, sizeof name, 0);
    std::vector<uint8_t> header(kImpsndHeaderRoom);
    int32_t size = kImpsndHeaderRoom;
    ImportStream stream{};
    ImporterRecord record{};
    // A successful open fills record with the importer that took the file, and size with the
    // length of its header. From then on the stream has to be closed on both branches below.
    if (!import_open_stream(&stream, importers, count, path, &record, owner, header.data(), &size)) {
      impsnd_alert(IMPSND_BAD_IMPORTER);
    } else {
      // The fixed fields take SOUND_HEADER_SIZE bytes, so a shorter header cannot be relied on for
      // the data length read from it later.
      if (size < SOUND_HEADER_SIZE) {
        impsnd_alert(IMPSND_IMPORTER_ERROR);
      } else {
        list = impsnd_stream_to_chunks(record, stream, header.data(), size, world, name);
      }
      if (record.stream_close) record.stream_close(stream.words[0], stream.words[1]);
    }
    // Ownership of the record passes to the caller only together with a list. Clearing chosen
    // keeps the free below from releasing a record the caller now holds.
    if (list && spec_out) {
      *spec_out = chosen;
      chosen = nullptr;
    }
    if (chosen) fspglue_free_spec(chosen);
  }
  import_free_importers(importers);
  mem32_free(filter_block);
  return list;
}

// The attach step only reads the file record, so the record returned by the read is freed here on
// success and failure alike.
int32_t impsnd_import_to_icon(NodeId icon, WindowId owner, SpecRoot* source) {
  SpecRoot* spec = nullptr;
  MemHandle list = impsnd_read_sound(source, ndworld_node_world(icon), owner, &spec);
  if (!list) return 0;
  const ErrorCode error = impsnd_attach_sound(spec, list, icon, 0);
  if (spec) fspglue_free_spec(spec);
  return error == 0 ? 1 : 0;
}

// Changes the source property first and the content second. If the content cannot be attached, the
// property is put back from the saved bytes, or deleted when there was none before.
ErrorCode impsnd_attach_sound(SpecRoot* spec, MemHandle list, NodeId icon, int32_t recorded) {
  // The previous source is kept so that a failed attach leaves the icon as
  // it was.
  std::vector<uint8_t> previous;
  uint16_t previous_length = 0;
  const uint8_t* found = ndgroup_find_prop(icon, NODE_PROP_SOUND_SOURCE, &previous_length);
  // The bytes are copied because the property is about to be overwritten. Afterwards found serves
  // only as a flag that a source existed.
  if (found) previous.assign(found, found + previous_length);
  char path[kImpsndPathSize] = "";
  if (recorded) {
    std::strcpy(path, kImpsndRecording);
  } else if (spec) {
    fspglue_get_full_path(spec, path, sizeof path);
  }
  // When the new source cannot be stored the property is removed, so the old path does not end up
  // describing the new sound. The attach goes on regardless.
  if (ndgroup_set_prop_str(icon, NODE_PROP_SOUND_SOURCE, path) != 0) {
    ndgroup_delete_prop(icon, NODE_PROP_SOUND_SOURCE);
  }
  const ErrorCode error = ndchunk_attach_list(icon, list, 0);
  if (error) {
    if (found) {
      ndgroup_set_prop(icon, NODE_PROP_SOUND_SOURCE, previous.data(), previous_length);
    } else {
      ndgroup_delete_prop(icon, NODE_PROP_SOUND_SOURCE);
    }
    impsnd_alert(error == ERR_OUT_OF_MEMORY ? IMPSND_NO_MEMORY : IMPSND_WRITE_ERROR);
  }
  return error;
}

int32_t impsnd_record_to_icon(NodeId icon, WindowId owner) {
  if (!wo_can_record()) return 0;
  SpecRoot* temp = fspglue_new_temp_spec();
  if (!temp) return 0;
  int32_t done = 0;
  if (wo_record_to_file(temp)) {
    MemHandle list = impsnd_read_sound(temp, ndworld_node_world(icon), owner, nullptr);
    // The 1 marks the sound as recorded, which stores "Recording" as its source in place of the
    // path of the temporary file.
    if (list) done = impsnd_attach_sound(temp, list, icon, 1) == 0 ? 1 : 0;
  }
  fspglue_free_spec(temp);
  return done;
}

int32_t impsnd_record_dialog(WindowId, int32_t value) { return wo_record_with_options(value); }

int32_t impsnd_build_header(uint8_t* header, int32_t data_length, int32_t format, int32_t mace, int32_t channels,
                            int32_t sample_bits, uint32_t fixed_rate, const uint8_t* extra, int16_t extra_count) {
  return imsdef_build_header(header, data_length, format, mace, 0, channels, sample_bits, sample_bits, 0, 0, fixed_rate,
                             0, 0, extra, extra_count, 0);
}
int32_t impsnd_convert_old_header(uint8_t* header, int32_t* size) { return imsdef_convert_header(header, size); }

ErrorCode impsnd_convert_sound(NodeId icon) { return imsdef_convert_icon_sound(icon); }
