/* The external movie driver over FFmpeg ("kvffmpeg.xmo").
 *
 * It plays movie files of four formats, told apart only by their extension
 * (mp4, mkv, avi, webm): the extension names the one libavformat demuxer
 * that reads the file, so a file is never probed into another format (a
 * playlist or a list of other files named "clip.mkv" is refused), and only
 * the file protocol is allowed. libavcodec decodes, libswscale turns frames
 * into 32-bit pixels and libswresample sound into 16-bit stereo; the
 * resampler is made again whenever the sound's layout, rate or sample format
 * changes within the stream. It links nothing of the program: pixels, sound
 * and the clock go through the table of program functions handed over at
 * command 4.
 * Frames are never scaled here: the program stretches them as it draws.
 *
 * Time: a play started at clock t0 from frame f0 shows frame
 * f0 +- floor((now - t0) * rate / 1000), clamped to the range; the frame
 * shown is worked out whenever the program asks (commands 14, 20, 23), so a
 * frozen test clock shows exactly the frame of its time.
 *
 * Instances live in a table of this library; the program's 6-byte instance
 * area holds the slot number plus one (0: none). */
#include <dlfcn.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>

#include "media/xmoabi.h"

#define XMOFF_MAX_INSTANCES 64
/* Frames decoded forward before a seek pays off. */
#define XMOFF_FORWARD_WINDOW 24
/* Sound goes to the program at this rate, two channels. */
#define XMOFF_SOUND_RATE 22050

/* Failure codes (any non-zero code is a failure to the program). */
#define XMOFF_ERR_ARG 1
#define XMOFF_ERR_STATE 2
#define XMOFF_ERR_OPEN 3
#define XMOFF_ERR_MEMORY 4
#define XMOFF_ERR_COMMAND 5

static const struct {
  const char* name;
  const char* type;
  const char* demuxer; /* the libavformat demuxer that reads the type */
} kXmoffFormats[] = {
    {"MPEG-4 Movie", "mp4", "mp4"},
    {"Matroska Movie", "mkv", "matroska"},
    {"AVI Movie", "avi", "avi"},
    {"WebM Movie", "webm", "webm"},
};
#define XMOFF_FORMAT_COUNT ((int)(sizeof kXmoffFormats / sizeof kXmoffFormats[0]))

typedef struct XmoffMovie {
  int used;
  const XmoHostFunctions* host;
  uint64_t icon;
  /* Demuxing and decoding. */
  AVFormatContext* format;
  int video_stream;
  int audio_stream;
  AVCodecContext* video;
  AVCodecContext* audio;
  struct SwsContext* scale;
  /* The resampler, and the sound it was made for. */
  SwrContext* resample;
  AVChannelLayout resample_layout;
  int resample_rate;
  int resample_format;
  AVPacket* packet;
  AVFrame* frame;
  int eof;
  int at_start; /* nothing read since the file opened */
  /* The movie. */
  int32_t width, height;
  int32_t frame_count;
  double native_rate;
  /* The last decoded frame as 32-bit pixels, and its number (-1 none). */
  uint8_t* pixels;
  int32_t decoded;
  /* Playing. */
  double rate;
  int32_t current;
  int32_t play_from;
  int32_t play_last;
  int32_t forward;
  int32_t playing;
  int32_t frozen;
  uint32_t start_ms;
  int32_t shown;
  int32_t sound_on;
  XmoPlace place;
} XmoffMovie;

static XmoffMovie g_xmoff_movies[XMOFF_MAX_INSTANCES];
static int g_xmoff_selected; /* the format of commands 2 and 3 */

static XmoffMovie* xmoff_movie_of(const uint8_t* area) {
  uint32_t slot;
  if (!area) return NULL;
  memcpy(&slot, area, sizeof slot);
  if (slot == 0 || slot > XMOFF_MAX_INSTANCES || !g_xmoff_movies[slot - 1].used) return NULL;
  return &g_xmoff_movies[slot - 1];
}

