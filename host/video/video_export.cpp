#include "host/video/video_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "host/common/frame_scaling.h"
#include "host/common/thread_start.h"
#include "platform/machine_clock.h"

namespace mode13 {

namespace {

std::string av_message(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// x264 holds frames in proportion to the picture: a part at any setting, a part for each frame
// thread and one for each frame of lookahead (44, 10.7 and 3 bytes a pixel). Where its defaults
// (1.5 threads a core, 40 frames of lookahead) would pass the budget, the lookahead is cut to 5
// frames, which costs little in size, and the threads to what fits.
void limit_x264_memory(AVCodecContext* c) {
  constexpr double Budget = 1.3e9;
  constexpr int Lookahead = 5;
  const double pixels = static_cast<double>(c->width) * c->height;
  const int automatic = std::max(1, av_cpu_count() * 3 / 2);
  if (pixels * (44 + 10.7 * automatic + 3.0 * 40) <= Budget) return;
  const double room = Budget / pixels - 44 - 3.0 * Lookahead;
  c->thread_count = std::clamp(static_cast<int>(room / 10.7), 1, automatic);
  av_opt_set_int(c->priv_data, "rc-lookahead", Lookahead, 0);
}

// Encoder settings chosen for flat-coloured pixel art: visually lossless at a modest size.
void set_video_options(AVCodecContext* c, const std::string& encoder) {
  if (encoder == "libx264") {
    av_opt_set(c->priv_data, "preset", "medium", 0);
    av_opt_set(c->priv_data, "crf", "17", 0);
    limit_x264_memory(c);
  } else if (encoder == "libvpx-vp9") {
    c->bit_rate = 0;  // constant quality
    av_opt_set(c->priv_data, "crf", "20", 0);
    av_opt_set(c->priv_data, "deadline", "good", 0);
    av_opt_set(c->priv_data, "cpu-used", "4", 0);
    av_opt_set(c->priv_data, "row-mt", "1", 0);
    c->thread_count = std::min(av_cpu_count(), 16);
    // libvpx holds its lookahead's frames and some 40 more, 1.8 bytes a pixel each: larger
    // pictures look ahead less.
    const double frame_bytes = 1.8 * c->width * c->height;
    if (frame_bytes * (25 + 43) > 1.2e9)
      av_opt_set_int(c->priv_data, "lag-in-frames",
                     std::clamp(static_cast<int>(1.2e9 / frame_bytes) - 43, 0, 25), 0);
  } else if (encoder == "ffv1") {
    // Version 3 with a checksum in every slice, so a damaged archive says where; slices in
    // parallel.
    av_opt_set(c->priv_data, "level", "3", 0);
    av_opt_set(c->priv_data, "slicecrc", "1", 0);
    av_opt_set(c->priv_data, "slices", "16", 0);
    c->thread_count = std::min(av_cpu_count(), 16);
    c->gop_size = 1;
  } else if (encoder == "apng") {
    av_opt_set(c->priv_data, "pred", "none", 0);
  }
}

struct FreeCodec {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeSwr {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FreeFifo {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

}  // namespace

namespace {

// The show's frames and sound on their way to the encoders, off the show's thread. The show's
// thread queues, in order, each frame the file shows (a copy, or a mark that it repeats the one
// before) and the sound between them; scaling threads bring frames to the export's size, several at
// once, each into a picture of its own; the encoding thread hands pictures and sound to the
// encoders and the file in the order they came.
struct Pipeline {
  struct Item {
    bool is_picture = false;
    std::vector<std::int16_t> sound;          // interleaved stereo
    std::shared_ptr<const FrameImage> frame;  // to scale; null for a repeat of the picture before
    std::int64_t outputs_end = 0;             // the file's frames that start before this one ends
    AVFrame* scaled = nullptr;
    bool ready = false;  // scaled, or nothing to scale
  };
  std::mutex mutex;
  std::condition_variable to_scale;  // for the scaling threads
  std::condition_variable ready;     // for the encoding thread
  std::condition_variable room;      // for the show's thread
  std::deque<Item> items;            // in order, from the next to encode
  std::deque<Item*> scaling;         // waiting for a scaling thread
  std::vector<std::unique_ptr<AVFrame, FreeFrame>> pictures;
  std::vector<AVFrame*> free_pictures;
  AVFrame* current = nullptr;  // the picture encoded last (the encoding thread's), for repeats
  std::size_t queued_pictures = 0;
  std::size_t limit = 0;  // pictures in hand at most, so memory stays bounded
  bool stopping = false;
  std::vector<std::thread> scalers;
  std::thread encoder;
};

}  // namespace

struct VideoExport::Encoding {
  std::string name;
  // The first failure, from whichever thread; `failed` to look without the lock.
  std::mutex error_mutex;
  std::string error;
  std::atomic<bool> failed{false};
  std::string reported;  // error() as the show's thread last saw it
  int fd = -1;
  int write_errno = 0;
  AVFormatContext* container = nullptr;
  AVIOContext* io = nullptr;
  bool header_written = false;
  bool trailer_written = false;
  bool discarding = false;  // what the muxer writes goes nowhere: the export is abandoned

  std::unique_ptr<AVCodecContext, FreeCodec> video;
  std::unique_ptr<AVCodecContext, FreeCodec> audio;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  std::unique_ptr<AVFrame, FreeFrame> sound;
  std::unique_ptr<AVPacket, FreePacket> packet;
  std::unique_ptr<SwrContext, FreeSwr> resampler;
  std::unique_ptr<AVAudioFifo, FreeFifo> fifo;
  std::vector<std::uint8_t> converted;         // one resampled block, before it joins the queue
  const VideoFormat* output_format = nullptr;  // the format, once open
  std::unique_ptr<FrameScaler> scaler;
  // Output frames a second as an exact fraction: the retrace rate, or the rate asked for.
  std::int64_t rate_num = MachineClock::DotClock, rate_den = MachineClock::DotsPerFrame;
  std::int64_t pictures = 0;      // the show's frames taken
  std::int64_t out_pictures = 0;  // the file's frames made
  std::int64_t last_pts = 0;
  std::int64_t expected_pictures = 0;  // the show's frames to come, where known
  std::int64_t sound_in = 0;
  std::int64_t sound_limit = 0;
  std::int64_t sound_pts = 0;  // samples at the encoder's rate sent so far
  int audio_frame_size = 0;
  // Added to the sound's packet times: Matroska's readers take an Opus encoder's delay off the
  // blocks' times themselves, so the blocks carry it, and the first one starts with the first
  // picture at 0.
  std::int64_t audio_delay_in_blocks = 0;

  Pipeline line;
  std::int64_t queued_outputs = 0;  // the show's thread: the file's frames queued so far
  std::shared_ptr<const FrameImage> last_frame;  // the show's thread: the frame queued last
  std::vector<std::int16_t> pending_sound;       // the show's thread: sound not yet queued

  ~Encoding() {
    stop_pipeline();
    // A muxer may hold a packet back (the GIF muxer keeps the last picture's until it knows how
    // long it shows) and free it only in its trailer: an export abandoned after its header lets
    // the muxer end too, writing nowhere (the temporary file goes in any case).
    if (container && header_written && !trailer_written) {
      discarding = true;
      trailer_written = true;
      av_write_trailer(container);
    }
    if (container) avformat_free_context(container);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
  }

  bool fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(error_mutex);
    if (error.empty()) error = name + ": " + why;
    failed = true;
    return false;
  }
  bool fail_write(int err) {
    // The file's own error (a full disk) says more than the muxer's generic one.
    return fail("cannot be written: " +
                (write_errno ? std::string(std::strerror(write_errno)) : av_message(err)));
  }

  static int write_out(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<Encoding*>(opaque);
    if (self->discarding) return size;
    int done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, data + done, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        self->write_errno = n < 0 ? errno : ENOSPC;
        return AVERROR(self->write_errno);
      }
      done += static_cast<int>(n);
    }
    return size;
  }
  static std::int64_t seek_out(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Encoding*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(self->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  bool open(const std::string& path, const VideoFormat& format, int width, int height,
            std::uint32_t rate);
  // Output frame k's time in the stream's time base: k itself at the exact rate, else rounded to
  // the container's clock (each frame then within half a unit of its time, never drifting).
  std::int64_t pts_of(std::int64_t k) const {
    if (!output_format->clock) return k;
    const Wide num = static_cast<Wide>(k) * rate_den * output_format->clock;
    return static_cast<std::int64_t>((2 * num + rate_num) / (2 * static_cast<Wide>(rate_num)));
  }
  // The output frames that show frame i of the export (from 0) covers end before this one: those k
  // with k / rate < (i + 1) T.
  std::int64_t outputs_before_show_frame(std::int64_t i) const {
    const Wide num = static_cast<Wide>(i) * MachineClock::DotsPerFrame * rate_num;
    const Wide den = static_cast<Wide>(MachineClock::DotClock) * rate_den;
    return static_cast<std::int64_t>((num + den - 1) / den);
  }
  AVRational time_base() const {
    if (output_format->clock) return AVRational{1, output_format->clock};
    return AVRational{static_cast<int>(rate_den), static_cast<int>(rate_num)};
  }
  // The end of show frame `frames` (its count from the export's first) in the container's clock.
  std::int64_t pts_of_time(std::int64_t frames) const {
    const Wide num = static_cast<Wide>(frames) * MachineClock::DotsPerFrame * output_format->clock;
    return static_cast<std::int64_t>((2 * num + MachineClock::DotClock) /
                                     (2 * static_cast<Wide>(MachineClock::DotClock)));
  }
  void fill_picture(const FrameImage& frame, AVFrame* p) const;
  bool close_file();
  bool start_pipeline(int width, int height);
  void stop_pipeline();
  void queue(Pipeline::Item item);
  void queue_pending_sound();
  void scale_pictures();
  void encode_in_order();
  void encode_picture(const Pipeline::Item& item);
  void encode_sound(const std::vector<std::int16_t>& interleaved_stereo);
  bool open_video(const VideoFormat& format, int width, int height);
  bool open_audio(const VideoFormat& format, std::uint32_t rate);
  bool drain(AVCodecContext* codec, AVStream* stream);
  bool encode_queued_sound(bool last);
};

bool VideoExport::Encoding::open(const std::string& path, const VideoFormat& format, int width,
                                 int height, std::uint32_t rate) {
  // The file is written through our own descriptor, never through FFmpeg's URL handling, so no name
  // can make it a network address or another protocol.
  fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot be written: ") + std::strerror(errno));
  if (avformat_alloc_output_context2(&container, nullptr, format.muxer, nullptr) < 0 || !container)
    return fail(std::string("this system's FFmpeg cannot write ") + format.muxer + " files");
  constexpr int BufferBytes = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(BufferBytes));
  io = avio_alloc_context(buffer, BufferBytes, 1, this, nullptr, write_out, seek_out);
  if (!io) {
    av_free(buffer);
    return fail("out of memory");
  }
  container->pb = io;
  container->flags |= AVFMT_FLAG_CUSTOM_IO;
  packet.reset(av_packet_alloc());
  if (!packet) return fail("out of memory");
  if (!open_video(format, width, height)) return false;
  if (!is_animated_image(format) && !open_audio(format, rate)) return false;
  // The show has a fixed number of frames, so its MP4 index (about 100 KiB) fits in room kept at
  // the front: a player can start before it has the whole file, without a second pass over it.
  AVDictionary* options = nullptr;
  if (std::string(format.muxer) == "mp4") av_dict_set(&options, "moov_size", "262144", 0);
  // Animated images loop, as everyone who posts one expects.
  if (std::string(format.muxer) == "apng") av_dict_set(&options, "plays", "0", 0);
  if (std::string(format.muxer) == "gif") av_dict_set(&options, "loop", "0", 0);
  const int err = avformat_write_header(container, &options);
  av_dict_free(&options);
  if (err < 0) return fail_write(err);
  header_written = true;
  return start_pipeline(width, height);
}

bool VideoExport::Encoding::open_video(const VideoFormat& format, int width, int height) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format.video_encoder);
  if (!codec)
    return fail(std::string("this system's FFmpeg has no ") + format.video_codec + " encoder (" +
                format.video_encoder + ")");
  video.reset(avcodec_alloc_context3(codec));
  if (!video) return fail("out of memory");
  AVCodecContext* c = video.get();
  c->width = width;
  c->height = height;
  c->sample_aspect_ratio = AVRational{1, 1};
  c->time_base = time_base();
  const AVRational frame_rate{static_cast<int>(rate_num), static_cast<int>(rate_den)};
  c->framerate = frame_rate;
  c->color_primaries = AVCOL_PRI_BT709;
  switch (format.picture) {
    case PictureKind::Yuv420:
      c->pix_fmt = AV_PIX_FMT_YUV420P;
      c->color_range = AVCOL_RANGE_MPEG;
      c->colorspace = AVCOL_SPC_BT709;
      c->color_trc = AVCOL_TRC_BT709;
      break;
    case PictureKind::Rgb:
      c->pix_fmt = AV_PIX_FMT_BGR0;
      c->color_range = AVCOL_RANGE_JPEG;
      c->colorspace = AVCOL_SPC_RGB;
      c->color_trc = AVCOL_TRC_IEC61966_2_1;
      break;
    case PictureKind::Palette:
      c->pix_fmt = AV_PIX_FMT_PAL8;
      break;
    case PictureKind::RgbNearest:
      c->pix_fmt = AV_PIX_FMT_RGB24;
      break;
  }
  const bool sharp = format.picture == PictureKind::Yuv420 || format.picture == PictureKind::Rgb;
  scaler = std::make_unique<FrameScaler>(
      width, height, sharp ? FrameScaler::Method::Sharp : FrameScaler::Method::Nearest);
  if (container->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  set_video_options(c, format.video_encoder);
  if (const int err = avcodec_open2(c, codec, nullptr); err < 0)
    return fail(std::string("the ") + format.video_codec + " encoder refused: " + av_message(err));

  video_stream = avformat_new_stream(container, nullptr);
  if (!video_stream) return fail("out of memory");
  video_stream->time_base = c->time_base;
  video_stream->avg_frame_rate = frame_rate;
  video_stream->r_frame_rate = frame_rate;
  video_stream->sample_aspect_ratio = c->sample_aspect_ratio;
  avcodec_parameters_from_context(video_stream->codecpar, c);

  return true;
}

bool VideoExport::Encoding::open_audio(const VideoFormat& format, std::uint32_t rate) {
  const AVCodec* codec = avcodec_find_encoder_by_name(format.audio_encoder);
  if (!codec)
    return fail(std::string("this system's FFmpeg has no ") + format.audio_codec + " encoder (" +
                format.audio_encoder + ")");
  audio.reset(avcodec_alloc_context3(codec));
  if (!audio) return fail("out of memory");
  AVCodecContext* c = audio.get();
  // Keep the card's rate where the encoder takes it; otherwise 48 kHz, which every encoder here
  // takes.
  int out_rate = static_cast<int>(rate);
  if (const int* rates = codec->supported_samplerates) {
    bool found = false;
    for (; *rates; ++rates) found = found || *rates == out_rate;
    if (!found) out_rate = 48000;
  }
  c->sample_rate = out_rate;
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&c->ch_layout, &stereo);
  c->bit_rate = std::string(format.audio_encoder) == "libopus" ? 160000 : 192000;
  c->time_base = AVRational{1, out_rate};
  if (container->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int err = avcodec_open2(c, codec, nullptr); err < 0)
    return fail(std::string("the ") + format.audio_codec + " encoder refused: " + av_message(err));
  audio_frame_size = c->frame_size > 0 ? c->frame_size : 1024;
  if (c->codec_id == AV_CODEC_ID_OPUS && std::string(container->oformat->name) == "webm")
    audio_delay_in_blocks = c->initial_padding;

