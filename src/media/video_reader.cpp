// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/video_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "media/ffmpeg_support.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace velm {

// Opens a media file with FFmpeg's libraries and turns its best video and sound streams into
// 0x00RRGGBB pictures and 16-bit mono samples. Start must succeed first: it opens the container,
// sets up a decoder for each stream found and collects the facts. Decode then reads packets in
// file order, and Drain passes the decoded frames through HandPicture or HandSound to the caller's
// functions. The first failure stays in `error`, which ends the loops and is what later calls
// return. A separate function measures how far two pictures differ.
struct VideoReader::Impl {
  AVFormatContext* demuxer = nullptr;
  CodecContextPtr video;
  CodecContextPtr sound;
  // Negative when the file has no such stream; no packet's index matches then, and the decoder
  // stays null.
  int videoIndex = -1;
  int soundIndex = -1;
  VideoFileFacts facts;
  SwsContextPtr toRgb;
  SwrContextPtr toS16;
  std::vector<uint32_t> pixels;
  // Reused from frame to frame: the span given to the sound callback views this buffer, so it
  // holds only until the next sound frame.
  std::vector<int16_t> samples;
  // Seconds at which the first decoded sound frame starts; empty until Decode has come to one.
  std::optional<double> soundStart;
  std::string error;

  ~Impl() {
    if (demuxer != nullptr) avformat_close_input(&demuxer);
  }

  // Keeps the first message and returns that one, even when called again for a later failure.
  std::string Fail(const std::string& what, int code) {
    if (error.empty()) error = what + ": " + AvErrorText(code);
    return error;
  }

  // Returns null whatever the cause, so the callers report one fixed error code.
  CodecContextPtr OpenDecoder(int index) {
    const AVCodecParameters* parameters = demuxer->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) return nullptr;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0) return nullptr;
    // Set before opening: the decoder needs the unit of the packets' timestamps, for instance to
    // correct them when it trims samples from the start of the sound.
    context->pkt_timebase = demuxer->streams[index]->time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
  }

  // A missing stream is no error, so a file with sound alone opens too, but a stream that is there
  // and cannot be decoded fails the whole file.
  std::string Start(const std::string& path) {
    int code = avformat_open_input(&demuxer, path.c_str(), nullptr, nullptr);
    if (code < 0) return Fail("cannot open " + path, code);
    code = avformat_find_stream_info(demuxer, nullptr);
    if (code < 0) return Fail("cannot read " + path, code);
    facts.container = demuxer->iformat->name;
    // The duration counts in units of 1 / AV_TIME_BASE second: 2,500,000 becomes 2.5. When the
    // container does not tell it, the fact keeps its initial value.
    if (demuxer->duration != AV_NOPTS_VALUE) {
      facts.seconds = static_cast<double>(demuxer->duration) / AV_TIME_BASE;
    }
    videoIndex = av_find_best_stream(demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    soundIndex = av_find_best_stream(demuxer, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoIndex >= 0) {
      video = OpenDecoder(videoIndex);
      if (!video) return Fail("cannot decode the pictures of " + path, AVERROR_DECODER_NOT_FOUND);
      const AVStream* stream = demuxer->streams[videoIndex];
      VideoStreamFacts v;
      v.codec = avcodec_get_name(stream->codecpar->codec_id);
      const char* format =
          av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream->codecpar->format));
      v.pixelFormat = format != nullptr ? format : "";
      v.width = stream->codecpar->width;
      v.height = stream->codecpar->height;
      // FFmpeg marks an unknown level with a negative number, which becomes 0 here.
      v.level = std::max(stream->codecpar->level, 0);
      // The average rate is 0 when unknown; the stream's base rate then stands in. A denominator
      // that is not positive becomes 1, so that users can divide by it.
      const AVRational rate =
          stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
      v.frameRateNum = rate.num;
      v.frameRateDen = rate.den > 0 ? rate.den : 1;
      facts.video = v;
    }
    if (soundIndex >= 0) {
      sound = OpenDecoder(soundIndex);
      if (!sound) return Fail("cannot decode the sound of " + path, AVERROR_DECODER_NOT_FOUND);
      const AVStream* stream = demuxer->streams[soundIndex];
      facts.sound =
          SoundStreamFacts{avcodec_get_name(stream->codecpar->codec_id),
                           stream->codecpar->sample_rate, stream->codecpar->ch_layout.nb_channels};
    }
    return {};
  }

  // Each chroma sample of a 4:2:0 picture is taken for its own 2 x 2 pixels (nearest, not
  // interpolated across blocks), as the encoder made it.
  void HandPicture(const AVFrame* frame, const std::function<void(const DecodedPicture&)>& on) {
    // sws_getCachedContext returns the old context when size and format are unchanged, and
    // otherwise frees it and makes another. The pointer must be released to it first, or reset
    // would free a context that is still in use or already gone.
    toRgb.reset(sws_getCachedContext(
        toRgb.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        frame->width, frame->height, AV_PIX_FMT_BGR0,
        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!toRgb) {
      Fail("cannot convert the pictures", AVERROR(EINVAL));
      return;
    }
    // Every colour space but BT.709, including an unspecified one, is read with the BT.601 matrix.
    // This is set for each frame because the cached context is not chosen by matrix or range. The
    // output is full-range RGB with neutral brightness, contrast and saturation (1 << 16 is 1.0).
    const int* matrix =
        sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    sws_setColorspaceDetails(toRgb.get(), matrix, frame->color_range == AVCOL_RANGE_JPEG, matrix, 1,
                             0, 1 << 16, 1 << 16);
    pixels.resize(static_cast<std::size_t>(frame->width) * frame->height);
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(pixels.data())};
    const int stride[] = {frame->width * 4};
    sws_scale(toRgb.get(), frame->data, frame->linesize, 0, frame->height, out, stride);
    // BGR0 bytes read as little-endian words give 0xXXRRGGBB; the mask clears the unused top byte
    // so that pixels can be compared as whole numbers.
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    const AVRational base = demuxer->streams[videoIndex]->time_base;
    const int64_t pts =
        frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    // With a time base of 1/1000, a timestamp of 90 becomes 0.09 seconds; a frame without any
    // timestamp is put at 0.
    on(DecodedPicture{pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(pts) * av_q2d(base),
                      frame->width, frame->height, pixels});
  }

  void HandSound(const AVFrame* frame, const std::function<void(std::span<const int16_t>)>& on) {
    // Made from the first frame's layout, format and rate, then kept for all later frames.
    if (!toS16) {
      SwrContext* swr = nullptr;
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      AVChannelLayout from{};
      av_channel_layout_copy(&from, &frame->ch_layout);
      int code = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, frame->sample_rate, &from,
                                     static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                     0, nullptr);
      av_channel_layout_uninit(&from);
      toS16.reset(swr);
      // A failed allocation skips swr_init; `toS16` already owns whatever was allocated, so
      // returning here leaks nothing.
      if (code < 0 || (code = swr_init(swr)) < 0) {
        Fail("cannot convert the sound", code);
        return;
      }
    }
    if (!soundStart) {
      const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                              ? frame->best_effort_timestamp
                              : frame->pts;
      const AVRational base = demuxer->streams[soundIndex]->time_base;
      soundStart = pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(pts) * av_q2d(base);
    }
    // Input and output rates are equal, so a frame of 1024 samples per channel needs room for 1024
    // mono samples and no more.
    samples.resize(static_cast<std::size_t>(frame->nb_samples));
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(samples.data())};
    const int made =
        swr_convert(toS16.get(), out, frame->nb_samples,
                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (made < 0) {
      Fail("cannot convert the sound", made);
      return;
    }
    on(std::span<const int16_t>(samples.data(), static_cast<std::size_t>(made)));
  }

  // Sends one packet (nullptr: the end) and hands on every frame the decoder gives back.
  void Drain(AVCodecContext* codec, const AVPacket* packet, AVFrame* frame,
             const std::function<void(const DecodedPicture&)>& onPicture,
             const std::function<void(std::span<const int16_t>)>& onSound) {
    // AVERROR_EOF means that the decoder was told of the end before; the loop below then finds
    // nothing more to fetch. A decoder that is full is not expected, as each call empties it until
    // it asks for more.
    int code = avcodec_send_packet(codec, packet);
    if (code < 0 && code != AVERROR_EOF) {
      Fail("cannot decode", code);
      return;
    }
    // One packet may give no frame or several, since decoders can hold frames back to reorder
    // them. EAGAIN asks for the next packet, while EOF comes once the end was sent and all frames
    // are out.
    while (error.empty()) {
      code = avcodec_receive_frame(codec, frame);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
      if (code < 0) {
        Fail("cannot decode", code);
        return;
      }
      if (codec == video.get()) {
        HandPicture(frame, onPicture);
      } else {
        HandSound(frame, onSound);
      }
      av_frame_unref(frame);
    }
  }
};

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because the unique_ptr has to delete it.
VideoReader::~VideoReader() = default;

