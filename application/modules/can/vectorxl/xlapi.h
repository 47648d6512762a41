#ifndef XLAPI_H
#define XLAPI_H

// The records, codes and entry points of the Vector XL Driver Library as
// this driver uses them. The records follow the library's published layouts
// (the Windows ABI: "long" is 32 bits wide), so that a library built for
// this platform from the same description exchanges them byte for byte.
// Shared by the CAN driver, the Ethernet source plug-in and the simulated
// library of the tests.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int16_t XLstatus;
typedef int32_t XLportHandle;
typedef uint64_t XLaccess;
typedef uint64_t XLuint64;
// A notification handle. On this platform it carries a pollable file
// descriptor (an eventfd) that is readable while the port has something
// to report.
typedef void* XLhandle;

enum : int {
    XL_SUCCESS = 0,
    XL_ERR_QUEUE_IS_EMPTY = 10,
    XL_ERR_QUEUE_IS_FULL = 11,
    XL_ERR_TX_NOT_POSSIBLE = 12,
    XL_ERR_WRONG_PARAMETER = 101,
    XL_ERR_INVALID_ACCESS = 112,
    XL_ERR_INVALID_PORT = 118,
    XL_ERR_HW_NOT_PRESENT = 129,
    XL_ERR_WRONG_COMMAND = 154,
    XL_ERR_CANNOT_OPEN_DRIVER = 201
};

constexpr XLportHandle XL_INVALID_PORTHANDLE = -1;
constexpr unsigned XL_BUS_TYPE_CAN = 0x1;
constexpr unsigned XL_BUS_COMPATIBLE_CAN = 0x1;
constexpr unsigned XL_BUS_ACTIVE_CAP_CAN = 0x10000;
constexpr unsigned XL_CHANNEL_FLAG_CANFD_BOSCH_SUPPORT = 0x20000000;
constexpr unsigned XL_CHANNEL_FLAG_CANFD_ISO_SUPPORT = 0x80000000u;
constexpr unsigned XL_INTERFACE_VERSION_V3 = 3;
constexpr unsigned XL_INTERFACE_VERSION_V4 = 4;
constexpr unsigned XL_ACTIVATE_NONE = 0;
constexpr int XL_OUTPUT_MODE_SILENT = 0;
constexpr int XL_OUTPUT_MODE_NORMAL = 1;
constexpr int XL_OUTPUT_MODE_TX_OFF = 2;
constexpr unsigned XL_CAN_EXT_MSG_ID = 0x80000000u;
constexpr unsigned CANFD_CONFOPT_NO_ISO = 0x8;
constexpr unsigned XL_BUS_TYPE_ETHERNET = 0x1000;

// Event tags of the classic interface (XLevent::tag).
constexpr uint8_t XL_RECEIVE_MSG = 1;
constexpr uint8_t XL_CHIP_STATE = 4;
constexpr uint8_t XL_TIMER = 8;
constexpr uint8_t XL_TRANSMIT_MSG = 10;
// Message flags of the classic interface (s_xl_can_msg::flags).
constexpr uint16_t XL_CAN_MSG_FLAG_ERROR_FRAME = 0x1;
constexpr uint16_t XL_CAN_MSG_FLAG_OVERRUN = 0x2;
constexpr uint16_t XL_CAN_MSG_FLAG_NERR = 0x4;
constexpr uint16_t XL_CAN_MSG_FLAG_WAKEUP = 0x8;
constexpr uint16_t XL_CAN_MSG_FLAG_REMOTE_FRAME = 0x10;
constexpr uint16_t XL_CAN_MSG_FLAG_TX_COMPLETED = 0x40;
constexpr uint16_t XL_CAN_MSG_FLAG_TX_REQUEST = 0x80;

