// SPDX-License-Identifier: GPL-3.0-or-later
// The FFmpeg encoder of every video kind: the format rows, the muxer and its faststart pass,
// the picture and sound paths and the PNG frame workers. Long, but one file on purpose: all
// of it works on one private EncoderState full of FFmpeg types, which a split would have to
// put in a header for the rest of the module to see.
#include "media/video_encoder.h"
#include "media/video_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "io/unique_fd.h"
#include "media/ffmpeg_support.h"
#include "media/gif_writer.h"
#include "media/yuv_conversion.h"

namespace velm {
namespace {

constexpr int kIoBufferSize = 1 << 16;

// Frame i of the constant rate shows the picture that stood at this millisecond.
uint64_t FrameTimeMs(uint64_t index, uint32_t fps) { return index * 1000 / fps; }

struct EncoderState;

struct CodecOption {
  const char* name;
  const char* value;
};

// What the encoder does for one kind of file: its codecs' settings and how a picture reaches
// the video codec. Everything that differs between the kinds is here, one row each.
// A handful of rows in all, so the fields keep the order in which the rows read best.
struct FormatRow {  // NOLINT(clang-analyzer-optin.performance.Padding)
  VideoFormat format;
  std::string_view codec;  // as --codec names it
  const char* encoder;     // libavcodec's; nullptr: PNG frames of the caller's writer
  bool ownGif = false;     // written here, without libavcodec or a muxer
  AVPixelFormat pixelFormat;
  bool (*fillPicture)(EncoderState&);  // the composed frame into the codec's picture
  std::span<const CodecOption> videoOptions = {};
  bool evenSize = false;  // 4:2:0 needs whole 2 x 2 blocks
  int gopSize = 0;        // 0: the codec's own
  int gopSeconds = 0;     // a key frame at least this often; 0: gopSize holds
  int level = FF_LEVEL_UNKNOWN;
  int threadType = 0;  // 0: the codec's own
  // Threads beyond one for each this many columns only wait for each other (VP9's tiles are
  // at least 256 pixels wide); 0: no such limit.
  int columnsPerThread = 0;
  bool constantQuality = false;           // no bit rate: the options' quality decides
  bool standardDefinitionColour = false;  // tagged BT.601 limited range, sRGB transfer
  // A frame whose picture repeats is the last packet again (every frame a key frame).
  bool repeatPackets = false;
  // A frame whose picture repeats lengthens the one before; the last lasts to the end.
  bool repeatsLengthen = false;
  // Further options when only the frames that change are encoded: each packet must come in
  // the order of its picture, as its duration is the time to the next.
  std::span<const CodecOption> changedOnlyOptions = {};
  bool losslessSound = false;  // the scenario's own rate, 16-bit; otherwise 48 kHz
  int64_t soundBitRate = 0;    // of lossy sound
  std::span<const CodecOption> soundOptions = {};
  const char* seekableMovflags = nullptr;    // for an output that can seek
  const char* unseekableMovflags = nullptr;  // for one that cannot
};

bool FillSurfaceBytes(EncoderState& d);
bool FillConverted(EncoderState& d);

// A constant quantiser rather than a constant rate factor: x264 then makes no reduced copies of
// the frames to weigh them, a fifth less time for a higher PSNR on these pictures.
constexpr CodecOption kH264Options[] = {{"preset", "ultrafast"}, {"qp", "18"}};
// Half the time of the default search for the scale factors, at 128 kbit/s mono.
constexpr CodecOption kAacOptions[] = {{"aac_coder", "fast"}};
constexpr CodecOption kH264InOrder[] = {{"bframes", "0"}};
constexpr CodecOption kVp9Options[] = {
    {"crf", "20"}, {"deadline", "realtime"}, {"cpu-used", "8"}, {"row-mt", "1"}};
// Range coder off for speed.
constexpr CodecOption kFfv1Options[] = {{"coder", "rice"}, {"context", "0"}, {"slicecrc", "1"}};

// The first row of a format is its default.
constexpr FormatRow kFormatRows[] = {
    {.format = VideoFormat::kMp4,
     .codec = "h264",
     .encoder = "libx264",
     .pixelFormat = AV_PIX_FMT_YUV420P,
     .fillPicture = FillConverted,
     .videoOptions = kH264Options,
     .evenSize = true,
     .gopSeconds = 5,
     .standardDefinitionColour = true,
     .changedOnlyOptions = kH264InOrder,
     .soundBitRate = 128000,
     .soundOptions = kAacOptions,
     // The index first, so that a browser plays while it downloads: the muxer moves the
     // data behind it at the end, reading it back from the file.
     .seekableMovflags = "+faststart",
     // Without seeking, fragments; the index waits for the first of them so that it knows
     // where each stream starts (the sound encoder's priming is cut off by an edit list).
     .unseekableMovflags = "frag_keyframe+empty_moov+delay_moov"},
    {.format = VideoFormat::kWebM,
     .codec = "vp9",
     .encoder = "libvpx-vp9",
     .pixelFormat = AV_PIX_FMT_YUV420P,
     .fillPicture = FillConverted,
     .videoOptions = kVp9Options,
     .evenSize = true,
     .gopSeconds = 5,
     .columnsPerThread = 256,
     .constantQuality = true,
     .standardDefinitionColour = true,
     .soundBitRate = 96000},
    // Each distinct picture one PNG, a palette one while it has at most 256 colours: exact,
    // and several times faster than FFV1.
    {.format = VideoFormat::kMkv,
     .codec = "png",
     .encoder = nullptr,
     .pixelFormat = AV_PIX_FMT_PAL8,
     .fillPicture = nullptr,
     .repeatPackets = true,
     .losslessSound = true},
    {.format = VideoFormat::kMkv,
     .codec = "ffv1",
     .encoder = "ffv1",
     .pixelFormat = AV_PIX_FMT_BGR0,  // the surface's own bytes
     .fillPicture = FillSurfaceBytes,
     .videoOptions = kFfv1Options,
     .gopSize = 1,
     .level = 3,
     .threadType = FF_THREAD_SLICE,
     .repeatPackets = true,
     .losslessSound = true},
    // Several times faster than libavcodec's, and as exact.
    {.format = VideoFormat::kGif,
     .codec = "gif",
     .encoder = nullptr,
     .ownGif = true,
     .pixelFormat = AV_PIX_FMT_PAL8,
     .fillPicture = nullptr,
     .repeatsLengthen = true},
};

int ThreadsFor(int asked, const FormatRow& row, int32_t width) {
  if (asked <= 0 || row.columnsPerThread <= 0) return asked;
  return std::clamp(width / row.columnsPerThread, 1, asked);
}

// The row of the format's codec (empty: its default), or nullptr.
const FormatRow* RowOf(VideoFormat format, std::string_view codec) {
  for (const FormatRow& row : kFormatRows) {
    if (row.format == format && (codec.empty() || row.codec == codec)) return &row;
  }
  return nullptr;
}

struct MadePng {
  std::string error;
  std::vector<uint8_t> bytes;
};
struct PngJob {
  int64_t pts;
  std::future<MadePng> png;
};

// The muxer reads back what it wrote (to move the data behind the index) through a second
// context on the same file, at its own position.
struct ReadBack {
  int fd = -1;
  int64_t position = 0;
};

struct EncoderState {
  VideoSettings settings;
  const VideoFormatInfo* info = nullptr;
  const FormatRow* row = nullptr;
  FrameLayout layout;
  int fd = -1;
  std::string ioError;
  ReadBack readBack;

