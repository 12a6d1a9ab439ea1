/*
 * Encodes pictures and stereo sound with FFmpeg and muxes both into one MP4, Matroska or WebM
 * file. Construction opens the file, both encoders and the muxer, and writes the header. A picture
 * is scaled, sent to the video encoder and drained into the muxer at once; sound passes through a
 * resampler and a queue that cuts it into encoder-sized frames, then through the same drain. Both
 * paths share one packet, one container and one error string, and the first failure fills that
 * string and turns later calls into no-ops. finish comes last, once: it empties every stage and
 * writes the trailer, without which the file is incomplete.
 */
#include "host/video_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/cpu.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "host/frame_scaling.h"
#include "platform/machine_clock.h"

namespace mode13 {

namespace {

// The muxer and encoder names are looked up in FFmpeg as they stand; the codec names only go into
// error messages.
constexpr VideoFormat Mp4{"mp4", "libx264", "H.264", "aac", "AAC"};
constexpr VideoFormat Mkv{"matroska", "libx264", "H.264", "aac", "AAC"};
constexpr VideoFormat WebM{"webm", "libvpx-vp9", "VP9", "libopus", "Opus"};

// One frame lasts 359200 dots of the 25.175 MHz dot clock: the time base is exactly that.
constexpr AVRational FrameDuration{static_cast<int>(MachineClock::DotsPerFrame),
                                   static_cast<int>(MachineClock::DotClock)};
// The reciprocal of the duration: 25175000/359200, about 70.086 frames a second, kept as a
// fraction so that long shows don't drift.
constexpr AVRational FrameRate{FrameDuration.den, FrameDuration.num};

// av_strerror writes a generic text for a code it doesn't know, so the result is usable for any
// error.
std::string av_message(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// Encoder settings chosen for flat-coloured pixel art: visually lossless at a modest size.
void set_video_options(AVCodecContext* c, const std::string& encoder) {
  // These go to the encoder's private options and take effect only if set before avcodec_open2. A
  // lower crf means better quality and a larger file. Another encoder name keeps its defaults.
  if (encoder == "libx264") {
    av_opt_set(c->priv_data, "preset", "medium", 0);
    av_opt_set(c->priv_data, "crf", "17", 0);
  } else if (encoder == "libvpx-vp9") {
    c->bit_rate = 0;  // constant quality
    av_opt_set(c->priv_data, "crf", "20", 0);
    av_opt_set(c->priv_data, "deadline", "good", 0);
    av_opt_set(c->priv_data, "cpu-used", "4", 0);
    av_opt_set(c->priv_data, "row-mt", "1", 0);
    // row-mt lets threads share the rows of a tile, so more of them are of use; the count is still
    // capped at 16.
    c->thread_count = std::min(av_cpu_count(), 16);
  }
}

// The deleters let unique_ptr own FFmpeg objects. Most of FFmpeg's free functions want the address
// of a pointer so that they can null it; here that is just the parameter's own copy.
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
// Unlike the others, this free function takes the pointer itself.
struct FreeFifo {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

}  // namespace

// The match is exact, dot and lower case included: ".MP4" gives null. The result points to a
// constant with static lifetime, so callers may keep it and must not free it.
const VideoFormat* video_format_for_extension(const std::string& extension) {
  if (extension == ".mp4") return &Mp4;
  if (extension == ".mkv") return &Mkv;
  if (extension == ".webm") return &WebM;
  return nullptr;
}

// All the state of one export. FFmpeg's I/O context keeps a pointer to this object for its
// callbacks, so it must stay at one address while the file is open; the owner's unique_ptr sees to
// that.
struct VideoExport::Encoding {
  std::string name;
  std::string error;
  int fd = -1;
  // Set by write_out when a write fails, and read by fail_write in place of FFmpeg's code.
  int write_errno = 0;
  AVFormatContext* container = nullptr;
  AVIOContext* io = nullptr;
  bool header_written = false;

  std::unique_ptr<AVCodecContext, FreeCodec> video;
  std::unique_ptr<AVCodecContext, FreeCodec> audio;
  // Both streams belong to the container and are freed with it.
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  std::unique_ptr<AVFrame, FreeFrame> picture;
  std::unique_ptr<AVFrame, FreeFrame> sound;
  std::unique_ptr<AVPacket, FreePacket> packet;
  std::unique_ptr<SwrContext, FreeSwr> resampler;
  std::unique_ptr<AVAudioFifo, FreeFifo> fifo;
  std::vector<std::uint8_t> converted;  // one resampled block, before it joins the queue
  std::int64_t pictures = 0;
  // Counted at the input rate, as sound_limit is; sound_pts below counts at the encoder's rate, so
  // the two can't be compared directly.
  std::int64_t sound_in = 0;
  std::int64_t sound_limit = 0;
  std::int64_t sound_pts = 0;  // samples at the encoder's rate sent so far
  int audio_frame_size = 0;
  // Added to the sound's packet times: Matroska's readers take an Opus encoder's delay off the blocks'
  // times themselves, so the blocks carry it, and the first one starts with the first picture at 0.
  std::int64_t audio_delay_in_blocks = 0;

  // Freeing the container leaves a caller-supplied I/O context alone, so that is freed here. Its
  // buffer goes through io->buffer, since FFmpeg may have replaced the one first allocated.
  // Nothing is flushed: bytes still buffered are lost unless finish has run.
  ~Encoding() {
    if (container) avformat_free_context(container);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
  }

  // Keeps only the first failure, as later ones are often its consequences. The false result lets
  // callers write "return fail(...)".
  bool fail(const std::string& why) {
    if (error.empty()) error = name + ": " + why;
    return false;
  }
  bool fail_write(int err) {
    // The file's own error (a full disk) says more than the muxer's generic one.
    return fail("cannot be written: " + (write_errno ? std::string(std::strerror(write_errno)) : av_message(err)));
  }

  // FFmpeg's write callback. It must take the whole block, so a partial write continues from
  // `done`: after 40000 of 65536 bytes, the next call asks for 25536.
  static int write_out(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<Encoding*>(opaque);
    int done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, data + done, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of 0 bytes sets no errno; it counts as a full disk, which also stops the loop
        // from spinning for ever.
        self->write_errno = n < 0 ? errno : ENOSPC;
        return AVERROR(self->write_errno);
      }
      done += static_cast<int>(n);
    }
    return size;
  }
  // Muxers seek back to fill in sizes and indexes they couldn't know earlier.
  static std::int64_t seek_out(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Encoding*>(opaque);
    // This is a question about the file's size, so the position must not move.
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(self->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek would not understand.
    const off_t at = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }

  bool open(const std::string& path, const VideoFormat& format, int width, int height, std::uint32_t rate);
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
  // The flags above leave out O_CREAT, so a file that doesn't exist fails here instead of being
  // made.
  if (fd < 0) return fail(std::string("cannot be written: ") + std::strerror(errno));
  // The muxer is chosen by name, so the path's extension has no say in it.
  if (avformat_alloc_output_context2(&container, nullptr, format.muxer, nullptr) < 0 || !container)
    return fail(std::string("this system's FFmpeg cannot write ") + format.muxer + " files");
  constexpr int BufferBytes = 1 << 16;
  // Must come from av_malloc, because FFmpeg may free or replace the buffer itself. Until the I/O
  // context exists this function owns it; from then on the destructor frees it.
  auto* buffer = static_cast<unsigned char*>(av_malloc(BufferBytes));
  io = avio_alloc_context(buffer, BufferBytes, 1, this, nullptr, write_out, seek_out);
  if (!io) {
    av_free(buffer);
    return fail("out of memory");
  }
  container->pb = io;
  // Tells FFmpeg that the I/O context is the caller's, so it won't close it.
  container->flags |= AVFMT_FLAG_CUSTOM_IO;
  packet.reset(av_packet_alloc());
  if (!packet) return fail("out of memory");
  // Both streams must exist before the header is written. Their order makes the video stream 0 and
  // the sound stream 1.
  if (!open_video(format, width, height) || !open_audio(format, rate)) return false;
  // The show has a fixed number of frames, so its MP4 index (about 100 KiB) fits in room kept at the
  // front: a player can start before it has the whole file, without a second pass over it.
  AVDictionary* options = nullptr;
  if (std::string(format.muxer) == "mp4") av_dict_set(&options, "moov_size", "262144", 0);
  // The muxer may replace the streams' time bases here, which is why drain rescales every packet.
  const int err = avformat_write_header(container, &options);
  // FFmpeg leaves options it didn't recognise in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  if (err < 0) return fail_write(err);
  header_written = true;
  return true;
}

// Settings must be in place before avcodec_open2, and the stream's parameters are copied after it,
// when the encoder has produced its header data.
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
  // Square pixels, as the picture is already scaled to its display shape.
  c->sample_aspect_ratio = AVRational{1, 1};
  // Colour is stored at half the width and height, and libx264 refuses odd sizes in this format.
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = FrameDuration;
  c->framerate = FrameRate;
  // These four only label the stream and convert nothing, so scale_frame_yuv420 has to produce
  // limited-range BT.709 values or players will show wrong colours.
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  // Such containers keep the codec's headers once, in the stream's description, instead of
  // repeating them among the packets.
  if (container->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  set_video_options(c, format.video_encoder);
  if (const int err = avcodec_open2(c, codec, nullptr); err < 0)
    return fail(std::string("the ") + format.video_codec + " encoder refused: " + av_message(err));

  video_stream = avformat_new_stream(container, nullptr);
  if (!video_stream) return fail("out of memory");
  video_stream->time_base = FrameDuration;
  video_stream->avg_frame_rate = FrameRate;
  video_stream->r_frame_rate = FrameRate;
  video_stream->sample_aspect_ratio = c->sample_aspect_ratio;
  avcodec_parameters_from_context(video_stream->codecpar, c);

  // One frame is reused for all pictures. Its format and size must be set before
  // av_frame_get_buffer, which works out the planes from them.
  picture.reset(av_frame_alloc());
  if (!picture) return fail("out of memory");
  picture->format = c->pix_fmt;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return fail("out of memory");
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
  // Keep the card's rate where the encoder takes it; otherwise 48 kHz, which every encoder here takes.
  int out_rate = static_cast<int>(rate);
  // The list ends with a 0; a null list means no restriction, so the rate is kept. For example,
  // 44100 is not in libopus's list and becomes 48000.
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
  // One tick is one sample, so sound_pts can be used directly as a timestamp.
  c->time_base = AVRational{1, out_rate};
  if (container->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int err = avcodec_open2(c, codec, nullptr); err < 0)
    return fail(std::string("the ") + format.audio_codec + " encoder refused: " + av_message(err));
  // A frame size of 0 means the encoder takes blocks of any length; 1024 is then used.
  audio_frame_size = c->frame_size > 0 ? c->frame_size : 1024;
  if (c->codec_id == AV_CODEC_ID_OPUS && std::string(container->oformat->name) == "webm")
    audio_delay_in_blocks = c->initial_padding;

  audio_stream = avformat_new_stream(container, nullptr);
  if (!audio_stream) return fail("out of memory");
  audio_stream->time_base = c->time_base;
  avcodec_parameters_from_context(audio_stream->codecpar, c);

  // Stereo on both sides: only the sample format and perhaps the rate change.
  SwrContext* swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, out_rate, &stereo, AV_SAMPLE_FMT_S16,
                          static_cast<int>(rate), 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    return fail("cannot convert the sound for the encoder");
  }
  resampler.reset(swr);
  // Four frames is a starting size, not a limit: the queue grows when more is written.
  fifo.reset(av_audio_fifo_alloc(c->sample_fmt, 2, audio_frame_size * 4));
  sound.reset(av_frame_alloc());
  if (!fifo || !sound) return fail("out of memory");
  return true;
}

// Moves every finished packet from an encoder to the muxer. It runs after each frame sent, so the
// encoder has room for the next one.
bool VideoExport::Encoding::drain(AVCodecContext* codec, AVStream* stream) {
  for (;;) {
    int err = avcodec_receive_packet(codec, packet.get());
    // EAGAIN means the encoder needs more input, EOF that it has been flushed; both are normal
    // ends.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
    if (err < 0) return fail("encoding failed: " + av_message(err));
    // The delay is in samples, the encoder's time base, so it must be added before the rescaling.
    if (stream == audio_stream && audio_delay_in_blocks) {
      packet->pts += audio_delay_in_blocks;
      packet->dts += audio_delay_in_blocks;
    }
    // For example, with a stream time base of 1/1000, picture time 1 (about 14.27 ms) becomes 14.
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // Packets are held until the two streams can be put in time order. The call takes over the
    // packet's data and leaves it blank for the next round.
    err = av_interleaved_write_frame(container, packet.get());
    if (err < 0) return fail_write(err);
  }
}

// Hands the queued sound to the encoder in its frame size; the last, short frame too when `last`.
bool VideoExport::Encoding::encode_queued_sound(bool last) {
  AVCodecContext* c = audio.get();
  for (;;) {
    const int queued = av_audio_fifo_size(fifo.get());
    // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait for more
    // sound or for the last call.
    if (queued == 0 || (queued < audio_frame_size && !last)) return true;
    const bool short_frames_allowed =
        c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int take = std::min(queued, audio_frame_size);
    AVFrame* f = sound.get();
    av_frame_unref(f);
    // An encoder that can't take a short frame gets a full one: the last 452 samples are followed
    // by 572 of silence.
    f->nb_samples = short_frames_allowed ? take : audio_frame_size;
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(f, 0) < 0) return fail("out of memory");
    if (take < f->nb_samples)
      av_samples_set_silence(f->data, take, f->nb_samples - take, 2, c->sample_fmt);
    av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->data), take);
    f->pts = sound_pts;
    // Advances by the real samples only, not by the padding.
    sound_pts += take;
    if (const int err = avcodec_send_frame(c, f); err < 0) return fail("encoding failed: " + av_message(err));
    if (!drain(c, audio_stream)) return false;
  }
}

