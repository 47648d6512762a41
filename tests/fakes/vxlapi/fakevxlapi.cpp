// The simulated XL Driver Library. One process-wide state under one mutex;
// each port's notification descriptor is an eventfd, readable while the
// port's receive queue holds events (and after transmit room came back).

#include "fakevxlapi.h"

#include "xlapi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#define XL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr unsigned RxFlagOverrun = 0x20; // XL_CAN_RXMSG_FLAG_OVERRUN
constexpr unsigned DefaultSerial = 12345;
constexpr unsigned DefaultEthSerial = 54321;
const unsigned FdLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

enum Fn {
    FnOpenDriver, FnCloseDriver, FnGetDriverConfig, FnOpenPort, FnClosePort, FnSetNotification,
    FnActivateChannel, FnDeactivateChannel, FnCanSetChannelBitrate, FnCanSetChannelOutput,
    FnCanFdSetConfiguration, FnReceive, FnCanReceive, FnCanTransmit, FnCanTransmitEx, FnGetSyncTime,
    FnEthReceive, FnEthSetConfig, FnEthSetBypass,
    FnCount
};
const char* const FnNames[FnCount] = {
    "xlOpenDriver", "xlCloseDriver", "xlGetDriverConfig", "xlOpenPort", "xlClosePort", "xlSetNotification",
    "xlActivateChannel", "xlDeactivateChannel", "xlCanSetChannelBitrate", "xlCanSetChannelOutput",
    "xlCanFdSetConfiguration", "xlReceive", "xlCanReceive", "xlCanTransmit", "xlCanTransmitEx", "xlGetSyncTime",
    "xlEthReceive", "xlEthSetConfig", "xlEthSetBypass"};

int fnIndex(const char* name)
{
    for (int i = 0; i < FnCount; ++i) {
        if (name && std::strcmp(name, FnNames[i]) == 0)
            return i;
    }
    return -1;
}

struct Port
{
    XLportHandle handle = 0;
    XLaccess mask = 0;
    XLaccess active = 0;
    bool fd = false;
    bool eth = false; // opened with the Ethernet bus type
    unsigned capacity = 0;
    int eventFd = -1;
    bool overrunPending = false;
    std::deque<XLevent> classic;
    std::deque<XLcanRxEvent> fdEvents;
    std::deque<XLethEvent> ethEvents;

    size_t size() const { return eth ? ethEvents.size() : fd ? fdEvents.size() : classic.size(); }
};

struct Channel
{
    XLchannelConfig config;
    bool busOff = false;
    bool txFull = false;
};

// A frame on the bus.
struct Frame
{
    unsigned id = 0; // with XL_CAN_EXT_MSG_ID for extended ids
    bool fd = false, brs = false, remote = false;
    bool wakeUp = false; // sent as a high-voltage wake-up (single-wire CAN)
    unsigned dlc = 0;
    unsigned length = 0;
    uint8_t data[64] = {};
};

struct Script
{
    int status = 0;
    int remaining = 0;
};

struct State
{
    std::mutex mutex;
    std::vector<Channel> channels;
    std::map<XLportHandle, std::unique_ptr<Port>> ports;
    XLportHandle nextHandle = 1;
    int calls[FnCount] = {};
    Script scripts[FnCount];
    std::map<std::string, long long> last;
    std::string appName;
    int64_t clockOffsetNs = 0;
    // xlEthSetBypass and xlEthSetConfig calls in order, as
    // "mask/handle/mode" and "mask/handle/speed,duplex,...".
    std::vector<std::string> ethBypass;
    std::vector<std::string> ethConfigs;
    long long ethDropped = 0;
};

// Never destroyed: plug-ins close the library from their own clean-up at
// process exit, after this library's statics would be gone.
State& state()
{
    static State* const s = new State;
    return *s;
}

uint64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t nowNs(const State& s)
{
    return uint64_t(int64_t(monotonicNs()) + s.clockOffsetNs);
}

Channel makeChannel(const char* name, int position, unsigned serial, unsigned busCaps, unsigned chanCaps)
{
    Channel c;
    std::memset(&c.config, 0, sizeof(c.config));
    std::strncpy(c.config.name, name, XL_MAX_LENGTH);
    c.config.hwType = 57;
    c.config.hwChannel = uint8_t(position);
    c.config.channelIndex = uint8_t(position);
    c.config.channelMask = XLaccess(1) << position;
    c.config.channelCapabilities = chanCaps;
    c.config.channelBusCapabilities = busCaps;
    c.config.connectedBusType = XL_BUS_TYPE_CAN;
    c.config.serialNumber = serial;
    std::strncpy(c.config.transceiverName, "On board CAN 1051cap(Highspeed)", XL_MAX_LENGTH);
    return c;
}

