// VPcap captures: the session import of CAN and FlexRay channels and the
// H.264 converter, each beside a bare libpcap read loop over the same file
// (the ceiling). Captures are written here with libpcap's dump writer.
// Floors after each run (floor_packets_per_s, ratio_to_floor): that loop
// doing the same work by hand; for the import each CAN packet written as a
// 33-byte record to its channel's plain file and each FlexRay packet as a
// record to one more, for the converter the RTP payloads unpacked (STAP-A,
// FU-A) into the same H.264 byte stream in a plain file.
#include "benchfloor.h"
#include "benchqtmain.h"

#include "kycanframedata.h"
#include "kycansource.h"
#include "kyflexrayframedata.h"
#include "kyflexraysource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kyvpcapimportconverterthread.h"
#include "vpcap2v.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <pcap/pcap.h>

#include <sys/time.h>

#include <vector>

namespace {

// Both sizes are exact. The import benchmark compares its record counts with ImportPackets, and
// each rate divides the constant, not a counted number, by the measured time.
constexpr int ImportPackets = 1000000;
constexpr int ConvertPackets = 100000;

// Packets per second of a bare pcap_next_ex loop over path.
double pcapReadPacketsPerSecond(const QString& path)
{
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(QFile::encodeName(path).constData(), error);
    if (!p)
        return 0;
    // The timer starts after pcap_open_offline, so only the packet loop is measured, not opening
    // the file or parsing its global header.
    QElapsedTimer timer;
    timer.start();
    struct pcap_pkthdr* header;
    const u_char* data;
    qint64 n = 0;
    quint64 sum = 0;
    // pcap_next_ex returns 1 for a packet and a negative value both at the end of the file and on
    // a read error. A damaged capture therefore gives a rate over the packets read so far, not a
    // failure.
    while (pcap_next_ex(p, &header, &data) == 1) {
        sum += data[0];
        ++n;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    pcap_close(p);
    // Reading one byte of each packet and handing the sum to DoNotOptimize keeps the compiler from
    // dropping the access to the packet data.
    benchmark::DoNotOptimize(sum);
    return seconds > 0 ? double(n) / seconds : 0;
}

// The floor of the import; the records written, -1 on failure.
qint64 plainImport(const QString& path, const QString& prefix)
{
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(QFile::encodeName(path).constData(), error);
    if (!p)
        return -1;
    // Files 0 to 3 take the CAN channels, file 4 the FlexRay frames.
    QFile files[5];
    for (int i = 0; i < 5; ++i) {
        files[i].setFileName(prefix + QString::number(i));
        files[i].open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    struct pcap_pkthdr* header;
    const u_char* data;
    qint64 n = 0;
    // One buffer serves both record kinds: time in bytes 0 to 7, zeros in 8 to 19, frame fields
    // from 20, payload from 25. The size fits the longest FlexRay payload, since a 7-bit count of
    // 16-bit words gives at most 127 * 2 = 254 bytes, and 25 + 254 = 279.
    char record[279] = {};
    while (pcap_next_ex(p, &header, &data) == 1) {
        // 15 bytes are the 12-byte VPcap header, two identifier bytes and the length byte. Past
        // this check caplen - 15 cannot go negative in the CAN branch.
        if (header->caplen < 15)
            continue;
        // The seconds are widened before the multiplication because a time near 1.7e9 s becomes
        // about 1.7e15 us, far beyond 32 bits.
        const qint64 us = qint64(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
        qToBigEndian<qint64>(us, record);
        if (data[0] == 1) { // CAN: 11-bit identifier in two bytes, length, data
            // The upper 5 identifier bits are in the first byte, the lower 6 in the top of the
            // second. Identifier 0x123 (291) is stored as 4 and 140, and 4 << 6 | 140 >> 2 = 256 +
            // 35 = 291.
            const quint32 id = quint32(data[12]) << 6 | data[13] >> 2;
            const int length = qMin<int>(data[14], 8);
            qToBigEndian<quint32>(id, record + 20);
            record[24] = char(length);
            memcpy(record + 25, data + 15, size_t(qMin<int>(length, int(header->caplen) - 15)));
            files[data[4] & 3].write(record, 33);
            ++n;
        } else if (data[0] == 7 && header->caplen >= 17) { // FlexRay: slot, length, cycle, payload
            const int slot = (data[12] & 0x07) << 8 | data[13];
            // The upper 7 bits count 16-bit words: a stored 16 means 8 words, so 16 bytes. The
            // bound by caplen keeps the copy inside a packet that was captured short.
            const int length = qMin<int>((data[14] >> 1) * 2, int(header->caplen) - 17);
            qToBigEndian<quint16>(quint16(slot), record + 20);
            record[22] = char(data[16]);
            qToBigEndian<quint16>(quint16(length), record + 23);
            memcpy(record + 25, data + 17, size_t(qMax(0, length)));
            files[4].write(record, 279);
            ++n;
        }
    }
    pcap_close(p);
    // QFile::remove closes the file first, so buffered records are still flushed before the
    // deletion, and both are part of the work the caller times.
    for (QFile& f : files)
        f.remove();
    return n;
}

// The floor of the converter; the H.264 byte stream written, empty on
// failure.
QByteArray plainConvert(const QString& path, const QString& output)
{
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(QFile::encodeName(path).constData(), error);
    QFile out(output);
    if (!p || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (p)
            pcap_close(p);
        return QByteArray();
    }
    static const char startCode[4] = {0, 0, 0, 1};
    struct pcap_pkthdr* header;
    const u_char* data;
    // The sum is 66. The offset is fixed, so it holds only for IPv4 without options and RTP
    // without CSRC entries or an extension, which is how writeConvertCapture builds its packets.
    constexpr int PayloadAt = 12 + 14 + 20 + 8 + 12; // VPcap, Ethernet, IPv4, UDP, RTP headers
    while (pcap_next_ex(p, &header, &data) == 1) {
        // Only packets with at least two payload bytes pass, so payload[0] and payload[1] can both
        // be read below.
        if (data[0] != 6 || header->caplen <= bpf_u_int32(PayloadAt + 1))
            continue;
        const u_char* payload = data + PayloadAt;
        const int size = int(header->caplen) - PayloadAt;
        const int type = payload[0] & 0x1f;
        if (type == 24) { // STAP-A: NAL units with 16-bit sizes
            // Each step skips a size field and its NAL unit. The STAP-A written by
            // writeConvertCapture has 25 bytes: at goes from 1 over 2 + 16 to 19, then over 2 + 4
            // to 25, where the loop ends.
            for (int at = 1; at + 2 <= size;) {
                const int n = payload[at] << 8 | payload[at + 1];
                // A size that reaches past the captured bytes ends the packet, so nothing is read
                // beyond it.
                if (at + 2 + n > size)
                    break;
                out.write(startCode, 4);
                out.write(reinterpret_cast<const char*>(payload + at + 2), n);
                at += 2 + n;
            }
        } else if (type == 28 && size >= 2) { // FU-A
            // Only the fragment with the start bit opens a NAL unit; later ones just append. The
            // NAL header is not sent whole but rebuilt from the top 3 bits of the first byte and
            // the low 5 of the second: 0x7c and 0x85 give 0x60 | 0x05 = 0x65.
            if (payload[1] & 0x80) {
                out.write(startCode, 4);
                const char nal = char((payload[0] & 0xe0) | (payload[1] & 0x1f));
                out.write(&nal, 1);
            }
            out.write(reinterpret_cast<const char*>(payload + 2), size - 2);
        } else {
            out.write(startCode, 4);
            out.write(reinterpret_cast<const char*>(payload), size);
        }
    }
    pcap_close(p);
    // The stream is read back through a fresh open because the file was opened for writing only;
    // closing it also flushes the buffered tail.
    out.close();
    out.open(QIODevice::ReadOnly);
    const QByteArray stream = out.readAll();
    out.remove();
    return stream;
}

// Writes the packets in order, 100 us apart, as a capture file. Packet 12,345 gets second 1 and
// microsecond 234,500 after the base time; the microseconds peak at 999,900, so they never
// overflow into the next second.
void writeCapture(const QString& path, const std::vector<QByteArray>& packets, int linkType)
{
    // No device is opened: the dead handle only supplies the link type and snapshot length for the
    // file header that pcap_dump_open writes.
    pcap_t* dead = pcap_open_dead(linkType, 65535);
    pcap_dumper_t* dump = pcap_dump_open(dead, QFile::encodeName(path).constData());
    struct pcap_pkthdr header = {};
    for (size_t i = 0; i < packets.size(); ++i) {
        header.ts.tv_sec = 1700000000 + time_t(i / 10000);
        header.ts.tv_usec = suseconds_t(i % 10000) * 100;
        header.caplen = header.len = bpf_u_int32(packets[i].size());
        pcap_dump(reinterpret_cast<u_char*>(dump), &header, reinterpret_cast<const u_char*>(packets[i].constData()));
    }
    pcap_dump_close(dump);
    pcap_close(dead);
}

// Returns the 12 bytes that precede every packet's own data, with all fields but these three zero.
// Both floor loops branch on byte 0, and plainImport picks the CAN file from byte 4.
QByteArray vpcapHeader(int ifClass, int version, int channel)
{
    QByteArray h(12, '\0');
    h[0] = char(ifClass);
    h[1] = char(version);
    h[4] = char(channel);
    return h;
}

// 8-byte CAN frames on channels 0 to 3, every tenth packet a FlexRay frame
// of 16 bytes on channel 0.
QString writeImportCapture(const QTemporaryDir& dir)
{
    std::vector<QByteArray> packets;
    packets.reserve(ImportPackets);
    for (int i = 0; i < ImportPackets; ++i) {
        if (i % 10 == 9) {
            QByteArray p = vpcapHeader(7, 1, 0);
            // The slot is the low 11 bits of i. Every FlexRay packet has an i ending in 9, hence
            // odd, so slot 0 never occurs.
            p += char((i >> 8) & 0x07);
            p += char(i & 0xff);
            p += char(8 << 1);
            p += '\0';
            p += char(i & 0x3f);
            p += QByteArray(16, char(i));
            packets.push_back(p);
        } else {
            QByteArray p = vpcapHeader(1, 1, i % 4);
            const int id = i & 0x7ff;
            // The two bytes mirror the decoding in plainImport. With 8 data bytes the packet is 23
            // bytes long, the FlexRay one 33, so both pass that function's length checks.
            p += char(id >> 6);
            p += char((id & 0x3f) << 2);
            p += char(8);
            p += QByteArray(8, char(i));
            packets.push_back(p);
        }
    }
    const QString path = dir.filePath(QStringLiteral("bench.vpcap"));
    writeCapture(path, packets, 147);
    return path;
}

// Reads every log file of the session back record by record and returns the total. A file that
// cannot be opened or a record that cannot be read gives -1, which never equals the expected
// count.
qint64 recordsIn(KySession* session)
{
    qint64 n = 0;
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        QFile f(file->getPathAndFileName());
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        QDataStream s(&f);
        s.setByteOrder(QDataStream::BigEndian);
        quint64 magic;
        QString header;
        // The magic number and the header string must be consumed first, because the records start
        // right behind them.
        s >> magic >> header;
        const bool flexRay = file->getSuffix() == QLatin1String("frg");
        while (!s.atEnd()) {
            KyReference<KyData> r = flexRay ? KyReference<KyData>(KyFlexRayFrameData::read(s))
                                            : KyReference<KyData>(KyCANFrameData::read(s));
            if (!r)
                return -1;
            ++n;
        }
    }
    return n;
}

// Times the import with its own timer. The framework's real time covers the whole loop body,
// including the check and the floor, so packets_per_s is computed from seconds instead.
void BM_VPcapImport(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeImportCapture(dir);
    double seconds = 0;
    double floorSeconds = 0;
    bool same = true;
    int run = 0;
    for (auto _ : state) {
        // Each run gets a new project in its own directory (p0, p1), so sessions of an earlier run
        // cannot enter the count.
        KyReference<KyProject> project(
            new KyProject(QStringLiteral("bench"), dir.filePath(QStringLiteral("p%1").arg(run++))));
        KyVPcapImportConverterThread thread(project.data(), path, nullptr, false, -1);
        QElapsedTimer timer;
        timer.start();
        thread.prepare();
        thread.start();
        // finish() may only run once the thread has ended; the timer covers all four steps.
        thread.wait();
        thread.finish();
        seconds += double(timer.nsecsElapsed()) / 1e9;
        const auto sessions = project->getAllSessionList();
        // same is never set back to true: a single wrong count in either the import or the floor
        // turns the reported rate into 0 for the whole benchmark.
        same = same && !sessions.isEmpty() && recordsIn(sessions.last().data()) == ImportPackets;
        qint64 plain = 0;
        floorSeconds += benchSecondsOf([&] { plain = plainImport(path, dir.filePath(QStringLiteral("floor"))); });
        same = same && plain == ImportPackets;
    }
    const double packets = double(ImportPackets) * double(state.iterations());
    state.counters["packets_per_s"] = benchmark::Counter(same ? packets / seconds : 0);
    benchReportFloor(state, "packets_per_s", same ? packets / seconds : 0, packets / floorSeconds);
    state.counters["pcap_read_packets_per_s"] = pcapReadPacketsPerSecond(path);
}
// The fixed iteration count keeps the framework from calling the function repeatedly to find one,
// which would write the million-packet capture again each time.
BENCHMARK(BM_VPcapImport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// An RTP stream as ffmpeg's packetiser sends it: the parameter sets in a
// STAP-A, each frame's slice in FU-A fragments of 1,386 bytes and a last
// short one; the stream's 25 frames repeated. The expected output is built
// beside it.
QString writeConvertCapture(const QTemporaryDir& dir, QByteArray* expected)
{
    std::vector<QByteArray> packets;
    packets.reserve(ConvertPackets);
    // Wraps an RTP payload in 66 bytes of headers. IP and UDP lengths, checksums and ports stay
    // zero; plainConvert goes by fixed offsets and the captured length instead.
    auto udp = [](const QByteArray& rtpPayload, int sequence) {
        QByteArray p = vpcapHeader(6, 1, 0);
        p += QByteArray(12, '\x02');
        p += '\x08';
        p += '\0';
        QByteArray ip(20, '\0');
        // 0x45 means IPv4 with a header of 5 * 4 = 20 bytes, and protocol 17 is UDP.
        ip[0] = 0x45;
        ip[8] = 64;
        ip[9] = 17;
        p += ip;
        p += QByteArray(8, '\0');
        QByteArray rtp(12, '\0');
        // 0x80 is RTP version 2 without padding, extension or CSRC entries, which makes the header
        // exactly 12 bytes.
        rtp[0] = char(0x80);
        rtp[1] = char(96);
        // The sequence field has 16 bits and the capture more than 65,536 packets, so it wraps:
        // packet 65,536 carries 0 again.
        rtp[2] = char(sequence >> 8);
        rtp[3] = char(sequence);
        p += rtp;
        p += rtpPayload;
        return p;
    };
    // The explicit lengths are needed because the literals contain zero bytes, at which a plain C
    // string would end.
    const QByteArray sc("\0\0\0\1", 4);
    const QByteArray sps = QByteArray("\x67\x64\x00\x0d", 4) + QByteArray(12, '\x11');
    const QByteArray pps = QByteArray("\x68\xeb\xe3\xcb", 4);
    int sequence = 0;
    while (int(packets.size()) < ConvertPackets) {
        const int frame = sequence % 250;
        if (frame % 10 == 0) {
            QByteArray stap("\x78", 1);
            stap += char(sps.size() >> 8);
            stap += char(sps.size());
            stap += sps;
            stap += char(pps.size() >> 8);
            stap += char(pps.size());
            stap += pps;
            packets.push_back(udp(stap, sequence++));
            *expected += sc + sps + sc + pps;
        }
        // A slice of 3 full fragments and a short rest.
        const char nalHeader = frame % 10 == 0 ? '\x65' : '\x41';
        // The second condition may cut the last slice short so that the capture holds exactly
        // ConvertPackets packets. The expected stream grows only with packets really added, so it
        // stays right.
        for (int k = 0; k < 4 && int(packets.size()) < ConvertPackets; ++k) {
            const int size = k < 3 ? 1386 : 200;
            // The fill byte changes with each packet, so a lost, repeated or swapped fragment
            // shows up in the byte comparison.
            const QByteArray data(size, char(sequence));
            QByteArray fu;
            fu += char((nalHeader & 0xe0) | 28);
            fu += char((k == 0 ? 0x80 : 0) | (k == 3 ? 0x40 : 0) | (nalHeader & 0x1f));
            fu += data;
            packets.push_back(udp(fu, sequence++));
            if (k == 0)
                *expected += sc + QByteArray(1, nalHeader);
            *expected += data;
        }
    }
    const QString path = dir.filePath(QStringLiteral("stream.vpcap"));
    writeCapture(path, packets, 147);
    return path;
}

void BM_Vpcap2vConvert(benchmark::State& state)
{
    QTemporaryDir dir;
    QByteArray expected;
    const QString path = writeConvertCapture(dir, &expected);
    const QString output = dir.filePath(QStringLiteral("video.h264"));
    double seconds = 0;
    double floorSeconds = 0;
    bool same = true;
    for (auto _ : state) {
        // Truncating the last run's file would be timed with the run.
        QFile::remove(output);
        QElapsedTimer timer;
        timer.start();
        const int result = vpcap2v_convert(QFile::encodeName(path).constData(), QFile::encodeName(output).constData(),
                                           nullptr, nullptr);
        seconds += double(timer.nsecsElapsed()) / 1e9;
        QFile f(output);
        // Success needs the return value 1 and a file equal to the expected stream byte for byte;
        // this check runs after the time was taken.
        same = same && result == 1 && f.open(QIODevice::ReadOnly) && f.readAll() == expected;
        QByteArray plain;
        floorSeconds += benchSecondsOf([&] { plain = plainConvert(path, dir.filePath(QStringLiteral("floor.h264"))); });
        same = same && plain == expected;
    }
    const double packets = double(ConvertPackets) * double(state.iterations());
    state.counters["packets_per_s"] = benchmark::Counter(same ? packets / seconds : 0);
    benchReportFloor(state, "packets_per_s", same ? packets / seconds : 0, packets / floorSeconds);
    state.counters["pcap_read_packets_per_s"] = pcapReadPacketsPerSecond(path);
}
BENCHMARK(BM_Vpcap2vConvert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
