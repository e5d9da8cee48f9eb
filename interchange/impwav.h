// The sound importer built into the program: WAV files of 8- or 16-bit PCM
// samples, mono or stereo, read as a stream through the importer entry
// points (interchange/import). Its type code is "WAV".
//
// A file is read as RIFF "WAVE": its "fmt " chunk (tag 1, 1 or 2 channels,
// 8 or 16 bits) and its "data" chunk, whose length is cut to the bytes the
// file holds. Anything else is not this importer's: StreamOpen answers 1
// and the next importer is tried.
#pragma once

#include <cstdint>

uint32_t impwav_get_info();
int32_t impwav_get_type(int32_t format, uint32_t* type_code, char* name, int32_t name_size);
int32_t impwav_stream_open(const char* path, uint32_t owner, uint32_t* stream);
int32_t impwav_stream_info(uint32_t stream0, uint32_t stream1, uint8_t* header, int32_t* size);
int32_t impwav_stream_read(uint32_t stream0, uint32_t stream1, void* buffer, int32_t* count, int32_t offset);
void impwav_stream_close(uint32_t stream0, uint32_t stream1);
