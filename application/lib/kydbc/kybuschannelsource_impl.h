#ifndef KYBUSCHANNELSOURCE_IMPL_H
#define KYBUSCHANNELSOURCE_IMPL_H

// Member definitions of KyBusChannelSource, for the one source file of each
// subclass that instantiates its specialisation
// (template class KyBusChannelSource<...>;).

#include "kybuschannelsource.h"
#include "kycandbc.h"
#include "kyframeformat.h"
#include "kyproject.h"

#include <QtCore/QDataStream>

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::KyBusChannelSource(Channel* channel, int deviceIndex,
                                                                           KyProject* project)
    : m_channel(channel), m_deviceIndex(deviceIndex), m_project(project)
{
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::~KyBusChannelSource() = default;

// --- Databases --------------------------------------------------------------

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
QList<KyReference<KyCANDBC>> KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::getAttachedDBCList()
{
    return m_attachedDBCs;
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
void KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::attachDBC(KyReference<KyCANDBC> dbc)
{
    m_attachedDBCs.append(dbc);
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
void KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::detachDBC(KyReference<KyCANDBC> dbc)
{
    m_attachedDBCs.removeOne(dbc);
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
KyProject* KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::getProject()
{
    return m_project.data();
}

// --- Channel ----------------------------------------------------------------

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
int KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::getDevice() const
{
    return m_deviceIndex;
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
KyReference<Channel> KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::getChannel() const
{
    return m_channel;
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
void KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::bindChannelAt(int index)
{
    const QList<KyReference<Channel>> channels = Factory::instance()->getChannelList();
    if (index >= 0 && index < channels.size())
        m_channel = channels.at(index);
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
void KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::setDevice(int index)
{
    // The worker opened the bound channel and closes it at the end of the
    // capture: rebinding under it would leave that channel open.
    if (!isIdle()) {
        logMessage(QStringLiteral("WARNING: can't change device, source is not idle"));
        return;
    }
    if (index == m_deviceIndex)
        return;
    // An index beyond the list would show a device number the source does not
    // capture on.
    const int count = Factory::instance()->getChannelList().size();
    if (index >= 0 && index < count) {
        m_deviceIndex = index;
        bindChannelAt(index);
    }
    // A refused index leaves index and channel as they were; the refresh
    // shows the editor the kept choice again.
    emit update(this);
    emit refreshAllProperties();
    emit displayTextChanged();
}

// --- Packet log -------------------------------------------------------------

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
Frame* KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::asFrame(KyData* data)
{
    return data && data->getTypeID() == FrameTypeId ? static_cast<Frame*>(data) : nullptr;
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
KyReference<KyData> KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::readFrame(QDataStream& stream)
{
    return KyFrameFormat::readNextValidRecord<Frame>(stream);
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
bool KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::writeFrame(QDataStream& stream, qint64 startTime,
                                                                        KyData* data)
{
    if (Frame* frame = asFrame(data))
        frame->save(stream, startTime);
    return true;
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
void KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::setSWOverrunFlag(KyReference<KyData> data)
{
    if (Frame* frame = asFrame(data.data()))
        frame->setFlag(Frame::FlagSoftwareOverrun);
}

template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
int KyBusChannelSource<Channel, Factory, Frame, FrameTypeId>::getDataFrameStorageSize()
{
    return Frame::getEntitySizeInBytes();
}

#endif // KYBUSCHANNELSOURCE_IMPL_H