// An Ethernet channel: link up on an IEEE PHY at 100 Mbit/s on RJ45, MAC
// 02:00:5e:10:00:<position>.
Channel makeEthChannel(const char* name, int position, unsigned serial)
{
    Channel c;
    std::memset(&c.config, 0, sizeof(c.config));
    std::strncpy(c.config.name, name, XL_MAX_LENGTH);
    c.config.hwType = 97;
    c.config.hwChannel = uint8_t(position);
    c.config.channelIndex = uint8_t(position);
    c.config.channelMask = XLaccess(1) << position;
    c.config.channelBusCapabilities = XL_BUS_TYPE_ETHERNET | (XL_BUS_TYPE_ETHERNET << 16);
    c.config.connectedBusType = XL_BUS_TYPE_ETHERNET;
    c.config.busParams.busType = XL_BUS_TYPE_ETHERNET;
    s_xl_bus_params_data_ethernet& e = c.config.busParams.data.ethernet;
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, uint8_t(position)};
    std::memcpy(e.macAddr, mac, 6);
    e.connector = XL_ETH_CONNECTOR_RJ45;
    e.phy = XL_ETH_PHY_IEEE;
    e.link = XL_ETH_LINK_UP;
    e.speed = XL_ETH_SPEED_100;
    e.clockMode = XL_ETH_CLOCK_DONT_CARE;
    c.config.serialNumber = serial;
    return c;
}

void resetLocked(State& s)
{
    for (auto& entry : s.ports) {
        if (entry.second->eventFd >= 0)
            ::close(entry.second->eventFd);
    }
    s.ports.clear();
    s.channels.clear();
    const unsigned caps = XL_BUS_COMPATIBLE_CAN | XL_BUS_ACTIVE_CAP_CAN;
    const unsigned fd = XL_CHANNEL_FLAG_CANFD_ISO_SUPPORT | XL_CHANNEL_FLAG_CANFD_BOSCH_SUPPORT;
    s.channels.push_back(makeChannel("VN1630A Channel 1", 0, DefaultSerial, caps, fd));
    s.channels.push_back(makeChannel("VN1630A Channel 2", 1, DefaultSerial, caps, fd));
    s.channels.push_back(makeEthChannel("VN5610A Channel 1", 2, DefaultEthSerial));
    s.channels.push_back(makeEthChannel("VN5610A Channel 2", 3, DefaultEthSerial));
    // The second one: a BroadR-Reach link in master clock mode on D-Sub.
    s_xl_bus_params_data_ethernet& second = s.channels.back().config.busParams.data.ethernet;
    second.phy = XL_ETH_PHY_BROADR;
    second.connector = XL_ETH_CONNECTOR_DSUB;
    second.clockMode = XL_ETH_CLOCK_MASTER;
    s.ethBypass.clear();
    s.ethConfigs.clear();
    s.ethDropped = 0;
    std::fill(std::begin(s.calls), std::end(s.calls), 0);
    std::fill(std::begin(s.scripts), std::end(s.scripts), Script());
    s.last.clear();
    s.appName.clear();
    s.clockOffsetNs = 0;
}

struct Init
{
    Init() { resetLocked(state()); }
} s_init;

// Counts the call; a scripted status when one is due, else -1.
int enter(State& s, Fn fn)
{
    ++s.calls[fn];
    Script& script = s.scripts[fn];
    if (script.remaining == 0)
        return -1;
    if (script.remaining > 0)
        --script.remaining;
    return script.status;
}

Port* findPort(State& s, XLportHandle handle)
{
    const auto it = s.ports.find(handle);
    return it == s.ports.end() ? nullptr : it->second.get();
}

int channelPosition(XLaccess mask)
{
    for (int i = 0; i < 64; ++i) {
        if (mask & (XLaccess(1) << i))
            return i;
    }
    return -1;
}

void signal(Port& port)
{
    if (port.eventFd >= 0) {
        const uint64_t one = 1;
        const ssize_t ignored = ::write(port.eventFd, &one, sizeof(one));
        (void)ignored;
    }
}

void unsignal(Port& port)
{
    if (port.eventFd >= 0) {
        uint64_t value;
        const ssize_t ignored = ::read(port.eventFd, &value, sizeof(value));
        (void)ignored;
    }
}

