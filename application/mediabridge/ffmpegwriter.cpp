// FfmpegWriter and the writer entry points; caller's thread.
#include "ffmpegwriter.h"
#include "mediabridge.h"
#include "mediabridge_global.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// One entry of a container's tag table as libavformat lays it out (the
// tables end with AV_CODEC_ID_NONE).
struct ContainerTag
{
    AVCodecID id;
    unsigned int tag;
};

char printable(unsigned value)
{
    const int c = static_cast<int>(value & 0xff);
    return std::isprint(c) ? static_cast<char>(c) : '?';
}

#define FOURCC_ARGS(t) (t), printable(t), printable((t) >> 8), printable((t) >> 16), printable((t) >> 24)

struct OptionPair
{
    std::string key;
    std::string value;
};

// "key=value,key=value"; a pair without a key or a value is skipped.
// Spaces and tabs around a key or value are not part of it: "deadline=1,
// cpu-used=16" names the key "cpu-used" (FFmpeg ignores unknown keys, so an
// untrimmed one would be dropped without a word).
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<OptionPair> parseOptions(const char* text)
{
    std::vector<OptionPair> pairs;
    if (!text)
        return pairs;
    const std::string copy(text);
    size_t begin = 0;
    while (begin <= copy.size()) {
        size_t end = copy.find(',', begin);
        if (end == std::string::npos)
            end = copy.size();
        const std::string pair = copy.substr(begin, end - begin);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            const std::string key = trimmed(pair.substr(0, equals));
            const std::string value = trimmed(pair.substr(equals + 1));
            if (!key.empty() && !value.empty())
                pairs.push_back({key, value});
        }
        begin = end + 1;
    }
    return pairs;
}

const AVCodec* namedEncoder(const std::vector<OptionPair>& pairs)
{
    for (const OptionPair& pair : pairs) {
        if (pair.key == "codec") {
            if (const AVCodec* encoder = avcodec_find_encoder_by_name(pair.value.c_str()))
                return encoder;
        }
    }
    return nullptr;
}

void applyOptions(AVCodecContext* c, const std::vector<OptionPair>& pairs)
{
    for (const OptionPair& pair : pairs) {
        if (pair.key == "codec")
            continue;
        const char* key = pair.key.c_str();
        const int number = std::atoi(pair.value.c_str());
        if (pair.key == "rc_min_rate")
            c->rc_min_rate = number;
        else if (pair.key == "rc_max_rate")
            c->rc_max_rate = number;
        else if (pair.key == "rc_buffer_size")
            c->rc_buffer_size = number;
        else if (pair.key == "bit_rate")
            c->bit_rate = number;
        else if (pair.key == "bit_rate_tolerance")
            c->bit_rate_tolerance = number;
        else if (pair.key == "thread_count")
            c->thread_count = number;
        else if (pair.key == "gop_size")
            c->gop_size = number;
        else if (pair.key == "qmin")
            c->qmin = number;
        else if (pair.key == "qmax")
            c->qmax = number;
        else if (pair.key == "two_passes")
            c->flags |= AV_CODEC_FLAG_PASS2;
        else if (c->priv_data)
            av_opt_set(c->priv_data, key, pair.value.c_str(), 0); // unknown options are ignored
        std::printf("- Key %s = value %s\n", key, pair.value.c_str());
    }
    std::fflush(stdout);
}

// libvpx's VP8 encoder splits a frame by macroblock rows and its threads
// wait for the row above by spinning. Up to 640 x 480 one thread encodes
// fastest (at the real-time deadline two threads took about twice as long,
// at "good" four took a third longer); at 1920 x 1080 two to eight gained a
// little over one. The steps are those of WebRTC's real-time VP8 encoder. A
// "thread_count" option still overrides the count.
int vp8EncoderThreads(int width, int height)
{
    const int cpus = mediabridge::processorCount();
    const long long pixels = static_cast<long long>(width) * height;
    int threads = 1;
    if (pixels >= 1920LL * 1080 && cpus > 8)
        threads = 8;
    else if (pixels > 1280LL * 960 && cpus >= 6)
        threads = 3;
    else if (pixels > 640LL * 480 && cpus >= 3)
        threads = 2;
    return threads < cpus ? threads : cpus;
}

} // namespace

