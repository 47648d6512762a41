// KyXCPSignalRouter: hands each record of an XCP source straight to the
// signal sources of its element. Sources register and unregister on the GUI
// thread; route runs on the worker or playback thread of the XCP source.
#ifndef KYXCPSIGNALROUTER_H
#define KYXCPSIGNALROUTER_H

#include "kyxcp_global.h"

#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVector>

class KyData;
class KyXCPSignalSource;

// Signal sources by the signal name of their element (the name a KyXCPData
// record carries). The table holds plain pointers: a signal source removes
// itself first thing in its destructor, under the lock route holds while it
// dispatches, so route never reaches a source being torn down past that
// point and never drops the last reference of one (which would delete a GUI
// object on the worker thread).
class KYXCP_EXPORT KyXCPSignalRouter
{
public:
    // Registers source under name; a name may have several sources.
    void add(const QString& name, KyXCPSignalSource* source);
    // Unregisters source from name; unknown pairs are ignored.
    void remove(const QString& name, KyXCPSignalSource* source);

    // Dispatches data to the listeners of every source registered under its
    // signal name, on the calling thread, never waiting. False when a
    // listener queue of one of them was full (the record is lost for that
    // listener only); true otherwise, also for records no source wants.
    bool route(const KyReference<KyData>& data);

private:
    QMutex m_mutex;
    QHash<QString, QVector<KyXCPSignalSource*>> m_sources;
};

#endif // KYXCPSIGNALROUTER_H