  audio_stream = avformat_new_stream(container, nullptr);
  if (!audio_stream) return fail("out of memory");
  audio_stream->time_base = c->time_base;
  avcodec_parameters_from_context(audio_stream->codecpar, c);

  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, out_rate, &stereo, AV_SAMPLE_FMT_S16,
                          static_cast<int>(rate), 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    return fail("cannot convert the sound for the encoder");
  }
  resampler.reset(swr);
  fifo.reset(av_audio_fifo_alloc(c->sample_fmt, 2, audio_frame_size * 4));
  sound.reset(av_frame_alloc());
  if (!fifo || !sound) return fail("out of memory");
  return true;
}

bool VideoExport::Encoding::drain(AVCodecContext* codec, AVStream* stream) {
  for (;;) {
    int err = avcodec_receive_packet(codec, packet.get());
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
    if (err < 0) return fail("encoding failed: " + av_message(err));
    if (stream == audio_stream && audio_delay_in_blocks) {
      packet->pts += audio_delay_in_blocks;
      packet->dts += audio_delay_in_blocks;
    }
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    err = av_interleaved_write_frame(container, packet.get());
    if (err < 0) return fail_write(err);
  }
}

// Hands the queued sound to the encoder in its frame size; the last, short frame too when `last`.
bool VideoExport::Encoding::encode_queued_sound(bool last) {
  AVCodecContext* c = audio.get();
  for (;;) {
    const int queued = av_audio_fifo_size(fifo.get());
    if (queued == 0 || (queued < audio_frame_size && !last)) return true;
    const bool short_frames_allowed =
        c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int take = std::min(queued, audio_frame_size);
    AVFrame* f = sound.get();
    av_frame_unref(f);
    f->nb_samples = short_frames_allowed ? take : audio_frame_size;
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(f, 0) < 0) return fail("out of memory");
    if (take < f->nb_samples)
      av_samples_set_silence(f->data, take, f->nb_samples - take, 2, c->sample_fmt);
    av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->data), take);
    f->pts = sound_pts;
    sound_pts += take;
    if (const int err = avcodec_send_frame(c, f); err < 0)
      return fail("encoding failed: " + av_message(err));
    if (!drain(c, audio_stream)) return false;
  }
}

