// The built-in WAV sound importer.
#include "interchange/impwav.h"

#include <cstring>
#include <vector>

#include "core/rmfmt.h"
#include "interchange/import.h"
#include "media/imsdef.h"
#include "platform/phostfile.h"

namespace {

// Reads PCM WAV files through the same open, info, read and close steps that other sound importers
// offer. Opening parses the file once and keeps its format, the position and length of its samples
// and the open file in a slot of a shared table. The later calls find that slot by its number and
// work from the stored values without parsing again. A slot stays taken until it is closed, after
// which a later open may use it again.
constexpr uint32_t kImpwavTypeCode = 'W' | 'A' << 8 | 'V' << 16;
constexpr const char kImpwavName[] = "Wave Audio";
constexpr uint16_t kImpwavTagPcm = 1;
constexpr int32_t kImpwavFmtSize = 16;
// Chunks of a RIFF file are walked at most this often.
constexpr int32_t kImpwavMaxChunks = 1024;

struct ImpwavStream {
  bool used = false;
  PhostFile file = 0;
  int64_t data_at = 0;
  int32_t data_length = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t rate = 0;
  uint16_t block_align = 0;
  uint32_t bytes_per_second = 0;
};

// A stream number is the index here plus one, so 0 can stand for no stream. Closed entries are
// reused and the table does not shrink, which keeps the numbers of open streams valid.
std::vector<ImpwavStream> g_impwav_streams;

// A short read counts as a failure, so callers never look at bytes that were not filled.
bool impwav_read_at(PhostFile file, int64_t at, void* buffer, uint32_t count) {
  uint32_t done = 0;
  return phostfile_read_at(file, buffer, count, at, &done) == 0 && done == count;
}

// Finds the format and the data of the file; false when it is not a PCM
// WAV file this importer plays.
bool impwav_parse(PhostFile file, ImpwavStream* out) {
  int64_t size = 0;
  uint8_t riff[12];
  if (phostfile_size(file, &size) != 0 || !impwav_read_at(file, 0, riff, sizeof riff)) return false;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;
  bool have_format = false;
  int64_t at = 12;
  // The loop needs room for a whole 8-byte chunk head, and the cap bounds the work on a file made
  // of a great many tiny chunks.
  for (int32_t n = 0; n < kImpwavMaxChunks && at + 8 <= size; ++n) {
    uint8_t head[8];
    if (!impwav_read_at(file, at, head, sizeof head)) return false;
    const int64_t length = rmfmt_get32(head + 4);
    const int64_t body = at + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      uint8_t fmt[kImpwavFmtSize];
      if (length < kImpwavFmtSize || !impwav_read_at(file, body, fmt, sizeof fmt)) return false;
      if (rmfmt_get16(fmt) != kImpwavTagPcm) return false;
      out->channels = rmfmt_get16(fmt + 2);
      out->rate = rmfmt_get32(fmt + 4);
      out->bytes_per_second = rmfmt_get32(fmt + 8);
      out->block_align = rmfmt_get16(fmt + 12);
      out->bits = rmfmt_get16(fmt + 14);
      if (out->channels < 1 || out->channels > 2 || (out->bits != 8 && out->bits != 16) || out->rate == 0) {
        return false;
      }
      have_format = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      // The frame size computed below needs the channels and bits, so a data chunk ahead of the
      // format is refused.
      if (!have_format) return false;
      int64_t present = size - body;
      if (present > length) present = length;
      if (present > 0x7FFFFFFF) present = 0x7FFFFFFF;
      // Whole sample frames only.
      const int64_t frame = static_cast<int64_t>(out->channels) * (out->bits / 8);
      // For 16-bit stereo a frame is 2 * 2 = 4 bytes, so 1002 bytes present are cut to 1000. The
      // format check admits only 8 or 16 bits and at least one channel, so frame is not zero.
      present -= present % frame;
      out->data_at = body;
      out->data_length = static_cast<int32_t>(present);
      return true;
    }
    // RIFF pads odd chunks to an even length: a 5-byte body starting at 20 puts the next chunk at
    // 26.
    at = body + length + (length & 1);
  }
  return false;
}

ImpwavStream* impwav_stream(uint32_t stream0) {
  if (stream0 == 0 || stream0 > g_impwav_streams.size()) return nullptr;
  ImpwavStream& s = g_impwav_streams[stream0 - 1];
  return s.used ? &s : nullptr;
}

}  // namespace

uint32_t impwav_get_info() { return static_cast<uint32_t>(IMPORT_INTERFACE_VERSION) << 24 | 1; }

int32_t impwav_get_type(int32_t format, uint32_t* type_code, char* name, int32_t name_size) {
  // Formats are numbered from 1 and this importer has one; the nonzero answer tells the caller
  // that there are no more.
  if (format != 1) return 1;
  *type_code = kImpwavTypeCode;
  if (name_size > 0) {
    std::strncpy(name, kImpwavName, static_cast<size_t>(name_size - 1));
    name[name_size - 1] = 0;
  }
  return 0;
}

// Parses into a local first, so a rejected file is closed again and takes no slot.
int32_t impwav_stream_open(const char* path, uint32_t, uint32_t* stream) {
  PhostFile file = 0;
  if (!path || phostfile_open(path, PHOSTFILE_READ, &file) != 0) return 1;
  ImpwavStream parsed;
  if (!impwav_parse(file, &parsed)) {
    phostfile_close(file);
    return 1;
  }
  parsed.used = true;
  parsed.file = file;
  size_t slot = 0;
  while (slot < g_impwav_streams.size() && g_impwav_streams[slot].used) ++slot;
  if (slot == g_impwav_streams.size()) g_impwav_streams.emplace_back();
  g_impwav_streams[slot] = parsed;
  stream[0] = static_cast<uint32_t>(slot + 1);
  stream[1] = 0;
  return 0;
}

int32_t impwav_stream_info(uint32_t stream0, uint32_t, uint8_t* header, int32_t* size) {
  const ImpwavStream* s = impwav_stream(stream0);
  if (!s || *size < SOUND_HEADER_SIZE) return 2;
  imsdef_build_header(header, s->data_length, SOUND_FORMAT_PCM, SOUND_MACE_NONE, 0, s->channels, s->bits, s->bits,
                      0, static_cast<double>(s->rate), 0, s->block_align, static_cast<int32_t>(s->bytes_per_second),
                      nullptr, 0, 0);
  *size = SOUND_HEADER_SIZE;
  return 0;
}

// Cuts the request to what is left of the sample data, so chunks that follow it in the file are
// not delivered as sound. An offset equal to the length is allowed and asks for 0 bytes.
int32_t impwav_stream_read(uint32_t stream0, uint32_t, void* buffer, int32_t* count, int32_t offset) {
  const ImpwavStream* s = impwav_stream(stream0);
  if (!s || *count < 0 || offset < 0 || offset > s->data_length) return 1;
  int32_t want = *count;
  if (want > s->data_length - offset) want = s->data_length - offset;
  uint32_t done = 0;
  if (phostfile_read_at(s->file, buffer, static_cast<uint32_t>(want), s->data_at + offset, &done) != 0) return 1;
  *count = static_cast<int32_t>(done);
  return 0;
}

void impwav_stream_close(uint32_t stream0, uint32_t) {
  ImpwavStream* s = impwav_stream(stream0);
  if (!s) return;
  phostfile_close(s->file);
  *s = ImpwavStream{};
}