// Event tags of the CAN FD interface.
constexpr uint16_t XL_CAN_EV_TAG_RX_OK = 0x400;
constexpr uint16_t XL_CAN_EV_TAG_RX_ERROR = 0x401;
constexpr uint16_t XL_CAN_EV_TAG_TX_ERROR = 0x402;
constexpr uint16_t XL_CAN_EV_TAG_TX_REQUEST = 0x403;
constexpr uint16_t XL_CAN_EV_TAG_TX_OK = 0x404;
constexpr uint16_t XL_CAN_EV_TAG_CHIP_STATE = 0x409;
constexpr uint16_t XL_CAN_EV_TAG_TX_MSG = 0x440;
// Receive flags (s_xl_can_ev_rx_msg::msgFlags).
constexpr unsigned XL_CAN_RXMSG_FLAG_EDL = 0x1;
constexpr unsigned XL_CAN_RXMSG_FLAG_BRS = 0x2;
constexpr unsigned XL_CAN_RXMSG_FLAG_ESI = 0x4;
constexpr unsigned XL_CAN_RXMSG_FLAG_RTR = 0x10;
constexpr unsigned XL_CAN_RXMSG_FLAG_EF = 0x200;
constexpr unsigned XL_CAN_RXMSG_FLAG_WAKEUP = 0x2000;
// Transmit flags (s_xl_can_tx_msg::msgFlags).
constexpr unsigned XL_CAN_TXMSG_FLAG_EDL = 0x1;
constexpr unsigned XL_CAN_TXMSG_FLAG_BRS = 0x2;
constexpr unsigned XL_CAN_TXMSG_FLAG_RTR = 0x10;
constexpr unsigned XL_CAN_TXMSG_FLAG_WAKEUP = 0x200;

constexpr int XL_MAX_LENGTH = 31;
constexpr int XL_CONFIG_MAX_CHANNELS = 64;
constexpr int MAX_MSG_LEN = 8;
constexpr int XL_CAN_MAX_DATA_LEN = 64;

// ---- classic events (natural alignment) ----

struct s_xl_can_msg {
    uint32_t id;
    uint16_t flags;
    uint16_t dlc;
    XLuint64 res1;
    uint8_t data[MAX_MSG_LEN];
    XLuint64 res2;
};

struct s_xl_chip_state {
    uint8_t busStatus;
    uint8_t txErrorCounter;
    uint8_t rxErrorCounter;
};

struct s_xl_sync_pulse {
    uint8_t pulseCode;
    XLuint64 time;
};

union s_xl_tag_data {
    s_xl_can_msg msg;
    s_xl_chip_state chipState;
    s_xl_sync_pulse syncPulse;
};

struct XLevent {
    uint8_t tag;
    uint8_t chanIndex;
    uint16_t transId;
    uint16_t portHandle;
    uint8_t flags;
    uint8_t reserved;
    XLuint64 timeStamp; // ns
    s_xl_tag_data tagData;
};

// ---- CAN FD events ----

struct s_xl_can_ev_rx_msg {
    uint32_t canId;
    uint32_t msgFlags;
    uint32_t crc;
    uint8_t reserved1[12];
    uint16_t totalBitCnt;
    uint8_t dlc;
    uint8_t reserved[5];
    uint8_t data[XL_CAN_MAX_DATA_LEN];
};

struct s_xl_can_ev_tx_request {
    uint32_t canId;
    uint32_t msgFlags;
    uint8_t dlc;
    uint8_t txAttemptConf;
    uint16_t reserved;
    uint8_t data[XL_CAN_MAX_DATA_LEN];
};

struct s_xl_can_ev_error {
    uint8_t errorCode;
    uint8_t reserved[95];
};

struct s_xl_can_ev_chip_state {
    uint8_t busStatus;
    uint8_t txErrorCounter;
    uint8_t rxErrorCounter;
    uint8_t reserved;
    uint32_t reserved0;
};

struct s_xl_can_ev_sync_pulse {
    uint32_t triggerSource;
    uint32_t reserved;
    XLuint64 time;
};

struct XLcanRxEvent {
    int32_t size;
    uint16_t tag;
    uint8_t chanIndex;
    uint8_t reserved;
    int32_t userHandle;
    uint16_t flagsChip;
    uint16_t reserved0;
    XLuint64 reserved1;
    XLuint64 timeStamp; // ns
    union {
        s_xl_can_ev_rx_msg canRxOkMsg;
        s_xl_can_ev_rx_msg canTxOkMsg;
        s_xl_can_ev_tx_request canTxRequest;
        s_xl_can_ev_error canError;
        s_xl_can_ev_chip_state canChipState;
        s_xl_can_ev_sync_pulse canSyncPulse;
    } tagData;
};