VideoExport::VideoExport(const std::string& path, const std::string& name,
                         const VideoFormat& format, int width, int height, std::uint32_t rate,
                         std::int64_t sound_frame_limit, int fps)
    : encoding_(std::make_unique<Encoding>()) {
  // The encoders' own chatter would bury the one-line messages; failures are reported here.
  av_log_set_level(AV_LOG_FATAL);
  encoding_->name = name;
  encoding_->sound_limit = sound_frame_limit;
  encoding_->output_format = &format;
  if (const int f = fps ? fps : format.default_fps) {
    encoding_->rate_num = f;
    encoding_->rate_den = 1;
  }
  encoding_->open(path, format, width, height, rate);
}

VideoExport::~VideoExport() = default;

const std::string& VideoExport::error() const {
  Encoding& e = *encoding_;
  if (e.failed && e.reported.empty()) {
    std::lock_guard<std::mutex> lock(e.error_mutex);
    e.reported = e.error;
  }
  return e.reported;
}
std::int64_t VideoExport::pictures() const { return encoding_->pictures; }
std::int64_t VideoExport::output_pictures() const { return encoding_->out_pictures; }
void VideoExport::expect_pictures(std::int64_t frames) { encoding_->expected_pictures = frames; }

bool VideoExport::Encoding::start_pipeline(int width, int height) {
  // Scaling a frame that does not fit the size exactly takes a while at a large size, as long as a
  // fast encoder a few cores wide takes for it: a few threads scale at once.
  const int scalers = std::clamp(av_cpu_count() / 4, 1, 4);
  // Each a picture of its own, and one the encoder has in hand, within 128 MiB in all.
  const int bytes = av_image_get_buffer_size(video->pix_fmt, width, height, 1);
  if (bytes < 0) return fail("out of memory");
  const int count =
      std::clamp<int>(static_cast<int>((128 << 20) / std::max(bytes, 1)), 2, scalers + 2);
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<AVFrame, FreeFrame> p(av_frame_alloc());
    if (!p) return fail("out of memory");
    p->format = video->pix_fmt;
    p->width = width;
    p->height = height;
    if (av_frame_get_buffer(p.get(), 0) < 0) return fail("out of memory");
    line.free_pictures.push_back(p.get());
    line.pictures.push_back(std::move(p));
  }
  // Frames waiting to be scaled are small (64 KB): a few more of them than pictures.
  line.limit = static_cast<std::size_t>(count + scalers + 2);
  // The encoding thread writes the file: it takes signals as the show's thread does, so a stop is
  // seen at once, and those its own writes raise (a file past the size limit) come to it.
  // A thread that cannot start (low memory) ends the export in one line, the others joined.
  const std::string failure = start_lead_and_workers(
      line.encoder, [this] { encode_in_order(); }, line.scalers, static_cast<unsigned>(scalers),
      [this] { scale_pictures(); });
  if (failure.empty()) return true;
  stop_pipeline();
  return fail("cannot start the threads that encode it: " + failure);
}