VideoExport::VideoExport(const std::string& path, const std::string& name, const VideoFormat& format,
                         int width, int height, std::uint32_t rate, std::int64_t sound_frame_limit)
    : encoding_(std::make_unique<Encoding>()) {
  // The encoders' own chatter would bury the one-line messages; failures are reported here.
  av_log_set_level(AV_LOG_FATAL);
  // Set before open, whose error messages begin with it.
  encoding_->name = name;
  encoding_->sound_limit = sound_frame_limit;
  // The result can be ignored: a failure is already stored, and the caller finds it through
  // error().
  encoding_->open(path, format, width, height, rate);
}

// Defined here because unique_ptr needs the complete Encoding to delete it.
VideoExport::~VideoExport() = default;

const std::string& VideoExport::error() const { return encoding_->error; }
// A picture is counted just before it is sent, so one the encoder refuses is included.
std::int64_t VideoExport::pictures() const { return encoding_->pictures; }

void VideoExport::add_picture(const FrameImage& frame) {
  Encoding& e = *encoding_;
  if (!e.error.empty()) return;
  AVCodecContext* c = e.video.get();
  // The encoder may still hold the previous frame's buffer.
  if (av_frame_make_writable(e.picture.get()) < 0) {
    e.fail("out of memory");
    return;
  }
  scale_frame_yuv420(frame, c->width, c->height, e.picture->data, e.picture->linesize);
  e.picture->pts = e.pictures++;  // frame n at (n - 1) frame durations
  if (const int err = avcodec_send_frame(c, e.picture.get()); err < 0) {
    e.fail("encoding failed: " + av_message(err));
    return;
  }
  // A failure needs no handling here, as drain has recorded it.
  e.drain(c, e.video_stream);
}