  AVFormatContext* muxer = nullptr;
  AVIOContext* io = nullptr;
  CodecContextPtr video;  // none for PNG frames
  AVRational videoTimeBase{1, 60};
  CodecContextPtr audio;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  Yuv420Converter toYuv;
  bool pictureFilled = false;  // the picture holds the last frame converted
  SwrContextPtr toCodecSound;
  AudioFifoPtr soundFifo;
  FramePtr picture;  // the current picture, in the codec's pixel format
  FramePtr soundFrame;
  PacketPtr packet;
  PacketPtr lastPicturePacket;  // with repeatPackets: a frame that repeats is this again
  // Before the jobs that use them, which are waited for when they go.
  std::vector<FramePngWriter> pngWriters;  // one for each PNG being made at a time
  std::deque<PngJob> pngJobs;              // PNGs being made, in order
  uint64_t pngsStarted = 0;
  MadePng madePng;        // made on this thread, its buffer kept for the next
  PacketPtr heldPicture;  // changed frames only: the last, until the next says how long
  bool holdingPicture = false;
  std::optional<GifWriter> gif;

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

  static int ReadIn(void* opaque, uint8_t* bytes, int size) {
    auto* back = static_cast<ReadBack*>(opaque);
    for (;;) {
      const ssize_t n = ::pread(back->fd, bytes, static_cast<std::size_t>(size), back->position);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(errno);
      if (n == 0) return AVERROR_EOF;
      back->position += n;
      return static_cast<int>(n);
    }
  }