void VideoExport::Encoding::stop_pipeline() {
  {
    std::lock_guard<std::mutex> lock(line.mutex);
    line.stopping = true;
  }
  line.to_scale.notify_all();
  line.ready.notify_all();
  for (std::thread& t : line.scalers) t.join();
  line.scalers.clear();
  if (line.encoder.joinable()) line.encoder.join();
}

// On the show's thread: waits while the pipeline holds as many pictures as it may.
void VideoExport::Encoding::queue(Pipeline::Item item) {
  std::unique_lock<std::mutex> lock(line.mutex);
  line.room.wait(lock, [&] {
    return line.stopping || failed ||
           (line.queued_pictures < line.limit && line.items.size() < 4 * line.limit);
  });
  if (line.stopping || failed) return;
  Pipeline::Item& queued = line.items.emplace_back(std::move(item));
  if (queued.is_picture) ++line.queued_pictures;
  if (queued.is_picture && queued.frame) {
    line.scaling.push_back(&queued);
    line.to_scale.notify_one();
  } else {
    queued.ready = true;
    line.ready.notify_one();
  }
}

void VideoExport::Encoding::queue_pending_sound() {
  if (pending_sound.empty()) return;
  Pipeline::Item item;
  item.sound = std::move(pending_sound);
  pending_sound.clear();
  queue(std::move(item));
}

