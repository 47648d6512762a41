#include "fakepcanbasic.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <sys/eventfd.h>
#include <unistd.h>

// Entry points of the simulated library, with the layouts the driver and
// python-can hand in: a classic message of 16 bytes (32-bit id, type byte,
// length byte, 8 data bytes, padding) and an 8-byte time stamp (32-bit
// milliseconds, 16-bit millisecond overflow, 16-bit microseconds).

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Message
{
    uint32_t id;
    uint8_t type;
    uint8_t length;
    uint8_t data[8];
};
static_assert(sizeof(Message) == 16, "PCAN message layout");

struct TimeStamp
{
    uint32_t millis;
    uint16_t millisOverflow;
    uint16_t micros;
};
static_assert(sizeof(TimeStamp) == 8, "PCAN time stamp layout");

constexpr uint32_t StatusOk = 0x0;
constexpr uint32_t StatusBusOff = 0x10;
constexpr uint32_t StatusReceiveEmpty = 0x20;
constexpr uint32_t StatusQueueOverrun = 0x40;
constexpr uint32_t StatusIllegalHardware = 0x1400;
constexpr uint32_t StatusIllegalParameterType = 0x4000;
constexpr uint32_t StatusIllegalParameterValue = 0x8000;
constexpr uint32_t StatusNotInitialized = 0x4000000;
constexpr uint32_t StatusIllegalOperation = 0x8000000;

constexpr uint8_t ParamReceiveEvent = 3;
constexpr uint8_t ParamApiVersion = 5;
constexpr uint8_t ParamListenOnly = 8;
constexpr uint8_t ParamChannelCondition = 13;
constexpr uint8_t ParamHardwareName = 14;
constexpr uint8_t ParamAllowErrorFrames = 0x20;

constexpr size_t ReceiveQueueCapacity = 4096;

struct Received
{
    Message message;
    uint64_t timeInUs;
    uint32_t status;
};

struct Channel
{
    std::string name;
    bool available = true;
    bool initialized = false;
    bool busOff = false;
    int listenOnly = 0;
    uint16_t bitrate = 0;
    int eventFd = -1;
    // The library's own descriptor (CAN_GetValue of the receive event):
    // readable while the receive queue holds messages.
    int deviceFd = -1;
    bool overrun = false;
    std::deque<Received> queue;
};

struct Script
{
    uint32_t status = 0;
    int count = 0;
};

std::mutex g_mutex;
// Never destroyed: drivers still close their channels while the process
// ends, after this library's static objects would be gone.
std::map<uint16_t, Channel>& g_channels = *new std::map<uint16_t, Channel>;
// Entry points by index, for the call counters and scripted statuses.
const char* const g_functions[] = {"CAN_Initialize", "CAN_Uninitialize", "CAN_Reset",     "CAN_GetStatus",
                                   "CAN_Read",       "CAN_Write",        "CAN_FilterMessages", "CAN_GetValue",
                                   "CAN_SetValue",   "CAN_GetErrorText"};
constexpr int FunctionCount = int(sizeof(g_functions) / sizeof(g_functions[0]));
Script g_scripts[FunctionCount];
int g_calls[FunctionCount];

int functionIndex(const char* name)
{
    for (int i = 0; i < FunctionCount; ++i) {
        if (name && strcmp(name, g_functions[i]) == 0)
            return i;
    }
    return -1;
}
std::chrono::steady_clock::time_point g_clockStart = std::chrono::steady_clock::now();
uint64_t g_clockOffsetInUs = 0;
bool g_clockRunning = true;