void VideoExport::write_frames(const std::int16_t* interleaved_stereo, std::size_t frames) {
  Encoding& e = *encoding_;
  if (!e.error.empty()) return;
  // With a limit of 1000 and 900 already taken, a block of 300 is cut to 100 and later blocks are
  // dropped.
  const std::int64_t room = e.sound_limit - e.sound_in;
  const int n = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(frames), 0, room));
  if (n == 0) return;
  e.sound_in += n;
  const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(interleaved_stereo)};
  // An upper bound that includes samples the resampler still holds; swr_convert returns the real
  // count, and only that many are queued.
  const int room_out = swr_get_out_samples(e.resampler.get(), n);
  const int bytes = av_samples_get_buffer_size(nullptr, 2, room_out, e.audio->sample_fmt, 1);
  if (bytes < 0) {
    e.fail("cannot convert the sound for the encoder");
    return;
  }
  e.converted.resize(static_cast<std::size_t>(bytes));
  // Planar formats use both pointers, one per channel; packed ones use just the first. Both point
  // into `converted`, so they are set up again after each resize.
  std::uint8_t* out[2] = {};
  av_samples_fill_arrays(out, nullptr, e.converted.data(), 2, room_out, e.audio->sample_fmt, 1);
  const int got = swr_convert(e.resampler.get(), out, room_out, in, n);
  if (got < 0 || av_audio_fifo_write(e.fifo.get(), reinterpret_cast<void**>(out), got) < got) {
    e.fail("cannot convert the sound for the encoder");
    return;
  }
  e.encode_queued_sound(false);
}