// Queues an event; a full queue drops it and marks the next one.
void pushClassic(Port& port, XLevent event)
{
    if (port.classic.size() >= port.capacity) {
        port.overrunPending = true;
        return;
    }
    if (port.overrunPending && event.tag == XL_RECEIVE_MSG) {
        event.tagData.msg.flags |= XL_CAN_MSG_FLAG_OVERRUN;
        port.overrunPending = false;
    }
    const bool wasEmpty = port.classic.empty();
    port.classic.push_back(event);
    if (wasEmpty)
        signal(port);
}

void pushFd(Port& port, XLcanRxEvent event)
{
    if (port.fdEvents.size() >= port.capacity) {
        port.overrunPending = true;
        return;
    }
    if (port.overrunPending && (event.tag == XL_CAN_EV_TAG_RX_OK || event.tag == XL_CAN_EV_TAG_TX_OK)) {
        event.tagData.canRxOkMsg.msgFlags |= RxFlagOverrun;
        port.overrunPending = false;
    }
    const bool wasEmpty = port.fdEvents.empty();
    port.fdEvents.push_back(event);
    if (wasEmpty)
        signal(port);
}

XLevent classicEvent(uint8_t tag, int position, uint64_t time)
{
    XLevent e;
    std::memset(&e, 0, sizeof(e));
    e.tag = tag;
    e.chanIndex = uint8_t(position);
    e.timeStamp = time;
    return e;
}

XLcanRxEvent fdEvent(uint16_t tag, int position, uint64_t time)
{
    XLcanRxEvent e;
    std::memset(&e, 0, sizeof(e));
    e.size = int32_t(sizeof(XLcanRxEvent));
    e.tag = tag;
    e.chanIndex = uint8_t(position);
    e.timeStamp = time;
    return e;
}

// Delivers a frame to a port as seen on channel position.
void deliver(Port& port, const Frame& f, int position, uint64_t time, bool echo)
{
    if (port.fd) {
        XLcanRxEvent e = fdEvent(echo ? XL_CAN_EV_TAG_TX_OK : XL_CAN_EV_TAG_RX_OK, position, time);
        s_xl_can_ev_rx_msg& m = e.tagData.canRxOkMsg;
        m.canId = f.id;
        m.msgFlags = (f.fd ? XL_CAN_RXMSG_FLAG_EDL : 0) | (f.brs ? XL_CAN_RXMSG_FLAG_BRS : 0)
                     | (f.remote ? XL_CAN_RXMSG_FLAG_RTR : 0) | (f.wakeUp ? XL_CAN_RXMSG_FLAG_WAKEUP : 0);
        m.dlc = uint8_t(f.dlc);
        m.totalBitCnt = uint16_t(((f.id & XL_CAN_EXT_MSG_ID) ? 63 : 44) + 8 * f.length);
        std::memcpy(m.data, f.data, sizeof(m.data));
        pushFd(port, e);
        return;
    }
    if (f.fd)
        return; // a classic controller sees no CAN FD frame
    XLevent e = classicEvent(XL_RECEIVE_MSG, position, time);
    s_xl_can_msg& m = e.tagData.msg;
    m.id = f.id;
    m.dlc = uint16_t(f.dlc);
    m.flags = uint16_t((f.remote ? XL_CAN_MSG_FLAG_REMOTE_FRAME : 0) | (f.wakeUp ? XL_CAN_MSG_FLAG_WAKEUP : 0)
                       | (echo ? XL_CAN_MSG_FLAG_TX_COMPLETED : 0));
    std::memcpy(m.data, f.data, 8);
    pushClassic(port, e);
}

// Puts a frame on the bus from channel position; every other activated
// channel's ports receive it.
void sendOnBus(State& s, const Frame& f, int position)
{
    const uint64_t time = nowNs(s);
    for (auto& entry : s.ports) {
        Port& port = *entry.second;
        for (size_t c = 0; c < s.channels.size(); ++c) {
            if (int(c) != position && (port.active & (XLaccess(1) << c))) {
                deliver(port, f, int(c), time, false);
                break;
            }
        }
    }
}

template <class Make>
void toChannelPorts(State& s, int position, Make make)
{
    for (auto& entry : s.ports) {
        Port& port = *entry.second;
        if (position >= 0 && position < 64 && (port.active & (XLaccess(1) << position)))
            make(port);
    }
}

// Checks of a transmit; XL_SUCCESS when the frame may go.
XLstatus transmitStatus(State& s, Port* port, XLaccess mask, int& position)
{
    if (!port)
        return XL_ERR_INVALID_PORT;
    position = channelPosition(mask & port->mask);
    if (position < 0 || position >= int(s.channels.size()))
        return XL_ERR_INVALID_ACCESS;
    if (!(port->active & (XLaccess(1) << position)))
        return XL_ERR_TX_NOT_POSSIBLE;
    if (s.channels[size_t(position)].busOff)
        return XL_ERR_TX_NOT_POSSIBLE;
    if (s.channels[size_t(position)].txFull)
        return XL_ERR_QUEUE_IS_FULL;
    return XL_SUCCESS;
}

} // namespace

