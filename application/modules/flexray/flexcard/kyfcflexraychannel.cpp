// KyFCFlexRayChannel: open, close, activation with the controller's
// configuration and message buffers, deactivation and transmission.
#include "kyfcflexraychannel.h"

#include "kyfcflexraydriver.h"

#include <QtCore/QMutexLocker>

#include <cstring>

namespace {


constexpr quint32 FrameFlagPreamble = 0x10, FlagChannelA = 0x2000, FlagChannelB = 0x4000;
constexpr quint32 HeaderLengthBits = 0x7F << 18; // bits 18-24 of word 3
constexpr quint32 HeaderPreamble = 1u << 25;

const char* const ErrorNames[] = {"None",
                                  "FlexcardOverflow",
                                  "POCErrorModeChanged",
                                  "SyncFramesBelowMinimum",
                                  "SyncFrameOverflow",
                                  "ClockCorrectionFailure",
                                  "ParityError",
                                  "ReceiveFIFOOverrun",
                                  "EmptyFIFOAccess",
                                  "IllegalInputBufferAccess",
                                  "IllegalOutputbufferAccess",
                                  "Syntax",
                                  "Content",
                                  "SlotBoundaryViolation",
                                  "TransmissionAcrossBoundary",
                                  "LatestTransmitViolation",
                                  "SyntaxSymbolWindow",
                                  "SlotBoundaryViolationSymbolWindow",
                                  "TransmissionConflictSymbolWindow",
                                  "SyntaxNetworkIdleTime",
                                  "SlotBoundaryViolationNetworkIdleTime"};

} // namespace

KyFCFlexRayChannel::KyFCFlexRayChannel(KyFCDevice* device, int controller, KyFCFlexRayDriver* driver)
    : KyFCChannelBase(device),
      m_driver(driver),
      m_controller(controller),
      m_receiveTimer(new KyTimer)
{
    for (int i = 0; i < int(sizeof(ErrorNames) / sizeof(ErrorNames[0])); ++i)
        m_errorNames.insert(i, QString::fromLatin1(ErrorNames[i]));
}

KyFCFlexRayChannel::~KyFCFlexRayChannel()
{
    if (isOpen()) {
        qCDebug(kyFCBase).nospace() << "FlexRay CC-" << m_controller << " open in destructor: ";
        close();
    }
}

const QString KyFCFlexRayChannel::getObjectText()
{
    return QStringLiteral("FlexCard FlexRay CC-%1.%2").arg(m_device->getDeviceIndex()).arg(m_controller);
}

QString KyFCFlexRayChannel::getLastErrorString()
{
    return lastError();
}

quint32 KyFCFlexRayChannel::getCapabilities()
{
    return 0x380;
}

quint64 KyFCFlexRayChannel::getSerialNumber()
{
    const quint64 serial = m_device->getSerialNumber();
    return serial == 0 ? ~quint64(0) : serial;
}

bool KyFCFlexRayChannel::adjustTimeDrift(bool reset)
{
    return adjustDeviceTimeDrift(reset);
}

bool KyFCFlexRayChannel::open()
{
    if (isOpen()) {
        setError(QStringLiteral("FlexRay channel already open"));
        return false;
    }
    if (!openCard())
        return false;
    m_device->setFlexRayIsMaster(true);
    m_device->setFlexRayControllerOpen(quint32(m_controller), true);
    setError(QString());
    // The board's time stamp counter was restarted by its first open
    // (KyFCDevice::open), not here: the board's other channels keep their
    // time base.
    return true;
}

bool KyFCFlexRayChannel::close()
{
    if (!isOpen()) {
        setError(QStringLiteral("FlexRay channel not open"));
        return false;
    }
    if (m_activated.load())
        deactivate();
    const bool ok = closeCard();
    // Not the board's packet reader any more: with no FlexRay channel of the
    // board left open, its CAN channels fetch the packets themselves.
    m_device->setFlexRayIsMaster(false);
    releasePackets();
    m_device->setFlexRayControllerOpen(quint32(m_controller), false);
    m_cardHandle.store(nullptr, std::memory_order_release);
    return ok;
}