  static int64_t SeekIn(void* opaque, int64_t offset, int whence) {
    auto* back = static_cast<ReadBack*>(opaque);
    struct stat st {};
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return ::fstat(back->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
      case SEEK_SET: back->position = offset; break;
      case SEEK_CUR: back->position += offset; break;
      case SEEK_END:
        if (::fstat(back->fd, &st) != 0) return AVERROR(errno);
        back->position = st.st_size + offset;
        break;
      default: return AVERROR(EINVAL);
    }
    return back->position;
  }

  static int OpenReadBack(AVFormatContext* muxer, AVIOContext** pb, const char*, int flags,
                          AVDictionary**) {
    auto* self = static_cast<EncoderState*>(muxer->opaque);
    if ((flags & AVIO_FLAG_WRITE) != 0 || self->readBack.fd >= 0) return AVERROR(EINVAL);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return AVERROR(ENOMEM);
    self->readBack = ReadBack{self->fd, 0};
    *pb = avio_alloc_context(buffer, kIoBufferSize, 0, &self->readBack, ReadIn, nullptr, SeekIn);
    if (*pb == nullptr) {
      av_free(buffer);
      self->readBack.fd = -1;
      return AVERROR(ENOMEM);
    }
    return 0;
  }

  static int CloseReadBack(AVFormatContext* muxer, AVIOContext* pb) {
    auto* self = static_cast<EncoderState*>(muxer->opaque);
    if (pb != nullptr) {
      av_freep(&pb->buffer);
      avio_context_free(&pb);
    }
    self->readBack.fd = -1;
    return 0;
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
    row = RowOf(settings.format, settings.codec);
    if (row == nullptr) {
      return Fail("no codec " + settings.codec + " for " + std::string(info->extension) +
                  " (these: " + CodecList(settings.format) + ")");
    }
    if (std::string missing = FfmpegMissingPartsOf(settings.format); !missing.empty()) {
      return Fail("cannot write " + std::string(info->extension) + ": no " + missing);
    }
    layout =
        LayoutFor(settings.width, settings.height, settings.scale, settings.aspect, row->evenSize);
    standing.assign(static_cast<std::size_t>(settings.width) * settings.height, 0);
    composed.assign(static_cast<std::size_t>(layout.width) * layout.height, 0);
    if (row->ownGif) {
      videoTimeBase = AVRational{1, static_cast<int>(settings.fps)};
      gif.emplace(layout.width, layout.height);
      return error;
    }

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
    muxer->opaque = this;
    muxer->io_open = OpenReadBack;
    muxer->io_close2 = CloseReadBack;

    if (std::string e = OpenVideo(); !e.empty()) return e;
    if (!info->audioCodec.empty()) {
      if (std::string e = OpenSound(); !e.empty()) return e;
    }
    packet.reset(av_packet_alloc());
    lastPicturePacket.reset(av_packet_alloc());
    heldPicture.reset(av_packet_alloc());
    if (!packet || !lastPicturePacket || !heldPicture) return Fail("out of memory");

    AVDictionary* options = nullptr;
    // Moving the data needs to read it back: not through a descriptor open for writing only
    // (a device written through), whose file then keeps its index at the end.
    const bool readable = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    const char* flags = !seekable  ? row->unseekableMovflags
                        : readable ? row->seekableMovflags
                                   : nullptr;
    if (flags != nullptr) {
      av_dict_set(&options, "movflags", flags, 0);
    }
    // The sound encoders' start-up delay gives their first packets times below 0; the
    // containers note that delay themselves, so the pictures keep their times.
    muxer->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    code = avformat_write_header(muxer, &options);
    av_dict_free(&options);
    if (code < 0) return Fail("cannot write the video's header", code);
    return {};
  }

