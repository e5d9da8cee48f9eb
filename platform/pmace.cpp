// MACE decoding over libavcodec (see the header). The packet and frame
// records and the padded input copy are kept between calls.
#include "platform/pmace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

struct PMaceDecoder {
  AVCodecContext* context;
};

namespace {

struct PmaceScratch {
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> bytes;  // the input with the codec's padding
};

PmaceScratch g_pmace;

const AVCodec* pmace_codec(int32_t kind) {
  return avcodec_find_decoder(kind == PMACE_3TO1 ? AV_CODEC_ID_MACE3 : AV_CODEC_ID_MACE6);
}

}  // namespace

bool pmace_available() { return pmace_codec(PMACE_3TO1) != nullptr && pmace_codec(PMACE_6TO1) != nullptr; }

PMaceDecoder* pmace_open(int32_t kind) {
  if (kind != PMACE_3TO1 && kind != PMACE_6TO1) return nullptr;
  const AVCodec* codec = pmace_codec(kind);
  if (codec == nullptr) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) return nullptr;
  av_channel_layout_default(&context->ch_layout, 1);
  context->sample_rate = 22050;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return nullptr;
  }
  return new PMaceDecoder{context};
}

void pmace_close(PMaceDecoder* decoder) {
  if (decoder == nullptr) return;
  avcodec_free_context(&decoder->context);
  delete decoder;
}

int32_t pmace_decode(PMaceDecoder* decoder, const uint8_t* bytes, int32_t count, int16_t* samples,
                     int32_t capacity) {
  if (decoder == nullptr || count < 0 || capacity < 0) return -1;
  if (count == 0) return 0;
  if (g_pmace.packet == nullptr) g_pmace.packet = av_packet_alloc();
  if (g_pmace.frame == nullptr) g_pmace.frame = av_frame_alloc();
  if (g_pmace.packet == nullptr || g_pmace.frame == nullptr) return -1;
  std::vector<uint8_t>& copy = g_pmace.bytes;
  copy.resize(static_cast<size_t>(count) + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(copy.data(), bytes, static_cast<size_t>(count));
  std::memset(copy.data() + count, 0, AV_INPUT_BUFFER_PADDING_SIZE);

  AVPacket* packet = g_pmace.packet;
  packet->data = copy.data();
  packet->size = count;
  const int sent = avcodec_send_packet(decoder->context, packet);
  packet->data = nullptr;
  packet->size = 0;
  if (sent < 0) return -1;
  int32_t written = 0;
  AVFrame* frame = g_pmace.frame;
  while (avcodec_receive_frame(decoder->context, frame) >= 0) {
    const auto* plane = reinterpret_cast<const int16_t*>(frame->extended_data[0]);
    const int32_t n = std::min(capacity - written, std::max(frame->nb_samples, 0));
    std::memcpy(samples + written, plane, static_cast<size_t>(n) * sizeof(int16_t));
    written += n;
    av_frame_unref(frame);
  }
  return written;
}

void pmace_free_scratch() {
  av_packet_free(&g_pmace.packet);
  av_frame_free(&g_pmace.frame);
  g_pmace.bytes.clear();
  g_pmace.bytes.shrink_to_fit();
}
