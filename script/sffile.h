// The file family of system functions: text files read, written and
// appended to, folders listed and created, files deleted and renamed, and
// the kind of file a name refers to.
//
// Names are resolved as the file-spec entry points resolve them (the drive
// map included). DeleteFile and CreateFolder take a name without any
// backslash or slash inside the records folder. Every function but
// FileType leaves its outcome in IOStatus for the calling icon: 0, the
// host's error, 8 out of memory, 1118 a name too long for its volume, 1005
// a volume that cannot be read, or a file-spec or file-layer code.
//
// Line ends: inside the language a line ends with a carriage return alone;
// ReadExtFile turns each carriage-return/line-feed pair into one, the
// writing functions each carriage return into the pair.
//
// Invariants: a file's protection is never bypassed: WriteExtFile empties
// the file in place (its permissions stay, a read-only file is refused)
// and AppendExtFile creates only a missing file, leaving an existing one it
// cannot open untouched. A read takes at most SFFILE_READ_LIMIT bytes.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

constexpr int32_t SFFILE_READ_LIMIT = 30000;
// FileType answers 0 for names of this many characters or more.
constexpr int32_t SFFILE_NAME_LIMIT = 262;
// The old end-of-text mark that appending writes over.
constexpr uint8_t SFFILE_END_OF_TEXT = 26;

int32_t sffile_file_type(int32_t count, ScriptValue* first);
MemHandle sffile_read_ext_file(int32_t count, ScriptValue* first);
int32_t sffile_write_ext_file(int32_t count, ScriptValue* first);
int32_t sffile_append_ext_file(int32_t count, ScriptValue* first);
int32_t sffile_delete_file(int32_t count, ScriptValue* first);
MemHandle sffile_catalog(int32_t count, ScriptValue* first);
int32_t sffile_create_folder(int32_t count, ScriptValue* first);
int32_t sffile_rename_file(int32_t count, ScriptValue* first);
