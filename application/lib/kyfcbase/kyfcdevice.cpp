// KyFCDevice: enumeration, counted open and close, and the per-controller
// rings. Called from the drivers (GUI thread) and the channels' reader
// threads; see the header for the locks.
#include "kyfcdevice.h"

#include "kydrivernotices.h"

#include <QtCore/QMutexLocker>

#include <atomic>

QList<KyReference<KyFCDevice>> KyFCDevice::flexcard_device_list;
QMutex KyFCDevice::enumeration_mutex;

namespace {
std::atomic<bool> s_missingLibraryReported{false};
} // namespace

KyFCDevice::KyFCDevice(int deviceIndex, const KyFCBase::InfoHwSw& info) : m_deviceIndex(deviceIndex), m_info(info)
{
    m_info.next = nullptr;
}

KyFCDevice::~KyFCDevice() = default;

const QString KyFCDevice::getObjectText()
{
    return QStringLiteral("FlexCard device - ") + QString::number(m_info.identifier);
}

KyFCBase::Result KyFCDevice::enumerateFCDevices(QList<KyReference<KyFCDevice>>& list, bool& changed)
{
    QMutexLocker lock(&enumeration_mutex);
    changed = false;
    list.clear();
    QString loadError;
    const KyFCBase::Api* api = KyFCBase::api(&loadError);
    if (!api) {
        if (!s_missingLibraryReported.exchange(true))
            KyDriverNotices::post(loadError);
        changed = !flexcard_device_list.isEmpty();
        flexcard_device_list.clear();
        return 0;
    }
    KyFCBase::InfoHwSw* records = nullptr;
    const KyFCBase::Result result = api->getEnumFlexCardsV3(&records, 1);
    if (KyFCBase::isError(result))
        return result;
    int index = 0;
    for (KyFCBase::InfoHwSw* r = records; r; r = r->next) {
        if (r->identifier == 0)
            continue;
        KyReference<KyFCDevice> device;
        for (const KyReference<KyFCDevice>& known : flexcard_device_list) {
            if (known->getDeviceID() == r->identifier) {
                device = known;
                break;
            }
        }
        if (device) {
            qCDebug(kyFCBase).nospace() << "*-*- FlexCard ID:" << Qt::hex << r->identifier << " already enumerated";
        } else {
            device = new KyFCDevice(index, *r);
            changed = true;
            qCDebug(kyFCBase).nospace() << "*-*- New FlexCard ID:" << Qt::hex << r->identifier;
        }
        list.append(device);
        ++index;
    }
    if (records)
        api->freeMemory(KyFCBase::FreeInfoList, records);
    if (flexcard_device_list.size() != list.size())
        changed = true;
    flexcard_device_list = list;
    return result;
}

KyFCBase::Result KyFCDevice::open(KyFCBase::Handle& handle)
{
    QMutexLocker lock(&m_openMutex);
    if (m_openCount++ > 0) {
        handle = m_handle;
        return 0;
    }
    const KyFCBase::Api* api = KyFCBase::api();
    KyFCBase::Handle opened = nullptr;
    const KyFCBase::Result result = api->open(&opened, m_info.identifier);
    if (KyFCBase::isError(result)) {
        --m_openCount;
        m_handle = nullptr;
        return result;
    }
    m_handle = opened;
    if (api->setContinueOnPacketOverflow(m_handle, 1) != 0)
        qCWarning(kyFCBase).noquote() << "WARNING: failed to set ContinueOnPakcetOverflow for device"
                                      << m_deviceIndex;
    const KyFCBase::Result reset = api->resetTimestamp(m_handle);
    if (KyFCBase::isError(reset))
        qCWarning(kyFCBase).noquote() << "WARNING: failed to reset the time stamp of device" << m_deviceIndex;
    {
        QMutexLocker canLock(&m_canMutex);
        m_canRings.clear();
    }
    handle = m_handle;
    return result;
}

KyFCBase::Result KyFCDevice::close(KyFCBase::Handle)
{
    QMutexLocker lock(&m_openMutex);
    if (m_openCount <= 0)
        return 0;
    if (--m_openCount > 0)
        return 0;
    const KyFCBase::Result result = KyFCBase::api()->close(m_handle);
    m_handle = nullptr;
    {
        QMutexLocker canLock(&m_canMutex);
        m_flexRayIsMaster = false;
        m_flexRayReaders = 0;
        m_canRings.clear();
    }
    {
        QMutexLocker frLock(&m_flexRayMutex);
        m_flexRayRings.clear();
        m_openFlexRayControllers.clear();
    }
    return result;
}

int KyFCDevice::openCount()
{
    QMutexLocker lock(&m_openMutex);
    return m_openCount;
}

void KyFCDevice::setFlexRayIsMaster(bool master)
{
    QMutexLocker lock(&m_canMutex);
    if (master)
        ++m_flexRayReaders;
    else if (m_flexRayReaders > 0)
        --m_flexRayReaders;
    m_flexRayIsMaster = m_flexRayReaders > 0;
}

bool KyFCDevice::isFlexRayMaster()
{
    QMutexLocker lock(&m_canMutex);
    return m_flexRayIsMaster;
}

bool KyFCDevice::ringEmpty(quint32 controller) const
{
    const auto it = m_canRings.find(controller);
    return it == m_canRings.end() || it->second.isEmpty();
}