// ---- entry points ----

XL_EXPORT XLstatus xlOpenDriver()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnOpenDriver);
    return XLstatus(scripted >= 0 ? scripted : XL_SUCCESS);
}

XL_EXPORT XLstatus xlCloseDriver()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnCloseDriver);
    return XLstatus(scripted >= 0 ? scripted : XL_SUCCESS);
}

XL_EXPORT XLstatus xlGetDriverConfig(XLdriverConfig* config)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnGetDriverConfig);
    if (scripted >= 0)
        return XLstatus(scripted);
    if (!config)
        return XL_ERR_WRONG_PARAMETER;
    std::memset(config, 0, sizeof(*config));
    config->dllVersion = 0x14000000;
    config->channelCount = unsigned(std::min<size_t>(s.channels.size(), XL_CONFIG_MAX_CHANNELS));
    for (unsigned i = 0; i < config->channelCount; ++i)
        config->channel[i] = s.channels[i].config;
    return XL_SUCCESS;
}

XL_EXPORT const char* xlGetErrorString(XLstatus status)
{
    switch (status) {
    case XL_SUCCESS: return "XL_SUCCESS";
    case XL_ERR_QUEUE_IS_EMPTY: return "XL_ERR_QUEUE_IS_EMPTY";
    case XL_ERR_QUEUE_IS_FULL: return "XL_ERR_QUEUE_IS_FULL";
    case XL_ERR_TX_NOT_POSSIBLE: return "XL_ERR_TX_NOT_POSSIBLE";
    case XL_ERR_WRONG_PARAMETER: return "XL_ERR_WRONG_PARAMETER";
    case XL_ERR_INVALID_ACCESS: return "XL_ERR_INVALID_ACCESS";
    case XL_ERR_INVALID_PORT: return "XL_ERR_INVALID_PORT";
    case XL_ERR_HW_NOT_PRESENT: return "XL_ERR_HW_NOT_PRESENT";
    case XL_ERR_WRONG_COMMAND: return "XL_ERR_WRONG_COMMAND";
    case XL_ERR_CANNOT_OPEN_DRIVER: return "XL_ERR_CANNOT_OPEN_DRIVER";
    default: return "XL_ERR_UNKNOWN";
    }
}

XL_EXPORT XLstatus xlOpenPort(XLportHandle* port, const char* userName, XLaccess accessMask,
                              XLaccess* permissionMask, unsigned rxQueueSize, unsigned interfaceVersion,
                              unsigned busType)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnOpenPort);
    s.appName = userName ? userName : "";
    s.last["openPort.queueSize"] = rxQueueSize;
    s.last["openPort.version"] = interfaceVersion;
    s.last["openPort.busType"] = busType;
    s.last["openPort.accessMask"] = (long long)accessMask;
    if (scripted >= 0)
        return XLstatus(scripted);
    const XLaccess all = s.channels.size() >= 64 ? ~XLaccess(0) : (XLaccess(1) << s.channels.size()) - 1;
    if (!port || !accessMask || (accessMask & ~all))
        return XL_ERR_INVALID_ACCESS;
    if ((interfaceVersion != XL_INTERFACE_VERSION_V3 && interfaceVersion != XL_INTERFACE_VERSION_V4)
        || (busType != XL_BUS_TYPE_CAN && busType != XL_BUS_TYPE_ETHERNET) || rxQueueSize == 0)
        return XL_ERR_WRONG_PARAMETER;
    const bool eth = busType == XL_BUS_TYPE_ETHERNET;
    if (eth && interfaceVersion != XL_INTERFACE_VERSION_V4)
        return XL_ERR_WRONG_PARAMETER;
    // Each channel of the mask must run the bus type asked for.
    for (size_t c = 0; c < s.channels.size(); ++c) {
        if ((accessMask & (XLaccess(1) << c))
            && (s.channels[c].config.connectedBusType == XL_BUS_TYPE_ETHERNET) != eth)
            return XL_ERR_INVALID_ACCESS;
    }
    std::unique_ptr<Port> p(new Port);
    p->handle = s.nextHandle++;
    p->mask = accessMask;
    p->eth = eth;
    p->fd = !eth && interfaceVersion == XL_INTERFACE_VERSION_V4;
    // An Ethernet port's queue size is in bytes; CAN ports count events.
    p->capacity = eth ? unsigned(rxQueueSize / sizeof(XLethEvent)) : rxQueueSize;
    *port = p->handle;
    if (permissionMask)
        *permissionMask = accessMask;
    s.ports[p->handle] = std::move(p);
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlClosePort(XLportHandle port)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnClosePort);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    // The port goes even when a failure is scripted: a caller that sees the
    // failure still has no port.
    if (p->eventFd >= 0)
        ::close(p->eventFd);
    s.ports.erase(port);
    return XLstatus(scripted >= 0 ? scripted : XL_SUCCESS);
}

