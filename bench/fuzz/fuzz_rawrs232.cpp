// libFuzzer entry of the "Generic RS232 device" source's framing: the
// source opens the slave end of a pseudo-terminal as its port, as it opens
// a real one, and the input is written into the master end in the pieces
// of one-byte length prefixes (see kyfuzzchunks.h). After each piece the
// capture hook runs until the source has read every byte of it, collecting
// the records it hands out. The clock the records are stamped on is the
// line's: it moves one character time with each byte the source reads.
//
// Input: a settings byte (bits 0-1 the data mode: fixed-size packets after
// a magic, text lines, MindWave packets; bits 2-4 the line speed's index),
// for the packet mode a magic length byte (0..4, modulo 5), the magic and
// a little-endian 16-bit packet size, then the pieces.
//
// What the framing promises: a packet is exactly the packet size and
// starts with the magic; a line ends with its line feed, or is cut at
// 65,535 bytes, and holds no other; lines (and packets without a magic)
// give back exactly the bytes written, in order; a MindWave packet is
// whole, with a right checksum. A record never begins before the previous
// one ended, nor ends before it began; no byte is handed out that was not
// written; and, the line being fed at its rate, the capture never aborts
// for drift.

#include "kyfuzzchunks.h"
#include "kyfuzzquiet.h"
#include "kyreference.h"
#include "kymindwavereader.h"
#include "kyrawrs232data.h"
#include "kyrawrs232source.h"
#include "kyrawrs232sourceprivate.h"
#include "kytimerbase.h"
#include "serial/kyserialportinfo.h"
#include "serial/kyserialportlist.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The capture hooks on the fuzzer's thread, and the framing state they
// read from.
class Source : public KyRawRS232Source
{
public:
    using KyRawRS232Source::KyRawRS232Source;
    using KyRawRS232Source::captureFrame;
    using KyRawRS232Source::finishCapture;
    using KyRawRS232Source::setupSourceForCapture;

    // Calls the capture hook once. The hook reads the port at most once per
    // call, and only then sets the pin flags: a value no port gives tells
    // whether it did.
    KyReference<KyData> capture(int waitMs)
    {
        m_sizeBefore = d->rx.size();
        m_startBefore = d->rxStart;
        d->pinFlags = NotRead;
        m_inCapture = true;
        bool error = false;
        KyReference<KyData> record = captureFrame(waitMs, nullptr, error);
        m_delivered = bytesRead();
        m_inCapture = false;
        if (d->pinFlags == NotRead)
            d->pinFlags = 0;
        return record;
    }
    // Bytes the source has taken from the port since the input began, the
    // read of a running hook included.
    qint64 bytesRead() const
    {
        if (!m_inCapture || d->pinFlags == NotRead)
            return m_delivered;
        // Framed bytes leave the buffer before it grows.
        const int removed = m_startBefore > 0 && m_startBefore * 2 >= m_sizeBefore ? m_startBefore : 0;
        return m_delivered + d->rx.size() - (m_sizeBefore - removed);
    }
    void restart() { m_delivered = 0; }

protected:
    ~Source() override = default;

private:
    static constexpr unsigned NotRead = 0xFFFFFFFFu;
    qint64 m_delivered = 0;
    bool m_inCapture = false;
    int m_sizeBefore = 0;
    int m_startBefore = 0;
};

// The line's clock: the time the last byte the source read reached the
// line, at one character time a byte, so that the source's estimates of
// when each packet began and ended are those of a port fed at line rate.
class LineClock : public KyTimerBase
{
public:
    qint64 elapsedInUs() const override
    {
        return 10000000 + source->bytesRead() * source->getCharacterTime();
    }
    Source* source = nullptr;

protected:
    ~LineClock() override = default;
};

struct Fixture
{
    QApplication* app = nullptr;
    int master = -1;
    int slave = -1;
    KyReference<Source> source;
    KyReference<LineClock> clock;
};

Fixture* fixture = nullptr;