struct s_xl_can_tx_msg {
    uint32_t canId;
    uint32_t msgFlags;
    uint8_t dlc;
    uint8_t reserved[7];
    uint8_t data[XL_CAN_MAX_DATA_LEN];
};

struct XLcanTxEvent {
    uint16_t tag;
    uint16_t transId;
    uint8_t chanIndex;
    uint8_t reserved[3];
    union {
        s_xl_can_tx_msg canMsg;
    } tagData;
};

struct XLcanFdConf {
    uint32_t arbitrationBitRate;
    uint32_t sjwAbr;
    uint32_t tseg1Abr;
    uint32_t tseg2Abr;
    uint32_t dataBitRate;
    uint32_t sjwDbr;
    uint32_t tseg1Dbr;
    uint32_t tseg2Dbr;
    uint8_t reserved;
    uint8_t options;
    uint8_t reserved1[2];
    uint8_t reserved2;
};

// ---- driver configuration (packed to single bytes) ----

#pragma pack(push, 1)
struct s_xl_bus_params_data_can {
    uint32_t bitRate;
    uint8_t sjw;
    uint8_t tseg1;
    uint8_t tseg2;
    uint8_t sam;
    uint8_t outputMode;
    uint8_t reserved[7];
    uint8_t canOpMode;
};

struct s_xl_bus_params_data_canfd {
    uint32_t arbitrationBitRate;
    uint8_t sjwAbr;
    uint8_t tseg1Abr;
    uint8_t tseg2Abr;
    uint8_t samAbr;
    uint8_t outputMode;
    uint8_t sjwDbr;
    uint8_t tseg1Dbr;
    uint8_t tseg2Dbr;
    uint32_t dataBitRate;
    uint8_t canOpMode;
};

// The link of an Ethernet channel as the configuration reports it.
struct s_xl_bus_params_data_ethernet {
    uint8_t macAddr[6];
    uint8_t connector;  // 1 RJ45, 2 D-Sub
    uint8_t phy;        // 0 unknown, 1 IEEE, 2 BroadR-Reach
    uint8_t link;       // 0 unknown, 1 down, 2 up, 4 error
    uint8_t speed;      // 0 unknown, 2 100 Mbit/s, 3 1 Gbit/s
    uint8_t clockMode;  // 0 don't care, 1 master, 2 slave
    uint8_t bypass;
};

struct XLbusParams {
    uint32_t busType;
    union {
        s_xl_bus_params_data_can can;
        s_xl_bus_params_data_canfd canFD;
        s_xl_bus_params_data_ethernet ethernet;
        uint8_t raw[28];
    } data;
};

struct XLchannelConfig {
    char name[XL_MAX_LENGTH + 1];
    uint8_t hwType;
    uint8_t hwIndex;
    uint8_t hwChannel;
    uint16_t transceiverType;
    uint16_t transceiverState;
    uint16_t configError;
    uint8_t channelIndex;
    XLuint64 channelMask;
    uint32_t channelCapabilities;
    uint32_t channelBusCapabilities;
    uint8_t isOnBus;
    uint32_t connectedBusType;
    XLbusParams busParams;
    uint32_t _doNotUse;
    uint32_t driverVersion;
    uint32_t interfaceVersion;
    uint32_t raw_data[10];
    uint32_t serialNumber;
    uint32_t articleNumber;
    char transceiverName[XL_MAX_LENGTH + 1];
    uint32_t specialCabFlags;
    uint32_t dominantTimeout;
    uint8_t dominantRecessiveDelay;
    uint8_t recessiveDominantDelay;
    uint8_t connectionInfo;
    uint8_t currentlyAvailableTimestamps;
    uint16_t minimalSupplyVoltage;
    uint16_t maximalSupplyVoltage;
    uint32_t maximalBaudrate;
    uint8_t fpgaCoreCapabilities;
    uint8_t specialDeviceStatus;
    uint16_t channelBusActiveCapabilities;
    uint16_t breakOffset;
    uint16_t delimiterOffset;
    uint32_t reserved[3];
};