static void xmoff_close_file(XmoffMovie* m) {
  if (m->host && m->sound_on) m->host->stop_sound((uint64_t)(uintptr_t)m);
  avcodec_free_context(&m->video);
  avcodec_free_context(&m->audio);
  avformat_close_input(&m->format);
  sws_freeContext(m->scale);
  m->scale = NULL;
  swr_free(&m->resample);
  av_channel_layout_uninit(&m->resample_layout);
  av_packet_free(&m->packet);
  av_frame_free(&m->frame);
  free(m->pixels);
  m->pixels = NULL;
  m->decoded = -1;
  m->frame_count = 0;
  m->playing = 0;
  m->sound_on = 0;
}

/* ---- time ---- */

static int32_t xmoff_clamp_frame(const XmoffMovie* m, int64_t frame) {
  if (frame < 0) return 0;
  if (m->frame_count <= 0) return 0;
  if (frame >= m->frame_count) return m->frame_count - 1;
  return (int32_t)frame;
}

/* Brings the current frame to the clock; a play that passed its last frame
 * stops there. */
static void xmoff_update(XmoffMovie* m) {
  if (!m->playing || m->frozen || !m->host) return;
  const uint32_t elapsed = m->host->clock_ms() - m->start_ms;
  const double rate = m->rate > 0 ? m->rate : m->native_rate;
  const int64_t steps = (int64_t)floor((double)elapsed * rate / 1000.0);
  int64_t frame = m->forward ? (int64_t)m->play_from + steps : (int64_t)m->play_from - steps;
  if ((m->forward && frame >= m->play_last) || (!m->forward && frame <= m->play_last)) {
    frame = m->play_last;
    m->playing = 0;
  }
  m->current = xmoff_clamp_frame(m, frame);
}

/* ---- decoding ---- */

static int32_t xmoff_frame_number(const XmoffMovie* m, int64_t timestamp) {
  const AVStream* stream = m->format->streams[m->video_stream];
  if (timestamp == AV_NOPTS_VALUE) return m->decoded + 1;
  if (stream->start_time != AV_NOPTS_VALUE) timestamp -= stream->start_time;
  const double seconds = (double)timestamp * av_q2d(stream->time_base);
  return (int32_t)llround(seconds * m->native_rate);
}

/* Whether the decoded sound frame holds every sample its layout and format
 * promise: a frame is read only within them. */
static int xmoff_sound_frame_whole(const AVFrame* f) {
  const int channels = f->ch_layout.nb_channels;
  if (f->nb_samples <= 0 || f->sample_rate <= 0 || channels <= 0 || !f->extended_data || f->format < 0) return 0;
  const enum AVSampleFormat format = (enum AVSampleFormat)f->format;
  const int planar = av_sample_fmt_is_planar(format);
  const int plane = av_samples_get_buffer_size(NULL, planar ? 1 : channels, f->nb_samples, format, 1);
  if (plane <= 0 || f->linesize[0] < plane) return 0;
  for (int i = 0; i < (planar ? channels : 1); ++i) {
    if (!f->extended_data[i]) return 0;
  }
  return 1;
}

/* Makes the resampler for the frame's sound, unless the one there was made
 * for the same layout, rate and sample format; 0 when there is none. */
static int xmoff_resampler_for(XmoffMovie* m, AVFrame* f) {
  if (m->resample && m->resample_rate == f->sample_rate && m->resample_format == f->format &&
      av_channel_layout_compare(&m->resample_layout, &f->ch_layout) == 0)
    return 1;
  swr_free(&m->resample);
  av_channel_layout_uninit(&m->resample_layout);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&m->resample, &stereo, AV_SAMPLE_FMT_S16, XMOFF_SOUND_RATE, &f->ch_layout,
                          (enum AVSampleFormat)f->format, f->sample_rate, 0, NULL) < 0 ||
      swr_init(m->resample) < 0 || av_channel_layout_copy(&m->resample_layout, &f->ch_layout) < 0) {
    swr_free(&m->resample);
    av_channel_layout_uninit(&m->resample_layout);
    return 0;
  }
  m->resample_rate = f->sample_rate;
  m->resample_format = f->format;
  return 1;
}

/* Converts one decoded sound frame and hands it to the program; a frame
 * that cannot be converted is dropped. */