bool writeAll(const QByteArray& bytes)
{
    qint64 done = 0;
    QDeadlineTimer deadline(5000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(fixture->master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else {
            pollfd p{fixture->master, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
    return done == bytes.size();
}

void drainMaster()
{
    char buffer[4096];
    while (::read(fixture->master, buffer, sizeof buffer) > 0) {
    }
}

bool isWholeMindWavePacket(const QByteArray& p)
{
    if (p.size() < 4 || uchar(p.at(0)) != KyMindWaveReader::SyncByte || uchar(p.at(1)) != KyMindWaveReader::SyncByte)
        return false;
    const int length = uchar(p.at(2));
    return p.size() == length + 4 && uchar(p.at(length + 3)) == KyMindWaveReader::checksum(p.constData() + 3, length);
}

struct Expect
{
    int mode = 0;
    QByteArray magic;
    int packetSize = 0;
    QByteArray written;
    QByteArray handedOut;
    qint64 lastEnd = -1;
};

void check(Expect& e, const KyReference<KyData>& data)
{
    auto* record = dynamic_cast<KyRawRS232Data*>(data.data());
    if (!record)
        __builtin_trap();
    const QByteArray bytes = record->toByteArray();
    if (bytes.isEmpty() || bytes.size() > KyRawRS232SourcePrivate::MaxPacketSize)
        __builtin_trap();
    if (record->getTimeStampInUs() <= e.lastEnd || record->getEndTimeInUs() < record->getTimeStampInUs())
        __builtin_trap();
    e.lastEnd = record->getEndTimeInUs();
    if (e.mode == KyRawRS232Source::FixedPacketSize) {
        if (bytes.size() != e.packetSize || !bytes.startsWith(e.magic))
            __builtin_trap();
    } else if (e.mode == KyRawRS232Source::NeuroskyProtocol) {
        if (!isWholeMindWavePacket(bytes))
            __builtin_trap();
    } else {
        const int lf = bytes.indexOf('\n');
        if (lf >= 0 ? lf != bytes.size() - 1 : bytes.size() != KyRawRS232SourcePrivate::MaxPacketSize)
            __builtin_trap();
    }
    e.handedOut += bytes;
    if (e.handedOut.size() > e.written.size())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    KyFuzz::quietOnce();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    fixture = new Fixture;
    fixture->app = new QApplication(*argc, *argv);
    char name[256] = {};
    if (::openpty(&fixture->master, &fixture->slave, name, nullptr, nullptr) != 0)
        qFatal("no pseudo-terminal");
    termios raw{};
    ::tcgetattr(fixture->slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fixture->slave, TCSANOW, &raw);
    ::fcntl(fixture->master, F_SETFL, ::fcntl(fixture->master, F_GETFL) | O_NONBLOCK);
    KySerialPortList::setLister([] { return QList<KySerialPortInfo>(); });
    KySerialPortList::addPort(KySerialPortInfo(QStringLiteral("fuzz"), QString::fromLocal8Bit(name), QString()));
    fixture->source = new Source(nullptr);
    fixture->source->setDevice(0);
    fixture->clock = new LineClock;
    fixture->clock->source = fixture->source.data();
    // The source's worker, once started, drops the capture clock as it
    // goes idle: wait until a clock given stays (at most a second).
    for (int kept = 0, tries = 0; kept < 3 && tries < 50; ++tries) {
        if (fixture->source->getCaptureTimer() == fixture->clock.data()) {
            ++kept;
        } else {
            kept = 0;
            fixture->source->setCaptureTimer(fixture->clock.data());
        }
        QThread::msleep(20);
    }
    // On a line fed at its rate the packets' ends never drift from the
    // clock: an abort for drift is a finding.
    QObject::connect(fixture->source.data(), &KyDataSource::abort, [] { __builtin_trap(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyFuzz::Chunks chunks(data, size);
    Source* source = fixture->source.data();
    const uint8_t settings = chunks.byte();
    Expect e;
    e.mode = std::min(settings & 0x3, 2);
    source->setDataMode(e.mode);
    source->setBaudRateIndex((settings >> 2) & 0x7);
    source->setPacketMagic(QString());
    if (e.mode == KyRawRS232Source::FixedPacketSize) {
        const int magicLength = chunks.byte() % 5;
        QStringList pieces;
        for (int i = 0; i < magicLength; ++i) {
            const uint8_t b = chunks.byte();
            e.magic.append(char(b));
            pieces << QStringLiteral("0x%1").arg(b, 2, 16, QLatin1Char('0'));
        }
        source->setPacketMagic(pieces.join(QLatin1Char(' ')));
        const int lo = chunks.byte();
        source->setPacketSize(lo | chunks.byte() << 8);
        e.packetSize = source->getPacketSize();
    }
    drainMaster();
    source->restart();
    source->setCaptureTimer(fixture->clock.data());
    if (!source->setupSourceForCapture())
        return 0;

    QByteArray piece;
    while (chunks.next8(piece)) {
        if (!writeAll(piece))
            break;
        e.written += piece;
        // Until the port gave every byte written; the bound only guards
        // against a pseudo-terminal that lost bytes.
        QDeadlineTimer deadline(5000);
        while (source->bytesRead() < e.written.size() && !deadline.hasExpired()) {
            if (KyReference<KyData> record = source->capture(20))
                check(e, record);
        }
        if (source->bytesRead() > e.written.size())
            __builtin_trap();
        // The rest of the records framed so far.
        while (KyReference<KyData> record = source->capture(0))
            check(e, record);
    }
    source->finishCapture();

    if ((e.mode == KyRawRS232Source::TextData || (e.mode == KyRawRS232Source::FixedPacketSize && e.magic.isEmpty()))
        && !e.written.startsWith(e.handedOut))
        __builtin_trap();
    return 0;
}
