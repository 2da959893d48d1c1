// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/video_encoder.h"
#include "media/video_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "io/unique_fd.h"
#include "media/ffmpeg_support.h"

namespace velm {
namespace {

constexpr int kIoBufferSize = 1 << 16;
constexpr int kGifPaletteSize = 256;

// Frame i of the constant rate shows the picture that stood at this millisecond.
uint64_t FrameTimeMs(uint64_t index, uint32_t fps) { return index * 1000 / fps; }

bool EvenSizeFor(VideoFormat format) {
  return format == VideoFormat::kMp4 || format == VideoFormat::kWebM;
}

// The colours of one GIF frame, kept from frame to frame while they suffice so that the
// encoder can keep to one palette.
class GifPalette {
 public:
  // Indices of `pixels` into the palette, made anew when a colour is missing from it.
  void Index(std::span<const uint32_t> pixels, std::span<uint8_t> indices) {
    if (!Covers(pixels)) Rebuild(pixels);
    uint32_t lastColour = ~0u;
    uint8_t lastIndex = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      if (pixels[i] != lastColour) {
        lastColour = pixels[i];
        lastIndex = IndexOf(lastColour);
      }
      indices[i] = lastIndex;
    }
  }
  // As libavcodec wants it: 0xAARRGGBB, all opaque.
  void CopyTo(uint32_t* out) const {
    for (int i = 0; i < kGifPaletteSize; ++i) {
      out[i] = 0xFF000000u | (static_cast<std::size_t>(i) < colours_.size() ? colours_[i] : 0u);
    }
  }

 private:
  bool Covers(std::span<const uint32_t> pixels) const {
    if (colours_.empty()) return false;
    uint32_t last = ~0u;
    for (uint32_t p : pixels) {
      if (p == last) continue;
      last = p;
      if (!std::binary_search(sorted_.begin(), sorted_.end(), p)) return false;
    }
    return true;
  }
  void Rebuild(std::span<const uint32_t> pixels) {
    colours_.clear();
    sorted_.clear();
    uint32_t last = ~0u;
    for (uint32_t p : pixels) {
      if (p == last) continue;
      last = p;
      auto at = std::lower_bound(sorted_.begin(), sorted_.end(), p);
      if (at != sorted_.end() && *at == p) continue;
      if (colours_.size() == kGifPaletteSize) continue;  // the rest: the nearest of these
      sorted_.insert(at, p);
      colours_.push_back(p);
    }
  }
  uint8_t IndexOf(uint32_t colour) const {
    if (std::binary_search(sorted_.begin(), sorted_.end(), colour)) {
      return static_cast<uint8_t>(std::find(colours_.begin(), colours_.end(), colour) -
                                  colours_.begin());
    }
    return Nearest(colour);
  }
  uint8_t Nearest(uint32_t colour) const {
    auto distance = [colour](uint32_t other) {
      int total = 0;
      for (int shift : {16, 8, 0}) {
        const int d =
            static_cast<int>((colour >> shift) & 0xFF) - static_cast<int>((other >> shift) & 0xFF);
        total += d * d;
      }
      return total;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < colours_.size(); ++i) {
      if (distance(colours_[i]) < distance(colours_[best])) best = i;
    }
    return static_cast<uint8_t>(best);
  }

  std::vector<uint32_t> colours_;  // palette order
  std::vector<uint32_t> sorted_;
};

struct EncoderState {
  VideoSettings settings;
  const VideoFormatInfo* info = nullptr;
  FrameLayout layout;
  int fd = -1;
  std::string ioError;

  AVFormatContext* muxer = nullptr;
  AVIOContext* io = nullptr;
  CodecContextPtr video;
  CodecContextPtr audio;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContextPtr toCodecPixels;
  SwrContextPtr toCodecSound;
  AudioFifoPtr soundFifo;
  FramePtr picture;  // the current picture, in the codec's pixel format
  FramePtr soundFrame;
  PacketPtr packet;
  PacketPtr lastPicturePacket;  // FFV1: a frame that repeats is its packet again
  bool repeatPackets = false;
  GifPalette gifPalette;