KyFCBase::Result KyFCDevice::pollCAN(quint32 controller, bool& empty)
{
    QMutexLocker lock(&m_canMutex);
    if (m_flexRayIsMaster) {
        empty = ringEmpty(controller);
        return 0;
    }
    const KyFCBase::Api* api = KyFCBase::api();
    KyFCBase::Packet* packets = nullptr;
    const KyFCBase::Result result = api->receive(m_handle, &packets);
    if (KyFCBase::isError(result)) {
        empty = ringEmpty(controller);
        return result;
    }
    for (const KyFCBase::Packet* p = packets; p; p = p->next)
        __queueCANEvent(p);
    empty = ringEmpty(controller);
    if (packets)
        api->freeMemory(KyFCBase::FreePackets, packets);
    return result;
}

bool KyFCDevice::receiveCAN(quint32 controller, CANEvent& event)
{
    QMutexLocker lock(&m_canMutex);
    const auto it = m_canRings.find(controller);
    if (it == m_canRings.end() || it->second.isEmpty())
        return false;
    Ring<CANEvent>& ring = it->second;
    event = ring.cells[ring.read];
    ring.cells[ring.read] = CANEvent{};
    ring.read = (ring.read + 1) % RingSlots;
    return true;
}

void KyFCDevice::queueCANEvent(const KyFCBase::Packet* packet)
{
    QMutexLocker lock(&m_canMutex);
    __queueCANEvent(packet);
}

void KyFCDevice::__queueCANEvent(const KyFCBase::Packet* packet)
{
    namespace B = KyFCBase::Body;
    const uint8_t* body = packet->body;
    CANEvent event{};
    if (packet->type == KyFCBase::PacketCANFrame) {
        const quint32 idWord = KyFCBase::word(body, B::CANId);
        const quint32 frameFlags = KyFCBase::word(body, B::CANFlags);
        event.controller = KyFCBase::word(body, B::CANController);
        event.identifier = idWord & 0x1FFFFFFF;
        event.deviceTime = KyFCBase::word(body, B::CANTime);
        memcpy(event.data, body + B::CANData, 8);
        event.length = quint8(qMin<quint32>((frameFlags >> 8) & 0xF, 8));
        event.flags = (idWord & (1u << 29)) ? FlagExtended : FlagStandard;
        if (frameFlags & (1u << 13))
            event.flags |= FlagTxRequest;
        else if (frameFlags & (1u << 12))
            event.flags |= FlagTxAck;
        if (frameFlags & (1u << 14))
            event.flags |= FlagHardwareOverrun;
    } else if (packet->type == KyFCBase::PacketCANError) {
        const quint32 type = KyFCBase::word(body, B::CANErrorType);
        event.deviceTime = KyFCBase::word(body, B::CANErrorTime);
        event.controller = KyFCBase::word(body, B::CANErrorController);
        event.flags = FlagErrorFrame;
        switch (type) {
        case 0:
            return;
        case 1:
            event.flags |= FlagStuffError;
            break;
        case 2:
            event.flags |= FlagFormError;
            break;
        case 3:
            event.flags |= 0xFF00;
            break;
        case 4:
            event.flags |= FlagBit1Error;
            break;
        case 5:
            event.flags |= FlagBit0Error;
            break;
        case 6:
        case 7:
            event.flags |= FlagCRCError;
            break;
        default:
            break;
        }
    } else {
        return;
    }
    __queueCANEvent(event);
}

namespace {
template <typename Ring, typename T>
void store(Ring& ring, T& event, quint32& flags, quint32 overrunFlag, int size)
{
    // Exactly one free slot left besides the one that stays free: this
    // event pushes the oldest out.
    if ((ring.write + 1) % size == ring.read)
        flags |= overrunFlag;
    ring.cells[ring.write] = event;
    ring.write = (ring.write + 1) % size;
    if (ring.write == ring.read)
        ring.read = (ring.read + 1) % size;
}
} // namespace

void KyFCDevice::__queueCANEvent(const CANEvent& event)
{
    Ring<CANEvent>& ring = m_canRings[event.controller];
    CANEvent copy = event;
    store(ring, copy, copy.flags, FlagSoftwareOverrun, RingSlots);
}

bool KyFCDevice::queueFlexRayRecord(quint32 controller, const FlexRayRecord& record, quint32 overrunFlag)
{
    QMutexLocker lock(&m_flexRayMutex);
    if (m_openFlexRayControllers.count(controller) == 0)
        return false;
    Ring<FlexRayRecord>& ring = m_flexRayRings[controller];
    FlexRayRecord copy = record;
    store(ring, copy, copy.flags, overrunFlag, RingSlots);
    return true;
}

bool KyFCDevice::takeFlexRayRecord(quint32 controller, FlexRayRecord& record)
{
    QMutexLocker lock(&m_flexRayMutex);
    const auto it = m_flexRayRings.find(controller);
    if (it == m_flexRayRings.end() || it->second.isEmpty())
        return false;
    Ring<FlexRayRecord>& ring = it->second;
    record = ring.cells[ring.read];
    ring.read = (ring.read + 1) % RingSlots;
    return true;
}

void KyFCDevice::setFlexRayControllerOpen(quint32 controller, bool open)
{
    QMutexLocker lock(&m_flexRayMutex);
    m_flexRayRings.erase(controller);
    if (open)
        m_openFlexRayControllers.insert(controller);
    else
        m_openFlexRayControllers.erase(controller);
}