// The order matters: resampler, queue, audio encoder, video encoder, trailer, then the I/O buffer.
// Each step can release data that the next must still handle.
bool VideoExport::finish() {
  Encoding& e = *encoding_;
  if (!e.error.empty() || !e.header_written) return false;
  // What the resampler still holds, then every frame the encoders still hold.
  const int room_out = swr_get_out_samples(e.resampler.get(), 0);
  if (room_out > 0) {
    e.converted.resize(static_cast<std::size_t>(
        av_samples_get_buffer_size(nullptr, 2, room_out, e.audio->sample_fmt, 1)));
    std::uint8_t* out[2] = {};
    av_samples_fill_arrays(out, nullptr, e.converted.data(), 2, room_out, e.audio->sample_fmt, 1);
    // A null input asks the resampler for its remaining tail.
    const int got = swr_convert(e.resampler.get(), out, room_out, nullptr, 0);
    if (got > 0) av_audio_fifo_write(e.fifo.get(), reinterpret_cast<void**>(out), got);
  }
  if (!e.encode_queued_sound(true)) return false;
  // A null frame starts the flush, after which the encoder accepts no more input.
  avcodec_send_frame(e.audio.get(), nullptr);
  if (!e.drain(e.audio.get(), e.audio_stream)) return false;
  avcodec_send_frame(e.video.get(), nullptr);
  if (!e.drain(e.video.get(), e.video_stream)) return false;
  // Also writes out the packets still held for interleaving, so both encoders must be drained
  // first.
  if (const int err = av_write_trailer(e.container); err < 0) return e.fail_write(err);
  avio_flush(e.io);
  // Writes are buffered, so a failed one may show only here, after the flush.
  if (e.io->error < 0) return e.fail_write(e.io->error);
  const int fd = e.fd;
  // Cleared before closing so that the destructor can't close the same number again, even if close
  // fails.
  e.fd = -1;
  // Some file systems report a failed write only on close, so the export counts as complete only
  // after this.
  if (::close(fd) != 0) return e.fail(std::string("cannot be written: ") + std::strerror(errno));
  return true;
}

}  // namespace mode13