XL_EXPORT XLstatus xlSetNotification(XLportHandle port, XLhandle* handle, int queueLevel)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnSetNotification);
    s.last["notification.level"] = queueLevel;
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    if (!handle)
        return XL_ERR_WRONG_PARAMETER;
    if (p->eventFd < 0) {
        p->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (p->eventFd < 0)
            return XL_ERR_WRONG_PARAMETER;
        if (p->size() > 0)
            signal(*p);
    }
    *handle = reinterpret_cast<XLhandle>(intptr_t(p->eventFd));
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlActivateChannel(XLportHandle port, XLaccess accessMask, unsigned busType, unsigned flags)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnActivateChannel);
    s.last["activate.busType"] = busType;
    s.last["activate.flags"] = flags;
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    if (!(accessMask & p->mask))
        return XL_ERR_INVALID_ACCESS;
    if ((busType == XL_BUS_TYPE_ETHERNET) != p->eth)
        return XL_ERR_WRONG_PARAMETER;
    p->active |= accessMask & p->mask;
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlDeactivateChannel(XLportHandle port, XLaccess accessMask)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnDeactivateChannel);
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    p->active &= ~accessMask;
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlCanSetChannelBitrate(XLportHandle port, XLaccess, uint32_t bitrate)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnCanSetChannelBitrate);
    s.last["bitrate"] = bitrate;
    if (scripted >= 0)
        return XLstatus(scripted);
    return findPort(s, port) ? XL_SUCCESS : XL_ERR_INVALID_PORT;
}

XL_EXPORT XLstatus xlCanSetChannelOutput(XLportHandle port, XLaccess, int mode)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnCanSetChannelOutput);
    s.last["output"] = mode;
    if (scripted >= 0)
        return XLstatus(scripted);
    return findPort(s, port) ? XL_SUCCESS : XL_ERR_INVALID_PORT;
}

XL_EXPORT XLstatus xlCanFdSetConfiguration(XLportHandle port, XLaccess, XLcanFdConf* conf)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnCanFdSetConfiguration);
    if (conf) {
        s.last["fd.arbitrationBitRate"] = conf->arbitrationBitRate;
        s.last["fd.sjwAbr"] = conf->sjwAbr;
        s.last["fd.tseg1Abr"] = conf->tseg1Abr;
        s.last["fd.tseg2Abr"] = conf->tseg2Abr;
        s.last["fd.dataBitRate"] = conf->dataBitRate;
        s.last["fd.sjwDbr"] = conf->sjwDbr;
        s.last["fd.tseg1Dbr"] = conf->tseg1Dbr;
        s.last["fd.tseg2Dbr"] = conf->tseg2Dbr;
        s.last["fd.options"] = conf->options;
    }
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    return p->fd && conf ? XL_SUCCESS : XL_ERR_WRONG_PARAMETER;
}

XL_EXPORT XLstatus xlReceive(XLportHandle port, unsigned* eventCount, XLevent* events)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnReceive);
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    if (!eventCount || !events || p->fd)
        return XL_ERR_WRONG_PARAMETER;
    unsigned n = 0;
    while (n < *eventCount && !p->classic.empty()) {
        events[n++] = p->classic.front();
        p->classic.pop_front();
    }
    *eventCount = n;
    if (p->classic.empty())
        unsignal(*p);
    return n ? XL_SUCCESS : XL_ERR_QUEUE_IS_EMPTY;
}