void VideoExport::Encoding::scale_pictures() {
  std::unique_lock<std::mutex> lock(line.mutex);
  for (;;) {
    line.to_scale.wait(lock, [&] {
      return line.stopping || (!line.scaling.empty() && !line.free_pictures.empty());
    });
    if (line.stopping) return;
    // Items stay where they are until encoded, and only this thread touches this one till ready.
    Pipeline::Item& item = *line.scaling.front();
    line.scaling.pop_front();
    AVFrame* p = line.free_pictures.back();
    line.free_pictures.pop_back();
    const std::shared_ptr<const FrameImage> frame = std::move(item.frame);
    lock.unlock();
    // The encoder may still hold this picture's buffer (an animated image's encoder keeps the
    // picture before): writing it then takes a new one.
    const bool writable = av_frame_make_writable(p) >= 0;
    if (writable) fill_picture(*frame, p);
    lock.lock();
    if (!writable) fail("out of memory");
    item.scaled = p;
    item.ready = true;
    line.ready.notify_one();
  }
}

void VideoExport::Encoding::encode_in_order() {
  std::unique_lock<std::mutex> lock(line.mutex);
  for (;;) {
    line.ready.wait(
        lock, [&] { return line.stopping || (!line.items.empty() && line.items.front().ready); });
    if (line.stopping) return;
    Pipeline::Item& item = line.items.front();
    lock.unlock();
    if (!failed) {
      if (item.is_picture) encode_picture(item);
      else encode_sound(item.sound);
    }
    lock.lock();
    if (item.is_picture) {
      --line.queued_pictures;
      if (item.scaled) {
        // The picture before is no longer needed for a repeat.
        if (line.current) line.free_pictures.push_back(line.current);
        line.current = item.scaled;
        line.to_scale.notify_one();
      }
    }
    line.items.pop_front();
    line.room.notify_one();
  }
}