static void xmoff_convert_sound(XmoffMovie* m, AVFrame* f) {
  if (!xmoff_sound_frame_whole(f) || !xmoff_resampler_for(m, f)) return;
  const int room = swr_get_out_samples(m->resample, f->nb_samples);
  if (room <= 0) return;
  int16_t* out = malloc((size_t)room * 4);
  if (!out) return;
  uint8_t* planes[1] = {(uint8_t*)out};
  const int got = swr_convert(m->resample, planes, room, (const uint8_t**)f->extended_data, f->nb_samples);
  if (got > 0) m->host->queue_sound((uint64_t)(uintptr_t)m, out, got, XMOFF_SOUND_RATE);
  free(out);
}

static void xmoff_queue_sound(XmoffMovie* m) {
  if (!m->audio || !m->sound_on || !m->playing || m->frozen) return;
  if (avcodec_send_packet(m->audio, m->packet) < 0) return;
  while (avcodec_receive_frame(m->audio, m->frame) == 0) {
    xmoff_convert_sound(m, m->frame);
    av_frame_unref(m->frame);
  }
}

/* Decodes the next video frame into the pixels; 0 at the end or on a
 * damaged stream. */
static int xmoff_decode_next(XmoffMovie* m) {
  for (;;) {
    const int got = avcodec_receive_frame(m->video, m->frame);
    if (got == 0) {
      const int32_t number = xmoff_frame_number(m, m->frame->best_effort_timestamp);
      if (m->frame->width != m->width || m->frame->height != m->height) {
        av_frame_unref(m->frame);
        return 0; /* a size change mid-stream is not played */
      }
      m->scale = sws_getCachedContext(m->scale, m->width, m->height, (enum AVPixelFormat)m->frame->format, m->width,
                                      m->height, AV_PIX_FMT_BGR0, SWS_POINT, NULL, NULL, NULL);
      if (!m->scale) {
        av_frame_unref(m->frame);
        return 0;
      }
      uint8_t* planes[1] = {m->pixels};
      const int strides[1] = {m->width * 4};
      sws_scale(m->scale, (const uint8_t* const*)m->frame->data, m->frame->linesize, 0, m->height, planes, strides);
      av_frame_unref(m->frame);
      m->decoded = number;
      m->at_start = 0;
      return 1;
    }
    if (got == AVERROR_EOF) return 0;
    if (got != AVERROR(EAGAIN)) return 0;
    if (m->eof) {
      avcodec_send_packet(m->video, NULL);
      continue;
    }
    const int read = av_read_frame(m->format, m->packet);
    if (read < 0) {
      m->eof = 1;
      continue;
    }
    if (m->packet->stream_index == m->video_stream) {
      const int sent = avcodec_send_packet(m->video, m->packet);
      av_packet_unref(m->packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return 0;
    } else {
      if (m->packet->stream_index == m->audio_stream) xmoff_queue_sound(m);
      av_packet_unref(m->packet);
    }
  }
}

static void xmoff_seek_to(XmoffMovie* m, int32_t frame) {
  const AVStream* stream = m->format->streams[m->video_stream];
  int64_t target = av_rescale_q(frame, av_inv_q(av_d2q(m->native_rate, 1000000)), stream->time_base);
  if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
  av_seek_frame(m->format, m->video_stream, target, AVSEEK_FLAG_BACKWARD);
  m->at_start = 0;
  avcodec_flush_buffers(m->video);
  if (m->audio) avcodec_flush_buffers(m->audio);
  m->eof = 0;
  m->decoded = -1;
}

/* Makes the pixels show the frame (or the nearest one the stream has). */
static int xmoff_decode_frame(XmoffMovie* m, int32_t frame) {
  if (frame == m->decoded) return 1;
  /* Nearby frames ahead are decoded on (so the sound read with them plays);
   * others are sought, from the key frame before them. */
  const int32_t from = m->at_start ? -1 : m->decoded;
  if (from < 0 && !m->at_start) {
    xmoff_seek_to(m, frame);
  } else if (frame < from || frame > from + XMOFF_FORWARD_WINDOW) {
    xmoff_seek_to(m, frame);
  }
  int32_t passes = 0;
  while (m->decoded < frame) {
    if (!xmoff_decode_next(m)) return m->decoded >= 0;
    /* A stream whose stamps never reach the frame ends the walk. */
    if (++passes > m->frame_count + XMOFF_FORWARD_WINDOW) break;
  }
  return 1;
}

/* ---- commands ---- */

/* The demuxer that the extension of the host path names (compared without
 * case); NULL for a name no format of this driver has. */
static const AVInputFormat* xmoff_demuxer_of(const char* host) {
  const char* slash = strrchr(host, '/');
  const char* dot = strrchr(slash ? slash + 1 : host, '.');
  if (!dot) return NULL;
  for (int i = 0; i < XMOFF_FORMAT_COUNT; ++i) {
    if (av_strcasecmp(dot + 1, kXmoffFormats[i].type) == 0) return av_find_input_format(kXmoffFormats[i].demuxer);
  }
  return NULL;
}

static uint16_t xmoff_open_file(XmoffMovie* m, const XmoOpenFile* open) {
  if (!open || !open->path || !open->path[0] || m->format) return XMOFF_ERR_ARG;
  /* The second form is the host's own path; the program always gives it. */
  const char* host = open->second_form && open->second_form[0] ? open->second_form : open->path;
  const AVInputFormat* demuxer = xmoff_demuxer_of(host);
  if (!demuxer) return XMOFF_ERR_OPEN;
  /* Only the file itself is read: no other protocol, and the MPEG-4
   * demuxer's references to other files stay off (other demuxers leave the
   * option unused). */
  AVDictionary* options = NULL;
  if (av_dict_set(&options, "protocol_whitelist", "file", 0) < 0 ||
      av_dict_set(&options, "enable_drefs", "0", 0) < 0) {
    av_dict_free(&options);
    return XMOFF_ERR_MEMORY;
  }
  const int opened = avformat_open_input(&m->format, host, demuxer, &options);
  av_dict_free(&options);
  if (opened < 0) return XMOFF_ERR_OPEN;
  if (avformat_find_stream_info(m->format, NULL) < 0) goto fail;
  m->video_stream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0);
  if (m->video_stream < 0) goto fail;
  AVStream* stream = m->format->streams[m->video_stream];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) goto fail;
  m->video = avcodec_alloc_context3(codec);
  if (!m->video || avcodec_parameters_to_context(m->video, stream->codecpar) < 0) goto fail;
  /* Frame threads would read packets ahead of the frame asked for, and the
   * sound read with them would reach the program before its time. */
  m->video->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(m->video, codec, NULL) < 0) goto fail;
  m->width = stream->codecpar->width;
  m->height = stream->codecpar->height;
  if (m->width <= 0 || m->height <= 0 || m->width > 8192 || m->height > 8192) goto fail;
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  m->native_rate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
  if (!(m->native_rate > 0 && m->native_rate <= 1000)) goto fail;
  int64_t frames = stream->nb_frames;
  if (frames <= 0) {
    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      seconds = (double)stream->duration * av_q2d(stream->time_base);
    else if (m->format->duration > 0)
      seconds = (double)m->format->duration / AV_TIME_BASE;
    frames = llround(seconds * m->native_rate);
  }
  if (frames <= 0 || frames > INT32_MAX) goto fail;
  m->frame_count = (int32_t)frames;
  m->audio_stream = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, -1, NULL, 0);
  if (m->audio_stream >= 0) {
    AVStream* sound = m->format->streams[m->audio_stream];
    const AVCodec* sound_codec = avcodec_find_decoder(sound->codecpar->codec_id);
    if (sound_codec) {
      m->audio = avcodec_alloc_context3(sound_codec);
      if (m->audio && (avcodec_parameters_to_context(m->audio, sound->codecpar) < 0 ||
                       avcodec_open2(m->audio, sound_codec, NULL) < 0))
        avcodec_free_context(&m->audio);
    }
    if (!m->audio) m->audio_stream = -1;
  }
  m->packet = av_packet_alloc();
  m->frame = av_frame_alloc();
  m->pixels = calloc((size_t)m->width * (size_t)m->height, 4);
  if (!m->packet || !m->frame || !m->pixels) goto fail;
  m->decoded = -1;
  m->at_start = 1;
  m->current = 0;
  m->rate = m->native_rate;
  return 0;