XL_EXPORT XLstatus xlCanReceive(XLportHandle port, XLcanRxEvent* event)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnCanReceive);
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    if (!event || !p->fd)
        return XL_ERR_WRONG_PARAMETER;
    if (p->fdEvents.empty()) {
        unsignal(*p);
        return XL_ERR_QUEUE_IS_EMPTY;
    }
    *event = p->fdEvents.front();
    p->fdEvents.pop_front();
    if (p->fdEvents.empty())
        unsignal(*p);
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlCanTransmit(XLportHandle port, XLaccess accessMask, unsigned* messageCount, void* messages)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnCanTransmit);
    if (scripted >= 0)
        return XLstatus(scripted);
    if (!messageCount || !messages)
        return XL_ERR_WRONG_PARAMETER;
    Port* p = findPort(s, port);
    int position = -1;
    const XLstatus status = transmitStatus(s, p, accessMask, position);
    if (status != XL_SUCCESS)
        return status;
    const XLevent* events = static_cast<const XLevent*>(messages);
    for (unsigned i = 0; i < *messageCount; ++i) {
        const XLevent& e = events[i];
        if (e.tag != XL_TRANSMIT_MSG)
            return XL_ERR_WRONG_PARAMETER;
        const s_xl_can_msg& m = e.tagData.msg;
        s.last["tx.flags"] = m.flags;
        Frame f;
        f.id = m.id;
        f.dlc = m.dlc;
        // A remote frame carries its DLC and no data bytes.
        f.remote = (m.flags & XL_CAN_MSG_FLAG_REMOTE_FRAME) != 0;
        f.wakeUp = (m.flags & XL_CAN_MSG_FLAG_WAKEUP) != 0;
        f.length = f.remote ? 0 : std::min<unsigned>(m.dlc, 8);
        std::memcpy(f.data, m.data, f.length);
        sendOnBus(s, f, position);
        if (m.flags & XL_CAN_MSG_FLAG_TX_COMPLETED)
            deliver(*p, f, position, nowNs(s), true);
    }
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlCanTransmitEx(XLportHandle port, XLaccess accessMask, unsigned messageCount,
                                   unsigned* sentCount, XLcanTxEvent* messages)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnCanTransmitEx);
    if (scripted >= 0)
        return XLstatus(scripted);
    if (!sentCount || !messages)
        return XL_ERR_WRONG_PARAMETER;
    *sentCount = 0;
    Port* p = findPort(s, port);
    int position = -1;
    const XLstatus status = transmitStatus(s, p, accessMask, position);
    if (status != XL_SUCCESS)
        return status;
    if (!p->fd)
        return XL_ERR_WRONG_PARAMETER;
    for (unsigned i = 0; i < messageCount; ++i) {
        const XLcanTxEvent& e = messages[i];
        if (e.tag != XL_CAN_EV_TAG_TX_MSG || e.tagData.canMsg.dlc > 15)
            return XL_ERR_WRONG_PARAMETER;
        const s_xl_can_tx_msg& m = e.tagData.canMsg;
        s.last["tx.transId"] = e.transId;
        s.last["tx.flags"] = m.msgFlags;
        Frame f;
        f.id = m.canId;
        f.fd = m.msgFlags & XL_CAN_TXMSG_FLAG_EDL;
        f.brs = m.msgFlags & XL_CAN_TXMSG_FLAG_BRS;
        // A remote request is a classic frame: with the FD format bit it
        // does not exist.
        f.remote = m.msgFlags & XL_CAN_TXMSG_FLAG_RTR;
        f.wakeUp = m.msgFlags & XL_CAN_TXMSG_FLAG_WAKEUP;
        if (f.remote && f.fd)
            return XL_ERR_WRONG_PARAMETER;
        f.dlc = m.dlc;
        f.length = f.remote ? 0 : f.fd ? FdLengths[m.dlc] : std::min<unsigned>(m.dlc, 8);
        std::memcpy(f.data, m.data, f.length);
        sendOnBus(s, f, position);
        deliver(*p, f, position, nowNs(s), true);
        ++*sentCount;
    }
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlGetSyncTime(XLportHandle port, XLuint64* timeInNs)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnGetSyncTime);
    if (scripted >= 0)
        return XLstatus(scripted);
    if (!findPort(s, port))
        return XL_ERR_INVALID_PORT;
    if (!timeInNs)
        return XL_ERR_WRONG_PARAMETER;
    *timeInNs = nowNs(s);
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlEthReceive(XLportHandle port, XLethEvent* event)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnEthReceive);
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    if (!event || !p->eth)
        return XL_ERR_WRONG_PARAMETER;
    if (p->ethEvents.empty()) {
        unsignal(*p);
        return XL_ERR_QUEUE_IS_EMPTY;
    }
    std::memcpy(event, &p->ethEvents.front(), sizeof(XLethEvent));
    p->ethEvents.pop_front();
    if (p->ethEvents.empty())
        unsignal(*p);
    return XL_SUCCESS;
}