bool FfmpegWriter::addVideoStream(const AVCodec* encoder, int codecId, int pixelFormat, int bitRate,
                                  const char* options)
{
    stream = avformat_new_stream(oc, nullptr);
    if (!stream)
        return false;
    codec = avcodec_alloc_context3(encoder);
    if (!codec)
        return false;
    AVCodecContext* c = codec;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = static_cast<AVCodecID>(codecId);
    c->width = width;
    c->height = height;
    c->qmin = 3;

    const int64_t rate = c->bit_rate + bitRate / 2;
    c->bit_rate = rate > INT_MAX ? INT_MAX : rate;
    c->bit_rate_tolerance = static_cast<int>(c->bit_rate);

    // The rate as a fraction of the requested fps: 29.97 is 2997/100.
    int frameRate = 0;
    int frameRateBase = 1;
    for (;;) {
        frameRate = static_cast<int>(std::lround(fps * frameRateBase));
        if (std::fabs(static_cast<double>(frameRate) / frameRateBase - fps) <= 0.001 || frameRateBase >= 100000)
            break;
        frameRateBase *= 10;
    }
    if (encoder->supported_framerates) {
        const AVRational requested {frameRate, frameRateBase};
        if (encoder->supported_framerates[0].num == 0)
            return false;
        const AVRational nearest = encoder->supported_framerates[av_find_nearest_q_idx(requested, encoder->supported_framerates)];
        frameRate = nearest.num;
        frameRateBase = nearest.den;
    }
    c->time_base = AVRational {frameRateBase, frameRate};

    c->pix_fmt = static_cast<AVPixelFormat>(pixelFormat);
    c->gop_size = 12;
    if (c->codec_id == AV_CODEC_ID_MPEG1VIDEO || c->codec_id == AV_CODEC_ID_MSMPEG4V3)
        c->mb_decision = 2;
    if (c->codec_id == AV_CODEC_ID_MPEG2VIDEO)
        c->max_b_frames = 2;
    if (c->codec_id == AV_CODEC_ID_H264) {
        c->gop_size = -1;
        c->qmin = -1;
        c->bit_rate = 0;
        if (c->priv_data) {
            av_opt_set(c->priv_data, "preset", "veryfast", 0);
            av_opt_set(c->priv_data, "tune", "zerolatency", 0);
            av_opt_set(c->priv_data, "crf", "23", 0);
        }
    }
    if (c->codec_id == AV_CODEC_ID_VP8)
        c->thread_count = vp8EncoderThreads(width, height);
    if (c->codec_id == AV_CODEC_ID_HEVC) {
        c->gop_size = -1;
        c->qmin = -1;
        c->bit_rate = 0;
        if (c->priv_data)
            av_opt_set(c->priv_data, "crf", "28", 0);
    }

    applyOptions(c, parseOptions(options));

    if (outputFormat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    stream->avg_frame_rate = AVRational {frameRate, frameRateBase};
    stream->time_base = c->time_base;
    return true;
}

bool FfmpegWriter::open(const char* name, int fourcc, double framesPerSecond, int frameWidth, int frameHeight,
                        bool isColor, const char* options)
{
    std::lock_guard<std::mutex> lock(mediabridge::globalMutex());
    mediabridge::initialiseLocked();
    close();

    if (!name || framesPerSecond <= 0)
        return false;
    if (frameWidth <= 1 || frameHeight <= 1)
        return false;
    width = frameWidth & ~1;
    height = frameHeight & ~1;
    fps = framesPerSecond;
    filename = name;
    inputPixFmt = isColor ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_GRAY8;

    outputFormat = av_guess_format(nullptr, name, nullptr);
    if (!outputFormat)
        return false;

    const AVCodecTag* const* containerTags = outputFormat->codec_tag;
    if (fourcc == -1) {
        std::fprintf(stderr, "OpenCV: FFMPEG: format %s / %s\n", outputFormat->name,
                     outputFormat->long_name ? outputFormat->long_name : "");
        for (int t = 0; containerTags && containerTags[t]; ++t) {
            const auto* tags = reinterpret_cast<const ContainerTag*>(containerTags[t]);
            for (; tags->id != AV_CODEC_ID_NONE; ++tags)
                std::printf("fourcc tag 0x%08x/'%c%c%c%c' codec_id %04X\n", FOURCC_ARGS(tags->tag), tags->id);
        }
        std::fflush(stdout);
        return false;
    }

    const unsigned tag = static_cast<unsigned>(fourcc);
    AVCodecID codecId = AV_CODEC_ID_NONE;
    if (containerTags)
        codecId = av_codec_get_id(containerTags, tag);
    if (codecId == AV_CODEC_ID_NONE) {
        const AVCodecTag* fallback[] = {avformat_get_riff_video_tags(), avformat_get_mov_video_tags(), nullptr};
        codecId = av_codec_get_id(fallback, tag);
    }
    if (codecId == AV_CODEC_ID_NONE) {
        std::fprintf(stderr, "OpenCV: FFMPEG: tag 0x%08x/'%c%c%c%c' is not found (format '%s / %s')'\n",
                     FOURCC_ARGS(tag), outputFormat->name, outputFormat->long_name ? outputFormat->long_name : "");
        return false;
    }
    if (containerTags && av_codec_get_id(containerTags, tag) != codecId) {
        std::fprintf(stderr, "OpenCV: FFMPEG: tag 0x%08x/'%c%c%c%c' is not supported with codec id %d and format '%s / %s'\n",
                     FOURCC_ARGS(tag), codecId, outputFormat->name, outputFormat->long_name ? outputFormat->long_name : "");
        unsigned int supported = 0;
        if (av_codec_get_tag2(containerTags, codecId, &supported) && supported) {
            std::fprintf(stderr, "OpenCV: FFMPEG: fallback to use tag 0x%08x/'%c%c%c%c'\n", FOURCC_ARGS(supported));
            fourcc = static_cast<int>(supported);
        }
    }

    if (avformat_alloc_output_context2(&oc, outputFormat, nullptr, name) < 0 || !oc)
        return false;
    oc->max_delay = 700000;

    AVPixelFormat pixelFormat;
    double scale = 1;
    switch (codecId) {
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_LJPEG:
        pixelFormat = AV_PIX_FMT_YUVJ420P;
        scale = 3;
        break;
    case AV_CODEC_ID_JPEGLS:
        pixelFormat = isColor ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_GRAY8;
        break;
    case AV_CODEC_ID_RAWVIDEO:
        if (static_cast<unsigned>(fourcc) == MKTAG('R', 'G', 'B', 'A'))
            pixelFormat = AV_PIX_FMT_RGBA;
        else
            pixelFormat = isColor ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_GRAY8;
        break;
    case AV_CODEC_ID_HUFFYUV:
        pixelFormat = isColor ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV422P;
        break;
    case AV_CODEC_ID_FFV1:
        pixelFormat = isColor ? AV_PIX_FMT_BGRA : AV_PIX_FMT_GRAY8;
        break;
    case AV_CODEC_ID_PNG:
        pixelFormat = isColor ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
        break;
    case AV_CODEC_ID_VP9:
        pixelFormat = AV_PIX_FMT_YUV420P;
        scale = 0;
        break;
    default:
        pixelFormat = AV_PIX_FMT_YUV420P;
        break;
    }
    double bitRate = std::fmin(scale * fps * width * height, 1073741823.5);

    const std::vector<OptionPair> pairs = parseOptions(options);
    const AVCodec* encoder = namedEncoder(pairs);
    if (!encoder)
        encoder = avcodec_find_encoder(codecId);
    if (!encoder) {
        std::fprintf(stderr, "Could not find encoder for codec id %d: %s", codecId,
                     mediabridge::errorText(AVERROR_ENCODER_NOT_FOUND));
        return false;
    }
    if (!addVideoStream(encoder, encoder->id, pixelFormat, static_cast<int>(bitRate), options))
        return false;
    codec->codec_tag = static_cast<unsigned>(fourcc);
    const int opened = avcodec_open2(codec, encoder, nullptr);
    if (opened < 0) {
        std::fprintf(stderr, "Could not open codec '%s': %s", encoder->name, mediabridge::errorText(opened));
        return false;
    }
    if (avcodec_parameters_from_context(stream->codecpar, codec) < 0)
        return false;
    stream->time_base = codec->time_base;

    outbufSize = static_cast<size_t>(width) * height * 4;
    outbuf = static_cast<uint8_t*>(av_malloc(outbufSize));
    picture = av_frame_alloc();
    inputPicture = av_frame_alloc();
    packet = av_packet_alloc();
    if (!outbuf || !picture || !inputPicture || !packet)
        return false;
    picture->format = codec->pix_fmt;
    picture->width = width;
    picture->height = height;
    if (codec->pix_fmt != inputPixFmt && av_frame_get_buffer(picture, 32) < 0)
        return false;

    if (!(outputFormat->flags & AVFMT_NOFILE)) {
        if (avio_open(&oc->pb, name, AVIO_FLAG_WRITE) < 0)
            return false;
        fileOpened = true;
    }
    if (avformat_write_header(oc, nullptr) < 0) {
        close();
        ::unlink(name);
        return false;
    }
    frameIndex = 0;
    flushedPts = 0;
    headerWritten = true;
    return true;
}

bool FfmpegWriter::writePackets(bool flushing)
{
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet);
        if (received == AVERROR(EAGAIN))
            return !flushing;
        if (received == AVERROR_EOF)
            return false;
        if (received < 0)
            return false;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer's output reaches the file at every key frame and at
        // least every half second of video, so that a writer that dies
        // (killed, power lost) leaves all but the last moments readable.
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        const int64_t pts = packet->pts;
        const int written = av_interleaved_write_frame(oc, packet);
        av_packet_unref(packet);
        if (written < 0)
            return false;
        if (!flushing && pts != AV_NOPTS_VALUE
            && (key || av_compare_ts(pts - flushedPts, stream->time_base, 1, AVRational {1, 2}) >= 0)) {
            flushOutput();
            flushedPts = pts;
        }
    }
}