fail:
  xmoff_close_file(m);
  return XMOFF_ERR_OPEN;
}

static uint16_t xmoff_open_instance(uint8_t* area, const XmoOpenInstance* open) {
  if (!area || !open || !open->host || open->host->size < sizeof(XmoHostFunctions)) return XMOFF_ERR_ARG;
  for (uint32_t i = 0; i < XMOFF_MAX_INSTANCES; ++i) {
    if (g_xmoff_movies[i].used) continue;
    XmoffMovie* m = &g_xmoff_movies[i];
    memset(m, 0, sizeof *m);
    m->used = 1;
    m->host = open->host;
    m->icon = open->icon;
    m->decoded = -1;
    m->video_stream = m->audio_stream = -1;
    const uint32_t slot = i + 1;
    memcpy(area, &slot, sizeof slot);
    return 0;
  }
  return XMOFF_ERR_MEMORY;
}

static void xmoff_start_play(XmoffMovie* m, int32_t last, int32_t forward) {
  m->play_from = m->current;
  m->play_last = xmoff_clamp_frame(m, last);
  m->forward = forward;
  m->playing = m->play_from != m->play_last;
  m->start_ms = m->host->clock_ms();
}

static uint16_t xmoff_movie_command(XmoffMovie* m, uint16_t command, uintptr_t parameter) {
  const int open = m->format != NULL;
  switch (command) {
    case XMO_CMD_CLOSE_MOVIE: xmoff_close_file(m); return 0;
    case XMO_CMD_OPEN_FILE: return xmoff_open_file(m, (const XmoOpenFile*)parameter);
    case XMO_CMD_PREPARE_OPEN:
    case XMO_CMD_INTERACTIVE:
    case XMO_CMD_USE_PALETTE:
    case XMO_CMD_KEY_COLOR:
    case XMO_CMD_ENGINE_FREEZE:
      return 0;
    default:
      break;
  }
  if (!open) return XMOFF_ERR_STATE;
  xmoff_update(m);
  switch (command) {
    case XMO_CMD_MOVIE_INFO: {
      XmoMovieInfo* info = (XmoMovieInfo*)parameter;
      if (!info) return XMOFF_ERR_ARG;
      memset(info, 0, sizeof *info);
      info->right = m->width;
      info->bottom = m->height;
      info->frame_count = m->frame_count;
      info->frames_per_second = m->native_rate;
      return 0;
    }
    case XMO_CMD_CONTROLLER: {
      XmoController* c = (XmoController*)parameter;
      if (!c) return XMOFF_ERR_ARG;
      c->height = 0;
      return 0;
    }
    case XMO_CMD_FEATURES: {
      XmoFeatures* f = (XmoFeatures*)parameter;
      if (!f) return XMOFF_ERR_ARG;
      memset(f, 0, sizeof *f);
      return 0;
    }
    case XMO_CMD_SHOW: m->shown = parameter != 0; return 0;
    case XMO_CMD_SOUND: {
      const int on = parameter == 3;
      if (on && !m->audio) return XMOFF_ERR_COMMAND;
      if (!on && m->sound_on) m->host->stop_sound((uint64_t)(uintptr_t)m);
      m->sound_on = on;
      return 0;
    }
    case XMO_CMD_CURRENT_FRAME:
      if (!parameter) return XMOFF_ERR_ARG;
      *(int32_t*)parameter = m->current;
      return 0;
    case XMO_CMD_RATE: {
      const double* rate = (const double*)parameter;
      if (!rate || !(*rate >= 0) || *rate > 1000) return XMOFF_ERR_ARG;
      if (m->playing) xmoff_start_play(m, m->play_last, m->forward);
      m->rate = *rate;
      return 0;
    }
    case XMO_CMD_PLAY: {
      const XmoPlayRange* range = (const XmoPlayRange*)parameter;
      if (!range) return XMOFF_ERR_ARG;
      xmoff_start_play(m, range->last, range->forward != 0);
      return 0;
    }
    case XMO_CMD_SEEK:
    case XMO_CMD_STEP: {
      const int64_t frame = (int64_t)(intptr_t)parameter;
      if (frame < 0 || frame >= m->frame_count) return XMOFF_ERR_ARG;
      m->playing = 0;
      m->current = (int32_t)frame;
      return 0;
    }
    case XMO_CMD_FREEZE: {
      const int frozen = parameter != 0;
      if (frozen == m->frozen) return 0;
      m->frozen = frozen;
      /* Unfreezing goes on from the frame shown. */
      if (!frozen && m->playing) xmoff_start_play(m, m->play_last, m->forward);
      return 0;
    }
    case XMO_CMD_STOPPED: return m->playing ? 0 : 1;
    case XMO_CMD_FRAME_COUNT:
      if (!parameter) return XMOFF_ERR_ARG;
      *(int32_t*)parameter = m->frame_count;
      return 0;
    case XMO_CMD_PLACE: {
      const XmoPlace* place = (const XmoPlace*)parameter;
      if (!place) return XMOFF_ERR_ARG;
      m->place = *place;
      return 0;
    }
    case XMO_CMD_PAINT: {
      const XmoPaint* paint = (const XmoPaint*)parameter;
      if (!paint) return XMOFF_ERR_ARG;
      if (!xmoff_decode_frame(m, m->current)) return XMOFF_ERR_COMMAND;
      return m->host->draw_pixels(paint->dc, paint->left, paint->top, paint->right, paint->bottom, m->pixels, m->width,
                                  m->height, m->width * 4) == 0
                 ? 0
                 : XMOFF_ERR_COMMAND;
    }
    case XMO_CMD_GET_INSTANCE:
      if (!parameter) return XMOFF_ERR_ARG;
      *(int32_t*)parameter = (int32_t)(m - g_xmoff_movies) + 1;
      return 0;
    default:
      return XMOFF_ERR_COMMAND; /* no mouse, keys or edit commands */
  }
}

