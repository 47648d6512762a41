#ifndef KYGENERICSQLDATASETITERATOR_H
#define KYGENERICSQLDATASETITERATOR_H

#include "kylib_global.h"
#include "kydataiterator.h"

class KyGenericSQLDataSet;
class KyGenericSQLDataSetIteratorPrivate;
class KyLogDataFile;

// All rows of one log file that pass a data set's filter, in time order,
// with a progress value. Reads on a connection of its own; keeps references
// to the data set's source and the file, a copy of the filter and its values,
// and nothing of the data set itself. One thread at a time.
class KYLIB_EXPORT KyGenericSQLDataSetIterator : public KyDataIterator
{
    Q_OBJECT
public:
    KyGenericSQLDataSetIterator(KyGenericSQLDataSet* set, KyLogDataFile* file);

    // Opens the connection, counts and selects the whole file. False
    // (message logged through the source) leaves an iterator without rows.
    bool startIterate();

    // "<source display text>Data-set(<filter>) - Iterator on: <file>"
    const QString getObjectText() override;
    KyReference<KyData> stepToNextEvent() override;
    // Per cent of the counted rows delivered; 100 when there are none.
    double getProgress() override;
    KySession* getSession() override;

protected:
    ~KyGenericSQLDataSetIterator() override;

private:
    KyGenericSQLDataSetIteratorPrivate* d;
};

#endif // KYGENERICSQLDATASETITERATOR_H