XL_EXPORT XLstatus xlEthSetConfig(XLportHandle port, XLaccess accessMask, uint32_t userHandle,
                                  const XLethConfig* config)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnEthSetConfig);
    if (config) {
        std::string text = std::to_string(accessMask) + "/" + std::to_string(userHandle) + "/";
        const uint32_t values[7] = {config->speed,     config->duplex,  config->connector, config->phy,
                                    config->clockMode, config->mdiMode, config->brPairs};
        for (int i = 0; i < 7; ++i)
            text += (i ? "," : "") + std::to_string(values[i]);
        s.ethConfigs.push_back(text);
    }
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    return p->eth && config && (accessMask & p->mask) == accessMask ? XL_SUCCESS : XL_ERR_WRONG_PARAMETER;
}

XL_EXPORT XLstatus xlEthSetBypass(XLportHandle port, XLaccess accessMask, uint32_t userHandle, uint32_t mode)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int scripted = enter(s, FnEthSetBypass);
    s.ethBypass.push_back(std::to_string(accessMask) + "/" + std::to_string(userHandle) + "/" + std::to_string(mode));
    if (scripted >= 0)
        return XLstatus(scripted);
    Port* p = findPort(s, port);
    if (!p)
        return XL_ERR_INVALID_PORT;
    if (!p->eth || mode > XL_ETH_BYPASS_MACCORE || (accessMask & p->mask) != accessMask)
        return XL_ERR_WRONG_PARAMETER;
    return XL_SUCCESS;
}

// ---- control calls ----

void fake_xl_reset(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    resetLocked(s);
}

int fake_xl_add_channel(const char* name, unsigned serialNumber, unsigned busCapabilities,
                        unsigned channelCapabilities)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int position = int(s.channels.size());
    s.channels.push_back(makeChannel(name, position, serialNumber, busCapabilities, channelCapabilities));
    return position;
}

void fake_xl_set_serial(int position, unsigned serialNumber)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (position >= 0 && position < int(s.channels.size()))
        s.channels[size_t(position)].config.serialNumber = serialNumber;
}

void fake_xl_script_status(const char* function, int status, int count)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int fn = fnIndex(function);
    if (fn >= 0)
        s.scripts[fn] = Script{status, count};
}

int fake_xl_call_count(const char* function)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int fn = fnIndex(function);
    return fn >= 0 ? s.calls[fn] : -1;
}

long long fake_xl_last_value(const char* key)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.last.find(key ? key : "");
    return it == s.last.end() ? -1 : it->second;
}

const char* fake_xl_last_app_name(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    static thread_local std::string copy;
    copy = s.appName;
    return copy.c_str();
}

void fake_xl_set_time_ns(uint64_t timeInNs)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clockOffsetNs = int64_t(timeInNs) - int64_t(monotonicNs());
}

void fake_xl_set_bus_off(int position, int on)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (position >= 0 && position < int(s.channels.size()))
        s.channels[size_t(position)].busOff = on != 0;
}

void fake_xl_set_tx_full(int position, int on)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (position < 0 || position >= int(s.channels.size()))
        return;
    s.channels[size_t(position)].txFull = on != 0;
    if (!on) {
        for (auto& entry : s.ports) {
            if (entry.second->mask & (XLaccess(1) << position))
                signal(*entry.second);
        }
    }
}

void fake_xl_inject_frame(int position, unsigned id, unsigned msgFlags, unsigned dlc, const uint8_t* data,
                          unsigned length)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint64_t time = nowNs(s);
    toChannelPorts(s, position, [&](Port& port) {
        if (port.fd) {
            XLcanRxEvent e = fdEvent(XL_CAN_EV_TAG_RX_OK, position, time);
            s_xl_can_ev_rx_msg& m = e.tagData.canRxOkMsg;
            m.canId = id;
            m.msgFlags = msgFlags;
            m.dlc = uint8_t(dlc);
            m.totalBitCnt = uint16_t(((id & XL_CAN_EXT_MSG_ID) ? 63 : 44) + 8 * std::min(length, 64u));
            std::memset(m.data, 0, sizeof(m.data));
            if (data)
                std::memcpy(m.data, data, std::min(length, 64u));
            pushFd(port, e);
        } else {
            XLevent e = classicEvent(XL_RECEIVE_MSG, position, time);
            s_xl_can_msg& m = e.tagData.msg;
            m.id = id;
            m.flags = uint16_t(msgFlags);
            m.dlc = uint16_t(dlc);
            if (data)
                std::memcpy(m.data, data, std::min(length, 8u));
            pushClassic(port, e);
        }
    });
}

void fake_xl_inject_error(int position, int errorCode)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint64_t time = nowNs(s);
    toChannelPorts(s, position, [&](Port& port) {
        if (port.fd) {
            XLcanRxEvent e = fdEvent(XL_CAN_EV_TAG_RX_ERROR, position, time);
            e.tagData.canError.errorCode = uint8_t(errorCode);
            pushFd(port, e);
        } else {
            XLevent e = classicEvent(XL_RECEIVE_MSG, position, time);
            e.tagData.msg.flags = XL_CAN_MSG_FLAG_ERROR_FRAME;
            pushClassic(port, e);
        }
    });
}