  std::vector<uint32_t> standing;  // the picture as it stands, surface-sized
  bool haveStanding = false;
  bool standingChanged = false;  // since the last frame written
  std::vector<uint32_t> composed;
  uint64_t nextFrame = 0;
  int64_t lastChangedFrame = 0;  // the last frame that brought a new picture
  int64_t soundPts = 0;
  std::string error;
  bool finished = false;

  ~EncoderState() {
    if (muxer != nullptr) avformat_free_context(muxer);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // ---- output ----

  static int WriteOut(void* opaque, uint8_t* bytes, int size) {
    auto* self = static_cast<EncoderState*>(opaque);
    const int code = WriteAll(self->fd, {bytes, static_cast<std::size_t>(std::max(size, 0))});
    if (code == 0) return size;
    if (self->ioError.empty()) self->ioError = ErrorText(code);
    return AVERROR(code);
  }

  static int64_t SeekOut(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<EncoderState*>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(self->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
  }

  std::string Fail(const std::string& what, int code) {
    if (error.empty()) {
      error = what + ": " + (ioError.empty() ? AvErrorText(code) : ioError);
    }
    return error;
  }
  std::string Fail(const std::string& what) {
    if (error.empty()) error = what;
    return error;
  }

  // ---- set-up ----

  std::string Start() {
    info = &InfoOf(settings.format);
    if (std::string missing = FfmpegMissingPartsOf(settings.format); !missing.empty()) {
      return Fail("cannot write " + std::string(info->extension) + ": no " + missing);
    }
    layout = LayoutFor(settings.width, settings.height, settings.scale, settings.aspect,
                       EvenSizeFor(settings.format));
    standing.assign(static_cast<std::size_t>(settings.width) * settings.height, 0);
    composed.assign(static_cast<std::size_t>(layout.width) * layout.height, 0);

    int code =
        avformat_alloc_output_context2(&muxer, nullptr, std::string(info->muxer).c_str(), nullptr);
    if (code < 0) return Fail("cannot start the " + std::string(info->muxer) + " file", code);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, WriteOut, SeekOut);
    if (io == nullptr) {
      av_free(buffer);
      return Fail("out of memory");
    }
    const bool seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
    if (!seekable) io->seekable = 0;
    muxer->pb = io;

    if (std::string e = OpenVideo(); !e.empty()) return e;
    if (!info->audioCodec.empty()) {
      if (std::string e = OpenSound(); !e.empty()) return e;
    }
    packet.reset(av_packet_alloc());
    lastPicturePacket.reset(av_packet_alloc());
    if (!packet || !lastPicturePacket) return Fail("out of memory");

    AVDictionary* options = nullptr;
    if (settings.format == VideoFormat::kMp4 && !seekable) {
      av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    }
    // The sound encoders' start-up delay gives their first packets times below 0; the
    // containers note that delay themselves, so the pictures keep their times.
    muxer->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    code = avformat_write_header(muxer, &options);
    av_dict_free(&options);
    if (code < 0) return Fail("cannot write the video's header", code);
    return {};
  }

  AVPixelFormat CodecPixelFormat() const {
    switch (settings.format) {
      case VideoFormat::kMkv: return AV_PIX_FMT_BGR0;  // the surface's own bytes
      case VideoFormat::kGif: return AV_PIX_FMT_PAL8;
      default: return AV_PIX_FMT_YUV420P;
    }
  }

  std::string OpenVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name(std::string(info->videoCodec).c_str());
    video.reset(avcodec_alloc_context3(codec));
    if (!video) return Fail("out of memory");
    video->width = layout.width;
    video->height = layout.height;
    video->pix_fmt = CodecPixelFormat();
    video->time_base = AVRational{1, static_cast<int>(settings.fps)};
    video->framerate = AVRational{static_cast<int>(settings.fps), 1};
    video->sample_aspect_ratio = AVRational{1, 1};
    video->thread_count = settings.threads;

    AVDictionary* options = nullptr;
    switch (settings.format) {
      case VideoFormat::kMp4:
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "18", 0);
        break;
      case VideoFormat::kWebM:
        video->bit_rate = 0;  // constant quality
        av_dict_set(&options, "crf", "20", 0);
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        break;
      case VideoFormat::kMkv:
        // Every frame a key frame, so that a picture that stands for several frames is the
        // same packet again; range coder off for speed.
        video->gop_size = 1;
        video->level = 3;
        video->thread_type = FF_THREAD_SLICE;
        av_dict_set(&options, "coder", "rice", 0);
        av_dict_set(&options, "context", "0", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        repeatPackets = true;
        break;
      case VideoFormat::kGif: break;
    }
    if (settings.format == VideoFormat::kMp4 || settings.format == VideoFormat::kWebM) {
      // Computer pictures at standard definition: BT.601 matrix, limited range.
      video->colorspace = AVCOL_SPC_SMPTE170M;
      video->color_range = AVCOL_RANGE_MPEG;
      video->color_primaries = AVCOL_PRI_BT709;
      video->color_trc = AVCOL_TRC_IEC61966_2_1;
      video->gop_size = static_cast<int>(settings.fps) * 5;
    }
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const int code = avcodec_open2(video.get(), codec, &options);
    av_dict_free(&options);
    if (code < 0)
      return Fail("cannot start the " + std::string(info->videoCodec) + " encoder", code);

    videoStream = avformat_new_stream(muxer, nullptr);
    if (videoStream == nullptr) return Fail("out of memory");
    avcodec_parameters_from_context(videoStream->codecpar, video.get());
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;
    videoStream->r_frame_rate = video->framerate;

    picture.reset(av_frame_alloc());
    if (!picture) return Fail("out of memory");
    picture->format = video->pix_fmt;
    picture->width = layout.width;
    picture->height = layout.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return Fail("out of memory");

    if (video->pix_fmt == AV_PIX_FMT_YUV420P) {
      toCodecPixels.reset(sws_getContext(layout.width, layout.height, AV_PIX_FMT_BGR0, layout.width,
                                         layout.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr));
      if (!toCodecPixels) return Fail("cannot convert pictures for the encoder");
      const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
      sws_setColorspaceDetails(toCodecPixels.get(), bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
    }
    return {};
  }

  std::string OpenSound() {
    const AVCodec* codec = avcodec_find_encoder_by_name(std::string(info->audioCodec).c_str());
    audio.reset(avcodec_alloc_context3(codec));
    if (!audio) return Fail("out of memory");
    const bool lossless = settings.format == VideoFormat::kMkv;
    audio->sample_rate = lossless ? static_cast<int>(settings.soundRate) : 48000;
    audio->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : codec->sample_fmts[0];
    audio->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    audio->time_base = AVRational{1, audio->sample_rate};
    if (!lossless) audio->bit_rate = settings.format == VideoFormat::kMp4 ? 128000 : 96000;
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int code = avcodec_open2(audio.get(), codec, nullptr);
    if (code < 0)
      return Fail("cannot start the " + std::string(info->audioCodec) + " encoder", code);

    audioStream = avformat_new_stream(muxer, nullptr);
    if (audioStream == nullptr) return Fail("out of memory");
    avcodec_parameters_from_context(audioStream->codecpar, audio.get());
    audioStream->time_base = audio->time_base;

    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    code =
        swr_alloc_set_opts2(&swr, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &mono,
                            AV_SAMPLE_FMT_U8, static_cast<int>(settings.soundRate), 0, nullptr);
    toCodecSound.reset(swr);
    if (code < 0 || (code = swr_init(swr)) < 0) return Fail("cannot convert the sound", code);
    soundFifo.reset(av_audio_fifo_alloc(audio->sample_fmt, 1, audio->sample_rate));
    soundFrame.reset(av_frame_alloc());
    if (!soundFifo || !soundFrame) return Fail("out of memory");
    return {};
  }

  // ---- pictures ----

  std::string WriteFramesWhile(auto before) {
    while (error.empty() && haveStanding && before(FrameTimeMs(nextFrame, settings.fps))) {
      WriteFrame();
    }
    return error;
  }

  void WriteFrame() {
    const bool repeat = !standingChanged;
    standingChanged = false;
    const int64_t pts = static_cast<int64_t>(nextFrame++);
    if (repeat && settings.format == VideoFormat::kGif) return;  // the previous one lasts longer
    if (repeat && repeatPackets && lastPicturePacket->size > 0) {
      if (av_packet_ref(packet.get(), lastPicturePacket.get()) < 0) {
        Fail("out of memory");
        return;
      }
      packet->pts = packet->dts = pts;
      packet->duration = 1;
      WritePacket(video.get(), videoStream);
      return;
    }
    if (!repeat) {
      if (!FillPicture()) return;
      lastChangedFrame = pts;
    }
    picture->pts = pts;
    SendFrame(video.get(), videoStream, picture.get());
  }

  bool FillPicture() {
    if (av_frame_make_writable(picture.get()) < 0) {
      Fail("out of memory");
      return false;
    }
    ComposeFrame(standing, layout, composed);
    const auto* source = reinterpret_cast<const uint8_t*>(composed.data());
    const int sourceStride = layout.width * 4;
    switch (video->pix_fmt) {
      case AV_PIX_FMT_BGR0:
        for (int y = 0; y < layout.height; ++y) {
          std::memcpy(picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0],
                      source + static_cast<std::ptrdiff_t>(y) * sourceStride,
                      static_cast<std::size_t>(sourceStride));
        }
        break;
      case AV_PIX_FMT_PAL8: {
        std::vector<uint8_t> indices(composed.size());
        gifPalette.Index(composed, indices);
        for (int y = 0; y < layout.height; ++y) {
          std::memcpy(picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0],
                      indices.data() + static_cast<std::ptrdiff_t>(y) * layout.width,
                      static_cast<std::size_t>(layout.width));
        }
        gifPalette.CopyTo(reinterpret_cast<uint32_t*>(picture->data[1]));
        break;
      }
      default:
        sws_scale(toCodecPixels.get(), &source, &sourceStride, 0, layout.height, picture->data,
                  picture->linesize);
    }
    return true;
  }

