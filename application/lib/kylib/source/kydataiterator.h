#ifndef KYDATAITERATOR_H
#define KYDATAITERATOR_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"

class KyData;
class KySession;

// Events of one source in one session, in time order (slave sources, SQL
// data sets). Used from one thread at a time.
class KYLIB_EXPORT KyDataIterator : public KyObject
{
    Q_OBJECT
public:
    KyDataIterator();

    // The next event in time order; null at the end.
    virtual KyReference<KyData> stepToNextEvent() = 0;
    // Per cent of the iteration done, 0 to 100.
    virtual double getProgress() = 0;
    virtual KySession* getSession() = 0;

protected:
    ~KyDataIterator() override;
};

#endif // KYDATAITERATOR_H
