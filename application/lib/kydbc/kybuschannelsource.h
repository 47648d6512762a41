#ifndef KYBUSCHANNELSOURCE_H
#define KYBUSCHANNELSOURCE_H

#include "kygenericpacketdatasource.h"
#include "kyreference.h"
#include "kysaesourcedbcinterface.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

class KyCANDBC;
class KyProject;
class QDataStream;

// What the LIN and FlexRay sources do alike: one channel of their bus's
// driver factory (Factory::instance()->getChannelList()), chosen by its
// position in that list; the signal databases attached to them; their
// project; and the packet log hooks of their one frame record type Frame
// (type id FrameTypeId, with read, save, FlagSoftwareOverrun and
// getEntitySizeInBytes). The subclass adds its capture, texts, settings and
// script interface.
//
// The member definitions are in kybuschannelsource_impl.h; the library of
// each subclass instantiates its specialisation there.
//
// Threads: the channel choice, databases and project on the GUI thread; the
// packet log hooks on the packet worker. The worker reads the channel
// reference without a lock: the choice is refused while the source is busy.
template <typename Channel, typename Factory, typename Frame, quint64 FrameTypeId>
class KyBusChannelSource : public KyGenericPacketDataSource, public KySAESourceDBCInterface
{
public:
    // KySAESourceDBCInterface (the subclass adds sendSAEData)
    QList<KyReference<KyCANDBC>> getAttachedDBCList() override;
    void attachDBC(KyReference<KyCANDBC> dbc) override;
    void detachDBC(KyReference<KyCANDBC> dbc) override;
    KyProject* getProject() override;

    // Position of the channel in the factory's list.
    int getDevice() const;
    // An index outside the channel list is refused: index and channel stay,
    // and so does a change while the source is not idle (logged as a
    // warning). Otherwise announces update, refreshAllProperties and
    // displayTextChanged.
    void setDevice(int index);
    // May be null.
    KyReference<Channel> getChannel() const;

protected:
    // channel may be null (then load binds one by index).
    KyBusChannelSource(Channel* channel, int deviceIndex, KyProject* project);
    ~KyBusChannelSource() override;

    // Binds the channel at index of the factory's list; outside it the
    // binding stays.
    void bindChannelAt(int index);
    // data as the source's frame record; null for anything else.
    static Frame* asFrame(KyData* data);

    // KyGenericPacketDataSource: records of Frame. A record with an invalid
    // length is skipped (its bytes are consumed); the next one is read in
    // its place.
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    int getDataFrameStorageSize() override;

    KyReference<Channel> m_channel;
    int m_deviceIndex;
    QList<KyReference<KyCANDBC>> m_attachedDBCs;
    QPointer<KyProject> m_project;
};

#endif // KYBUSCHANNELSOURCE_H