  // ---- sound ----

  std::string ConvertSound(const uint8_t* samples, int count) {
    const int room = swr_get_out_samples(toCodecSound.get(), count);
    if (room <= 0) return error;
    std::vector<uint8_t> converted(static_cast<std::size_t>(room) *
                                   av_get_bytes_per_sample(audio->sample_fmt));
    uint8_t* out = converted.data();
    const uint8_t* in = samples;
    const int made = swr_convert(toCodecSound.get(), &out, room, count > 0 ? &in : nullptr, count);
    if (made < 0) return Fail("cannot convert the sound", made);
    void* planes[] = {converted.data()};
    if (av_audio_fifo_write(soundFifo.get(), planes, made) < made) return Fail("out of memory");
    return error;
  }

  // Encodes whole frames of the FIFO; with `all`, also the rest as a last short frame.
  std::string EncodeSound(bool all) {
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    while (error.empty()) {
      const int available = av_audio_fifo_size(soundFifo.get());
      if (available == 0 || (available < frameSize && !all)) break;
      const int count = std::min(available, frameSize);
      av_frame_unref(soundFrame.get());
      soundFrame->format = audio->sample_fmt;
      soundFrame->sample_rate = audio->sample_rate;
      soundFrame->nb_samples = count;
      av_channel_layout_copy(&soundFrame->ch_layout, &audio->ch_layout);
      if (av_frame_get_buffer(soundFrame.get(), 0) < 0) return Fail("out of memory");
      av_audio_fifo_read(soundFifo.get(), reinterpret_cast<void**>(soundFrame->data), count);
      soundFrame->pts = soundPts;
      soundPts += count;
      SendFrame(audio.get(), audioStream, soundFrame.get());
    }
    return error;
  }

