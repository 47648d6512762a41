#ifndef BLFTESTFILE_H
#define BLFTESTFILE_H

// Small builders of BLF bytes for the tests: headers, containers and raw
// objects put together by hand, so that faults can be placed exactly.

#include "kyblf.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QtEndian>

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace blftest {

inline QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

inline quint16 u16At(const QByteArray &b, int offset) { return qFromLittleEndian<quint16>(b.constData() + offset); }
inline quint32 u32At(const QByteArray &b, int offset) { return qFromLittleEndian<quint32>(b.constData() + offset); }
inline quint64 u64At(const QByteArray &b, int offset) { return qFromLittleEndian<quint64>(b.constData() + offset); }

inline QByteArray fileHeader(quint32 objectCount = 0)
{
    Vector::BLF::FileStatistics statistics;
    statistics.objectCount = objectCount;
    QByteArray b(int(Vector::BLF::FileStatistics::Size), 0);
    statistics.write(reinterpret_cast<uint8_t *>(b.data()));
    return b;
}

// An object as the library lays it down.
inline QByteArray objectBytes(Vector::BLF::ObjectHeaderBase &object)
{
    QByteArray b(int(object.calculateObjectSize()), 0);
    object.write(reinterpret_cast<uint8_t *>(b.data()));
    return b;
}

inline QByteArray canMessage(quint32 id, quint64 timeStamp = 0)
{
    Vector::BLF::CanMessage m;
    m.channel = 1;
    m.dlc = 8;
    m.id = id;
    m.objectTimeStamp = timeStamp;
    for (int i = 0; i < 8; ++i)
        m.data[size_t(i)] = uint8_t(id + i);
    return objectBytes(m);
}

// A raw object of length bytes (objectSize unless given): "LOBJ" base
// header with the given fields, version-1 header fields (unit 2) when there
// is room, zero bytes for the rest.
inline QByteArray rawObject(quint32 type, quint32 objectSize, int length = -1, quint16 headerSize = 32,
                            quint16 headerVersion = 1)
{
    if (length < 0)
        length = int(objectSize);
    QByteArray b = QByteArray("LOBJ") + le16(headerSize) + le16(headerVersion) + le32(objectSize) + le32(type);
    if (length >= 32)
        b += le32(2);
    b += QByteArray(qMax(0, length - b.size()), 0);
    return b.left(qMax(length, 16));
}

// A log container around a slice of the object stream: method 2 (zlib,
// level 1) or 0 (stored). declaredLength overrides the uncompressed length
// field; padding follows as on disk.
inline QByteArray container(const QByteArray &slice, quint16 method = 2, qint64 declaredLength = -1)
{
    QByteArray payload = slice;
    if (method == 2) {
        uLongf length = compressBound(uLong(slice.size()));
        payload.resize(int(length));
        compress2(reinterpret_cast<Bytef *>(payload.data()), &length,
                  reinterpret_cast<const Bytef *>(slice.constData()), uLong(slice.size()), 1);
        payload.resize(int(length));
    }
    const quint32 size = quint32(32 + payload.size());
    const quint32 length = declaredLength >= 0 ? quint32(declaredLength) : quint32(slice.size());
    QByteArray b = QByteArray("LOBJ") + le16(16) + le16(1) + le32(size) + le32(10) + le16(method) + le16(0)
        + le32(0) + le32(length) + le32(0) + payload;
    return b + QByteArray(int(size % 4), 0);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything read() gives, and the text of the exception that ended the
// reading (from open or read), if one did.
struct ReadResult
{
    std::vector<std::unique_ptr<Vector::BLF::ObjectHeaderBase>> objects;
    QString error;
    bool openFailed = false;
    Vector::BLF::FileStatistics statistics;
};

inline ReadResult readAll(const QString &path)
{
    ReadResult result;
    Vector::BLF::File file;
    try {
        file.open(path.toStdString());
    } catch (const Vector::BLF::Exception &e) {
        result.openFailed = true;
        result.error = QString::fromStdString(e.what());
        return result;
    }
    if (!file.is_open()) {
        result.openFailed = true;
        return result;
    }
    result.statistics = file.fileStatistics;
    try {
        while (Vector::BLF::ObjectHeaderBase *object = file.read())
            result.objects.emplace_back(object);
    } catch (const Vector::BLF::Exception &e) {
        result.error = QString::fromStdString(e.what());
    }
    return result;
}

// A reading in bytes, to compare two readings: every object as the library
// writes it back, and the text of the exception that ended the reading
// (from open or read), if one did.
struct Transcript
{
    std::vector<QByteArray> objects;
    QString error;
};

inline Transcript transcriptOf(const QString &path, int inflateThreads)
{
    Transcript t;
    Vector::BLF::File file;
    file.inflateThreads = inflateThreads;
    try {
        file.open(path.toStdString());
        while (std::unique_ptr<Vector::BLF::ObjectHeaderBase> object{file.read()})
            t.objects.push_back(objectBytes(*object));
    } catch (const Vector::BLF::Exception &e) {
        t.error = QString::fromStdString(e.what());
    }
    return t;
}

// Empty when reading path with inflateThreads workers gives what the
// reading in one thread gives: the same objects, byte for byte, and the same
// fault text after the same object. Else the first difference.
inline QString differenceFromOneThread(const QString &path, int inflateThreads)
{
    const Transcript one = transcriptOf(path, 0);
    const Transcript many = transcriptOf(path, inflateThreads);
    const size_t common = std::min(one.objects.size(), many.objects.size());
    for (size_t i = 0; i < common; ++i) {
        if (one.objects[i] != many.objects[i])
            return QStringLiteral("%1 workers: object %2 differs").arg(inflateThreads).arg(i);
    }
    if (one.objects.size() != many.objects.size()) {
        return QStringLiteral("%1 workers: %2 objects instead of %3")
            .arg(inflateThreads)
            .arg(many.objects.size())
            .arg(one.objects.size());
    }
    if (one.error != many.error)
        return QStringLiteral("%1 workers: fault \"%2\" instead of \"%3\"").arg(inflateThreads).arg(many.error, one.error);
    return QString();
}

} // namespace blftest

#endif // BLFTESTFILE_H
