#include "kycanmarkersmessage.h"

#include "kycandbc.h"
#include "kydbcbits_p.h"
#include "kycanstatisticsmessage.h"
#include "kymarkerdescriptor.h"
#include "kymarkerlist.h"
#include "kyproject.h"

#include <QtCore/QDebug>
#include <QtCore/QtEndian>

#include <cstring>

KyCANMarkersMessage::KyCANMarkersMessage(KyCANDBC* dbc)
    : KyDBCMessage(dbc->nextObjectID(), MessageId, QStringLiteral("MarkerInfo"), 8,
                   dbc->getNetworkNode(QStringLiteral("Pelkora")).data(), dbc)
{
    KyReference<KyDBCSignal> mark(new KyDBCSignal(dbc->nextObjectID(), this, QStringLiteral("Mark")));
    mark->setStartBit(0);
    mark->setNumberOfBits(8);
    mark->toggleByteOrder(true);
    mark->setFactor(1.0);
    mark->setOffset(0.0);
    mark->setMinimum(0.0);
    mark->setMaximum(100.0);
    addSignal(mark);
}

KyCANMarkersMessage::~KyCANMarkersMessage() = default;

KyReference<KyCANFrameData> KyCANMarkersMessage::createMarkerFrame(KyMarkerDescriptor* marker, qint64 timeInUs)
{
    const QByteArray id = marker ? marker->getID().toUtf8() : QByteArray();
    if (id.size() > 8)
        qWarning("WARNING: marker ID can't not have more then 8 characters");
    uchar payload[8] = {};
    std::memcpy(payload, id.constData(), size_t(qMin(id.size(), 8)));
    return KyReference<KyCANFrameData>(
        new KyCANFrameData(MarkerFrameId, payload, 8, KyCANStatisticsMessage::StatisticFlag, timeInUs, timeInUs));
}

void KyCANMarkersMessage::attachProject(KyProject* project)
{
    m_project = project;
}

KyProject* KyCANMarkersMessage::getProject() const
{
    return static_cast<KyProject*>(m_project.data());
}

bool KyCANMarkersMessage::parseFrame(KySAEData* frame, quint64& raw, QString& text) const
{
    if (!frame)
        return false;
    const QByteArray bytes = frame->toByteArray();
    if (bytes.size() != 8)
        return false;
    const int end = bytes.indexOf('\0');
    const QString id = QString::fromUtf8(bytes.constData(), end < 0 ? 8 : end);
    text.clear();
    // The project may close while frames are decoded: the guarded pointer
    // turns null with it.
    if (KyProject* project = getProject()) {
        KyReference<KyMarkerList> markers = project->getMarkerList();
        if (markers)
            text = markers->getMarkerText(id);
    }
    if (text.isEmpty())
        text = id;
    raw = KyDBCBits::throughDouble(qFromLittleEndian<quint64>(bytes.constData()));
    return true;
}

void KyCANMarkersMessage::parse(quint64 sourceId, KyDBCSignalValueList& values, KySAEData* frame)
{
    quint64 raw;
    QString text;
    if (values.isEmpty() || getSignalCount() < 1 || !parseFrame(frame, raw, text))
        return;
    getSignalByIndex(0)->update(sourceId, values.at(0).data(), frame->getTimeStampInUs(), raw, text,
                                int(frame->getFlags()));
}

bool KyCANMarkersMessage::parse(KyDBCSignalValueList& values, KySAEData* frame)
{
    quint64 raw;
    QString text;
    if (values.isEmpty() || getSignalCount() < 1 || !parseFrame(frame, raw, text))
        return false;
    updateValue(values.at(0).data(), getSignalByIndex(0), frame->getTimeStampInUs(), raw, text);
    return true;
}

void KyCANMarkersMessage::parseBacktrace(quint64 sourceId, KyDBCSignalValueList& values, int depthIndex,
                                         KyReference<KySAEData> frame)
{
    quint64 raw;
    QString text;
    if (values.isEmpty() || getSignalCount() < 1 || !parseFrame(frame.data(), raw, text))
        return;
    getSignalByIndex(0)->updateBacktrace(sourceId, values.at(0).data(), depthIndex, frame->getTimeStampInUs(),
                                         raw, text, int(frame->getFlags()));
}