  std::string OpenVideo() {
    videoTimeBase = AVRational{1, static_cast<int>(settings.fps)};
    if (row->encoder == nullptr) return OpenPngStream();
    const AVCodec* codec = avcodec_find_encoder_by_name(row->encoder);
    if (codec == nullptr) return Fail("no " + std::string(row->encoder) + " encoder");
    video.reset(avcodec_alloc_context3(codec));
    if (!video) return Fail("out of memory");
    video->width = layout.width;
    video->height = layout.height;
    video->pix_fmt = row->pixelFormat;
    video->time_base = videoTimeBase;
    video->framerate = AVRational{static_cast<int>(settings.fps), 1};
    video->sample_aspect_ratio = AVRational{1, 1};
    video->thread_count = ThreadsFor(settings.threads, *row, layout.width);

    AVDictionary* options = nullptr;
    for (const CodecOption& option : row->videoOptions) {
      av_dict_set(&options, option.name, option.value, 0);
    }
    if (!settings.constantRate) {
      for (const CodecOption& option : row->changedOnlyOptions) {
        av_dict_set(&options, option.name, option.value, 0);
      }
    }
    if (row->constantQuality) video->bit_rate = 0;
    if (row->gopSize > 0) video->gop_size = row->gopSize;
    if (row->level != FF_LEVEL_UNKNOWN) video->level = row->level;
    if (row->threadType != 0) video->thread_type = row->threadType;
    if (row->standardDefinitionColour) {
      // Computer pictures at standard definition: BT.601 matrix, limited range.
      video->colorspace = AVCOL_SPC_SMPTE170M;
      video->color_range = AVCOL_RANGE_MPEG;
      video->color_primaries = AVCOL_PRI_BT709;
      video->color_trc = AVCOL_TRC_IEC61966_2_1;
    }
    if (row->gopSeconds > 0) video->gop_size = static_cast<int>(settings.fps) * row->gopSeconds;
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const int code = avcodec_open2(video.get(), codec, &options);
    av_dict_free(&options);
    if (code < 0) return Fail("cannot start the " + std::string(row->encoder) + " encoder", code);

    videoStream = avformat_new_stream(muxer, nullptr);
    if (videoStream == nullptr) return Fail("out of memory");
    avcodec_parameters_from_context(videoStream->codecpar, video.get());
    videoStream->time_base = video->time_base;
    SetStreamRate();

    picture.reset(av_frame_alloc());
    if (!picture) return Fail("out of memory");
    picture->format = video->pix_fmt;
    picture->width = layout.width;
    picture->height = layout.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return Fail("out of memory");

    return {};
  }

  // Without an encoder: the stream's parameters are the PNG frames'.
  std::string OpenPngStream() {
    if (settings.framePng == nullptr) return Fail("no PNG writer for the frames");
    const int writers = PngThreads() ? settings.threads : 1;
    for (int i = 0; i < writers; ++i) pngWriters.push_back(settings.framePng());
    videoStream = avformat_new_stream(muxer, nullptr);
    if (videoStream == nullptr) return Fail("out of memory");
    AVCodecParameters* parameters = videoStream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_PNG;
    parameters->format = row->pixelFormat;
    parameters->width = layout.width;
    parameters->height = layout.height;
    parameters->sample_aspect_ratio = AVRational{1, 1};
    videoStream->time_base = videoTimeBase;
    SetStreamRate();
    return {};
  }

  // A constant rate is noted as the stream's; with changed frames only there is none.
  void SetStreamRate() {
    if (!settings.constantRate) return;
    videoStream->avg_frame_rate = av_inv_q(videoTimeBase);
    videoStream->r_frame_rate = av_inv_q(videoTimeBase);
  }

