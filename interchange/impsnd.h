// Sound import: a sound file read through a sound importer into a new chunk
// list (chunk 1 the sound header, then the data in chunks of 65536 bytes),
// and attached to a Sound icon. WAV files (8- and 16-bit PCM, mono and
// stereo) are read by the importer built into the program; others by the
// "*.ims" importers that interchange/import loads. Sound recording is not
// available on this host: its dialog step answers 0.
//
// Every failure shows alert 33 with its sub-message and leaves the icon as
// it was; a cancel leaves it unchanged silently.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

class SpecRoot;
using NodeId = uint32_t;

// Alert 33's sub-messages.
constexpr int32_t IMPSND_IMPORTER_ERROR = 1;
constexpr int32_t IMPSND_NO_MEMORY = 2;
constexpr int32_t IMPSND_WRITE_ERROR = 3;
constexpr int32_t IMPSND_NO_IMPORTER = 4;
constexpr int32_t IMPSND_BAD_IMPORTER = 7;
// Data longer than this shows the progress dialog.
constexpr int32_t IMPSND_PROGRESS_ABOVE = 0x40000;
// Fills a current sound header (48 bytes and the additional bytes after
// it) from a sound's fields: the rate as 16.16, the container as wide as
// the samples, the other fields computed. Answers the additional count.
int32_t impsnd_build_header(uint8_t* header, int32_t data_length, int32_t format, int32_t mace, int32_t channels,
                            int32_t sample_bits, uint32_t fixed_rate, const uint8_t* extra, int16_t extra_count);
// Reads a sound file (chosen by the author when source is null) into a new
// chunk list of the world; *spec_out (when given) gets a copy of the file
// name record of the file read, which the caller frees. 0 on failure or cancel.
MemHandle impsnd_read_sound(SpecRoot* source, int32_t world, WindowId owner, SpecRoot** spec_out);
// Reads a sound and attaches it to the icon: 1 on success.
int32_t impsnd_import_to_icon(NodeId icon, WindowId owner, SpecRoot* source);
// Stores the list as the icon's content (property 18 the source's full path,
// or "Recording"): 0 or the error, shown with alert 33.
ErrorCode impsnd_attach_sound(SpecRoot* spec, MemHandle list, NodeId icon, int32_t recorded);
// The recording path: records into a temporary file and imports it; with
// this host's recording answers it records nothing and answers 0.
int32_t impsnd_record_to_icon(NodeId icon, WindowId owner);
// The recording options step of the Sound icon dialog: never offered here;
// 0.
int32_t impsnd_record_dialog(WindowId owner, int32_t value);

// Converts an older sound header in place (the block holds *size bytes) and
// makes *size 2 smaller: 0, or -6 for a header that does not read.
int32_t impsnd_convert_old_header(uint8_t* header, int32_t* size);
// Converts the stored sound header of a Sound icon: 0 or the chunk error.
ErrorCode impsnd_convert_sound(NodeId icon);