void VideoExport::Encoding::encode_picture(const Pipeline::Item& item) {
  AVFrame* p = item.scaled ? item.scaled : line.current;
  AVCodecContext* c = video.get();
  for (; out_pictures < item.outputs_end; ++out_pictures) {
    const std::int64_t pts = pts_of(out_pictures);
    // A frame that would start within the container's last unit of the part is left out rather than
    // shown for a sliver (players hold a GIF frame of under 2 cs for 10).
    if (output_format->clock && expected_pictures &&
        pts >= pts_of_time(expected_pictures) - (output_format->clock == 100))
      break;
    p->pts = last_pts = pts;
    if (const int err = avcodec_send_frame(c, p); err < 0) {
      fail("encoding failed: " + av_message(err));
      return;
    }
    if (!drain(c, video_stream)) return;
  }
}

void VideoExport::Encoding::encode_sound(const std::vector<std::int16_t>& interleaved_stereo) {
  const int n = static_cast<int>(interleaved_stereo.size() / 2);
  const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(interleaved_stereo.data())};
  const int room_out = swr_get_out_samples(resampler.get(), n);
  const int bytes = av_samples_get_buffer_size(nullptr, 2, room_out, audio->sample_fmt, 1);
  if (bytes < 0) {
    fail("cannot convert the sound for the encoder");
    return;
  }
  converted.resize(static_cast<std::size_t>(bytes));
  std::uint8_t* out[2] = {};
  av_samples_fill_arrays(out, nullptr, converted.data(), 2, room_out, audio->sample_fmt, 1);
  const int got = swr_convert(resampler.get(), out, room_out, in, n);
  if (got < 0 || av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(out), got) < got) {
    fail("cannot convert the sound for the encoder");
    return;
  }
  encode_queued_sound(false);
}

