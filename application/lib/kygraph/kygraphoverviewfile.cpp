// Overview data files of the graph: paths and the record format. Runs in
// the overview update and loader threads.
#include "kygraphoverviewfile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include <cstring>

namespace {

// Turns a signal key into a file path, and writes and reads the overview records stored there.
// Writer and Reader both go through setupStream(), which keeps the byte order and number layout
// the same on both sides. A Writer is opened, fed records and ended by commit() or cancel(). A
// Reader is opened and must have its header read before the first record, because the header
// decides the record size and leaves the file positioned at the records.
void setupStream(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_5_4); // 16
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

bool isKept(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.';
}

} // namespace

QString KyGraphOverviewFile::fileNameForKey(const QString& key)
{
    const QByteArray utf8 = key.toUtf8();
    QByteArray name;
    name.reserve(utf8.size());
    const bool dotsOnly = utf8 == "." || utf8 == "..";
    for (const char c : utf8) {
        if (isKept(c) && !dotsOnly) {
            name.append(c);
        } else {
            // '%' is not a kept character, so a literal one becomes %25 and cannot be mistaken for
            // an escape. The uchar cast keeps bytes above 0x7F from turning negative: "é" gives
            // %C3%A9. The padding keeps small values at two digits: a tab gives %09.
            name.append('%');
            name.append(QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper());
        }
    }
    // File systems take 255 bytes per name; leave room for ".data" and keep
    // names of long keys apart by the hash of the whole key.
    if (name.size() > 200)
        name = name.left(159) + '-' + QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex();
    // Only ASCII is left in name here, so Latin-1 loses nothing. A cut name is 159 + 1 + 40 = 200
    // bytes long.
    return QString::fromLatin1(name);
}

QString KyGraphOverviewFile::filePath(const QString& projectDirectory, quint64 sessionId, quint64 parentSourceId,
                                      quint64 presenterId, const QString& key)
{
    return projectDirectory + QStringLiteral("/graphdata/session") + QString::number(sessionId) + QLatin1Char('/')
        + QString::number(parentSourceId) + QStringLiteral("/GRAPH") + QString::number(presenterId)
        + QLatin1Char('/') + fileNameForKey(key) + QStringLiteral(".data");
}

bool KyGraphOverviewFile::isInsideGraphData(const QString& projectDirectory, const QString& path)
{
    const QString root = QDir::cleanPath(QDir(projectDirectory).absoluteFilePath(QStringLiteral("graphdata")));
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The slash after root matters: without it a sibling such as "graphdata2" would pass as a
    // prefix match. cleanPath() has already resolved "..", so a path that climbs out of the folder
    // no longer starts with root.
    return file.startsWith(root + QLatin1Char('/')) && file.size() > root.size() + 1;
}

// --- Writer -------------------------------------------------------------------

KyGraphOverviewFile::Writer::Writer(const QString& path) : m_file(path)
{
}

bool KyGraphOverviewFile::Writer::open(const QString& key)
{
    if (!m_file.open(QIODevice::WriteOnly))
        return false;
    m_stream.setDevice(&m_file);
    setupStream(m_stream);
    m_stream << Magic << key;
    return m_stream.status() == QDataStream::Ok;
}

bool KyGraphOverviewFile::Writer::commit()
{
    if (m_stream.status() != QDataStream::Ok) {
        // After cancelWriting(), commit() discards the temporary file instead of renaming it, so a
        // half-written stream never replaces the old file.
        m_file.cancelWriting();
        m_file.commit();
        return false;
    }
    return m_file.commit();
}

void KyGraphOverviewFile::Writer::cancel()
{
    m_file.cancelWriting();
    m_file.commit(); // discards the temporary file
}

QString KyGraphOverviewFile::Writer::errorString() const
{
    if (m_stream.status() == QDataStream::WriteFailed && m_file.error() == QFileDevice::NoError)
        return QStringLiteral("write failed");
    return m_file.errorString();
}

// --- Reader -------------------------------------------------------------------

KyGraphOverviewFile::Reader::Reader(const QString& path) : m_file(path)
{
}

bool KyGraphOverviewFile::Reader::open()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_stream.setDevice(&m_file);
    setupStream(m_stream);
    return true;
}

KyGraphOverviewFile::Reader::Format KyGraphOverviewFile::Reader::readHeader(QString& key)
{
    qint64 magic = 0;
    m_stream >> magic;
    if (m_stream.status() != QDataStream::Ok)
        return Unreadable;
    if (magic != Magic && magic != OldMagic)
        return WrongMagic;
    // Must be set before any readRecord() call, which takes its record size from it.
    m_withFlags = magic == Magic;
    m_stream >> key;
    if (m_stream.status() != QDataStream::Ok)
        return Unreadable;
    return m_withFlags ? Current : Old;
}

bool KyGraphOverviewFile::Reader::fill(int needed)
{
    if (m_block.size() - m_pos >= needed)
        return true;
    QByteArray next = m_file.read(64 * 1024);
    // The unread tail goes in front of the new block, since records straddle block borders: 65536
    // bytes hold 3276 records of 20 bytes and 16 bytes of the next one.
    m_block = m_block.mid(m_pos) + next;
    m_pos = 0;
    return m_block.size() >= needed;
}

bool KyGraphOverviewFile::Reader::readRecord(qint64& timeInUs, double& value, qint32& flags)
{
    const int size = m_withFlags ? 20 : 16;
    if (!fill(size))
        return false; // at the end, or the last record is cut short
    const uchar* p = reinterpret_cast<const uchar*>(m_block.constData()) + m_pos;
    timeInUs = qFromLittleEndian<qint64>(p);
    // The bits go through an integer so that the byte order is converted before they are taken as
    // a double.
    const quint64 bits = qFromLittleEndian<quint64>(p + 8);
    std::memcpy(&value, &bits, sizeof value);
    flags = m_withFlags ? qFromLittleEndian<qint32>(p + 16) : 0;
    m_pos += size;
    return true;
}
