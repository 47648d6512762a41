#ifndef KYGRAPHOVERVIEWFILE_H
#define KYGRAPHOVERVIEWFILE_H

#include "kygraph_global.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QString>

#include <memory>

// The overview data file of one graph signal in one session: a thinned copy
// of the signal's values over the session, kept as a cache below
//     <project>/graphdata/session<id>/<parent source id>/GRAPH<presenter id>/<key>.data
//
// Format: a QDataStream of version 16, little-endian, double precision:
//     qint64  magic 0x14d77badeca3114f (0x14d77badeca3103f: old, no flags)
//     QString the signal key (quint32 byte length, UTF-16LE)
//     records to the end: qint64 time (µs), double value, qint32 flags
//     (20 bytes; 16 in the old format, without flags)
// No count, no trailer.
//
// Headless (no widgets); each object is used by one thread at a time.
namespace KyGraphOverviewFile {

constexpr qint64 Magic = 0x14d77badeca3114fLL;
constexpr qint64 OldMagic = 0x14d77badeca3103fLL;

// The signal key as one path component: ASCII letters, digits, '_', '-' and
// '.' are kept (but "." and ".." are encoded), every other byte of its UTF-8
// form is written %XX; a result longer than 200 bytes is cut and ends in the
// SHA-1 of the whole key. Different keys never give the same name except
// through a hash collision.
KYGRAPH_EXPORT QString fileNameForKey(const QString& key);

// <projectDirectory>/graphdata/session<sessionId>/<parentId>/GRAPH<presenterId>/<file name of key>.data
KYGRAPH_EXPORT QString filePath(const QString& projectDirectory, quint64 sessionId, quint64 parentSourceId,
                                quint64 presenterId, const QString& key);

// Whether path, made absolute and clean, lies below <projectDirectory>/graphdata/.
KYGRAPH_EXPORT bool isInsideGraphData(const QString& projectDirectory, const QString& path);

// Writes a file through QSaveFile: nothing appears at the path (and an old
// file stays untouched) until commit() succeeds.
class KYGRAPH_EXPORT Writer
{
public:
    explicit Writer(const QString& path);
    // Opens and writes the header; false with errorString() on failure.
    bool open(const QString& key);
    void writeRecord(qint64 timeInUs, double value, qint32 flags)
    {
        m_stream << timeInUs << value << flags;
    }
    // Replaces the file at the path; false with errorString() on failure.
    bool commit();
    // Drops what was written; the file at the path is left as it was.
    void cancel();
    QString errorString() const;

private:
    QSaveFile m_file;
    QDataStream m_stream;
};

class KYGRAPH_EXPORT Reader
{
public:
    enum Format { Current, Old, WrongMagic, Unreadable };

    explicit Reader(const QString& path);
    // Opens the file; false with errorString() on failure.
    bool open();
    // Reads magic and key. Unreadable when the header is cut short.
    Format readHeader(QString& key);
    bool atEnd() const { return m_pos >= m_block.size() && m_file.atEnd(); }
    // One whole record; false at the end or when the record is cut short
    // (what was read of it is dropped). Flags are 0 in the old format.
    bool readRecord(qint64& timeInUs, double& value, qint32& flags);
    QString errorString() const { return m_file.errorString(); }
    void close() { m_file.close(); }

private:
    // Records are read in blocks and decoded from memory: one QDataStream
    // call per field costs more than the rest of loading a value.
    bool fill(int needed);

    QFile m_file;
    QDataStream m_stream;
    bool m_withFlags = true;
    QByteArray m_block;
    int m_pos = 0;
};

} // namespace KyGraphOverviewFile

#endif // KYGRAPHOVERVIEWFILE_H