void VideoExport::Encoding::fill_picture(const FrameImage& frame, AVFrame* p) const {
  switch (output_format->picture) {
    case PictureKind::Yuv420:
      scaler->yuv420(frame, p->data, p->linesize);
      break;
    case PictureKind::Rgb:
      scaler->colours(frame, p->data[0], p->linesize[0], PixelLayout::Bgr0);
      break;
    case PictureKind::RgbNearest:
      scaler->colours(frame, p->data[0], p->linesize[0], PixelLayout::Rgb24);
      break;
    case PictureKind::Palette: {
      auto* argb = reinterpret_cast<std::uint32_t*>(p->data[1]);
      const std::array<std::uint32_t, 256> colours = palette_argb(frame.palette);
      std::copy(colours.begin(), colours.end(), argb);
      // Each colour by one index only: the GIF encoder's palette shrinking loses pixels of a colour
      // that stands at several indices.
      std::array<std::uint8_t, 256> first_of{};
      bool repeats = false;
      for (int i = 0; i < 256; ++i) {
        int j = 0;
        while (argb[j] != argb[i]) ++j;
        first_of[i] = static_cast<std::uint8_t>(j);
        repeats = repeats || j != i;
      }
      FrameImage unique = frame;
      if (repeats)
        for (std::uint8_t& index : unique.pixels) index = first_of[index];
      scaler->indices(unique, p->data[0], p->linesize[0]);
      break;
    }
  }
}