void FfmpegWriter::flushOutput()
{
    // Matroska holds a whole cluster in memory until the cluster ends.
    if (outputFormat->flags & AVFMT_ALLOW_FLUSH)
        av_write_frame(oc, nullptr);
    if (oc->pb)
        avio_flush(oc->pb);
}

bool FfmpegWriter::writeFrame(const unsigned char* data, int step, int frameWidth, int frameHeight, int channels,
                              int origin)
{
    if (!codec || !headerWritten)
        return false;
    if ((inputPixFmt == AV_PIX_FMT_BGR24 && channels != 3) || (inputPixFmt == AV_PIX_FMT_GRAY8 && channels != 1))
        return false;
    if ((frameWidth & ~1) != width || (frameHeight & ~1) != height || !data)
        return false;

    // swscale and the encoders read whole 32-byte blocks: rows at an odd
    // step, or data ending near a page boundary, are copied first. A
    // bottom-up frame is always copied so that it is turned upright.
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(step) * frameHeight;
    if (step % 32 != 0 || ((end - 32) >> 12) != ((end + 32) >> 12) || origin == 1) {
        const int alignedStep = (step + 31) & ~31;
        const size_t needed = static_cast<size_t>(alignedStep) * frameHeight + 32;
        if (alignedInputSize < needed) {
            av_free(alignedInput);
            alignedInput = static_cast<uint8_t*>(av_malloc(needed));
            alignedInputSize = alignedInput ? needed : 0;
            if (!alignedInput)
                return false;
        }
        for (int y = 0; y < frameHeight; ++y) {
            const int source = origin == 1 ? frameHeight - 1 - y : y;
            std::memcpy(alignedInput + static_cast<size_t>(y) * alignedStep, data + static_cast<size_t>(source) * step,
                        static_cast<size_t>(step));
        }
        data = alignedInput;
        step = alignedStep;
    }

    AVFrame* frame = picture;
    if (codec->pix_fmt == inputPixFmt) {
        av_frame_unref(picture);
        picture->format = inputPixFmt;
        picture->width = width;
        picture->height = height;
        picture->data[0] = const_cast<uint8_t*>(data);
        picture->linesize[0] = step;
    } else {
        if (!sws) {
            sws = sws_getContext(width, height, static_cast<AVPixelFormat>(inputPixFmt), width, height, codec->pix_fmt,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!sws)
                return false;
        }
        if (av_frame_make_writable(picture) < 0)
            return false;
        const uint8_t* sourceData[4] = {data, nullptr, nullptr, nullptr};
        const int sourceLinesize[4] = {step, 0, 0, 0};
        sws_scale(sws, sourceData, sourceLinesize, 0, height, picture->data, picture->linesize);
    }
    frame->pts = frameIndex;
    const int sent = avcodec_send_frame(codec, frame);
    if (codec->pix_fmt == inputPixFmt) {
        picture->data[0] = nullptr;
        picture->linesize[0] = 0;
    }
    if (sent < 0)
        return false;
    ++frameIndex;
    return writePackets(false);
}

