#include "vpcap2v.h"

#include <pcap/pcap.h>

#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Level 1 (the default) lets nothing through: errors need 2, checks 3. */
int vpcap2v_log_level = 1;

static void log_at(int level, const char* format, va_list args)
{
    if (vpcap2v_log_level >= level)
        vfprintf(stderr, format, args);
}

void vpcap2v_log_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_at(2, format, args);
    va_end(args);
}

void vpcap2v_log_check(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_at(3, format, args);
    va_end(args);
}

static int base64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return 0;
    return -1;
}

unsigned char* vpcap2v_base64_decode(const char* text, size_t length, size_t* out_length)
{
    size_t symbols = 0;
    for (size_t i = 0; i < length; ++i) {
        if (base64_value((unsigned char)text[i]) >= 0)
            ++symbols;
    }
    if (symbols % 4 != 0)
        return NULL;
    unsigned char* out = (unsigned char*)malloc(symbols / 4 * 3 + 1);
    if (!out)
        return NULL;
    size_t n = 0;
    int group[4];
    char chars[4] = {0, 0, 0, 0};
    int k = 0;
    for (size_t i = 0; i < length; ++i) {
        const int v = base64_value((unsigned char)text[i]);
        if (v < 0)
            continue;
        chars[k] = text[i];
        group[k++] = v;
        if (k == 4) {
            out[n++] = (unsigned char)(group[0] << 2 | group[1] >> 4);
            out[n++] = (unsigned char)(group[1] << 4 | group[2] >> 2);
            out[n++] = (unsigned char)(group[2] << 6 | group[3]);
            k = 0;
        }
    }
    if (n > 0) {
        if (chars[2] == '=')
            n -= 2;
        else if (chars[3] == '=')
            n -= 1;
    }
    if (out_length)
        *out_length = n;
    return out;
}

/* One written unit: the start code (when start) and the bytes, assembled in
 * one buffer and written with one call. */
typedef struct
{
    FILE* file;
    unsigned char* buffer;
    size_t capacity;
} writer_t;

static int writer_reserve(writer_t* w, size_t size)
{
    if (size <= w->capacity)
        return 1;
    size_t capacity = w->capacity ? w->capacity : 4096;
    while (capacity < size)
        capacity *= 2;
    unsigned char* grown = (unsigned char*)realloc(w->buffer, capacity);
    if (!grown)
        return 0;
    w->buffer = grown;
    w->capacity = capacity;
    return 1;
}

/* Writes [start code][header byte when header >= 0][data]. */
static void write_unit(writer_t* w, int start, int header, const unsigned char* data, size_t size)
{
    const size_t total = (start ? 4u : 0u) + (header >= 0 ? 1u : 0u) + size;
    if (!writer_reserve(w, total))
        return;
    size_t at = 0;
    if (start) {
        w->buffer[0] = 0, w->buffer[1] = 0, w->buffer[2] = 0, w->buffer[3] = 1;
        at = 4;
    }
    if (header >= 0)
        w->buffer[at++] = (unsigned char)header;
    if (size)
        memcpy(w->buffer + at, data, size);
    fwrite(w->buffer, 1, total, w->file);
}

static void write_parameter_set(writer_t* w, const char* text, size_t length)
{
    size_t size = 0;
    unsigned char* bytes = vpcap2v_base64_decode(text, length, &size);
    if (!bytes) {
        vpcap2v_log_check("parameter set of %u characters is no base64\n", (unsigned)length);
        size = 0;
    }
    write_unit(w, 1, -1, bytes, size);
    free(bytes);
}

static const unsigned char* find_bytes(const unsigned char* at, size_t size, const char* what, size_t whatSize)
{
    if (size < whatSize)
        return NULL;
    for (size_t i = 0; i + whatSize <= size; ++i) {
        if (at[i] == (unsigned char)what[0] && memcmp(at + i, what, whatSize) == 0)
            return at + i;
    }
    return NULL;
}

/* The SDP attribute "sprop-parameter-sets=<SPS>,<PPS>\r\n" of an RTSP reply;
 * 1 when the name was found (the packet counts for progress). */
static int convert_tcp(writer_t* w, const unsigned char* payload, size_t size)
{
    static const char name[] = "sprop-parameter-sets";
    const unsigned char* match = find_bytes(payload, size, name, sizeof(name) - 1);
    if (!match)
        return 0;
    const unsigned char* end = payload + size;
    const unsigned char* value = match + 21; /* past the name and "=" */
    if (value > end)
        return 1;
    const unsigned char* crlf = find_bytes(value, (size_t)(end - value), "\r\n", 2);
    if (!crlf)
        return 1;
    const unsigned char* comma = memchr(value, ',', (size_t)(crlf - value));
    if (!comma)
        return 1;
    write_parameter_set(w, (const char*)value, (size_t)(comma - value));
    write_parameter_set(w, (const char*)comma + 1, (size_t)(crlf - comma - 1));
    return 1;
}