void KyFCFlexRayChannel::releasePackets()
{
    if (m_pending)
        KyFCBase::api()->freeMemory(KyFCBase::FreePackets, m_pending);
    m_pending = nullptr;
    m_current = nullptr;
}

bool KyFCFlexRayChannel::configurationWords(const ClusterConfig& c, quint32* w)
{
    memset(w, 0, sizeof(quint32) * KyFCBase::FlexRayConfigWords);
    switch (c.baudrate) {
    case 2500:
        w[0] = 1;
        break;
    case 5000:
        w[0] = 2;
        break;
    case 10000:
        w[0] = 3;
        break;
    default:
        return false;
    }
    const qint32 values[] = {c.actionPointOffset,
                             c.CASRxLowMax,
                             c.dynamicSlotIdlePhase,
                             c.miniSlot,
                             c.miniSlotActionPointOffset,
                             c.NIT,
                             c.staticSlot,
                             c.TSSTransmitter,
                             c.wakeupSymbolRxIdle,
                             c.wakeupSymbolRxLow,
                             c.wakeupSymbolRxWindow,
                             c.wakeupSymbolTxIdle,
                             c.wakeupSymbolTxLow,
                             c.coldStartAttempts,
                             c.listenNoise,
                             c.macroPerCycle,
                             c.maxWithoutClockCorrectionFatal,
                             c.maxWithoutClockCorrectionPassive,
                             c.networkManagementVectorLength,
                             c.numberOfMiniSlots,
                             c.numberOfStaticSlots,
                             c.offsetCorrectionStart,
                             c.payloadLengthStatic,
                             c.syncNodeMax,
                             c.acceptedStartupRange,
                             c.listenTimeout,
                             c.maxDrift,
                             c.allowHaltDueToClock,
                             c.allowPassiveToActive,
                             c.channelsMTS,
                             c.pChannels,
                             c.clusterDriftDamping,
                             c.decodingCorrection,
                             c.delayCompensationA,
                             c.delayCompensationB,
                             c.externOffsetCorrection,
                             c.externRateCorrection,
                             c.keySlotUsedForStartup,
                             c.keySlotUsedForSync,
                             c.latestTx,
                             c.macroInitialOffsetA,
                             c.macroInitialOffsetB,
                             c.microInitialOffsetA,
                             c.microInitialOffsetB,
                             c.microPerCycle,
                             c.offsetCorrectionOut,
                             c.rateCorrectionOut,
                             c.singleSlotEnabled,
                             c.wakeupChannel,
                             c.wakeupPattern,
                             // The record's two extern-control fields, in record order.
                             c.externOffsetControl,
                             c.externRateControl};
    static_assert(sizeof(values) / sizeof(values[0]) == 52, "configuration words 1 to 52");
    for (int i = 0; i < 52; ++i)
        w[i + 1] = quint32(values[i]);
    return true;
}

quint32 KyFCFlexRayChannel::transmitKey(quint32 channelValue, quint32 baseCycle, quint32 repetition, quint32 slotId)
{
    // The whole 7-bit cycle code (repetition + base cycle) is part of the
    // key: with only its low four bits, base 5 of 16 would share the buffer
    // of base 1 of 4 on the same slot and be sent on that schedule.
    return ((channelValue & 0xF) << 24) + (((baseCycle + repetition) & 0x7F) << 16) + (slotId & 0xFFF);
}

