#ifndef KYDATASOURCEITERATOR_H
#define KYDATASOURCEITERATOR_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"

class KyData;
class KyDataSource;
class KyLogDataFile;

// Records of one log data file of a data source, made by
// KyDataSource::startIterate. Driven by its user (exporters, session tools):
// getItemCount() once, then nextData() until it returns null. Used from one
// thread at a time.
class KYLIB_EXPORT KyDataSourceIterator : public KyObject
{
    Q_OBJECT
public:
    // The source's display text, " - Iterator on: ", the log file's object text.
    const QString getObjectText() override;

    // The next record of the file; null at the end, and also when reading
    // failed (then readError() says why).
    virtual KyReference<KyData> nextData() = 0;
    // Empty unless a nextData() returned null because the file could not be
    // read on: the reason, for the user.
    virtual QString readError() const { return QString(); }
    // Number of records the iteration will yield (for progress displays).
    virtual quint64 getItemCount() = 0;

protected:
    // Takes counted references to both.
    KyDataSourceIterator(KyDataSource* source, KyLogDataFile* logFile);
    ~KyDataSourceIterator() override;

    KyDataSource* getSource() const;
    KyLogDataFile* getLogFile() const;

private:
    KyReference<KyDataSource> m_source;
    KyReference<KyLogDataFile> m_logFile;
};

#endif // KYDATASOURCEITERATOR_H
