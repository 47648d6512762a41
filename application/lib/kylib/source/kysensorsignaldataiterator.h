#ifndef KYSENSORSIGNALDATAITERATOR_H
#define KYSENSORSIGNALDATAITERATOR_H

#include "kylib_global.h"
#include "kydataiterator.h"
#include "kyreference.h"

class KyDataSource;
class KyDataSourceIterator;
class KyLogDataFile;
class KySession;

// The values of one sensor value (KySensorSignalSource) in one recorded
// session: walks the parent data source's iterator over its log data file
// and turns each sensor sample into a KySignalData with the value at the
// value index. Used from one thread at a time.
class KYLIB_EXPORT KySensorSignalDataIterator : public KyDataIterator
{
    Q_OBJECT
public:
    // Asks parent for an iterator over file (none when it offers none) and
    // keeps the file's session.
    KySensorSignalDataIterator(KyLogDataFile* file, int valueIndex, KyDataSource* parent);

    // "Sensor signal data iterator"
    const QString getObjectText() override;
    // The next value; null at the end and when the parent offers no
    // iterator. Records that are no sensor samples, or have no value at the
    // value index, are passed over.
    KyReference<KyData> stepToNextEvent() override;
    // Records read / records in the file x 100; 100 when there is nothing to
    // read.
    double getProgress() override;
    KySession* getSession() override;

protected:
    ~KySensorSignalDataIterator() override;

private:
    int m_valueIndex;
    KyReference<KyDataSource> m_parent;
    KyReference<KyDataSourceIterator> m_parentIterator;
    KyReference<KySession> m_session;
    qint64 m_stepCount = 0;
};

#endif // KYSENSORSIGNALDATAITERATOR_H