/* An RTP payload of RFC 6184 (packetisation mode 0 or 1, FU-B too). */
static void convert_rtp_payload(writer_t* w, const unsigned char* p, size_t size)
{
    const int type = p[0] & 0x1f;
    if (type >= 1 && type <= 23) {
        write_unit(w, 1, -1, p, size);
    } else if (type == 24) {
        /* STAP-A: after the indicator, units of a 16-bit size and a NAL
         * unit; a size beyond the packet ends the packet. */
        size_t at = 1;
        while (at + 2 <= size) {
            const size_t unit = (size_t)p[at] << 8 | p[at + 1];
            at += 2;
            if (unit == 0 || unit > size - at)
                break;
            write_unit(w, 1, -1, p + at, unit);
            at += unit;
        }
    } else if (type == 28 || type == 29) {
        const size_t skip = type == 28 ? 2 : 4;
        if (size <= skip)
            return; /* no fragment data */
        const unsigned char fu = p[1];
        if (fu & 0x80)
            write_unit(w, 1, (p[0] & 0xe0) | (fu & 0x1f), p + skip, size - skip);
        else
            write_unit(w, 0, -1, p + skip, size - skip);
    }
    /* 0, 25 to 27, 30 and 31: no unit of packetisation modes 0 and 1. */
}

int vpcap2v_convert(const char* input_path, const char* output_path, vpcap2v_progress_callback progress,
                    void* user_data)
{
    if (progress)
        progress(0.0f, user_data);
    FILE* out = fopen(output_path, "wb");
    if (!out) {
        vpcap2v_log_error("error create output file path: %s\n", output_path);
        if (progress)
            progress(100.0f, user_data);
        return -1;
    }
    /* Large buffers: the capture is read and the video written in one pass
     * of mostly 1.4 KB units. */
    setvbuf(out, NULL, _IOFBF, 1 << 20);
    char error[PCAP_ERRBUF_SIZE];
    error[0] = 0;
    pcap_t* capture = NULL;
    FILE* in = fopen(input_path, "rb");
    if (!in) {
        snprintf(error, sizeof(error), "%s: %s", input_path, strerror(errno));
    } else {
        setvbuf(in, NULL, _IOFBF, 1 << 20);
        capture = pcap_fopen_offline(in, error); /* owns in from here */
        if (!capture)
            fclose(in);
    }
    if (!capture) {
        vpcap2v_log_error("error reading pcap file: %s\n", error);
        fclose(out);
        if (progress)
            progress(100.0f, user_data);
        return -1;
    }
    double total = 0;
    FILE* underlying = pcap_file(capture);
    if (underlying) {
        const long at = ftell(underlying);
        if (fseek(underlying, 0, SEEK_END) == 0)
            total = (double)ftell(underlying);
        fseek(underlying, at, SEEK_SET);
    }

    writer_t w = {out, NULL, 0};
    double sum = 0;
    struct pcap_pkthdr* header;
    const u_char* data;
    unsigned long packets = 0;
    int status;
    while ((status = pcap_next_ex(capture, &header, &data)) == 1) {
        ++packets;
        const size_t length = header->caplen;
        if (length < 26 || data[0] != 6 || data[24] != 0x08 || data[25] != 0x00)
            continue;
        size_t rest = length - 26;
        const unsigned char* ip = data + 26;
        /* A packet cut short by the capture length is skipped: the ones
         * after it still carry the video. */
        if (rest < 20)
            continue;
        const int protocol = ip[9];
        if (protocol != 17 && protocol != 6)
            continue;
        const size_t ipHeader = (size_t)(ip[0] & 0x0f) * 4;
        if (ipHeader > rest || ipHeader < 20)
            continue;
        rest -= ipHeader;
        const unsigned char* transport = ip + ipHeader;
        if (protocol == 17) {
            if (rest < 8 + 12)
                continue;
            const unsigned char* rtp = transport + 8;
            size_t rtpSize = rest - 8;
            /* RTP version 2 only; RTCP (packet types 200 to 204 read as
             * marker and payload type 72 to 76) shares the port range. */
            if ((rtp[0] >> 6) != 2)
                continue;
            const int payloadType = rtp[1] & 0x7f;
            if (payloadType >= 72 && payloadType <= 76)
                continue;
            size_t rtpHeader = 12 + (size_t)(rtp[0] & 0x0f) * 4;
            if (rtpHeader + (rtp[0] & 0x10 ? 4u : 0u) > rtpSize)
                continue;
            if (rtp[0] & 0x10) {
                const size_t words = (size_t)rtp[rtpHeader + 2] << 8 | rtp[rtpHeader + 3];
                rtpHeader += 4 + words * 4;
                if (rtpHeader > rtpSize)
                    continue;
            }
            const size_t payloadSize = rtpSize - rtpHeader;
            if (payloadSize <= 2)
                continue;
            convert_rtp_payload(&w, rtp + rtpHeader, payloadSize);
        } else {
            if (rest < 20)
                continue;
            const size_t tcpHeader = (size_t)(transport[12] >> 4) * 4;
            if (tcpHeader < 20 || tcpHeader > rest || rest - tcpHeader < 12)
                continue;
            if (!convert_tcp(&w, transport + tcpHeader, rest - tcpHeader))
                continue;
        }
        sum += (double)length;
        if (progress && total > 0)
            progress((float)(sum / total * 100.0), user_data);
    }
    /* PCAP_ERROR_BREAK is the end of the file; an error leaves the rest of
     * the capture unread (a damaged or cut file). */
    int result = 1;
    if (status == PCAP_ERROR) {
        vpcap2v_log_error("error reading pcap file after %lu packets: %s\n", packets, pcap_geterr(capture));
        result = 0;
    }
    pcap_close(capture);
    free(w.buffer);
    fclose(out);
    if (progress)
        progress(100.0f, user_data);
    return result;
}
