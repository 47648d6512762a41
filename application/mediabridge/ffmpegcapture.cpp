// FfmpegCapture and the capture entry points. A capture runs on its
// caller's thread; only property 114 comes from another thread.
#include "ffmpegcapture.h"
#include "mediabridge.h"
#include "mediabridge_global.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

const int kDefaultTimeoutMs = 30000;
const int kMaxPacketsPerGrab = 1 << 16;
const int64_t kMaxSeekMargin = 536870911;
// Failed grabs in a row after which a stream that does not end counts as
// ended.
const int kMaxFailedGrabs = 64;

void restartInterrupt(FfmpegInterruptState& state, int timeoutMs)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    state.startSeconds = now.tv_sec;
    state.startNanoseconds = now.tv_nsec;
    state.timeoutMs = timeoutMs;
    state.timedOut = false;
}

// Called by FFmpeg on the blocked thread.
int interruptCallback(void* opaque)
{
    auto* state = static_cast<FfmpegInterruptState*>(opaque);
    if (state->cancel.load(std::memory_order_acquire)) {
        std::fprintf(stdout, "--- FFMPEG IO canceled\n");
        std::fflush(stdout);
        return AVERROR_EXIT;
    }
    if (state->timeoutMs == 0)
        return 0;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsedMs = (now.tv_sec - state->startSeconds) * 1000
        + (now.tv_nsec - state->startNanoseconds) / 1000000;
    if (elapsedMs > state->timeoutMs) {
        state->timedOut = true;
        return AVERROR_EXIT;
    }
    return 0;
}

} // namespace

FfmpegCapture::FfmpegCapture() = default;

FfmpegCapture::~FfmpegCapture()
{
    close();
}

void FfmpegCapture::close()
{
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&picture);
    avcodec_free_context(&codec);
    if (ic)
        avformat_close_input(&ic);
    av_packet_free(&packet);
    av_dict_free(&options);
    if (rgbBuffer[0])
        av_freep(&rgbBuffer[0]);
    for (int i = 0; i < 4; ++i) {
        rgbBuffer[i] = nullptr;
        rgbLinesize[i] = 0;
    }
    rgbWidth = rgbHeight = 0;
    rgbFormat = -1;
    videoStream = -1;
    stream = nullptr;
    havePicture = false;
    frameData = nullptr;
    frameStep = frameWidth = frameHeight = frameChannels = 0;
    endOfInput = false;
    drained = false;
    pendingPicture = false;
    pictureTimestamp = AV_NOPTS_VALUE;
    frameNumber = 0;
    firstFrameNumber = -1;
    lastGrabbedFrame = 0;
    stampsNumberFrames = true;
    // The cancel flag stays set until the next open.
}