void FfmpegWriter::close()
{
    if (headerWritten && codec) {
        if (avcodec_send_frame(codec, nullptr) >= 0)
            writePackets(true);
        av_write_trailer(oc);
    }
    sws_freeContext(sws);
    sws = nullptr;
    if (picture && codec && codec->pix_fmt == inputPixFmt) {
        picture->data[0] = nullptr;
        picture->buf[0] = nullptr;
    }
    av_frame_free(&picture);
    av_frame_free(&inputPicture);
    av_packet_free(&packet);
    av_freep(&outbuf);
    outbufSize = 0;
    avcodec_free_context(&codec);
    if (oc) {
        if (fileOpened)
            avio_closep(&oc->pb);
        avformat_free_context(oc);
        oc = nullptr;
    }
    av_freep(&alignedInput);
    alignedInputSize = 0;
    outputFormat = nullptr;
    stream = nullptr;
    inputPixFmt = 0;
    fps = 0;
    width = height = 0;
    frameIndex = 0;
    flushedPts = 0;
    headerWritten = false;
    fileOpened = false;
    filename.clear();
}

FfmpegWriter* cvCreateVideoWriter_FFMPEG(const char* filename, int fourcc, double fps, int width, int height,
                                         int isColor, const char* options)
{
    auto* writer = new (std::nothrow) FfmpegWriter;
    if (!writer)
        return nullptr;
    if (!writer->open(filename, fourcc, fps, width, height, isColor != 0, options)) {
        writer->close();
        delete writer;
        return nullptr;
    }
    return writer;
}

void cvReleaseVideoWriter_FFMPEG(FfmpegWriter** writer)
{
    if (!writer || !*writer)
        return;
    (*writer)->close();
    delete *writer;
    *writer = nullptr;
}

int cvWriteFrame_FFMPEG(FfmpegWriter* writer, const unsigned char* data, int step, int width, int height,
                        int channels, int origin)
{
    return writer && writer->writeFrame(data, step, width, height, channels, origin) ? 1 : 0;
}
