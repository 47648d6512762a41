#ifndef KYCANTESTLOG_H
#define KYCANTESTLOG_H

// Reads a "clg" CAN packet log byte by byte, independently of the library:
// 8-byte magic, 4-byte header length, UTF-16 header text, then 33-byte
// records, all big-endian.

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

struct KyTestLogRecord
{
    qint64 time = 0;
    qint64 deviceTime = 0;
    quint32 flags = 0;
    quint32 id = 0;
    int length = 0;
    QByteArray data; // all 8 stored bytes
    bool isPseudo() const { return flags & 0x10000; }
};

struct KyTestLog
{
    QByteArray bytes;
    quint64 magic = 0;
    QString header;
    int headerEnd = 0;
    QVector<KyTestLogRecord> records;

    static KyTestLog read(const QString& path)
    {
        KyTestLog log;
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
        for (int at = log.headerEnd; at + 33 <= log.bytes.size(); at += 33) {
            KyTestLogRecord r;
            r.time = qFromBigEndian<qint64>(p + at);
            r.deviceTime = qFromBigEndian<qint64>(p + at + 8);
            r.flags = qFromBigEndian<quint32>(p + at + 16);
            r.id = qFromBigEndian<quint32>(p + at + 20);
            r.length = int(qint8(p[at + 24]));
            r.data = log.bytes.mid(at + 25, 8);
            log.records << r;
        }
        return log;
    }

    QVector<KyTestLogRecord> frames() const
    {
        QVector<KyTestLogRecord> list;
        for (const KyTestLogRecord& r : records) {
            if (!r.isPseudo())
                list << r;
        }
        return list;
    }
};

#endif // KYCANTESTLOG_H