bool FfmpegCapture::open(const char* filename)
{
    std::lock_guard<std::mutex> lock(mediabridge::globalMutex());
    mediabridge::initialiseLocked();
    close();
    interrupt.cancel.store(false, std::memory_order_release);
    restartInterrupt(interrupt, kDefaultTimeoutMs);
    if (!filename)
        return false;
    sourceName = filename;

    ic = avformat_alloc_context();
    if (!ic)
        return false;
    ic->interrupt_callback.callback = interruptCallback;
    ic->interrupt_callback.opaque = &interrupt;

    if (const char* text = std::getenv("MEDIABRIDGE_CAPTURE_OPTIONS"))
        av_dict_parse_string(&options, text, ";", "|", 0);
    else
        av_dict_set(&options, "rtsp_transport", "tcp", 0);

    const AVInputFormat* inputFormat = nullptr;
    if (AVDictionaryEntry* entry = av_dict_get(options, "input_format", nullptr, 0))
        inputFormat = av_find_input_format(entry->value);
    const AVCodec* namedDecoder = nullptr;
    if (AVDictionaryEntry* entry = av_dict_get(options, "video_codec", nullptr, 0))
        namedDecoder = avcodec_find_decoder_by_name(entry->value);

    static const char kForceTcp[] = "force_tcp,rtsp://";
    if (std::strncmp(filename, kForceTcp, sizeof(kForceTcp) - 1) == 0) {
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        filename += 10;
    }

    // On failure avformat_open_input frees the context and nulls it.
    if (avformat_open_input(&ic, filename, inputFormat, &options) < 0) {
        close();
        return false;
    }
    if (avformat_find_stream_info(ic, nullptr) < 0) {
        close();
        return false;
    }

    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* candidate = ic->streams[i];
        if (candidate->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || videoStream >= 0)
            continue;
        const int width = candidate->codecpar->width;
        const int height = candidate->codecpar->height;
        const AVCodec* decoder = namedDecoder ? namedDecoder : avcodec_find_decoder(candidate->codecpar->codec_id);
        if (!decoder) {
            close();
            return false;
        }
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, candidate->codecpar) < 0) {
            close();
            return false;
        }
        codec->thread_count = mediabridge::processorCount();
        codec->pkt_timebase = candidate->time_base;
        if (avcodec_open2(codec, decoder, nullptr) < 0) {
            close();
            return false;
        }
        if (width && codec->width != width)
            codec->width = width;
        if (height && codec->height != height)
            codec->height = height;
        videoStream = static_cast<int>(i);
        stream = candidate;
        picture = av_frame_alloc();
        packet = av_packet_alloc();
        if (!picture || !packet) {
            close();
            return false;
        }
        frameWidth = codec->width;
        frameHeight = codec->height;
        frameChannels = 3;
    }
    if (videoStream < 0) {
        close();
        return false;
    }
    return true;
}

bool FfmpegCapture::grabFrame()
{
    havePicture = false;
    if (!ic || !stream)
        return false;
    if (pendingPicture) {
        // The frame a seek decoded to make sure of it.
        pendingPicture = false;
        pictureTimestamp = picture->best_effort_timestamp;
        havePicture = true;
        lastGrabbedFrame = frameNumber;
        ++frameNumber;
        return true;
    }
    // The stream ends when the decoder is drained, whatever count the
    // container states: a stream whose rate varies numbers its pictures
    // past it.
    pictureTimestamp = AV_NOPTS_VALUE;
    restartInterrupt(interrupt, kDefaultTimeoutMs);

    int packets = 0;
    bool drainSent = false;
    for (;;) {
        const int received = avcodec_receive_frame(codec, picture);
        if (received == 0)
            break;
        if (received == AVERROR_EOF)
            drained = true;
        if (received != AVERROR(EAGAIN))
            return false; // drained, or a decoder error
        if (++packets > kMaxPacketsPerGrab)
            return false;
        if (endOfInput) {
            if (drainSent)
                return false;
            avcodec_send_packet(codec, nullptr);
            drainSent = true;
            continue;
        }
        const int read = av_read_frame(ic, packet);
        if (read == AVERROR(EAGAIN))
            continue;
        if (read == AVERROR_EOF) {
            endOfInput = true;
            continue;
        }
        if (read < 0)
            return false;
        if (packet->stream_index != videoStream) {
            av_packet_unref(packet);
            continue;
        }
        const int sent = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return false;
    }

    // The picture's own time: with B-frames the packet fed last belongs to
    // a later picture, and 0 is a valid first time stamp.
    pictureTimestamp = picture->best_effort_timestamp;
    havePicture = true;
    if (firstFrameNumber < 0)
        firstFrameNumber = timestampToFrameNumber(pictureTimestamp);
    numberPicture();
    return true;
}

void FfmpegCapture::numberPicture()
{
    if (stampsNumberFrames && firstFrameNumber >= 0) {
        if (pictureTimestamp == AV_NOPTS_VALUE) {
            stampsNumberFrames = false;
        } else {
            const int64_t stamped = timestampToFrameNumber(pictureTimestamp) - firstFrameNumber;
            if (stamped < frameNumber)
                stampsNumberFrames = false;
            else
                frameNumber = stamped; // past frames that could not be decoded
        }
    }
    lastGrabbedFrame = frameNumber;
    ++frameNumber;
}