uint64_t clockUnlocked()
{
    if (!g_clockRunning)
        return g_clockOffsetInUs;
    auto elapsed = std::chrono::steady_clock::now() - g_clockStart;
    return g_clockOffsetInUs + uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void resetUnlocked()
{
    for (auto& entry : g_channels) {
        if (entry.second.deviceFd >= 0)
            ::close(entry.second.deviceFd);
    }
    g_channels.clear();
    g_channels[0x51].name = "PCAN-USB";
    g_channels[0x52].name = "PCAN-USB";
    for (int i = 0; i < FunctionCount; ++i) {
        g_scripts[i] = Script{};
        g_calls[i] = 0;
    }
    g_clockStart = std::chrono::steady_clock::now();
    g_clockOffsetInUs = 0;
    g_clockRunning = true;
}

struct Init
{
    Init() { resetUnlocked(); }
} g_init;

// Counts the call and answers a scripted status, if one is due (true).
bool enter(const char* function, uint32_t* status)
{
    static thread_local const char* s_lastName = nullptr;
    static thread_local int s_lastIndex = -1;
    if (function != s_lastName) {
        s_lastName = function;
        s_lastIndex = functionIndex(function);
    }
    Script& script = g_scripts[s_lastIndex];
    ++g_calls[s_lastIndex];
    if (script.count == 0)
        return false;
    if (script.count > 0)
        --script.count;
    *status = script.status;
    return true;
}

Channel* channelUnlocked(uint16_t handle)
{
    auto it = g_channels.find(handle);
    return it == g_channels.end() || !it->second.available ? nullptr : &it->second;
}

void signal(int fd)
{
    if (fd < 0)
        return;
    const uint64_t one = 1;
    ssize_t written = ::write(fd, &one, sizeof(one));
    (void)written;
}

void deliverUnlocked(Channel& channel, const Message& message, uint64_t timeInUs, uint32_t status)
{
    if (channel.queue.size() >= ReceiveQueueCapacity) {
        channel.overrun = true;
        return;
    }
    const bool wasEmpty = channel.queue.empty();
    if (channel.overrun && status == StatusOk)
        status = StatusQueueOverrun;
    channel.overrun = false;
    channel.queue.push_back({message, timeInUs, status});
    // The event is set when the queue stops being empty; a reader drains
    // the queue before it waits again.
    if (wasEmpty) {
        signal(channel.eventFd);
        signal(channel.deviceFd);
    }
}

const char* errorText(uint32_t status)
{
    switch (status) {
    case 0x0: return "No error";
    case 0x1: return "Transmit buffer in CAN controller is full";
    case 0x2: return "CAN controller was read too late";
    case 0x10: return "Bus error: the CAN controller is in bus-off state";
    case 0x20: return "Receive queue is empty";
    case 0x40: return "Receive queue was read too late";
    case 0x80: return "Transmit queue is full";
    case 0x1400: return "Hardware handle is invalid";
    case 0x4000: return "Invalid parameter";
    case 0x8000: return "Invalid parameter value";
    case 0x4000000: return "Channel is not initialized";
    case 0x8000000: return "Invalid operation";
    default: return nullptr;
    }
}

} // namespace

FAKE_EXPORT uint32_t CAN_Initialize(uint16_t handle, uint16_t bitrate, uint8_t, uint32_t, uint16_t)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_Initialize", &status))
        return status;
    Channel* channel = channelUnlocked(handle);
    if (!channel)
        return StatusIllegalHardware;
    if (channel->initialized)
        return StatusNotInitialized; // the library's answer to a second initialisation
    channel->initialized = true;
    channel->bitrate = bitrate;
    channel->queue.clear();
    channel->overrun = false;
    channel->busOff = false;
    return StatusOk;
}

FAKE_EXPORT uint32_t CAN_Uninitialize(uint16_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_Uninitialize", &status))
        return status;
    Channel* channel = channelUnlocked(handle);
    if (!channel)
        return StatusIllegalHardware;
    if (!channel->initialized)
        return StatusNotInitialized;
    channel->initialized = false;
    channel->eventFd = -1;
    channel->listenOnly = 0;
    channel->queue.clear();
    return StatusOk;
}

FAKE_EXPORT uint32_t CAN_Reset(uint16_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_Reset", &status))
        return status;
    Channel* channel = channelUnlocked(handle);
    if (!channel || !channel->initialized)
        return channel ? StatusNotInitialized : StatusIllegalHardware;
    channel->queue.clear();
    return StatusOk;
}

