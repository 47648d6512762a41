#ifndef KYGENERICPACKETDATASOURCEITERATOR_H
#define KYGENERICPACKETDATASOURCEITERATOR_H

#include "kylib_global.h"
#include "kydatasourceiterator.h"

#include <QtCore/QDataStream>

class KyGenericPacketDataSource;
class QFile;

// Walks one packet log data file from start to end, or over a time range
// [start, end] of the session's time line (a cropped session), handing out
// one record per call with the file's sync start delay added. Owns its own
// file handle and stream, so it never disturbs the source's worker. Made by
// KyGenericPacketDataSource::startIterate only.
class KYLIB_EXPORT KyGenericPacketDataSourceIterator : public KyDataSourceIterator
{
    Q_OBJECT
public:
    // start 0 and end -1 iterate the whole file.
    KyGenericPacketDataSourceIterator(KyGenericPacketDataSource* source, KyLogDataFile* logFile, qint64 start,
                                      qint64 end);

    KyReference<KyData> nextData() override;
    quint64 getItemCount() override;

protected:
    ~KyGenericPacketDataSourceIterator() override;

private:
    KyGenericPacketDataSource* m_packetSource; // held by the base's reference
    QFile* m_file = nullptr;
    QDataStream m_stream;
    qint64 m_itemCount = 0;
    qint64 m_end;
    qint64 m_offset = 0;
    qint64 m_limit = 0; // file offset behind the last record of the range
};

#endif // KYGENERICPACKETDATASOURCEITERATOR_H