bool FfmpegCapture::retrieveFrame(unsigned char** data, int* step, int* width, int* height, int* channels)
{
    if (!havePicture || !picture->data[0])
        return false;
    const int w = picture->width;
    const int h = picture->height;
    if (!sws || !rgbBuffer[0] || w != rgbWidth || h != rgbHeight || picture->format != rgbFormat) {
        sws_freeContext(sws);
        sws = sws_getContext(w, h, static_cast<AVPixelFormat>(picture->format), w, h, AV_PIX_FMT_BGR24,
                             SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!sws)
            return false;
        if (rgbBuffer[0])
            av_freep(&rgbBuffer[0]);
        if (av_image_alloc(rgbBuffer, rgbLinesize, w, h, AV_PIX_FMT_BGR24, 32) < 0) {
            rgbBuffer[0] = nullptr;
            return false;
        }
        rgbWidth = w;
        rgbHeight = h;
        rgbFormat = picture->format;
        frameData = rgbBuffer[0];
        frameStep = rgbLinesize[0];
    }
    frameWidth = codec->width ? codec->width : w;
    frameHeight = codec->height ? codec->height : h;
    if (frameWidth > w)
        frameWidth = w;
    if (frameHeight > h)
        frameHeight = h;
    sws_scale(sws, picture->data, picture->linesize, 0, h, rgbBuffer, rgbLinesize);
    *data = frameData;
    *step = frameStep;
    *width = frameWidth;
    *height = frameHeight;
    *channels = 3;
    return true;
}

double FfmpegCapture::getFps() const
{
    double fps = av_q2d(stream->r_frame_rate);
    if (fps < eps)
        fps = av_q2d(stream->avg_frame_rate);
    if (fps < eps && codec && codec->time_base.num > 0)
        fps = 1.0 / av_q2d(codec->time_base);
    return fps;
}

double FfmpegCapture::getDurationSeconds() const
{
    double seconds = static_cast<double>(ic->duration) / AV_TIME_BASE;
    if (ic->duration == AV_NOPTS_VALUE || seconds < eps)
        seconds = stream->duration == AV_NOPTS_VALUE ? 0.0 : stream->duration * av_q2d(stream->time_base);
    return seconds;
}

int64_t FfmpegCapture::getTotalFrames() const
{
    if (!stream)
        return 0;
    if (stream->nb_frames > 0)
        return stream->nb_frames;
    return static_cast<int64_t>(std::floor(getDurationSeconds() * getFps() + 0.5));
}

int64_t FfmpegCapture::frameNumberLimit() const
{
    const int64_t byDuration = static_cast<int64_t>(std::floor(getDurationSeconds() * getFps() + 0.5));
    return stream->nb_frames > byDuration ? stream->nb_frames : byDuration;
}

int64_t FfmpegCapture::timestampToFrameNumber(int64_t timestamp) const
{
    if (timestamp == AV_NOPTS_VALUE)
        return 0;
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return static_cast<int64_t>(std::floor((timestamp - start) * av_q2d(stream->time_base) * getFps() + 0.5));
}

// A grab that goes on past packets the decoder refuses (a damaged packet
// fails one grab while the frames after it still come).
bool FfmpegCapture::grabPastDamage()
{
    for (int failed = 0; failed < kMaxFailedGrabs; ++failed) {
        if (grabFrame())
            return true;
        if (drained)
            return false;
    }
    return false;
}

bool FfmpegCapture::canReopen() const
{
    // A file (also one served over HTTP with ranges) can be opened again; a
    // live stream cannot be taken back.
    return ic && ic->pb && (ic->pb->seekable & AVIO_SEEKABLE_NORMAL) && !(ic->iformat->flags & AVFMT_NOFILE)
        && !sourceName.empty();
}

bool FfmpegCapture::reopen()
{
    const std::string name = sourceName;
    const bool cancelled = interrupt.cancel.load(std::memory_order_acquire);
    const bool opened = open(name.c_str());
    if (cancelled)
        cancel();
    return opened;
}