bool KyFCFlexRayChannel::activate(const ClusterConfig& config, bool spyMode, bool wakeupMode, bool coldStartMode,
                                  int startupSlotId)
{
    QMutexLocker lock(&m_bufferMutex);
    if (m_activated.load())
        return true;
    m_spyMode = spyMode;
    m_wakeupMode = wakeupMode;
    m_coldStartMode = coldStartMode;
    m_startupSlotId = startupSlotId;
    if (!configurationWords(config, m_config)) {
        setError(QStringLiteral("Invalid unsupported baudrate setting"));
        return false;
    }
    if (config.payloadLengthStatic > 127) {
        setError(QStringLiteral("Invalid static payload length"));
        return false;
    }
    const KyFCBase::Api* api = KyFCBase::api();
    const KyFCBase::Handle handle = getCardHandle();
    const quint32 controller = quint32(m_controller);
    QString error;
    if (!checkError(QStringLiteral("FlexRayConf"), api->frSetCcConfiguration(handle, controller, m_config), error)
        || !checkError(QStringLiteral("FlexRayMsgBufConf"), api->frSetMsgBufCfgMode(handle, 7), error)) {
        setError(error);
        return false;
    }
    m_activated.store(true);
    if (!configureBuffers())
        return false;
    if (!checkError(QStringLiteral("StartMonitor"),
                    api->frMonitoringStart(handle, controller, spyMode ? 2 : 0, 0, 1, coldStartMode ? 1 : 0,
                                           wakeupMode ? 1 : 0),
                    error)) {
        setError(error);
        return false;
    }
    if (startupSlotId == 0) {
        setError(QString());
        return true;
    }
    quint8 payload[MaxPayload];
    memset(payload, 0x55, sizeof(payload));
    const quint32 key = transmitKey(m_config[31], 0, 1, quint32(startupSlotId));
    const quint32 bufferId = m_txBuffers.contains(key) ? m_txBuffers.value(key).id : 0;
    if (!checkError(QStringLiteral("TxStartup"),
                    api->frTransmit(handle, controller, bufferId, payload, quint8(m_config[23])), error)) {
        setError(error);
        return false;
    }
    setError(QString());
    return true;
}

// Caller holds m_bufferMutex.
bool KyFCFlexRayChannel::configureBuffers()
{
    const KyFCBase::Api* api = KyFCBase::api();
    const KyFCBase::Handle handle = getCardHandle();
    const quint32 controller = quint32(m_controller);
    QString error;
    if (!checkError(QStringLiteral("ResetMsgBuffers"), api->frResetMessageBuffers(handle, controller), error)) {
        setError(error);
        return false;
    }
    const quint32 lengthBits = (m_config[23] & 0x7F) << 11;
    if (m_startupSlotId != 0) {
        Buffer startup;
        startup.words[0] = 2;
        startup.words[1] = m_config[31];
        startup.words[3] = (quint32(m_startupSlotId) & 0x7FF) | lengthBits | HeaderLengthBits | (0x7u << 26);
        startup.words[4] = 1;
        startup.words[5] = 3;
        if (!checkError(QStringLiteral("ConfCCStartupBuffer"),
                        api->frConfigureMessageBuffer(handle, controller, &startup.id, startup.words), error)) {
            setError(error);
            return false;
        }
        // The key of a transmission in the startup slot with base cycle 0,
        // repetition 1 and no channel flag.
        const quint32 key = transmitKey(m_config[31], 0, 1, quint32(m_startupSlotId));
        m_txBuffers.insert(key, startup);
    }
    for (int i = 0; i < PoolBuffers; ++i) {
        Buffer pool;
        pool.words[0] = 2;
        pool.words[3] = 1 | lengthBits | HeaderLengthBits | (1u << 28);
        pool.words[5] = 3;
        if (!checkError(QStringLiteral("ConBuffer") + QString::number(i),
                        api->frConfigureMessageBuffer(handle, controller, &pool.id, pool.words), error)) {
            setError(error);
            return false;
        }
        m_freeBuffers.append(pool);
    }
    return true;
}

bool KyFCFlexRayChannel::deactivate()
{
    QMutexLocker lock(&m_bufferMutex);
    return deactivateLocked();
}

bool KyFCFlexRayChannel::deactivateLocked()
{
    m_activated.store(false);
    m_freeBuffers.clear();
    m_txBuffers.clear();
    QString error;
    if (!checkError(QStringLiteral("StopMonitor"),
                    KyFCBase::api()->frMonitoringStop(getCardHandle(), quint32(m_controller)), error)) {
        setError(error);
        return false;
    }
    setError(QString());
    return true;
}