FAKE_EXPORT uint32_t CAN_GetStatus(uint16_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_GetStatus", &status))
        return status;
    Channel* channel = channelUnlocked(handle);
    if (!channel || !channel->initialized)
        return channel ? StatusNotInitialized : StatusIllegalHardware;
    return channel->busOff ? StatusBusOff : StatusOk;
}

FAKE_EXPORT uint32_t CAN_Read(uint16_t handle, Message* message, TimeStamp* timeStamp)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_Read", &status))
        return status;
    Channel* channel = channelUnlocked(handle);
    if (!channel || !channel->initialized)
        return channel ? StatusNotInitialized : StatusIllegalHardware;
    if (channel->queue.empty())
        return StatusReceiveEmpty;
    const Received& r = channel->queue.front();
    *message = r.message;
    if (timeStamp) {
        const uint64_t millis = r.timeInUs / 1000;
        timeStamp->millis = uint32_t(millis);
        timeStamp->millisOverflow = uint16_t(millis >> 32);
        timeStamp->micros = uint16_t(r.timeInUs % 1000);
    }
    status = r.status;
    channel->queue.pop_front();
    if (channel->queue.empty() && channel->deviceFd >= 0) {
        uint64_t value;
        ssize_t got = ::read(channel->deviceFd, &value, sizeof(value));
        (void)got;
    }
    return status;
}

FAKE_EXPORT uint32_t CAN_Write(uint16_t handle, const Message* message)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_Write", &status))
        return status;
    Channel* channel = channelUnlocked(handle);
    if (!channel || !channel->initialized)
        return channel ? StatusNotInitialized : StatusIllegalHardware;
    if (message->length > 8)
        return StatusIllegalParameterValue;
    if (channel->busOff)
        return StatusBusOff;
    if (channel->listenOnly)
        return StatusIllegalOperation;
    const uint64_t now = clockUnlocked();
    for (auto& entry : g_channels) {
        Channel& peer = entry.second;
        if (&peer != channel && peer.available && peer.initialized)
            deliverUnlocked(peer, *message, now, StatusOk);
    }
    return StatusOk;
}

FAKE_EXPORT uint32_t CAN_FilterMessages(uint16_t handle, uint32_t, uint32_t, uint8_t)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_FilterMessages", &status))
        return status;
    return channelUnlocked(handle) ? StatusOk : StatusIllegalHardware;
}

FAKE_EXPORT uint32_t CAN_GetValue(uint16_t handle, uint8_t parameter, void* buffer, uint32_t length)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_GetValue", &status))
        return status;
    if (parameter == ParamApiVersion) {
        const char version[] = "4.6.0.0";
        if (length < sizeof(version))
            return StatusIllegalParameterValue;
        memcpy(buffer, version, sizeof(version));
        return StatusOk;
    }
    if (parameter == ParamChannelCondition) {
        if (length < 4)
            return StatusIllegalParameterValue;
        const uint32_t condition = channelUnlocked(handle) ? 1 : 0;
        memcpy(buffer, &condition, 4);
        return StatusOk;
    }
    Channel* channel = channelUnlocked(handle);
    if (!channel)
        return StatusIllegalHardware;
    if (parameter == ParamHardwareName) {
        if (length < channel->name.size() + 1)
            return StatusIllegalParameterValue;
        memcpy(buffer, channel->name.c_str(), channel->name.size() + 1);
        return StatusOk;
    }
    if (parameter == ParamListenOnly) {
        if (length < 4)
            return StatusIllegalParameterValue;
        memcpy(buffer, &channel->listenOnly, 4);
        return StatusOk;
    }
    if (parameter == ParamReceiveEvent) {
        if (length != 4)
            return StatusIllegalParameterValue;
        if (!channel->initialized)
            return StatusNotInitialized;
        if (channel->deviceFd < 0) {
            channel->deviceFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (!channel->queue.empty())
                signal(channel->deviceFd);
        }
        const int32_t fd = channel->deviceFd;
        memcpy(buffer, &fd, 4);
        return StatusOk;
    }
    return StatusIllegalParameterType;
}

