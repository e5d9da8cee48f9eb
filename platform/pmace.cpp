// MACE decoding over libavcodec (see the header). The packet and frame
// records and the padded input copy are kept between calls.
//
// The codec library is opened at the first use, not linked: it brings some
// eighty libraries of other codecs with it, which every start of a program
// that never plays a MACE sound would load for nothing. Its headers give the
// types; the functions come from the library of the major version they
// describe.
#include "platform/pmace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

struct PMaceDecoder {
  AVCodecContext* context;
};

namespace {

// The library's functions that decoding calls; all null until it opened.
struct PmaceLibrary {
  bool tried = false;
  decltype(&avcodec_find_decoder) find_decoder = nullptr;
  decltype(&avcodec_alloc_context3) alloc_context = nullptr;
  decltype(&avcodec_open2) open = nullptr;
  decltype(&avcodec_free_context) free_context = nullptr;
  decltype(&avcodec_send_packet) send_packet = nullptr;
  decltype(&avcodec_receive_frame) receive_frame = nullptr;
  decltype(&av_packet_alloc) packet_alloc = nullptr;
  decltype(&av_packet_free) packet_free = nullptr;
  decltype(&av_frame_alloc) frame_alloc = nullptr;
  decltype(&av_frame_unref) frame_unref = nullptr;
  decltype(&av_frame_free) frame_free = nullptr;
  decltype(&av_channel_layout_default) default_layout = nullptr;
};

PmaceLibrary g_pmace_lib;

template <typename Fn>
bool pmace_bind(void* handle, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(handle, name));
  return *out != nullptr;
}

// The library, opened once; null when the host has none of that version or
// it lacks a function (the libavutil ones are found through its
// dependencies). It stays open to the end of the process.
const PmaceLibrary* pmace_library() {
  PmaceLibrary& lib = g_pmace_lib;
  if (lib.tried) return lib.find_decoder ? &lib : nullptr;
  lib.tried = true;
  const std::string name = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  PmaceLibrary found;
  found.tried = true;
  const bool all = pmace_bind(handle, "avcodec_find_decoder", &found.find_decoder) &&
                   pmace_bind(handle, "avcodec_alloc_context3", &found.alloc_context) &&
                   pmace_bind(handle, "avcodec_open2", &found.open) &&
                   pmace_bind(handle, "avcodec_free_context", &found.free_context) &&
                   pmace_bind(handle, "avcodec_send_packet", &found.send_packet) &&
                   pmace_bind(handle, "avcodec_receive_frame", &found.receive_frame) &&
                   pmace_bind(handle, "av_packet_alloc", &found.packet_alloc) &&
                   pmace_bind(handle, "av_packet_free", &found.packet_free) &&
                   pmace_bind(handle, "av_frame_alloc", &found.frame_alloc) &&
                   pmace_bind(handle, "av_frame_unref", &found.frame_unref) &&
                   pmace_bind(handle, "av_frame_free", &found.frame_free) &&
                   pmace_bind(handle, "av_channel_layout_default", &found.default_layout);
  if (!all) return nullptr;
  lib = found;
  return &lib;
}

struct PmaceScratch {
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> bytes;  // the input with the codec's padding
};

PmaceScratch g_pmace;

const AVCodec* pmace_codec(int32_t kind) {
  const PmaceLibrary* lib = pmace_library();
  if (!lib) return nullptr;
  return lib->find_decoder(kind == PMACE_3TO1 ? AV_CODEC_ID_MACE3 : AV_CODEC_ID_MACE6);
}

}  // namespace

bool pmace_available() { return pmace_codec(PMACE_3TO1) != nullptr && pmace_codec(PMACE_6TO1) != nullptr; }

PMaceDecoder* pmace_open(int32_t kind) {
  if (kind != PMACE_3TO1 && kind != PMACE_6TO1) return nullptr;
  const AVCodec* codec = pmace_codec(kind);
  if (codec == nullptr) return nullptr;
  // A codec was found, so the library is open.
  const PmaceLibrary& lib = g_pmace_lib;
  AVCodecContext* context = lib.alloc_context(codec);
  if (context == nullptr) return nullptr;
  lib.default_layout(&context->ch_layout, 1);
  context->sample_rate = 22050;
  if (lib.open(context, codec, nullptr) < 0) {
    lib.free_context(&context);
    return nullptr;
  }
  return new PMaceDecoder{context};
}

void pmace_close(PMaceDecoder* decoder) {
  if (decoder == nullptr) return;
  g_pmace_lib.free_context(&decoder->context);
  delete decoder;
}

int32_t pmace_decode(PMaceDecoder* decoder, const uint8_t* bytes, int32_t count, int16_t* samples,
                     int32_t capacity) {
  if (decoder == nullptr || count < 0 || capacity < 0) return -1;
  if (count == 0) return 0;
  // A decoder exists, so the library is open.
  const PmaceLibrary& lib = g_pmace_lib;
  if (g_pmace.packet == nullptr) g_pmace.packet = lib.packet_alloc();
  if (g_pmace.frame == nullptr) g_pmace.frame = lib.frame_alloc();
  if (g_pmace.packet == nullptr || g_pmace.frame == nullptr) return -1;
  std::vector<uint8_t>& copy = g_pmace.bytes;
  copy.resize(static_cast<size_t>(count) + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(copy.data(), bytes, static_cast<size_t>(count));
  std::memset(copy.data() + count, 0, AV_INPUT_BUFFER_PADDING_SIZE);

  AVPacket* packet = g_pmace.packet;
  packet->data = copy.data();
  packet->size = count;
  const int sent = lib.send_packet(decoder->context, packet);
  packet->data = nullptr;
  packet->size = 0;
  if (sent < 0) return -1;
  int32_t written = 0;
  AVFrame* frame = g_pmace.frame;
  while (lib.receive_frame(decoder->context, frame) >= 0) {
    const auto* plane = reinterpret_cast<const int16_t*>(frame->extended_data[0]);
    const int32_t n = std::min(capacity - written, std::max(frame->nb_samples, 0));
    std::memcpy(samples + written, plane, static_cast<size_t>(n) * sizeof(int16_t));
    written += n;
    lib.frame_unref(frame);
  }
  return written;
}

void pmace_free_scratch() {
  // Records exist only once the library opened.
  if (g_pmace_lib.packet_free) g_pmace_lib.packet_free(&g_pmace.packet);
  if (g_pmace_lib.frame_free) g_pmace_lib.frame_free(&g_pmace.frame);
  g_pmace.bytes.clear();
  g_pmace.bytes.shrink_to_fit();
}
