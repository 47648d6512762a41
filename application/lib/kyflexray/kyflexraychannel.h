#ifndef KYFLEXRAYCHANNEL_H
#define KYFLEXRAYCHANNEL_H

#include "kyflexray_global.h"
#include "kyobject.h"

#include <QtCore/QString>

// One FlexRay communication controller of a driver, shared by counted
// reference (the factory's channel list and the source hold references).
// A source uses it as: open, activate, then read on its capture worker thread
// and write on the GUI or script thread at the same time, then close (which
// deactivates). Implementations keep the last error per calling thread.
//
// Channel sets (pChannels, wakeupChannel, channelsMTS, the 0x2000/0x4000
// flag pair): 1 channel A, 2 channel B, 3 both, 0 none.
class KYFLEXRAY_EXPORT KyFlexRayChannel : public KyObject
{
    Q_OBJECT
public:
    // Results of read and write. read: Ok an item, Timeout none in time,
    // Busy an event without frames; write: Ok accepted, Timeout and Busy
    // the controller cannot take it yet (the caller retries). Any other
    // value is a failure described by getLastErrorString.
    enum Result {
        Ok = 0,
        Timeout = -1,        // nothing in time / slot still occupied after waiting
        Busy = -2,           // slot or minislot occupied / event without frames
        InvalidArgument = -3,
        NotActivated = -4
    };

    // write's tx mode.
    enum TxMode : quint32 { TxCyclic = 0, TxSingleShot = 1, TxOff = 2 };

    // Capability bit: a channel without hardware.
    static constexpr quint32 CapabilityVirtual = 0x10000;
    // write flag: build a 64-cycle schedule from base cycle and repetition
    // (tx mode 0 only).
    static constexpr quint32 FlagTxOnSchedule = 0x400;
    static constexpr int MaxPayload = 254;
    // Slots of a FlexRay cycle: 1 to 2047 (an 11-bit slot id; there is no
    // slot 0).
    static constexpr int MaxSlotId = 2047;

    // The rule every driver's write applies before anything is configured
    // or sent: the slot exists (1..MaxSlotId) and the payload fits a FlexRay
    // frame (whole 16-bit words, at most MaxPayload bytes). Empty when the
    // transmission fits, else the text of its refusal (InvalidArgument).
    static QString checkTransmission(quint32 slotId, quint32 length);

