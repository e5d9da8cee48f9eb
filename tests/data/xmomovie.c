/* Short movies for the external movie tests and benchmark, made with the
 * same libraries the FFmpeg driver plays them with.
 *
 * Frame n is one flat colour (xmomovie_color), coded losslessly (FFV1 in
 * 32-bit RGB), so a test reads back exactly which frame is shown; the sound
 * is a 440 Hz tone, 16-bit mono PCM at 22050 Hz. The container follows the
 * file's extension (mkv, avi, ...). */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>

#define XMOMOVIE_EXPORT __attribute__((visibility("default")))
#define XMOMOVIE_RATE 22050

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

/* Writes the movie; 0 on success. */
XMOMOVIE_EXPORT int xmomovie_make(const char* path, int width, int height, int frames, int fps, int tone) {
  AVFormatContext* format = NULL;
  AVCodecContext* video = NULL;
  AVCodecContext* audio = NULL;
  AVFrame* frame = NULL;
  AVFrame* sound = NULL;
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
  if (tone) {
    const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    audio_stream = avformat_new_stream(format, NULL);
    audio = pcm ? avcodec_alloc_context3(pcm) : NULL;
    if (!audio_stream || !audio) goto done;
    audio->sample_fmt = AV_SAMPLE_FMT_S16;
    audio->sample_rate = XMOMOVIE_RATE;
    av_channel_layout_default(&audio->ch_layout, 1);
    audio->time_base = (AVRational){1, XMOMOVIE_RATE};
    if (avcodec_open2(audio, pcm, NULL) < 0) goto done;
    if (avcodec_parameters_from_context(audio_stream->codecpar, audio) < 0) goto done;
    audio_stream->time_base = audio->time_base;
  }
  if (!(format->oformat->flags & AVFMT_NOFILE) && avio_open(&format->pb, path, AVIO_FLAG_WRITE) < 0) goto done;
  if (avformat_write_header(format, NULL) < 0) goto done;
  frame = av_frame_alloc();
  if (!frame) goto done;
  frame->format = video->pix_fmt;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) < 0) goto done;
  const int samples_per_frame = XMOMOVIE_RATE / fps;
  if (audio) {
    sound = av_frame_alloc();
    if (!sound) goto done;
    sound->format = AV_SAMPLE_FMT_S16;
    sound->sample_rate = XMOMOVIE_RATE;
    sound->nb_samples = samples_per_frame;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    if (av_frame_get_buffer(sound, 0) < 0) goto done;
  }
  for (int n = 0; n < frames; ++n) {
    if (av_frame_make_writable(frame) < 0) goto done;
    const uint32_t color = xmomovie_color(n);
    for (int y = 0; y < height; ++y) {
      uint32_t* row = (uint32_t*)(frame->data[0] + (ptrdiff_t)y * frame->linesize[0]);
      for (int x = 0; x < width; ++x) row[x] = color;
    }
    frame->pts = n;
    if (xmomovie_write(format, video, video_stream, frame) < 0) goto done;
    if (audio) {
      if (av_frame_make_writable(sound) < 0) goto done;
      int16_t* samples = (int16_t*)sound->data[0];
      for (int i = 0; i < samples_per_frame; ++i) {
        const double t = (double)(n * samples_per_frame + i) / XMOMOVIE_RATE;
        samples[i] = (int16_t)(8000 * sin(2 * M_PI * 440 * t));
      }
      sound->pts = (int64_t)n * samples_per_frame;
      if (xmomovie_write(format, audio, audio_stream, sound) < 0) goto done;
    }
  }
  if (xmomovie_write(format, video, video_stream, NULL) < 0) goto done;
  if (audio && xmomovie_write(format, audio, audio_stream, NULL) < 0) goto done;
  if (av_write_trailer(format) < 0) goto done;
  result = 0;
done:
  av_frame_free(&frame);
  av_frame_free(&sound);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  if (format && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
  avformat_free_context(format);
  return result;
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