struct XLdriverConfig {
    uint32_t dllVersion;
    uint32_t channelCount;
    uint32_t reserved[10];
    XLchannelConfig channel[XL_CONFIG_MAX_CHANNELS];
};
#pragma pack(pop)

// ---- Ethernet ----

// Link states, physical layers, speeds, connectors and clock modes of
// s_xl_bus_params_data_ethernet.
constexpr uint8_t XL_ETH_LINK_UNKNOWN = 0, XL_ETH_LINK_DOWN = 1, XL_ETH_LINK_UP = 2, XL_ETH_LINK_ERROR = 4;
constexpr uint8_t XL_ETH_PHY_UNKNOWN = 0, XL_ETH_PHY_IEEE = 1, XL_ETH_PHY_BROADR = 2;
constexpr uint8_t XL_ETH_SPEED_UNKNOWN = 0, XL_ETH_SPEED_100 = 2, XL_ETH_SPEED_1000 = 3;
constexpr uint8_t XL_ETH_CONNECTOR_RJ45 = 1, XL_ETH_CONNECTOR_DSUB = 2;
constexpr uint8_t XL_ETH_CLOCK_DONT_CARE = 0, XL_ETH_CLOCK_MASTER = 1, XL_ETH_CLOCK_SLAVE = 2;
// By-pass modes of xlEthSetBypass.
constexpr unsigned XL_ETH_BYPASS_INACTIVE = 0, XL_ETH_BYPASS_PHY = 1, XL_ETH_BYPASS_MACCORE = 2;
// Event tag of a received frame (XLethEvent::tag).
constexpr uint16_t XL_ETH_EVENT_TAG_FRAMERX = 0x0500;
// Bytes after the two MAC addresses a received-frame event has room for:
// EtherType and a payload of at most 1500 bytes.
constexpr int XL_ETH_MAX_DATA_LEN = 2 + 1500;

// Settings of an Ethernet channel (xlEthSetConfig); the values are the
// library's codes, not the configuration's link codes above.
struct XLethConfig {
    uint32_t speed;
    uint32_t duplex;
    uint32_t connector;
    uint32_t phy;
    uint32_t clockMode;
    uint32_t mdiMode;
    uint32_t brPairs;
};

// A received frame: dataLen counts the EtherType and the payload, which
// follow the two MAC addresses in frameData.
struct s_xl_eth_frame_rx {
    uint32_t frameId;
    uint32_t flags;
    uint16_t dataLen;
    uint16_t reserved;
    uint32_t reserved2[3];
    uint32_t fcs;
    uint8_t destMAC[6];
    uint8_t sourceMAC[6];
    uint8_t frameData[XL_ETH_MAX_DATA_LEN];
};

struct XLethEvent {
    uint32_t size;
    uint16_t tag;
    uint16_t channelIndex;
    uint32_t userHandle;
    uint16_t flagsChip;
    uint16_t reserved;
    XLuint64 reserved1;
    XLuint64 timeStampSync; // ns, the library's synchronised clock
    union {
        s_xl_eth_frame_rx frameRx;
        uint8_t raw[sizeof(s_xl_eth_frame_rx)];
    } tagData;
};

// The bytes of a received frame's Ethernet header and payload start here
// and end with the event.
constexpr size_t XL_ETH_FRAME_OFFSET = offsetof(XLethEvent, tagData.frameRx.destMAC);
constexpr size_t XL_ETH_FRAME_AREA = sizeof(XLethEvent) - XL_ETH_FRAME_OFFSET;