void fake_xl_inject_chip_state(int position, int busStatus, int rxErrors, int txErrors)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint64_t time = nowNs(s);
    toChannelPorts(s, position, [&](Port& port) {
        if (port.fd) {
            XLcanRxEvent e = fdEvent(XL_CAN_EV_TAG_CHIP_STATE, position, time);
            e.tagData.canChipState.busStatus = uint8_t(busStatus);
            e.tagData.canChipState.rxErrorCounter = uint8_t(rxErrors);
            e.tagData.canChipState.txErrorCounter = uint8_t(txErrors);
            pushFd(port, e);
        } else {
            XLevent e = classicEvent(XL_CHIP_STATE, position, time);
            e.tagData.chipState.busStatus = uint8_t(busStatus);
            e.tagData.chipState.rxErrorCounter = uint8_t(rxErrors);
            e.tagData.chipState.txErrorCounter = uint8_t(txErrors);
            pushClassic(port, e);
        }
    });
}

void fake_xl_inject_timer(int position)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint64_t time = nowNs(s);
    toChannelPorts(s, position, [&](Port& port) {
        if (!port.fd) {
            XLevent e = classicEvent(XL_TIMER, position, time);
            // Whatever a timer event carries, it is no frame.
            e.tagData.msg.id = 0x7FF;
            e.tagData.msg.dlc = 8;
            std::memset(e.tagData.msg.data, 0xEE, 8);
            pushClassic(port, e);
        }
    });
}

void fake_xl_inject_fd_tag(int position, unsigned tag)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint64_t time = nowNs(s);
    toChannelPorts(s, position, [&](Port& port) {
        if (port.fd)
            pushFd(port, fdEvent(uint16_t(tag), position, time));
    });
}

int fake_xl_open_ports(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return int(s.ports.size());
}

int fake_xl_add_eth_channel(const char* name, unsigned serialNumber)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int position = int(s.channels.size());
    s.channels.push_back(makeEthChannel(name, position, serialNumber));
    return position;
}

void fake_xl_set_eth_link(int position, int link, int phy, int speed, int connector, int clockMode)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (position < 0 || position >= int(s.channels.size()))
        return;
    s_xl_bus_params_data_ethernet& e = s.channels[size_t(position)].config.busParams.data.ethernet;
    e.link = uint8_t(link);
    e.phy = uint8_t(phy);
    e.speed = uint8_t(speed);
    e.connector = uint8_t(connector);
    e.clockMode = uint8_t(clockMode);
}

long long fake_xl_eth_inject(int position, unsigned tag, const uint8_t* frame, unsigned length, unsigned dataLength,
                             long long count)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (position < 0 || position >= int(s.channels.size()))
        return 0;
    XLethEvent e;
    std::memset(&e, 0, sizeof(e));
    e.size = uint32_t(sizeof(e));
    e.tag = uint16_t(tag);
    e.channelIndex = uint16_t(position);
    e.tagData.frameRx.dataLen = uint16_t(dataLength);
    if (frame)
        std::memcpy(e.tagData.raw + (XL_ETH_FRAME_OFFSET - offsetof(XLethEvent, tagData)), frame,
                    std::min<size_t>(length, XL_ETH_FRAME_AREA));
    long long queued = 0;
    for (long long i = 0; i < count; ++i) {
        e.timeStampSync = nowNs(s);
        for (auto& entry : s.ports) {
            Port& port = *entry.second;
            if (!port.eth || !(port.active & (XLaccess(1) << position)))
                continue;
            if (port.ethEvents.size() >= port.capacity) {
                ++s.ethDropped;
                continue;
            }
            const bool wasEmpty = port.ethEvents.empty();
            port.ethEvents.push_back(e);
            ++queued;
            if (wasEmpty)
                signal(port);
        }
    }
    return queued;
}

int fake_xl_eth_pending(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    size_t n = 0;
    for (auto& entry : s.ports)
        n += entry.second->ethEvents.size();
    return int(n);
}

const char* fake_xl_eth_calls(const char* function)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::vector<std::string>& calls =
        std::strcmp(function ? function : "", "xlEthSetBypass") == 0 ? s.ethBypass : s.ethConfigs;
    static thread_local std::string copy;
    copy.clear();
    for (const std::string& c : calls)
        copy += (copy.empty() ? "" : ";") + c;
    return copy.c_str();
}
