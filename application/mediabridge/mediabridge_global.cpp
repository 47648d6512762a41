// Process-wide state of the bridge and cvCaptureInit_FFMPEG. Any thread.
#include "mediabridge.h"
#include "mediabridge_global.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace mediabridge {

namespace {

bool g_initialised = false;
// The debug callback's state: the last message ended inside a line, and
// its level. Written under FFmpeg's own log lock.
bool g_insideLine = false;
int g_lastLevel = -1;

void debugLogCallback(void* /*object*/, int level, const char* format, va_list args)
{
    if (level > av_log_get_level())
        return;
    if (!g_insideLine || level != g_lastLevel)
        std::fprintf(stdout, "[%02d] ", level);
    std::vfprintf(stdout, format, args);
    const size_t length = std::strlen(format);
    g_insideLine = !(length > 0 && format[length - 1] == '\n');
    g_lastLevel = level;
    std::fflush(stdout);
}

// Loaded with the library; the network layer is released when it unloads.
struct GlobalState
{
    std::mutex mutex;
    ~GlobalState()
    {
        if (g_initialised)
            avformat_network_deinit();
    }
};

GlobalState& state()
{
    static GlobalState s;
    return s;
}

// Created while the library loads, before any entry point can run.
[[maybe_unused]] GlobalState& g_loadTime = state();

} // namespace

std::mutex& globalMutex()
{
    return state().mutex;
}

void initialiseLocked()
{
    if (g_initialised)
        return;
    g_initialised = true;
    // FFmpeg 5 registers its formats and codecs by itself.
    avformat_network_init();
    if (std::getenv("MEDIABRIDGE_DEBUG")) {
        av_log_set_level(AV_LOG_VERBOSE);
        av_log_set_callback(debugLogCallback);
    } else {
        av_log_set_level(AV_LOG_ERROR);
    }
}

const char* errorText(int error)
{
    switch (error) {
    case AVERROR_MUXER_NOT_FOUND: return "Muxer not found";
    case AVERROR_OPTION_NOT_FOUND: return "Option not found";
    case AVERROR_EXIT: return "Immediate exit was requested; the called function should not be restarted";
    case AVERROR_STREAM_NOT_FOUND: return "Stream not found";
    case AVERROR_PROTOCOL_NOT_FOUND: return "Protocol not found";
    case AVERROR_DEMUXER_NOT_FOUND: return "Demuxer not found";
    case AVERROR_FILTER_NOT_FOUND: return "Filter not found";
    case AVERROR_BSF_NOT_FOUND: return "Bitstream filter not found";
    case AVERROR_PATCHWELCOME: return "Not yet implemented in FFmpeg, patches welcome";
    case AVERROR_ENCODER_NOT_FOUND: return "Encoder not found";
    case AVERROR_DECODER_NOT_FOUND: return "Decoder not found";
    case AVERROR_INVALIDDATA: return "Invalid data found when processing input";
    case AVERROR_EOF: return "End of file";
    default: return "Unspecified error";
    }
}

int processorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace mediabridge

int cvCaptureInit_FFMPEG()
{
    std::printf("Initializing FFMPEG ...\n");
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(mediabridge::globalMutex());
    mediabridge::initialiseLocked();
    return 0;
}