#define XMOFF_TEXT(x) #x
#define XMOFF_SONAME(name, major) "lib" name ".so." XMOFF_TEXT(major)

/* The codec libraries keep blocks of their own for the life of the process
   (format and codec registries, log state). Unloaded with the driver they
   would leave those behind, and loading them again costs every later movie
   its start: once the driver is loaded they stay. They are loaded already,
   as the driver's own dependencies; this only marks them. */
__attribute__((constructor)) static void xmoff_keep_libraries(void) {
  static const char* const names[] = {
      XMOFF_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), XMOFF_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
      XMOFF_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),     XMOFF_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
      XMOFF_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
  };
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    /* A handle that holds nothing more than the mark: never closed. */
    (void)dlopen(names[i], RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

__attribute__((visibility("default"))) uint16_t xmo_entry(uint8_t* instance, uint16_t command, uintptr_t parameter) {
  switch (command) {
    case XMO_CMD_INFO: {
      XmoDriverInfo* info = (XmoDriverInfo*)parameter;
      if (!info) return XMOFF_ERR_ARG;
      memset(info, 0, sizeof *info);
      info->kind = XMO_KIND_MOVIE;
      info->format_count = XMOFF_FORMAT_COUNT;
      return 0;
    }
    case XMO_CMD_SELECT_FORMAT: {
      XmoFormatSelect* select = (XmoFormatSelect*)parameter;
      if (!select || select->format < 1 || select->format > XMOFF_FORMAT_COUNT) return XMOFF_ERR_ARG;
      g_xmoff_selected = select->format;
      memset(select->info, 0, sizeof select->info);
      return 0;
    }
    case XMO_CMD_FORMAT_NAME: {
      XmoFormatName* name = (XmoFormatName*)parameter;
      if (!name || g_xmoff_selected < 1) return XMOFF_ERR_STATE;
      memset(name, 0, sizeof *name);
      strncpy(name->name, kXmoffFormats[g_xmoff_selected - 1].name, sizeof name->name - 1);
      memcpy(name->type, kXmoffFormats[g_xmoff_selected - 1].type, strlen(kXmoffFormats[g_xmoff_selected - 1].type));
      return 0;
    }
    case XMO_CMD_OPEN_INSTANCE: return xmoff_open_instance(instance, (const XmoOpenInstance*)parameter);
    default:
      break;
  }
  XmoffMovie* m = xmoff_movie_of(instance);
  if (!m) return XMOFF_ERR_STATE;
  if (command == XMO_CMD_CLOSE_INSTANCE) {
    xmoff_close_file(m);
    memset(m, 0, sizeof *m);
    memset(instance, 0, XMO_INSTANCE_AREA);
    return 0;
  }
  return xmoff_movie_command(m, command, parameter);
}
