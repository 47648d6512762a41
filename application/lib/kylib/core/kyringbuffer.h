#ifndef KYRINGBUFFER_H
#define KYRINGBUFFER_H

#include "kylib_global.h"
#include "kydata.h"
#include "kyreference.h"
#include "kyrefcountingobjbase.h"

// Pre-trigger buffer of a recording source: keeps the most recent records
// so that a record can start with data that arrived before it. Holds counted
// references to records. Does not lock: a buffer is used by one thread at a
// time, its owner's worker.
//
// Writing and reading are reserved to the owners (friends below).
class KYLIB_EXPORT KyRingBuffer : public KyRefCountingObjBase
{
    friend class KyGenericPacketDataSource;
    friend class KyGenericPacketDataSourceThread;
    friend class KyGenericSQLSource;
    friend class KyGenericSQLStoreThread;
    friend class KyVideoCaptureThread;

public:
    virtual long count() const = 0;
    virtual bool isEmpty() const = 0;
    // Fixes the start of the kept window at timeInUs (see each kind).
    virtual void lockData(qint64 timeInUs) = 0;
    virtual void clear() = 0;

protected:
    KyRingBuffer() = default;
    ~KyRingBuffer() override = default;

    // Adds a record as the newest; a floating record is adopted.
    virtual void writeData(KyData* record) = 0;
    // Removes and returns the oldest record, or null.
    virtual KyReference<KyData> readData() = 0;
    // Returns the oldest record without removing it, or null.
    virtual KyReference<KyData> peekData() = 0;
};

#endif // KYRINGBUFFER_H