std::unique_ptr<VideoReader> VideoReader::Open(const std::string& path, std::string& error) {
  // This level holds for the whole process, so it also silences the warnings of other FFmpeg users
  // in it.
  av_log_set_level(AV_LOG_ERROR);
  auto impl = std::make_unique<Impl>();
  error = impl->Start(path);
  if (!error.empty()) return nullptr;
  return std::unique_ptr<VideoReader>(new VideoReader(std::move(impl)));
}

const VideoFileFacts& VideoReader::facts() const { return impl_->facts; }
std::optional<double> VideoReader::soundStart() const { return impl_->soundStart; }

// Reads on from the demuxer's present position and never seeks back, so one call uses up the file.
// Pictures and sound arrive interleaved as the file's packets are.
std::string VideoReader::Decode(const std::function<void(const DecodedPicture&)>& onPicture,
                                const std::function<void(std::span<const int16_t>)>& onSound) {
  Impl& d = *impl_;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return d.Fail("out of memory", AVERROR(ENOMEM));
  while (d.error.empty()) {
    const int code = av_read_frame(d.demuxer, packet.get());
    if (code == AVERROR_EOF) break;
    if (code < 0) return d.Fail("cannot read", code);
    if (packet->stream_index == d.videoIndex) {
      d.Drain(d.video.get(), packet.get(), frame.get(), onPicture, onSound);
    } else if (packet->stream_index == d.soundIndex) {
      d.Drain(d.sound.get(), packet.get(), frame.get(), onPicture, onSound);
    }
    // The packet is reused, so its data is let go each round, also for streams that neither
    // decoder takes.
    av_packet_unref(packet.get());
  }
  // A null packet makes each decoder give up the frames it still holds; without it the last
  // pictures or samples could be lost. After an earlier failure these calls hand on nothing, as
  // Drain's loop checks `error`.
  if (d.video) d.Drain(d.video.get(), nullptr, frame.get(), onPicture, onSound);
  if (d.sound) d.Drain(d.sound.get(), nullptr, frame.get(), onPicture, onSound);
  return d.error;
}

double PeakSignalToNoise(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int shift : {16, 8, 0}) {
      const int d =
          static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
      squares += d * d;
    }
  }
  if (squares == 0) return std::numeric_limits<double>::infinity();
  const double mean = squares / (static_cast<double>(a.size()) * 3);
  return 10 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace velm
