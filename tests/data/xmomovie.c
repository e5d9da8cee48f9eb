/* Short movies for the external movie tests and benchmark, made with the
 * same libraries the FFmpeg driver plays them with.
 *
 * Frame n is one flat colour (xmomovie_color), coded losslessly (FFV1 in
 * 32-bit RGB), so a test reads back exactly which frame is shown; the sound
 * is a 440 Hz tone, 16-bit mono PCM at 22050 Hz, or (xmomovie_make_switching)
 * MPEG audio layer II whose channel count changes halfway: each layer II
 * frame carries its own channel mode, so the decoder's frames change layout
 * within one stream. The container follows the file's extension (mkv, avi,
 * ...). */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>

#define XMOMOVIE_EXPORT __attribute__((visibility("default")))
#define XMOMOVIE_RATE 22050
/* Bit rate of the layer II sound, one that 22050 Hz allows. */
#define XMOMOVIE_MP2_BITS 64000

/* The colour of frame n as 0x00RRGGBB. */
XMOMOVIE_EXPORT uint32_t xmomovie_color(int n) {
  const uint32_t r = (uint32_t)(n * 10 + 5) & 0xFF;
  const uint32_t g = (uint32_t)(250 - n * 10) & 0xFF;
  const uint32_t b = (uint32_t)(n * 3 + 64) & 0xFF;
  return r << 16 | g << 8 | b;
}

static int xmomovie_write(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  int ret = avcodec_send_frame(codec, frame);
  if (ret < 0) return ret;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return -1;
  while ((ret = avcodec_receive_packet(codec, packet)) == 0) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    ret = av_interleaved_write_frame(format, packet);
    if (ret < 0) break;
  }
  av_packet_free(&packet);
  return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : ret;
}

/* The sound of a movie: none (channels 0), or a tone of `first` channels
 * that has `then` channels from the movie's middle sample on. Layer II when
 * asked, else PCM (one channel count only). */
typedef struct XmomovieSound {
  int first;
  int then;
  int layer2;
} XmomovieSound;

/* An encoder of the tone with the channel count; NULL on failure. */
static AVCodecContext* xmomovie_sound_encoder(const AVFormatContext* format, int channels, int layer2) {
  const AVCodec* encoder = avcodec_find_encoder(layer2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_PCM_S16LE);
  AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : NULL;
  if (!codec) return NULL;
  codec->sample_fmt = AV_SAMPLE_FMT_S16;
  codec->sample_rate = XMOMOVIE_RATE;
  if (layer2) codec->bit_rate = XMOMOVIE_MP2_BITS;
  av_channel_layout_default(&codec->ch_layout, channels);
  codec->time_base = (AVRational){1, XMOMOVIE_RATE};
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(codec, encoder, NULL) < 0) avcodec_free_context(&codec);
  return codec;
}

/* A frame of `samples` tone samples starting at sample `at`, in every
 * channel of the encoder's layout; NULL on failure. */