static_assert(offsetof(XLdriverConfig, channelCount) == 4, "XLdriverConfig layout");
static_assert(offsetof(XLdriverConfig, channel) == 48, "XLdriverConfig layout");
static_assert(offsetof(XLchannelConfig, channelIndex) == 41, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, channelMask) == 42, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, busParams.busType) == 63, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, busParams.data.ethernet.macAddr) == 67, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, busParams.data.ethernet.connector) == 73, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, busParams.data.ethernet.phy) == 74, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, busParams.data.ethernet.link) == 75, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, busParams.data.ethernet.speed) == 76, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, busParams.data.ethernet.clockMode) == 77, "XLchannelConfig layout");
static_assert(offsetof(XLchannelConfig, serialNumber) == 147, "XLchannelConfig layout");
static_assert(offsetof(XLethEvent, tag) == 4, "XLethEvent layout");
static_assert(offsetof(XLethEvent, timeStampSync) == 24, "XLethEvent layout");
static_assert(offsetof(XLethEvent, tagData.frameRx.dataLen) == 40, "XLethEvent layout");
static_assert(XL_ETH_FRAME_OFFSET == 60, "XLethEvent layout");
static_assert(XL_ETH_FRAME_AREA >= 12 + XL_ETH_MAX_DATA_LEN, "XLethEvent layout");
static_assert(sizeof(XLethConfig) == 28, "XLethConfig layout");

static_assert(sizeof(XLevent) == 48, "XLevent layout");
static_assert(sizeof(XLcanRxEvent) == 128, "XLcanRxEvent layout");
static_assert(sizeof(XLcanTxEvent) == 88, "XLcanTxEvent layout");
static_assert(sizeof(XLcanFdConf) == 40, "XLcanFdConf layout");
static_assert(sizeof(XLchannelConfig) == 227, "XLchannelConfig layout");
static_assert(sizeof(XLdriverConfig) == 14576, "XLdriverConfig layout");

// ---- entry points ----

typedef XLstatus (*XlOpenDriverFn)();
typedef XLstatus (*XlCloseDriverFn)();
typedef XLstatus (*XlGetDriverConfigFn)(XLdriverConfig* config);
typedef const char* (*XlGetErrorStringFn)(XLstatus status);
typedef XLstatus (*XlOpenPortFn)(XLportHandle* port, const char* userName, XLaccess accessMask,
                                 XLaccess* permissionMask, unsigned rxQueueSize, unsigned interfaceVersion,
                                 unsigned busType);
typedef XLstatus (*XlClosePortFn)(XLportHandle port);
typedef XLstatus (*XlSetNotificationFn)(XLportHandle port, XLhandle* handle, int queueLevel);
typedef XLstatus (*XlActivateChannelFn)(XLportHandle port, XLaccess accessMask, unsigned busType, unsigned flags);
typedef XLstatus (*XlDeactivateChannelFn)(XLportHandle port, XLaccess accessMask);
typedef XLstatus (*XlCanSetChannelBitrateFn)(XLportHandle port, XLaccess accessMask, uint32_t bitrate);
typedef XLstatus (*XlCanSetChannelOutputFn)(XLportHandle port, XLaccess accessMask, int mode);
typedef XLstatus (*XlCanFdSetConfigurationFn)(XLportHandle port, XLaccess accessMask, XLcanFdConf* config);
typedef XLstatus (*XlReceiveFn)(XLportHandle port, unsigned* eventCount, XLevent* events);
typedef XLstatus (*XlCanReceiveFn)(XLportHandle port, XLcanRxEvent* event);
typedef XLstatus (*XlCanTransmitFn)(XLportHandle port, XLaccess accessMask, unsigned* messageCount, void* messages);
typedef XLstatus (*XlCanTransmitExFn)(XLportHandle port, XLaccess accessMask, unsigned messageCount,
                                      unsigned* sentCount, XLcanTxEvent* messages);
typedef XLstatus (*XlGetSyncTimeFn)(XLportHandle port, XLuint64* timeInNs);
typedef XLstatus (*XlEthReceiveFn)(XLportHandle port, XLethEvent* event);
typedef XLstatus (*XlEthSetConfigFn)(XLportHandle port, XLaccess accessMask, uint32_t userHandle,
                                     const XLethConfig* config);
typedef XLstatus (*XlEthSetBypassFn)(XLportHandle port, XLaccess accessMask, uint32_t userHandle,
                                     uint32_t mode);

} // extern "C"

#endif // XLAPI_H