void VideoExport::add_picture(const FrameImage& frame) {
  Encoding& e = *encoding_;
  if (e.failed || !e.header_written) return;
  // At a rate of its own the file may take this frame for none, one or several of its frames.
  const std::int64_t end = e.outputs_before_show_frame(++e.pictures);
  if (e.queued_outputs >= end) return;
  e.queued_outputs = end;
  e.queue_pending_sound();  // the sound before this frame goes first
  Pipeline::Item item;
  item.is_picture = true;
  item.outputs_end = end;
  // A still picture repeats the frame before exactly: it is not scaled again.
  const bool repeat = e.last_frame && e.last_frame->pixels == frame.pixels &&
                      e.last_frame->palette == frame.palette;
  if (!repeat) item.frame = e.last_frame = std::make_shared<const FrameImage>(frame);
  e.queue(std::move(item));
}

void VideoExport::write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) {
  Encoding& e = *encoding_;
  if (e.failed || !e.audio || !e.header_written) return;
  const std::int64_t room = e.sound_limit - e.sound_in;
  const auto n = static_cast<std::size_t>(
      std::clamp<std::int64_t>(static_cast<std::int64_t>(frames), 0, room));
  if (n == 0) return;
  e.sound_in += static_cast<std::int64_t>(n);
  e.pending_sound.insert(e.pending_sound.end(), interleaved_stereo, interleaved_stereo + 2 * n);
  // Queued with the next frame, or on its own once it comes to a good block (sound past the last
  // frame, or an encoder slower than the show).
  if (e.pending_sound.size() >= 2 * 16384) e.queue_pending_sound();
}

void VideoExport::abandon() { encoding_->stop_pipeline(); }

bool VideoExport::finish() {
  Encoding& e = *encoding_;
  if (e.failed || !e.header_written) return false;
  e.queue_pending_sound();
  {
    std::unique_lock<std::mutex> lock(e.line.mutex);
    e.line.room.wait(lock, [&] { return e.line.items.empty() || e.failed; });
  }
  e.stop_pipeline();
  if (!e.error.empty()) return false;
  if (!e.audio) {
    if (e.out_pictures == 0) return e.fail("no frames");
    // The last frame lasts until the part's end, so the delays add up to the part's length.
    const std::int64_t end = e.pts_of_time(e.pictures);
    const std::int64_t last =
        std::max<std::int64_t>(e.output_format->clock == 100 ? 2 : 1, end - e.last_pts);
    if (std::string(e.output_format->muxer) == "gif")
      av_opt_set_int(e.container->priv_data, "final_delay", last, 0);
    if (std::string(e.output_format->muxer) == "apng")
      av_opt_set_q(e.container->priv_data, "final_delay",
                   AVRational{static_cast<int>(last), e.output_format->clock}, 0);
    avcodec_send_frame(e.video.get(), nullptr);
    if (!e.drain(e.video.get(), e.video_stream)) return false;
    return e.close_file();
  }
  // What the resampler still holds, then every frame the encoders still hold.
  const int room_out = swr_get_out_samples(e.resampler.get(), 0);
  if (room_out > 0) {
    e.converted.resize(static_cast<std::size_t>(
        av_samples_get_buffer_size(nullptr, 2, room_out, e.audio->sample_fmt, 1)));
    std::uint8_t* out[2] = {};
    av_samples_fill_arrays(out, nullptr, e.converted.data(), 2, room_out, e.audio->sample_fmt, 1);
    const int got = swr_convert(e.resampler.get(), out, room_out, nullptr, 0);
    if (got > 0) av_audio_fifo_write(e.fifo.get(), reinterpret_cast<void**>(out), got);
  }
  if (!e.encode_queued_sound(true)) return false;
  avcodec_send_frame(e.audio.get(), nullptr);
  if (!e.drain(e.audio.get(), e.audio_stream)) return false;
  avcodec_send_frame(e.video.get(), nullptr);
  if (!e.drain(e.video.get(), e.video_stream)) return false;
  return e.close_file();
}

bool VideoExport::Encoding::close_file() {
  trailer_written = true;
  if (const int err = av_write_trailer(container); err < 0) return fail_write(err);
  avio_flush(io);
  if (io->error < 0) return fail_write(io->error);
  const int descriptor = fd;
  fd = -1;
  if (::close(descriptor) != 0)
    return fail(std::string("cannot be written: ") + std::strerror(errno));
  return true;
}

}  // namespace mode13
