/*
 * Yields the records of one log file in file order, with their times moved onto the session's time
 * line. The constructor has the worker open a file and stream of the iterator's own, then turns
 * the time range into a byte range by bisection. nextData reads on from the file position until
 * that limit and checks the exact times itself. A limit at or below the file position is how the
 * end, a failed set-up and a read error alike stop the iteration.
 */
#include "kygenericpacketdatasourceiterator.h"

#include "kydata.h"
#include "kygenericpacketdatasource.h"
#include "kygenericpacketdatasource_p.h"
#include "kygenericpacketdatasourcethread.h"
#include "kylogdatafile.h"

#include <QtCore/QFile>

KyGenericPacketDataSourceIterator::KyGenericPacketDataSourceIterator(KyGenericPacketDataSource* source,
                                                                     KyLogDataFile* logFile, qint64 start, qint64 end,
                                                                     bool keepEarlyRecords)
    : KyDataSourceIterator(source, logFile), m_packetSource(source), m_end(end), m_keepEarly(keepEarlyRecords)
{
    using T = KyGenericPacketDataSourceThread;
    T* worker = source ? source->d->worker : nullptr;
    if (!worker || !logFile)
        return;
    m_file = worker->lockedOpenLogFile(logFile, m_stream);
    if (!m_file)
        return;
    const int s = source->getDataFrameStorageSize();
    const qint64 h = m_file->pos();
    m_headerEnd = h;
    m_recordSize = s;
    m_offset = logFile->getSyncStartDelay();
    // Without a valid record size nothing can be counted or divided, so the limit at the header
    // end leaves the iteration empty.
    if (s <= 0) {
        m_limit = h;
        return;
    }
    const QString path = logFile->getPathAndFileName();
    const qint64 size = m_file->size();
    m_limit = size;
    bool limitOk = true;
    if (end != -1) {
        qint64 position = h;
        if (T::bisect(source, m_stream, h, s, end, m_offset, std::function<bool()>(), position)) {
            // One record is added so that the one found is still read: found at 160 with 20-byte
            // records, the limit is 180. nextData then decides by its time whether it belongs to
            // the range.
            m_limit = qMin(size, position + s);
        } else {
            source->logMessage(QStringLiteral("FATAL: [end] failed to perform a binary-seek in data stream for: ")
                               + path);
            limitOk = false;
        }
    }
    if (!limitOk) {
        // Nothing is yielded after a failed bisection.
        m_limit = h;
        m_file->seek(h);
        return;
    }
    // A negative offset can put the first records before time zero, so they are passed over by
    // bisection unless early records are wanted.
    if (start != 0 || (m_offset < 0 && !m_keepEarly)) {
        qint64 position = h;
        if (T::bisect(source, m_stream, h, s, start, m_offset, std::function<bool()>(), position)) {
            // Counted from bytes, not times: a limit of 180 and a position of 120 give 3 records
            // of 20 bytes. nextData may yield fewer, as it also drops records by time.
            m_itemCount = qMax<qint64>((m_limit - position) / s, 0);
            m_file->seek(position);
        } else {
            source->logMessage(QStringLiteral("FATAL: [start] failed to perform a binary-seek in data stream for: ")
                               + path);
            m_limit = h;
            m_file->seek(h);
        }
    } else {
        m_file->seek(h);
        m_itemCount = (m_limit - h) / s;
    }
}

KyGenericPacketDataSourceIterator::~KyGenericPacketDataSourceIterator()
{
    // Detached first, since the stream member outlives the file deleted here.
    m_stream.setDevice(nullptr);
    delete m_file;
}

KyReference<KyData> KyGenericPacketDataSourceIterator::nextData()
{
    if (!m_file)
        return KyReference<KyData>();
    while (m_file->pos() < m_limit && !m_file->atEnd()) {
        const qint64 position = m_file->pos();
        m_stream.resetStatus();
        KyReference<KyData> record = m_packetSource->readFrame(m_stream);
        if (!record || m_stream.status() != QDataStream::Ok) {
            noteUnreadable(position);
            return KyReference<KyData>();
        }
        const qint64 t = record->getTimeStampInUs() + m_offset;
        // Records before the session's time zero are skipped, unless the
        // whole log is asked for.
        if (t < 0 && !m_keepEarly)
            continue;
        record->setTimeStampInUs(t);
        if (m_end == -1 || t <= m_end)
            return record;
        // The file position is never below 0, so each later call ends at once.
        m_limit = 0; // the range is over
        return KyReference<KyData>();
    }
    return KyReference<KyData>();
}

// Ends the iteration and keeps a message for the user of the iterator. With the header ending at
// 50, records of 24 bytes and a file of 132 bytes without an end limit, a failure at 98 is record
// 3 of 4, with 2 records unread.
void KyGenericPacketDataSourceIterator::noteUnreadable(qint64 position)
{
    // Taken before the limit is cleared, because the unread count needs it.
    const qint64 end = qMax(m_limit, position);
    m_limit = 0; // nothing is read after it
    if (m_recordSize <= 0)
        return;
    // Records counted from 1; a last record cut short counts as one.
    const qint64 number = (position - m_headerEnd) / m_recordSize + 1;
    const qint64 total = (m_file->size() - m_headerEnd + m_recordSize - 1) / m_recordSize;
    const qint64 unread = (end - position + m_recordSize - 1) / m_recordSize;
    m_readError = QStringLiteral("record %1 of %2 (byte %3 of %4) cannot be read; %5 records from there on were not read")
                      .arg(number)
                      .arg(total)
                      .arg(position)
                      .arg(getLogFile() ? getLogFile()->getPathAndFileName() : QString())
                      .arg(unread);
}

quint64 KyGenericPacketDataSourceIterator::getItemCount()
{
    return quint64(m_itemCount);
}