  std::string OpenSound() {
    const AVCodec* codec = avcodec_find_encoder_by_name(std::string(info->audioCodec).c_str());
    audio.reset(avcodec_alloc_context3(codec));
    if (!audio) return Fail("out of memory");
    const bool lossless = row->losslessSound;
    audio->sample_rate = lossless ? static_cast<int>(settings.soundRate) : 48000;
    audio->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : codec->sample_fmts[0];
    audio->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    audio->time_base = AVRational{1, audio->sample_rate};
    if (!lossless) audio->bit_rate = row->soundBitRate;
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    for (const CodecOption& option : row->soundOptions) {
      av_dict_set(&options, option.name, option.value, 0);
    }
    int code = avcodec_open2(audio.get(), codec, &options);
    av_dict_free(&options);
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
    // The previous picture lasts longer: a GIF's frame delay, or the time to the next frame.
    if (repeat && (row->repeatsLengthen || !settings.constantRate)) return;
    if (repeat && row->repeatPackets && lastPicturePacket->size > 0) {
      if (av_packet_ref(packet.get(), lastPicturePacket.get()) < 0) {
        Fail("out of memory");
        return;
      }
      packet->pts = packet->dts = pts;
      packet->duration = 1;
      WritePacket(packet.get(), videoTimeBase, videoStream);
      return;
    }
    if (!repeat) lastChangedFrame = pts;
    if (gif) {
      gif->Show(FramePixels(), GifHundredths(pts));
      if (gif->bytes().size() >= kIoBufferSize) WriteGifBytes();
      return;
    }
    if (!video) {
      WritePngFrame(pts);
      return;
    }
    if (!repeat && !FillPicture()) return;
    picture->pts = pts;
    SendFrame(video.get(), videoStream, picture.get());
  }

  int64_t GifHundredths(int64_t frame) const {
    return av_rescale_q(frame, videoTimeBase, AVRational{1, 100});
  }
  // The last picture stays up to the end of the video.
  int64_t GifLastDelay() const {
    return std::max<int64_t>(
        av_rescale(static_cast<int64_t>(nextFrame) - lastChangedFrame, 100, settings.fps), 2);
  }
  void WriteGifBytes() {
    std::vector<uint8_t>& bytes = gif->bytes();
    if (const int code = WriteAll(fd, bytes); code != 0) {
      ioError = ErrorText(code);
      Fail("cannot write the video", AVERROR(code));
    }
    bytes.clear();
  }
  std::string CompleteGif() {
    gif->Finish(GifLastDelay());
    WriteGifBytes();
    return error;
  }

  // The frame as the surface's pixels magnified and padded; the standing picture itself when
  // the frame is just that.
  std::span<const uint32_t> FramePixels() {
    if (layout.scale == 1 && !layout.aspect && layout.width == layout.sourceWidth &&
        layout.height == layout.sourceHeight) {
      return standing;
    }
    ComposeFrame(standing, layout, composed);
    return composed;
  }

  // With threads and changed frames only, the PNGs are made on threads of their own, at most
  // `threads` at a time, and passed on in their order. (A constant rate repeats the last
  // packet, so there each waits for the one before.)
  bool PngThreads() const { return settings.threads > 1 && !settings.constantRate; }

  void WritePngFrame(int64_t pts) {
    const std::span<const uint32_t> pixels = FramePixels();
    if (PngThreads()) {
      try {
        auto copy = std::make_shared<const std::vector<uint32_t>>(pixels.begin(), pixels.end());
        // At most `threads` PNGs are made at a time, so that this writer's last is passed on.
        FramePngWriter* writer = &pngWriters[pngsStarted++ % pngWriters.size()];
        auto make = [writer, copy = std::move(copy), width = layout.width, height = layout.height] {
          MadePng made;
          made.error = (*writer)(*copy, width, height, made.bytes);
          return made;
        };
        pngJobs.push_back({pts, std::async(std::launch::async, std::move(make))});
        while (error.empty() && pngJobs.size() >= static_cast<std::size_t>(settings.threads)) {
          PassOldestPng();
        }
        return;
      } catch (const std::system_error&) {
        PassPngs();  // no thread to be had: this one here
      }
    }
    madePng.error = pngWriters.front()(pixels, layout.width, layout.height, madePng.bytes);
    PassPng(pts, madePng);
  }

  void PassOldestPng() {
    PngJob job = std::move(pngJobs.front());
    pngJobs.pop_front();
    PassPng(job.pts, job.png.get());
  }
  void PassPngs() {
    while (!pngJobs.empty()) PassOldestPng();
  }

  void PassPng(int64_t pts, const MadePng& made) {
    if (!error.empty()) return;
    if (!made.error.empty()) {
      Fail("cannot make a frame's PNG: " + made.error);
      return;
    }
    if (av_new_packet(packet.get(), static_cast<int>(made.bytes.size())) < 0) {
      Fail("out of memory");
      return;
    }
    std::memcpy(packet->data, made.bytes.data(), made.bytes.size());
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->pts = packet->dts = pts;
    PassPicturePacket();
  }