void FfmpegCapture::restartDemuxerAt(int64_t frame)
{
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t timestamp = start + llround(frame / getFps() / av_q2d(stream->time_base));
    av_seek_frame(ic, videoStream, timestamp, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    endOfInput = false;
    drained = false;
    havePicture = false;
    pendingPicture = false;
}

// By the pictures' time stamps: a demuxer seek some frames before n, then
// decoding up to frame n itself. Absent when the stream ends before frame
// n, or when frame n cannot be decoded (the pictures pass it in a stream
// whose stamps number its frames; *before then names the last frame before
// it); Unsure when the time stamps do not lead there (a transport stream's
// seek to its start lands after the first key frame, pictures without time
// stamps, stamps that do not number the frames).
FfmpegCapture::SeekResult FfmpegCapture::seekByTimestamp(int64_t n, int64_t* before)
{
    *before = -1;
    // The count is set by hand here: what the stamps say of the stream is
    // what was learnt before the seek.
    struct KeepStampRule
    {
        bool& rule;
        const bool kept;
        ~KeepStampRule() { rule = kept; }
    } keep{stampsNumberFrames, stampsNumberFrames};
    int64_t margin = 16;
    for (;;) {
        const int64_t target = n - margin > 0 ? n - margin : 0;
        restartDemuxerAt(target);
        frameNumber = target;
        const bool grabbed = grabFrame();
        if (grabbed && pictureTimestamp == AV_NOPTS_VALUE)
            return SeekResult::Unsure;
        int64_t number = grabbed ? timestampToFrameNumber(pictureTimestamp) - firstFrameNumber : -1;
        if (!grabbed || number < 0 || number > n) {
            // Landed past the frame (the key frame before it lies further
            // back) or past the end: try from further back.
            if (target == 0 || margin >= kMaxSeekMargin)
                return SeekResult::Unsure;
            margin = margin < 16 ? margin * 2 : margin * 3 / 2;
            continue;
        }
        int64_t last = number;
        while (number < n) {
            last = number;
            frameNumber = number + 1;
            if (!grabPastDamage())
                return SeekResult::Absent;
            if (pictureTimestamp == AV_NOPTS_VALUE)
                return SeekResult::Unsure;
            number = timestampToFrameNumber(pictureTimestamp) - firstFrameNumber;
        }
        if (number != n) {
            if (!keep.kept)
                return SeekResult::Unsure;
            // The pictures pass n in a stream whose stamps number its
            // frames: frame n is one of those that could not be decoded.
            *before = last;
            return SeekResult::Absent;
        }
        frameNumber = n;
        return SeekResult::Landed;
    }
}

// Opens the file again and decodes from its first frame, counting frames
// as a reader from the start does (frames that could not be decoded keep
// their numbers: numberPicture).
FfmpegCapture::SeekResult FfmpegCapture::seekFromStart(int64_t n, int64_t* before)
{
    *before = -1;
    if (!reopen())
        return SeekResult::Absent;
    int64_t last = -1;
    for (;;) {
        if (!grabPastDamage())
            return SeekResult::Absent;
        if (lastGrabbedFrame == n)
            break;
        if (lastGrabbedFrame > n) {
            *before = last;
            return SeekResult::Absent;
        }
        last = lastGrabbedFrame;
    }
    frameNumber = n;
    return SeekResult::Landed;
}

bool FfmpegCapture::seek(int64_t n)
{
    pendingPicture = false;
    if (n < 0)
        n = 0;
    // Beyond the stream's last frame number there is no frame to come
    // next; the capture stays where it was.
    if (stream->nb_frames > 0 && n >= frameNumberLimit())
        return false;
    // A live stream's position cannot be chosen.
    if (!canReopen())
        return false;
    if (firstFrameNumber < 0 && getTotalFrames() > 1)
        grabFrame();
    int64_t before = -1;
    SeekResult result = getTotalFrames() > 1 ? seekByTimestamp(n, &before) : SeekResult::Unsure;
    bool byTime = result != SeekResult::Unsure;
    if (result == SeekResult::Unsure)
        result = seekFromStart(n, &before);
    if (result == SeekResult::Landed) {
        // Frame n is decoded; the next grab hands it out.
        pendingPicture = true;
        havePicture = false;
        return true;
    }
    if (before >= 0) {
        // Frame n cannot be decoded: the capture stands on the last frame
        // before it (its position says so), whose picture stands in for it.
        int64_t unused = -1;
        const SeekResult back = byTime ? seekByTimestamp(before, &unused) : seekFromStart(before, &unused);
        if (back == SeekResult::Landed) {
            pendingPicture = true;
            havePicture = false;
            return false;
        }
    }
    // Frame n is not in the file: the capture starts again at frame 0,
    // where its position says it is.
    if (!reopen())
        close();
    return false;
}

double FfmpegCapture::getProperty(int propId) const
{
    if (!ic || !stream)
        return 0;
    switch (propId) {
    case 0: {
        if (pictureTimestamp == AV_NOPTS_VALUE)
            return 0;
        const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        return (pictureTimestamp - start) * av_q2d(stream->time_base) * 1000.0;
    }
    case 1:
        return static_cast<double>(frameNumber);
    case 2:
        return av_q2d(stream->time_base);
    case 3:
        return frameWidth;
    case 4:
        return frameHeight;
    case 5:
        return getFps();
    case 6: {
        unsigned tag = codec->codec_tag;
        if (tag == 0 && codec->codec && codec->codec->name) {
            const char* name = codec->codec->name;
            if (std::strlen(name) > 3 && std::strcmp(name, "unknown_codec") != 0)
                std::memcpy(&tag, name, 4);
        }
        return static_cast<double>(tag);
    }
    case 7:
        return static_cast<double>(getTotalFrames());
    case 115:
        // Every frame was delivered: the decoder is drained after the end
        // of input. (The stated frame count is no end: see grabFrame.)
        return drained ? 1 : 0;
    case 40:
        return av_guess_sample_aspect_ratio(ic, stream, nullptr).num;
    case 41:
        return av_guess_sample_aspect_ratio(ic, stream, nullptr).den;
    default:
        return 0;
    }
}

bool FfmpegCapture::setProperty(int propId, double value)
{
    if (propId == 114) {
        cancel();
        return true;
    }
    if (propId < 0 || propId > 2 || !ic || !stream)
        return false;
    bool landed = false;
    switch (propId) {
    case 0:
        landed = seek(llround(getFps() * value / 1000.0));
        break;
    case 1:
        landed = seek(static_cast<int64_t>(value));
        break;
    case 2:
        // A share of the stream's frames (0.5: the middle frame).
        landed = seek(static_cast<int64_t>(getTotalFrames() * value));
        break;
    }
    if (!landed)
        return false;
    pictureTimestamp = static_cast<int64_t>(value);
    return true;
}

void FfmpegCapture::cancel()
{
    interrupt.cancel.store(true, std::memory_order_release);
}

// Entry points.

FfmpegCapture* cvCreateFileCapture_FFMPEG()
{
    return new (std::nothrow) FfmpegCapture;
}

int cvStartFileCapture_FFMPEG(FfmpegCapture* capture, const char* filename)
{
    return capture && capture->open(filename) ? 1 : 0;
}

void cvReleaseCapture_FFMPEG(FfmpegCapture** capture)
{
    if (!capture || !*capture)
        return;
    delete *capture;
    *capture = nullptr;
}

int cvSetCaptureProperty_FFMPEG(FfmpegCapture* capture, int propId, double value)
{
    return capture && capture->setProperty(propId, value) ? 1 : 0;
}

double cvGetCaptureProperty_FFMPEG(FfmpegCapture* capture, int propId)
{
    return capture ? capture->getProperty(propId) : 0;
}

int cvGrabFrame_FFMPEG(FfmpegCapture* capture)
{
    return capture && capture->grabFrame() ? 1 : 0;
}

int cvRetrieveFrame_FFMPEG(FfmpegCapture* capture, unsigned char** data, int* step, int* width, int* height,
                           int* channels)
{
    if (!capture || !data || !step || !width || !height || !channels)
        return 0;
    return capture->retrieveFrame(data, step, width, height, channels) ? 1 : 0;
}
