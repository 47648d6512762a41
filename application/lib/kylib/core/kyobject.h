#ifndef KYOBJECT_H
#define KYOBJECT_H

#include "kylib_global.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// A QObject that is shared by reference count. Constructed without a parent;
// destroyed only through unref().
class KYLIB_EXPORT KyObject : public QObject, public KyRefCountingObjBase
{
    Q_OBJECT
public:
    KyObject();

    // Short human-readable name of the object for log lines and diagnostics.
    virtual const QString getObjectText() = 0;

protected:
    ~KyObject() override;
};

#endif // KYOBJECT_H
