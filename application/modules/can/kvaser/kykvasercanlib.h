#ifndef KYKVASERCANLIB_H
#define KYKVASERCANLIB_H

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <cstddef>

// Debug lines of the Kvaser CAN driver ("pelkora.can.kvaser"), off unless
// switched on.
Q_DECLARE_LOGGING_CATEGORY(lcKvaserCan)

// The CANlib entry points the Kvaser driver calls, resolved at run time from
// the vendor library: $PELKORA_CANLIB when set, else "libcanlib.so.1", then
// "libcanlib.so". Status results are CANlib's: 0 success, negative errors.
class KyKvaserCanlib
{
public:
    // CANlib status codes the driver acts on.
    enum Status { NoMsg = -2, Timeout = -7, TxBufferOverflow = -13, NotImplemented = -32 };

    // Channel data items (canGetChannelData).
    enum ChannelData {
        DataCapabilities = 1,
        DataCardSerialNo = 7,
        DataCardUpcNo = 11,
        DataChannelName = 13,
        DataTransceiverType = 17,
        DataClockInfo = 46
    };

    // canIoCtl functions.
    enum IoCtl { IoCtlSetTimerScale = 6, IoCtlSetTxAck = 7 };

    // Open flags (canOpenChannel).
    enum OpenFlags {
        OpenExclusive = 0x8,
        OpenRequireExtended = 0x10,
        OpenAcceptVirtual = 0x20,
        OpenCanFd = 0x400,
        OpenCanFdNonIso = 0x800
    };

    // Message flags beyond the low 16 bits the system shares with CANlib.
    enum MessageFlags { MsgFdf = 0x10000, MsgBrs = 0x20000, MsgEsi = 0x40000 };

    // Predefined bit rates (canSetBusParams, canSetBusParamsFd).
    enum BitRate {
        Bitrate1M = -1,
        Bitrate500K = -2,
        Bitrate250K = -3,
        Bitrate125K = -4,
        Bitrate100K = -5,
        Bitrate62K = -6,
        Bitrate50K = -7,
        Bitrate83K = -8,
        Bitrate10K = -9,
        FdBitrate500K80P = -1000,
        FdBitrate1M80P = -1001,
        FdBitrate2M80P = -1002,
        FdBitrate4M80P = -1003,
        FdBitrate8M60P = -1004
    };

    static constexpr int TransceiverLin = 19;
    // Card UPC of the LIN interfaces (EAN 73-30130-00269-2).
    static constexpr quint64 LinUpc = (quint64(0x73301) << 32) | 0x30002692u;

    // One bit-timing block of the TQ calls: time quanta per bit, phase
    // segment 1, phase segment 2, SJW, propagation segment, prescaler.
    struct BusParamsTq
    {
        int tq;
        int phase1;
        int phase2;
        int sjw;
        int prop;
        int prescaler;
    };

    using InitializeLibrary = void (*)();
    using UnloadLibrary = int (*)();
    using GetNumberOfChannels = int (*)(int* count);
    using GetChannelData = int (*)(int channel, int item, void* buffer, size_t size);
    using GetErrorText = int (*)(int status, char* text, unsigned int size);
    using OpenChannel = int (*)(int channel, int flags);
    using Close = int (*)(int handle);
    using IoCtlCall = int (*)(int handle, unsigned int function, void* buffer, unsigned int size);
    using HandleCall = int (*)(int handle);
    using GetBusStatistics = int (*)(int handle, void* statistics, size_t size);
    using SetBusOutputControl = int (*)(int handle, unsigned int driverType);
    using ReadWait = int (*)(int handle, long* id, void* data, unsigned int* dlc, unsigned int* flags,
                             unsigned long* time, unsigned long timeout);
    using Write = int (*)(int handle, long id, void* data, unsigned int dlc, unsigned int flags);
    using WriteWait = int (*)(int handle, long id, void* data, unsigned int dlc, unsigned int flags,
                              unsigned long timeout);
    using ReadTimer = int (*)(int handle, unsigned int* time);
    using SetBusParams = int (*)(int handle, long freq, unsigned int tseg1, unsigned int tseg2, unsigned int sjw,
                                 unsigned int noSamp, unsigned int syncMode);
    using SetBusParamsC200 = int (*)(int handle, unsigned char btr0, unsigned char btr1);
    using SetBusParamsFd = int (*)(int handle, long freq, unsigned int tseg1, unsigned int tseg2, unsigned int sjw);
    using GetBusParamsTq = int (*)(int handle, BusParamsTq* nominal);
    using GetBusParamsFdTq = int (*)(int handle, BusParamsTq* nominal, BusParamsTq* data);
    using SetBusParamsTq = int (*)(int handle, BusParamsTq nominal);
    using SetBusParamsFdTq = int (*)(int handle, BusParamsTq nominal, BusParamsTq data);

    InitializeLibrary canInitializeLibrary = nullptr;
    UnloadLibrary canUnloadLibrary = nullptr;
    GetNumberOfChannels canGetNumberOfChannels = nullptr;
    GetChannelData canGetChannelData = nullptr;
    GetErrorText canGetErrorText = nullptr;
    OpenChannel canOpenChannel = nullptr;
    Close canClose = nullptr;
    IoCtlCall canIoCtl = nullptr;
    HandleCall canBusOn = nullptr;
    HandleCall canBusOff = nullptr;
    HandleCall canRequestBusStatistics = nullptr;
    GetBusStatistics canGetBusStatistics = nullptr;
    SetBusOutputControl canSetBusOutputControl = nullptr;
    ReadWait canReadWait = nullptr;
    Write canWrite = nullptr;
    WriteWait canWriteWait = nullptr;
    ReadTimer kvReadTimer = nullptr;
    SetBusParams canSetBusParams = nullptr;
    SetBusParamsC200 canSetBusParamsC200 = nullptr;
    SetBusParamsFd canSetBusParamsFd = nullptr;
    GetBusParamsTq canGetBusParamsTq = nullptr;
    GetBusParamsFdTq canGetBusParamsFdTq = nullptr;
    SetBusParamsTq canSetBusParamsTq = nullptr;
    SetBusParamsFdTq canSetBusParamsFdTq = nullptr;

    // Loads the library and resolves every entry point; on failure the
    // table stays empty and errorText() tells why: the user's text that the
    // library is not installed (with dlerror's reason) or lacks an entry
    // point.
    bool load();
    bool isLoaded() const { return m_loaded; }
    QString errorText() const { return m_error; }
    // CANlib's text for a status (Latin-1, at most 256 bytes).
    QString statusText(int status) const;

    KyKvaserCanlib() = default;
    ~KyKvaserCanlib();
    KyKvaserCanlib(const KyKvaserCanlib&) = delete;
    KyKvaserCanlib& operator=(const KyKvaserCanlib&) = delete;

private:
    bool m_loaded = false;
    QString m_error;
};

#endif // KYKVASERCANLIB_H