  // ---- encoding and muxing ----

  void SendFrame(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int code = avcodec_send_frame(codec, frame);
    if (code < 0) {
      Fail("cannot encode the " + std::string(codec == video.get() ? "pictures" : "sound"), code);
      return;
    }
    while (error.empty()) {
      code = avcodec_receive_packet(codec, packet.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
      if (code < 0) {
        Fail("cannot encode", code);
        return;
      }
      if (codec == video.get()) {
        if (packet->duration == 0) packet->duration = 1;
        if (repeatPackets) {
          av_packet_unref(lastPicturePacket.get());
          av_packet_ref(lastPicturePacket.get(), packet.get());
        }
      }
      WritePacket(codec, stream);
    }
  }

  void WritePacket(AVCodecContext* codec, AVStream* stream) {
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    const int code = av_interleaved_write_frame(muxer, packet.get());
    if (code < 0) Fail("cannot write the video", code);
  }

  std::string Complete(uint32_t endMs) {
    WriteFramesWhile([endMs](uint64_t t) { return t <= endMs; });
    if (!error.empty()) return error;
    if (nextFrame == 0) return Fail("the video has no picture");
    if (audio) {
      ConvertSound(nullptr, 0);  // what the resampler still holds
      EncodeSound(/*all=*/true);
      SendFrame(audio.get(), audioStream, nullptr);
    }
    SendFrame(video.get(), videoStream, nullptr);
    if (settings.format == VideoFormat::kGif) {
      // The last picture stays up to the end of the video.
      const int64_t hundredths =
          av_rescale(static_cast<int64_t>(nextFrame) - lastChangedFrame, 100, settings.fps);
      av_opt_set_int(muxer->priv_data, "final_delay", std::max<int64_t>(hundredths, 2), 0);
    }
    if (!error.empty()) return error;
    int code = av_write_trailer(muxer);
    if (code < 0) return Fail("cannot complete the video", code);
    avio_flush(io);
    if (io->error < 0) return Fail("cannot write the video", io->error);
    return error;
  }
};

class FfmpegVideoEncoder final : public VideoEncoder {
 public:
  explicit FfmpegVideoEncoder(std::unique_ptr<EncoderState> state) : d_(std::move(state)) {}