static AVFrame* xmomovie_tone(const AVCodecContext* codec, int samples, int64_t at) {
  AVFrame* sound = av_frame_alloc();
  if (!sound) return NULL;
  sound->format = AV_SAMPLE_FMT_S16;
  sound->sample_rate = XMOMOVIE_RATE;
  sound->nb_samples = samples;
  if (av_channel_layout_copy(&sound->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer(sound, 0) < 0) {
    av_frame_free(&sound);
    return NULL;
  }
  const int channels = codec->ch_layout.nb_channels;
  int16_t* out = (int16_t*)sound->data[0];
  for (int i = 0; i < samples; ++i) {
    const double t = (double)(at + i) / XMOMOVIE_RATE;
    const int16_t value = (int16_t)(8000 * sin(2 * M_PI * 440 * t));
    for (int c = 0; c < channels; ++c) out[i * channels + c] = value;
  }
  sound->pts = at;
  return sound;
}

static int xmomovie_write_movie(const char* path, int width, int height, int frames, int fps,
                                const XmomovieSound* tone) {
  AVFormatContext* format = NULL;
  AVCodecContext* video = NULL;
  /* The encoders of the first and the second half; one when they agree. */
  AVCodecContext* audio[2] = {NULL, NULL};
  int flushed[2] = {0, 0};
  AVFrame* frame = NULL;
  AVStream* video_stream = NULL;
  AVStream* audio_stream = NULL;
  int result = -1;
  if (avformat_alloc_output_context2(&format, NULL, NULL, path) < 0 || !format) return -1;
  const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  if (!ffv1) goto done;
  video_stream = avformat_new_stream(format, NULL);
  video = avcodec_alloc_context3(ffv1);
  if (!video_stream || !video) goto done;
  video->width = width;
  video->height = height;
  video->pix_fmt = AV_PIX_FMT_0RGB32;
  video->time_base = (AVRational){1, fps};
  video->framerate = (AVRational){fps, 1};
  video->gop_size = 1;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(video, ffv1, NULL) < 0) goto done;
  if (avcodec_parameters_from_context(video_stream->codecpar, video) < 0) goto done;
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = video->framerate;
  if (tone->first) {
    audio_stream = avformat_new_stream(format, NULL);
    audio[0] = xmomovie_sound_encoder(format, tone->first, tone->layer2);
    audio[1] = tone->then == tone->first ? audio[0] : xmomovie_sound_encoder(format, tone->then, tone->layer2);
    if (!audio_stream || !audio[0] || !audio[1]) goto done;
    if (avcodec_parameters_from_context(audio_stream->codecpar, audio[0]) < 0) goto done;
    audio_stream->time_base = audio[0]->time_base;
  }
  if (!(format->oformat->flags & AVFMT_NOFILE) && avio_open(&format->pb, path, AVIO_FLAG_WRITE) < 0) goto done;
  if (avformat_write_header(format, NULL) < 0) goto done;
  frame = av_frame_alloc();
  if (!frame) goto done;
  frame->format = video->pix_fmt;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) < 0) goto done;
  /* PCM goes one video frame's worth at a time, layer II in its own frame
   * size; sound never runs past the pictures. */
  const int chunk = audio[0] && audio[0]->frame_size > 0 ? audio[0]->frame_size : XMOMOVIE_RATE / fps;
  const int64_t middle = (int64_t)frames * XMOMOVIE_RATE / fps / 2;
  int64_t written = 0;
  for (int n = 0; n < frames; ++n) {
    if (av_frame_make_writable(frame) < 0) goto done;
    const uint32_t color = xmomovie_color(n);
    for (int y = 0; y < height; ++y) {
      uint32_t* row = (uint32_t*)(frame->data[0] + (ptrdiff_t)y * frame->linesize[0]);
      for (int x = 0; x < width; ++x) row[x] = color;
    }
    frame->pts = n;
    if (xmomovie_write(format, video, video_stream, frame) < 0) goto done;
    while (audio[0] && written + chunk <= (int64_t)(n + 1) * XMOMOVIE_RATE / fps) {
      const int half = written < middle ? 0 : 1;
      if (half == 1 && audio[1] != audio[0] && !flushed[0]) {
        flushed[0] = 1;
        if (xmomovie_write(format, audio[0], audio_stream, NULL) < 0) goto done;
      }
      AVFrame* sound = xmomovie_tone(audio[half], chunk, written);
      const int wrote = sound ? xmomovie_write(format, audio[half], audio_stream, sound) : -1;
      av_frame_free(&sound);
      if (wrote < 0) goto done;
      written += chunk;
    }
  }
  if (xmomovie_write(format, video, video_stream, NULL) < 0) goto done;
  for (int i = 0; i < 2; ++i) {
    if (!audio[i] || flushed[i] || (i == 1 && audio[1] == audio[0])) continue;
    flushed[i] = 1;
    if (xmomovie_write(format, audio[i], audio_stream, NULL) < 0) goto done;
  }
  if (av_write_trailer(format) < 0) goto done;
  result = 0;
done:
  av_frame_free(&frame);
  avcodec_free_context(&video);
  if (audio[1] != audio[0]) avcodec_free_context(&audio[1]);
  avcodec_free_context(&audio[0]);
  if (format && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
  avformat_free_context(format);
  return result;
}

/* Writes the movie, with the mono PCM tone when asked; 0 on success. */
XMOMOVIE_EXPORT int xmomovie_make(const char* path, int width, int height, int frames, int fps, int tone) {
  const XmomovieSound sound = {tone ? 1 : 0, tone ? 1 : 0, 0};
  return xmomovie_write_movie(path, width, height, frames, fps, &sound);
}

/* Writes the movie with layer II sound of `first` channels that has `then`
 * channels from its middle on; 0 on success. */
XMOMOVIE_EXPORT int xmomovie_make_switching(const char* path, int width, int height, int frames, int fps, int first,
                                            int then) {
  if (first < 1 || first > 2 || then < 1 || then > 2) return -1;
  const XmomovieSound sound = {first, then, 1};
  return xmomovie_write_movie(path, width, height, frames, fps, &sound);
}

/* Decodes every video frame of the file (no conversion): the count, -1 on
 * failure. The benchmark's yardstick. */
XMOMOVIE_EXPORT long xmomovie_decode_all(const char* path) {
  AVFormatContext* format = NULL;
  if (avformat_open_input(&format, path, NULL, NULL) < 0) return -1;
  long count = -1;
  AVCodecContext* codec = NULL;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avformat_find_stream_info(format, NULL) < 0 || !packet || !frame) goto done;
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0);
  if (index < 0) goto done;
  const AVCodec* decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
  codec = decoder ? avcodec_alloc_context3(decoder) : NULL;
  if (!codec || avcodec_parameters_to_context(codec, format->streams[index]->codecpar) < 0 ||
      avcodec_open2(codec, decoder, NULL) < 0)
    goto done;
  count = 0;
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) {
      while (avcodec_receive_frame(codec, frame) == 0) ++count;
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(codec, NULL);
  while (avcodec_receive_frame(codec, frame) == 0) ++count;
done:
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return count;
}