FAKE_EXPORT uint32_t CAN_SetValue(uint16_t handle, uint8_t parameter, void* buffer, uint32_t length)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t status;
    if (enter("CAN_SetValue", &status))
        return status;
    Channel* channel = channelUnlocked(handle);
    if (!channel)
        return StatusIllegalHardware;
    switch (parameter) {
    case ParamReceiveEvent: {
        // A pollable descriptor (an eventfd) in an 8-byte value; 0 takes it away.
        if (length != 8)
            return StatusIllegalParameterValue;
        int64_t fd;
        memcpy(&fd, buffer, 8);
        if (!channel->initialized)
            return StatusNotInitialized;
        channel->eventFd = fd > 0 ? int(fd) : -1;
        if (!channel->queue.empty())
            signal(channel->eventFd);
        return StatusOk;
    }
    case ParamListenOnly: {
        if (length != 4)
            return StatusIllegalParameterValue;
        int32_t value;
        memcpy(&value, buffer, 4);
        if (value != 0 && value != 1)
            return StatusIllegalParameterValue;
        channel->listenOnly = value;
        return StatusOk;
    }
    case ParamAllowErrorFrames:
        return length == 4 ? StatusOk : StatusIllegalParameterValue;
    default:
        return StatusIllegalParameterType;
    }
}

FAKE_EXPORT uint32_t CAN_GetErrorText(uint32_t status, uint16_t language, char* buffer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t scripted;
    if (enter("CAN_GetErrorText", &scripted))
        return scripted;
    const char* text = errorText(status);
    if (!text || (language != 0 && language != 9))
        return StatusIllegalParameterValue;
    strncpy(buffer, text, 255);
    return StatusOk;
}

FAKE_EXPORT void fake_pcan_reset(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    resetUnlocked();
}

FAKE_EXPORT void fake_pcan_add_channel(uint16_t handle, const char* name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Channel& channel = g_channels[handle];
    channel.available = true;
    channel.name = name ? name : "";
}

FAKE_EXPORT void fake_pcan_remove_channel(uint16_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_channels.erase(handle);
}

FAKE_EXPORT void fake_pcan_set_clock_us(uint64_t timeInUs, int running)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_clockStart = std::chrono::steady_clock::now();
    g_clockOffsetInUs = timeInUs;
    g_clockRunning = running != 0;
}

FAKE_EXPORT uint64_t fake_pcan_clock_us(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return clockUnlocked();
}

FAKE_EXPORT void fake_pcan_script_status(const char* function, uint32_t status, int count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int index = functionIndex(function);
    if (index >= 0)
        g_scripts[index] = Script{status, count};
}

FAKE_EXPORT void fake_pcan_set_bus_off(uint16_t handle, int busOff)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (Channel* channel = channelUnlocked(handle))
        channel->busOff = busOff != 0;
}

FAKE_EXPORT void fake_pcan_inject(uint16_t handle, uint32_t id, uint8_t type, uint8_t length, const uint8_t* data,
                                  uint32_t readStatus)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Channel* channel = channelUnlocked(handle);
    if (!channel || !channel->initialized)
        return;
    Message message{};
    message.id = id;
    message.type = type;
    message.length = length;
    if (data)
        memcpy(message.data, data, length < 8 ? length : 8);
    deliverUnlocked(*channel, message, clockUnlocked(), readStatus);
}

FAKE_EXPORT int fake_pcan_call_count(const char* function)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int index = functionIndex(function);
    return index < 0 ? 0 : g_calls[index];
}

FAKE_EXPORT uint16_t fake_pcan_bitrate(uint16_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Channel* channel = channelUnlocked(handle);
    return channel ? channel->bitrate : 0;
}

FAKE_EXPORT int fake_pcan_listen_only(uint16_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Channel* channel = channelUnlocked(handle);
    return channel ? channel->listenOnly : -1;
}

FAKE_EXPORT int fake_pcan_initialized(uint16_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Channel* channel = channelUnlocked(handle);
    return channel && channel->initialized ? 1 : 0;
}

FAKE_EXPORT int fake_pcan_queued(uint16_t handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Channel* channel = channelUnlocked(handle);
    return channel ? int(channel->queue.size()) : -1;
}