  std::string ShowFrom(uint32_t ms, std::span<const uint32_t> pixels) override {
    EncoderState& d = *d_;
    if (!d.error.empty() || d.finished) return d.error;
    if (pixels.size() != d.standing.size()) return d.Fail("a picture of the wrong size");
    d.WriteFramesWhile([ms](uint64_t t) { return t < ms; });
    if (!d.haveStanding || !std::equal(pixels.begin(), pixels.end(), d.standing.begin())) {
      std::copy(pixels.begin(), pixels.end(), d.standing.begin());
      d.haveStanding = true;
      d.standingChanged = true;
    }
    return d.error;
  }

  std::string AddSound(std::span<const uint8_t> samples) override {
    EncoderState& d = *d_;
    if (!d.error.empty() || d.finished || !d.audio || samples.empty()) return d.error;
    d.ConvertSound(samples.data(), static_cast<int>(samples.size()));
    return d.EncodeSound(/*all=*/false);
  }

  std::string Finish(uint32_t endMs) override {
    EncoderState& d = *d_;
    if (d.finished) return d.error;
    d.finished = true;
    if (!d.error.empty()) return d.error;
    return d.Complete(endMs);
  }

  const FrameLayout& layout() const override { return d_->layout; }
  uint64_t framesWritten() const override { return d_->nextFrame; }
  bool hasSound() const override { return d_->audio != nullptr; }

 private:
  std::unique_ptr<EncoderState> d_;
};

}  // namespace

std::unique_ptr<VideoEncoder> OpenFfmpegEncoder(int fd, const VideoSettings& settings,
                                                std::string& error) {
  av_log_set_level(AV_LOG_ERROR);  // the codecs' notes and statistics are not for users
  auto state = std::make_unique<EncoderState>();
  state->settings = settings;
  state->fd = fd;
  if (settings.scale < 1 || settings.scale > kMaxVideoScale || settings.fps < 1 ||
      settings.fps > kMaxVideoFps || settings.width < 1 || settings.height < 1) {
    error = "the video's size or frame rate is out of range";
    return nullptr;
  }
  error = state->Start();
  if (!error.empty()) return nullptr;
  return std::make_unique<FfmpegVideoEncoder>(std::move(state));
}

}  // namespace velm
