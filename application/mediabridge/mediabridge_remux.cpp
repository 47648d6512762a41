// cvRemuxVideoFile_FFMPEG: stream copy of a media file into a new
// container, optionally cut by time. Caller's thread; the progress
// callback runs on it too.
#include "mediabridge.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

const AVRounding kRounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);

int64_t timeUs(int64_t timestamp, AVRational timeBase)
{
    return static_cast<int64_t>(std::llround(timestamp * av_q2d(timeBase) * 1000000.0));
}

} // namespace

int cvRemuxVideoFile_FFMPEG(const char* input, const char* output, long long* startInUs, long long endInUs,
                            void* userData, MediaBridgeRemuxProgress progress)
{
    AVFormatContext* ic = nullptr;
    AVFormatContext* oc = nullptr;
    AVPacket* packet = av_packet_alloc();
    std::vector<int> streamMap;
    bool outputOpened = false;
    int ret = 0;
    int videoStream = -1;
    int packetCount = 0;
    bool baseKnown = false;
    int64_t baseUs = 0;
    // Start and end are on the video's own time line, which begins at the
    // video stream's start time (Matroska, for one, moves a stream with
    // B-frames by their delay).
    int64_t videoStartUs = 0;

    if (!packet) {
        ret = AVERROR(ENOMEM);
        goto end;
    }
    if ((ret = avformat_open_input(&ic, input, nullptr, nullptr)) < 0) {
        std::fprintf(stderr, "Could not open input file '%s'", input ? input : "");
        goto end;
    }
    if ((ret = avformat_find_stream_info(ic, nullptr)) < 0) {
        std::fprintf(stderr, "Failed to retrieve input stream information");
        goto end;
    }
    av_dump_format(ic, 0, input, 0);

    avformat_alloc_output_context2(&oc, nullptr, nullptr, output);
    if (!oc) {
        std::fprintf(stderr, "Could not create output context\n");
        ret = AVERROR_UNKNOWN;
        goto end;
    }
    streamMap.assign(ic->nb_streams, -1);
    av_dict_copy(&oc->metadata, ic->metadata, 0);

    for (unsigned i = 0, next = 0; i < ic->nb_streams; ++i) {
        AVStream* in = ic->streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        streamMap[i] = static_cast<int>(next++);
        AVStream* out = avformat_new_stream(oc, nullptr);
        if (!out) {
            std::fprintf(stderr, "Failed allocating output stream\n");
            ret = AVERROR_UNKNOWN;
            goto end;
        }
        if ((ret = avcodec_parameters_copy(out->codecpar, in->codecpar)) < 0) {
            std::fprintf(stderr, "Failed to copy codec parameters\n");
            goto end;
        }
        out->codecpar->codec_tag = 0;
        out->avg_frame_rate = in->avg_frame_rate;
        out->r_frame_rate = in->r_frame_rate;
        out->time_base = in->time_base;
        av_dict_copy(&out->metadata, in->metadata, 0);
        if (type == AVMEDIA_TYPE_VIDEO)
            videoStream = static_cast<int>(i);
    }
    av_dump_format(oc, 0, output, 1);
    if (videoStream >= 0 && ic->streams[videoStream]->start_time != AV_NOPTS_VALUE)
        videoStartUs = timeUs(ic->streams[videoStream]->start_time, ic->streams[videoStream]->time_base);

    if (startInUs) {
        if (videoStream < 0) {
            std::fprintf(stderr, "Can't seek, no video stream found\n");
            ret = AVERROR_STREAM_NOT_FOUND;
            goto end;
        }
        AVStream* video = ic->streams[videoStream];
        const int64_t start = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
        const int64_t target = start + std::llround(*startInUs / (av_q2d(video->time_base) * 1000000.0));
        if ((ret = av_seek_frame(ic, videoStream, target, AVSEEK_FLAG_BACKWARD)) < 0) {
            std::fprintf(stderr, "Failed to seek in video stream\n");
            goto end;
        }
    }

    if (!(oc->oformat->flags & AVFMT_NOFILE)) {
        if ((ret = avio_open(&oc->pb, output, AVIO_FLAG_WRITE)) < 0) {
            std::fprintf(stderr, "Could not open output file '%s'", output ? output : "");
            goto end;
        }
        outputOpened = true;
    }
    if ((ret = avformat_write_header(oc, nullptr)) < 0) {
        std::fprintf(stderr, "Error occurred when opening output file\n");
        goto end;
    }

    for (;;) {
        ret = av_read_frame(ic, packet);
        if (ret < 0)
            break;
        const unsigned index = static_cast<unsigned>(packet->stream_index);
        if (index >= streamMap.size() || streamMap[index] < 0) {
            av_packet_unref(packet);
            continue;
        }
        AVStream* in = ic->streams[index];
        AVStream* out = oc->streams[streamMap[index]];
        if (packet->pts == AV_NOPTS_VALUE)
            packet->pts = packet->dts;

        if (startInUs && !baseKnown) {
            if (packet->pts == AV_NOPTS_VALUE) {
                std::fprintf(stderr, "Missing time-stamp on packet [start]\n");
                ret = AVERROR_INVALIDDATA;
                break;
            }
            // One base in µs for every stream, converted into each stream's
            // own time base below, so audio and video stay in step.
            baseUs = timeUs(packet->pts, in->time_base);
            *startInUs -= baseUs - videoStartUs;
            baseKnown = true;
        }
        if (endInUs != -1) {
            if (packet->pts == AV_NOPTS_VALUE) {
                std::fprintf(stderr, "Missing time-stamp on packet [start]\n");
                ret = AVERROR_INVALIDDATA;
                break;
            }
            // By decoding time: a B-frame shown before the end comes after
            // the later frame it refers to, and both are copied.
            const int64_t decodeTime = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (timeUs(decodeTime, in->time_base) - videoStartUs > endInUs) {
                av_packet_unref(packet);
                ret = AVERROR_EOF;
                break;
            }
        }
        if (baseKnown) {
            const int64_t base = av_rescale_q(baseUs, AVRational {1, 1000000}, in->time_base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= base;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= base;
        }
        packet->pts = av_rescale_q_rnd(packet->pts, in->time_base, out->time_base, kRounding);
        packet->dts = av_rescale_q_rnd(packet->dts, in->time_base, out->time_base, kRounding);
        packet->duration = av_rescale_q(packet->duration, in->time_base, out->time_base);
        packet->pos = -1;
        packet->stream_index = streamMap[index];

        if (progress && packetCount % 8 == 0)
            progress(packetCount, userData);
        ++packetCount;
        if ((ret = av_interleaved_write_frame(oc, packet)) < 0) {
            std::fprintf(stderr, "Error muxing packet\n");
            av_packet_unref(packet);
            break;
        }
    }
    if (ret == AVERROR_EOF || ret >= 0)
        av_write_trailer(oc);

end:
    av_packet_free(&packet);
    if (ic)
        avformat_close_input(&ic);
    if (oc && outputOpened)
        avio_closep(&oc->pb);
    avformat_free_context(oc);
    if (ret < 0 && ret != AVERROR_EOF) {
        std::fprintf(stderr, "Error occurred: %d\n", ret);
        // A half-written output is no copy: remove it.
        if (outputOpened && output)
            ::unlink(output);
        // FFmpeg's code, so that the caller can say why.
        return ret;
    }
    return 0;
}
