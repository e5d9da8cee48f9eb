// Picture importers: libraries named "*.imp" that turn a picture handed
// over in memory into a graphics display list through their "ImportHand"
// entry. The packed-bitmap importer "qz3dib32.imp" is built into the
// program; no other importer is available here, so loading any other name
// gives a record without library or entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pmem.h"

// The interface version importers of this program speak.
constexpr int32_t IMPORT_INTERFACE_VERSION = 5;

// What ImportHand fills in: a display list of its own (inline bitmaps, file
// 0), which the caller frees.
struct ImportOutput {
  MemHandle list;
  int32_t file;
};
// The palette the picture is to be shown in (the piece palette).
struct ImportPalette {
  GdiId palette;
};
// 0 on success.
using ImportHandFn = int32_t (*)(MemHandle data, ImportOutput* out, const ImportPalette* palette);

// Entry points of importers loaded from libraries (the host's C calling
// convention). A type code is up to four characters of an extension, upper
// case, packed in text order (first character in the low byte) and padded
// with zero bytes; a name is up to 30 bytes, zero-terminated when shorter.
constexpr int32_t IMPORT_NAME_SIZE = 30;
// GetInfo: bits 24-31 the interface version, bits 0-7 the number of formats.
using ImportGetInfoFn = uint32_t (*)();
// GetType: format 1 to n: its type code and name.
using ImportGetTypeFn = int32_t (*)(int32_t format, uint32_t* type_code, char* name, int32_t name_size);
// Sound streams. StreamOpen gets the file's full path (Windows form) and the
// owner window and fills the stream's two words: 0 opened, 2 give up (no
// other importer is tried), other values: try the next importer.
using ImportStreamOpenFn = int32_t (*)(const char* path, uint32_t owner, uint32_t* stream);
// StreamInfo fills the sound's header into header (*size bytes of room in,
// bytes filled out): 0 done, 1 close the stream and try the next importer,
// 2 close it and give up, others: try the next importer.
using ImportStreamInfoFn = int32_t (*)(uint32_t stream0, uint32_t stream1, uint8_t* header, int32_t* size);
// StreamRead delivers consecutive data bytes: *count in (at most 65536) and
// out (bytes delivered); offset counts the bytes read before. 0 success.
using ImportStreamReadFn = int32_t (*)(uint32_t stream0, uint32_t stream1, void* buffer, int32_t* count,
                                       int32_t offset);
using ImportStreamCloseFn = void (*)(uint32_t stream0, uint32_t stream1);

// One importer as loaded. In memory only; copied whole to callers, while
// the list keeps owning the library and the two arrays.
struct ImporterRecord {
  char name[32];
  ImportHandFn import_hand;
  uint32_t library;  // 0: not loaded
  uint32_t info;
  int32_t formats;
  MemHandle type_codes;  // formats x u32
  MemHandle names;       // formats x IMPORT_NAME_SIZE bytes
  ImportGetInfoFn get_info;
  ImportGetTypeFn get_type;
  ImportStreamOpenFn stream_open;
  ImportStreamInfoFn stream_info;
  ImportStreamReadFn stream_read;
  ImportStreamCloseFn stream_close;
};

// The library number of importers built into the program.
constexpr uint32_t IMPORT_BUILT_IN = 0xFFFFFFFFu;

// A block of ImporterRecords; *count records. A plain name: one record for
// the importer of that name (compared without regard to case) for the
// interface version; one that cannot be found or speaks another version
// gives a record with its name and no library or entry. A pattern with '*'
// or '?' ("*.ims"): every library in the importer folder whose name matches
// and that speaks the version, the one found last first, then the built-in
// importers that match; an importer of the version without formats makes
// the whole load fail. 0 when out of memory or when the load fails.
MemHandle import_load_importers(const char* name, int32_t version, int32_t* count);
void import_free_importers(MemHandle importers);
// The folder (Windows form) that patterns are searched in: the program's
// folder unless a test sets another (null goes back).
void import_set_folder(const char* folder);

// A sound stream opened by an importer.
struct ImportStream {
  uint32_t words[2];
};
// Opens a stream for the file (a Windows-form path) with the first importer
// of the list whose type code is the file's packed extension (or empty,
// for a file without extension) that opens it and gives its header: 1 with
// the stream, the record and the header (*size: room in, bytes out), else 0.
int32_t import_open_stream(ImportStream* stream, MemHandle importers, int32_t count, const char* path,
                           ImporterRecord* record, uint32_t owner, uint8_t* header, int32_t* size);

// What import_clipboard_picture answers.
constexpr int32_t IMPORT_PICTURE_DONE = 0;
constexpr int32_t IMPORT_PICTURE_NO_IMPORTER = 1;  // no library or entry for that name
constexpr int32_t IMPORT_PICTURE_NO_MEMORY = 2;    // the importers could not be loaded
constexpr int32_t IMPORT_PICTURE_FAILED = 3;       // the importer found nothing to show
// Turns a picture block through the importer of that name (interface
// version 5, its ImportHand entry) into a display list of its own (*list,
// inline bitmaps, *list_file; the caller frees it), shown in the palette.
int32_t import_clipboard_picture(const char* importer, MemHandle data, GdiId palette, MemHandle* list,
                                 int32_t* list_file);
