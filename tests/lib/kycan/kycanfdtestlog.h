#ifndef KYCANFDTESTLOG_H
#define KYCANFDTESTLOG_H

// Reads and writes "cfd" CAN FD packet logs byte by byte, independently of
// the library: 8-byte magic, 4-byte header length, UTF-16 header text, then
// 105-byte records (qint64 time, qint64 device time, int32 flags, int32 id,
// uint8 length, 64 data bytes, two reserved qint64), all big-endian.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

struct KyTestFDRecord
{
    qint64 time = 0;
    qint64 deviceTime = 0;
    quint32 flags = 0;
    quint32 id = 0;
    int length = 0;
    QByteArray data;     // all 64 stored bytes
    QByteArray reserved; // the 16 bytes after the data
    bool isPseudo() const { return flags & 0x10000; }
};

struct KyTestFDLog
{
    QByteArray bytes;
    quint64 magic = 0;
    QString header;
    int headerEnd = 0;
    QVector<KyTestFDRecord> records;

    static KyTestFDLog read(const QString& path)
    {
        KyTestFDLog log;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return log;
        log.bytes = f.readAll();
        const auto* p = reinterpret_cast<const uchar*>(log.bytes.constData());
        if (log.bytes.size() < 12)
            return log;
        log.magic = qFromBigEndian<quint64>(p);
        const quint32 textBytes = qFromBigEndian<quint32>(p + 8);
        for (quint32 i = 0; i + 1 < textBytes; i += 2)
            log.header += QChar(qFromBigEndian<quint16>(p + 12 + i));
        log.headerEnd = 12 + int(textBytes);
        for (int at = log.headerEnd; at + 105 <= log.bytes.size(); at += 105) {
            KyTestFDRecord r;
            r.time = qFromBigEndian<qint64>(p + at);
            r.deviceTime = qFromBigEndian<qint64>(p + at + 8);
            r.flags = qFromBigEndian<quint32>(p + at + 16);
            r.id = qFromBigEndian<quint32>(p + at + 20);
            r.length = int(p[at + 24]);
            r.data = log.bytes.mid(at + 25, 64);
            r.reserved = log.bytes.mid(at + 89, 16);
            log.records << r;
        }
        return log;
    }

    QVector<KyTestFDRecord> frames() const
    {
        QVector<KyTestFDRecord> list;
        for (const KyTestFDRecord& r : records) {
            if (!r.isPseudo())
                list << r;
        }
        return list;
    }

    struct Frame
    {
        quint32 id;
        quint32 flags;
        QByteArray data;
        qint64 time;
    };

    // A "cfd" log at path with these frames (time and device time as given);
    // magic lets a test write a wrong one.
    static bool write(const QString& path, const QVector<Frame>& frames, quint64 magic = 0xbadebadeca3129cbULL)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray out(12, '\0');
        const QString text = QStringLiteral("Pelkora CANFD data log");
        qToBigEndian<quint64>(magic, reinterpret_cast<uchar*>(out.data()));
        qToBigEndian<quint32>(quint32(text.size() * 2), reinterpret_cast<uchar*>(out.data()) + 8);
        for (QChar c : text) {
            uchar u[2];
            qToBigEndian<quint16>(c.unicode(), u);
            out.append(char(u[0])).append(char(u[1]));
        }
        for (const Frame& fr : frames) {
            QByteArray r(105, '\0');
            auto* p = reinterpret_cast<uchar*>(r.data());
            qToBigEndian<qint64>(fr.time, p);
            qToBigEndian<qint64>(fr.time, p + 8);
            qToBigEndian<quint32>(fr.flags, p + 16);
            qToBigEndian<quint32>(fr.id, p + 20);
            p[24] = uchar(fr.data.size());
            memcpy(p + 25, fr.data.constData(), size_t(fr.data.size()));
            out += r;
        }
        return f.write(out) == out.size();
    }
};

#endif // KYCANFDTESTLOG_H
