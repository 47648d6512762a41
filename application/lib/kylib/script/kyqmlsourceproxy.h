#ifndef KYQMLSOURCEPROXY_H
#define KYQMLSOURCEPROXY_H

#include "kylib_global.h"
#include "kyobject.h"

class KySource;

// Base of the objects that stand for a source in QML views (the value a
// source's getQMLProxy() returns when the source has a wrapper of its own).
// QML code may hand such a proxy wherever a source is expected; the receiver
// takes the source behind it with getSource(). The subclass keeps its source
// (usually a plain pointer: the source owns its proxy). GUI thread.
class KYLIB_EXPORT KyQMLSourceProxy : public KyObject
{
    Q_OBJECT
public:
    KyQMLSourceProxy();

    // The source the proxy stands for.
    virtual KySource* getSource() = 0;

protected:
    ~KyQMLSourceProxy() override;
};

#endif // KYQMLSOURCEPROXY_H