    // The cluster-wide and node parameters handed to activate, 63 signed
    // 32-bit values in the FlexRay protocol's own units (the
    // order is part of the contract). Defaults as set below.
    struct ClusterConfig
    {
        qint32 busGuardianEnable = 0;
        qint32 baudrate = 10000; // kbit/s: 2500, 5000 or 10000
        qint32 busGuardianTick = 0;
        qint32 externalClockCorrectionMode = 0;
        qint32 coldStartAttempts = 20;
        qint32 listenNoise = 11;
        qint32 macroPerCycle = 5000;
        qint32 maxWithoutClockCorrectionFatal = 1;
        qint32 maxWithoutClockCorrectionPassive = 1;
        qint32 networkManagementVectorLength = 0;
        qint32 numberOfMiniSlots = 485;
        qint32 numberOfStaticSlots = 60;
        qint32 offsetCorrectionStart = 4931;
        qint32 payloadLengthStatic = 2; // two-byte words
        qint32 syncNodeMax = 4;
        qint32 actionPointOffset = 5;
        qint32 dynamicSlotIdlePhase = 1;
        qint32 macroTick = 0;
        qint32 miniSlot = 7;
        qint32 miniSlotActionPointOffset = 3;
        qint32 NIT = 103;
        qint32 staticSlot = 25;
        qint32 symbolWindow = 0;
        qint32 TSSTransmitter = 5;
        qint32 wakeupSymbolRxIdle = 14;
        qint32 wakeupSymbolRxLow = 10;
        qint32 wakeupSymbolRxWindow = 76;
        qint32 wakeupSymbolTxIdle = 45;
        qint32 wakeupSymbolTxLow = 15;
        qint32 allowHaltDueToClock = 0;
        qint32 allowPassiveToActive = 7;
        qint32 pChannels = 3; // channel set
        qint32 clusterDriftDamping = 1;
        qint32 decodingCorrection = 36;
        qint32 delayCompensationA = 10;
        qint32 delayCompensationB = 10;
        qint32 externOffsetCorrection = 1;
        qint32 externRateCorrection = 2;
        qint32 keySlotUsedForStartup = 1;
        qint32 keySlotUsedForSync = 1;
        qint32 latestTx = 479;
        qint32 macroInitialOffsetA = 7;
        qint32 macroInitialOffsetB = 7;
        qint32 maxPayloadLengthDynamic = 2;
        qint32 microInitialOffsetA = 34;
        qint32 microInitialOffsetB = 34;
        qint32 microPerCycle = 200000;
        qint32 microPerMacroNom = 0;
        qint32 offsetCorrectionOut = 87;
        qint32 rateCorrectionOut = 601;
        qint32 samplesPerMicrotick = 0;
        qint32 singleSlotEnabled = 0;
        qint32 wakeupChannel = 1; // channel set, A or B
        qint32 wakeupPattern = 2;
        qint32 acceptedStartupRange = 205;
        qint32 listenTimeout = 400600;
        qint32 maxDrift = 300;
        qint32 microtick = 0;
        qint32 CASRxLowMax = 67;
        qint32 gChannels = 0;
        qint32 externOffsetControl = 0;
        qint32 externRateControl = 0;
        qint32 channelsMTS = 0; // channel set of the media access test symbol
    };

    virtual QString getLastErrorString() = 0;
    // False when already open or when it cannot be opened.
    virtual bool open() = 0;
    // Deactivates when active, closes; false when it was not open.
    virtual bool close() = 0;
    virtual quint32 getCapabilities() = 0;
    // Configures the controller and joins the cluster; the switches are the
    // source's listen-only, wake-up and cold-start switches, startupSlotId the
    // slot of the controller's own startup frame (0 none). True when already
    // active.
    virtual bool activate(const ClusterConfig& config, bool spyMode, bool wakeupMode, bool coldStartMode,
                          int startupSlotId) = 0;
    virtual bool deactivate() = 0;
    // Waits up to timeoutInMs for the next frame or event. payload holds 254
    // bytes; flags as in KyFlexRayFrameData; timeInUs is counted from the
    // channel's activation. Results: see Result.
    virtual int read(quint16& slotId, quint8& cycleCount, quint8* payload, quint16& length, quint32& flags,
                     qint64& timeInUs, int timeoutInMs) = 0;
    // Hands a transmission to the controller. txMode: see TxMode. The cycle
    // repetition is a power of two from 1 to 64 and the base cycle below it;
    // slot and payload pass checkTransmission, and a static-slot payload is
    // exactly 2 x payloadLengthStatic bytes. flags:
    // 0x4 null frame, 0x10 payload preamble, 0x2000/0x4000 the channels
    // (neither: the default set), FlagTxOnSchedule. Results: see Result.
    virtual int write(quint32 txMode, quint8 baseCycle, quint8 cycleRepetition, quint16 slotId,
                      const quint8* payload, quint16 length, quint32 flags, int timeoutInMs) = 0;
    // Re-aligns the time stamps with the host clock; does nothing and
    // returns true by default.
    virtual bool adjustTimeDrift(bool afterActivation);
    // All bits set by default (no serial number).
    virtual quint64 getSerialNumber();

protected:
    KyFlexRayChannel();
    ~KyFlexRayChannel() override;
};

static_assert(sizeof(KyFlexRayChannel::ClusterConfig) == 63 * sizeof(qint32),
              "ClusterConfig is 63 signed 32-bit values");

#endif // KYFLEXRAYCHANNEL_H