int KyFCFlexRayChannel::write(quint32 txMode, quint8 baseCycle, quint8 cycleRepetition, quint16 slotId,
                              const quint8* payload, quint16 length, quint32 flags, int timeoutInMs)
{
    Q_UNUSED(timeoutInMs)
    switch (cycleRepetition) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
        break;
    default:
        return fail(InvalidArgument, QStringLiteral("Invalid cycle repetition, must be power of 2"));
    }
    if (baseCycle >= cycleRepetition)
        return fail(InvalidArgument, QStringLiteral("Invalid base-cycle, must be lower then repetition"));
    // Before any buffer is touched: the controller keeps 11 bits of the slot
    // and whole words of the payload, so what does not fit is refused.
    const QString unfit = checkTransmission(slotId, length);
    if (!unfit.isEmpty())
        return fail(InvalidArgument, unfit);

    QMutexLocker lock(&m_bufferMutex);
    quint32 channelValue;
    switch (flags & (FlagChannelA | FlagChannelB)) {
    case FlagChannelA:
        channelValue = 1;
        break;
    case FlagChannelB:
        channelValue = 2;
        break;
    case FlagChannelA | FlagChannelB:
        channelValue = 3;
        break;
    default:
        channelValue = m_config[31];
        break;
    }
    const quint32 key = transmitKey(channelValue, baseCycle, cycleRepetition, slotId);
    const KyFCBase::Api* api = KyFCBase::api();
    const KyFCBase::Handle handle = getCardHandle();
    const quint32 controller = quint32(m_controller);
    QString error;

    if (txMode == TxOff) {
        auto it = m_txBuffers.find(key);
        if (it == m_txBuffers.end()) {
            setError(QString());
            return Ok;
        }
        Buffer buffer = it.value();
        buffer.words[1] = 0;
        qCDebug(kyFCBase) << " reconfigure Off " << (buffer.words[3] & 0x7FF);
        if (!checkError(QStringLiteral("ReconfigureMsgBuffer"),
                        api->frReconfigureMessageBuffer(handle, controller, buffer.id, buffer.words), error))
            return fail(NotActivated, error);
        m_freeBuffers.append(buffer);
        m_txBuffers.remove(key);
        setError(QString());
        return Ok;
    }

    if (slotId <= m_config[21] && length != 2 * m_config[23])
        return fail(InvalidArgument, QStringLiteral("Invalid length of static frame"));

    bool isNew = false;
    Buffer buffer;
    auto it = m_txBuffers.find(key);
    if (it != m_txBuffers.end()) {
        buffer = it.value();
    } else if (!m_freeBuffers.isEmpty()) {
        buffer = m_freeBuffers.first();
        isNew = true;
    } else {
        return fail(NotActivated, QStringLiteral("No free transmit buffers"));
    }

    bool reconfigure = isNew;
    if (txMode == TxCyclic && buffer.words[4] != 1) {
        buffer.words[4] = 1;
        reconfigure = true;
    } else if (txMode == TxSingleShot && buffer.words[4] != 0) {
        buffer.words[4] = 0;
        reconfigure = true;
    }
    if ((flags & FrameFlagPreamble) && !(buffer.words[3] & HeaderPreamble)) {
        buffer.words[3] |= HeaderPreamble;
        reconfigure = true;
    } else if (!(flags & FrameFlagPreamble) && (buffer.words[3] & HeaderPreamble)) {
        buffer.words[3] &= ~HeaderPreamble;
        reconfigure = true;
    }
    if (reconfigure) {
        buffer.words[1] = channelValue;
        buffer.words[2] = (buffer.words[2] & ~0x7Fu) | ((quint32(baseCycle) + cycleRepetition) & 0x7F);
        buffer.words[3] = (buffer.words[3] & ~0x7FFu) | (slotId & 0x7FF);
        if (!checkError(QStringLiteral("ReconfigureMsgBuffer"),
                        api->frReconfigureMessageBuffer(handle, controller, buffer.id, buffer.words), error))
            return fail(NotActivated, error);
        m_txBuffers.insert(key, buffer);
        if (isNew)
            m_freeBuffers.removeFirst();
    }
    if (!checkError(QStringLiteral("Transmit"), api->transmit(handle, buffer.id, payload, quint8(length / 2)), error))
        return fail(NotActivated, error);
    setError(QString());
    return Ok;
}