  bool FillPicture() {
    if (av_frame_make_writable(picture.get()) < 0) {
      Fail("out of memory");
      return false;
    }
    return row->fillPicture(*this);
  }

  // Rows of `bytesPerRow` bytes from `source` into the picture's first plane.
  void CopyRows(const uint8_t* source, std::size_t bytesPerRow) {
    for (int y = 0; y < layout.height; ++y) {
      std::memcpy(
          picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0],
          source + static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(bytesPerRow),
          bytesPerRow);
    }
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
        PassPicturePacket();
      } else {
        WritePacket(packet.get(), codec->time_base, stream);
      }
    }
  }

  void PassPicturePacket() {
    if (settings.constantRate || row->repeatsLengthen) {
      if (packet->duration == 0) packet->duration = 1;
      if (row->repeatPackets) {
        av_packet_unref(lastPicturePacket.get());
        av_packet_ref(lastPicturePacket.get(), packet.get());
      }
      WritePacket(packet.get(), videoTimeBase, videoStream);
      return;
    }
    ReleaseHeldPicture(packet->pts);
    av_packet_move_ref(heldPicture.get(), packet.get());
    holdingPicture = true;
  }

  // Writes the held picture, which stands until frame `until`.
  void ReleaseHeldPicture(int64_t until) {
    if (!holdingPicture) return;
    holdingPicture = false;
    heldPicture->duration = std::max<int64_t>(until - heldPicture->pts, 1);
    WritePacket(heldPicture.get(), videoTimeBase, videoStream);
  }

  void WritePacket(AVPacket* p, AVRational timeBase, AVStream* stream) {
    av_packet_rescale_ts(p, timeBase, stream->time_base);
    p->stream_index = stream->index;
    const int code = av_interleaved_write_frame(muxer, p);
    if (code < 0) Fail("cannot write the video", code);
  }

  std::string Complete(uint32_t endMs) {
    WriteFramesWhile([endMs](uint64_t t) { return t <= endMs; });
    if (!error.empty()) return error;
    if (nextFrame == 0) return Fail("the video has no picture");
    if (gif) return CompleteGif();
    if (audio) {
      ConvertSound(nullptr, 0);  // what the resampler still holds
      EncodeSound(/*all=*/true);
      SendFrame(audio.get(), audioStream, nullptr);
    }
    if (video) SendFrame(video.get(), videoStream, nullptr);
    PassPngs();
    ReleaseHeldPicture(static_cast<int64_t>(nextFrame));
    if (!error.empty()) return error;
    int code = av_write_trailer(muxer);
    if (code < 0) return Fail("cannot complete the video", code);
    avio_flush(io);
    if (io->error < 0) return Fail("cannot write the video", io->error);
    return error;
  }
};

// The surface's own bytes.
bool FillSurfaceBytes(EncoderState& d) {
  d.CopyRows(reinterpret_cast<const uint8_t*>(d.FramePixels().data()),
             static_cast<std::size_t>(d.layout.width) * 4);
  return true;
}

bool FillConverted(EncoderState& d) {
  // The picture still holds the last frame: av_frame_make_writable copies what it replaces.
  d.toYuv.Convert(d.standing, d.layout,
                  {{d.picture->data[0], d.picture->data[1], d.picture->data[2]},
                   {d.picture->linesize[0], d.picture->linesize[1], d.picture->linesize[2]}},
                  d.pictureFilled);
  d.pictureFilled = true;
  return true;
}

class FfmpegVideoEncoder final : public VideoEncoder {
 public:
  explicit FfmpegVideoEncoder(std::unique_ptr<EncoderState> state) : d_(std::move(state)) {}

  std::string ShowFrom(uint32_t ms, std::span<const uint32_t> pixels) override {
    EncoderState& d = *d_;
    if (!d.error.empty() || d.finished) return d.error;
    if (pixels.size() != d.standing.size()) return d.Fail("a picture of the wrong size");
    d.WriteFramesWhile([ms](uint64_t t) { return t < ms; });
    // Only what follows the first difference is copied.
    const auto [from, to] = std::mismatch(pixels.begin(), pixels.end(), d.standing.begin());
    if (!d.haveStanding || from != pixels.end()) {
      std::copy(from, pixels.end(), to);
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
