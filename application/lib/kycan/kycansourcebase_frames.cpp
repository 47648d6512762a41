// The record-type hooks of KyCANSourceBase, once for both frame classes.
#include "kycansourcebase.h"

#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kytypeids.h"

#include <QtCore/QDataStream>
#include <QtCore/QtEndian>

#include <cstring>

namespace {

template <class Frame>
struct FrameType;

template <>
struct FrameType<KyCANFrameData>
{
    static constexpr quint64 id = KyTypeId::CANFrame;
};

template <>
struct FrameType<KyCANFDFrameData>
{
    static constexpr quint64 id = KyTypeId::CANFDFrame;
};

constexpr quint32 MarkerFrameId = 0xC1000100u;

} // namespace

template <class Frame>
KyReference<Frame> KyCANFrameSource<Frame>::makeCountFrame(quint32 id, qint64 value, qint64 time)
{
    uchar bytes[8];
    qToLittleEndian(quint64(value), bytes);
    return KyReference<Frame>(new Frame(id, bytes, 8, FlagPseudoFrame, time, time));
}

template <class Frame>
KyReference<Frame> KyCANFrameSource<Frame>::makeMarkerFrame(const QString& markerId, qint64 time)
{
    const QByteArray id = markerId.toUtf8();
    if (id.size() > 8)
        qWarning("WARNING: marker ID can't not have more then 8 characters");
    uchar bytes[8] = {};
    std::memcpy(bytes, id.constData(), size_t(qMin(id.size(), 8)));
    return KyReference<Frame>(new Frame(MarkerFrameId, bytes, 8, FlagPseudoFrame, time, time));
}

template <class Frame>
KyReference<KyData> KyCANFrameSource<Frame>::statisticsFrame(quint32 id, qint64 value, qint64 time) const
{
    return KyReference<KyData>(makeCountFrame(id, value, time));
}

template <class Frame>
KyReference<KyData> KyCANFrameSource<Frame>::markerFrame(const QString& markerId, qint64 time) const
{
    return KyReference<KyData>(makeMarkerFrame(markerId, time));
}

template <class Frame>
Frame* KyCANFrameSource<Frame>::asFrame(KyData* data)
{
    return data && data->getTypeID() == FrameType<Frame>::id ? static_cast<Frame*>(data) : nullptr;
}

template <class Frame>
KyReference<KyData> KyCANFrameSource<Frame>::newFrame(quint32 id, const uchar* data, uint length, quint32 flags,
                                                      qint64 deviceTime, qint64 time) const
{
    return KyReference<KyData>(new Frame(id, data, qMin<uint>(length, Frame::MaxLength), flags, deviceTime, time));
}

template <class Frame>
bool KyCANFrameSource<Frame>::viewFrame(KyData* data, FrameView& view) const
{
    const Frame* frame = asFrame(data);
    if (!frame)
        return false;
    view.id = frame->getId();
    view.flags = frame->getFlags();
    view.bytes = frame->getMsg();
    view.length = qMin<uint>(frame->size(), Frame::MaxLength);
    return true;
}

template <class Frame>
uint KyCANFrameSource<Frame>::maxFrameLength() const
{
    return Frame::MaxLength;
}

template <class Frame>
KyReference<KyData> KyCANFrameSource<Frame>::readFrame(QDataStream& stream)
{
    KyReference<KyData> frame(Frame::read(stream));
    if (stream.status() != QDataStream::Ok)
        return KyReference<KyData>();
    return frame;
}

template <class Frame>
bool KyCANFrameSource<Frame>::writeFrame(QDataStream& stream, qint64 startTime, KyData* data)
{
    if (Frame* frame = asFrame(data))
        frame->save(stream, startTime);
    return true;
}

template <class Frame>
void KyCANFrameSource<Frame>::setSWOverrunFlag(KyReference<KyData> data)
{
    if (Frame* frame = asFrame(data.data()))
        frame->setFlag(FlagSoftwareOverrun);
}

template <class Frame>
int KyCANFrameSource<Frame>::getSeekCacheSize()
{
    return Frame::getSeekCacheSize();
}

template <class Frame>
int KyCANFrameSource<Frame>::getDataFrameStorageSize()
{
    return Frame::getEntitySizeInBytes();
}

template class KyCANFrameSource<KyCANFrameData>;
template class KyCANFrameSource<KyCANFDFrameData>;
