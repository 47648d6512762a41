#ifndef KYFIXEDTRACETESTHELPERS_H
#define KYFIXEDTRACETESTHELPERS_H

// Frames, the demo database and row walks for the fixed trace tests.

#include "kycandbc.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyreference.h"
#include "kysaefixedlist.h"
#include "kysource.h"
#include "kytestpaths.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutexLocker>
#include <QtCore/QVector>

// Flag of the statistics records (with ids 0xC0xxxxxx).
constexpr quint32 kyStatisticFlag = 0x10000;

inline KyReference<KySAEData> kyFrame(quint32 id, qint64 time, const QByteArray& bytes = QByteArray(8, '\0'),
                                      quint32 flags = 0)
{
    if (bytes.size() > 8)
        return KyReference<KySAEData>(new KyCANFDFrameData(id, reinterpret_cast<const uchar*>(bytes.constData()),
                                                           uint(bytes.size()), flags, time, time));
    return KyReference<KySAEData>(new KyCANFrameData(id, reinterpret_cast<const uchar*>(bytes.constData()),
                                                     uint(bytes.size()), flags, time, time));
}

inline QString kyDemoDBCPath()
{
    return kyTestSourceDir() + QStringLiteral("/../demo/demo.dbc");
}

// The demo database as a component without project.
inline KyReference<KyDBCComponent> kyDemoDBC()
{
    return KyReference<KyDBCComponent>(
        KyDBCComponentFactory::instance()->createFromFile(nullptr, kyDemoDBCPath(), QString()));
}

// Ids of the rows in display order.
inline QVector<qint32> kyRowIds(KySAEFixedList* model)
{
    QVector<qint32> ids;
    QMutexLocker locker(model->getMutex());
    for (KyBTree::iterator it = model->firstRow(); it.object(); it.iterNext())
        ids << static_cast<KySAEFixedList::IDKey*>(it.object().data())->id;
    return ids;
}

// The row of an id (held), or null.
inline KyReference<KySAEFixedList::IDKey> kyRow(KySAEFixedList* model, qint32 id)
{
    QMutexLocker locker(model->getMutex());
    for (KyBTree::iterator it = model->firstRow(); it.object(); it.iterNext()) {
        auto* row = static_cast<KySAEFixedList::IDKey*>(it.object().data());
        if (row->id == id)
            return KyReference<KySAEFixedList::IDKey>(row);
    }
    return {};
}

#endif // KYFIXEDTRACETESTHELPERS_H
