#ifndef KYGENERICPACKETDATASOURCEITERATOR_H
#define KYGENERICPACKETDATASOURCEITERATOR_H

#include "kylib_global.h"
#include "kydatasourceiterator.h"

#include <QtCore/QDataStream>

class KyGenericPacketDataSource;
class QFile;

// Walks one packet log data file from start to end, or over a time range
// [start, end] of the session's time line (a cropped session), handing out
// one record per call with the file's sync start delay added. Records before
// the session's time zero are passed over unless keepEarlyRecords is set.
// Owns its own file handle and stream, so it never disturbs the source's
// worker. Made by KyGenericPacketDataSource::startIterate and startIterateAll
// only.
//
// A record that cannot be read ends the iteration: nextData() returns null
// and readError() names the record, where it is in the file and how many
// records of the range were left unread.
class KYLIB_EXPORT KyGenericPacketDataSourceIterator : public KyDataSourceIterator
{
    Q_OBJECT
public:
    // start 0 and end -1 iterate the whole file.
    KyGenericPacketDataSourceIterator(KyGenericPacketDataSource* source, KyLogDataFile* logFile, qint64 start,
                                      qint64 end, bool keepEarlyRecords = false);

    KyReference<KyData> nextData() override;
    QString readError() const override { return m_readError; }
    quint64 getItemCount() override;

protected:
    ~KyGenericPacketDataSourceIterator() override;

private:
    // A record at file offset position could not be read: ends the
    // iteration and says so in readError().
    void noteUnreadable(qint64 position);

    KyGenericPacketDataSource* m_packetSource; // held by the base's reference
    QFile* m_file = nullptr;
    QDataStream m_stream;
    qint64 m_itemCount = 0;
    qint64 m_end;
    qint64 m_offset = 0;
    qint64 m_limit = 0; // file offset behind the last record of the range
    qint64 m_headerEnd = 0;
    int m_recordSize = 0;
    bool m_keepEarly = false;
    QString m_readError;
};

#endif // KYGENERICPACKETDATASOURCEITERATOR_H
