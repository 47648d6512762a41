#include "fakepassthru.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Entry points of the simulated PassThru library with the published
// SAE J2534-1 (04.04) numbers, every `unsigned long` taken as 32 bits (as
// the driver declares them). Built twice: the second build
// (FAKE_PASSTHRU_WITHOUT_STOPMSGFILTER) lacks PassThruStopMsgFilter.

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t MaxData = 4128;

struct PassThruMsg
{
    uint32_t protocolId;
    uint32_t rxStatus;
    uint32_t txFlags;
    uint32_t timeStamp;
    uint32_t dataSize;
    uint32_t extraDataIndex;
    uint8_t data[MaxData];
};
static_assert(sizeof(PassThruMsg) == 4152, "PASSTHRU_MSG layout");
constexpr size_t HeaderSize = offsetof(PassThruMsg, data);

struct SConfig
{
    uint32_t parameter;
    uint32_t value;
};
struct SConfigList
{
    uint32_t numOfParams;
    SConfig* configPtr;
};

// Results.
constexpr int32_t NoError = 0, ErrNotSupported = 1, ErrInvalidChannelId = 2, ErrInvalidProtocolId = 3,
                  ErrNullParameter = 4, ErrInvalidIoctlValue = 5, ErrInvalidFlags = 6, ErrTimeout = 9,
                  ErrInvalidMsg = 10, ErrExceededLimit = 12, ErrDeviceInUse = 14, ErrInvalidIoctlId = 15,
                  ErrBufferEmpty = 16, ErrBufferOverflow = 18, ErrChannelInUse = 20, ErrMsgProtocolId = 21, ErrInvalidFilterId = 22,
                  ErrInvalidBaudrate = 25, ErrInvalidDeviceId = 26;

const char* errorName(int32_t status)
{
    static const char* const names[] = {"STATUS_NOERROR",
                                        "ERR_NOT_SUPPORTED",
                                        "ERR_INVALID_CHANNEL_ID",
                                        "ERR_INVALID_PROTOCOL_ID",
                                        "ERR_NULL_PARAMETER",
                                        "ERR_INVALID_IOCTL_VALUE",
                                        "ERR_INVALID_FLAGS",
                                        "ERR_FAILED",
                                        "ERR_DEVICE_NOT_CONNECTED",
                                        "ERR_TIMEOUT",
                                        "ERR_INVALID_MSG",
                                        "ERR_INVALID_TIME_INTERVAL",
                                        "ERR_EXCEEDED_LIMIT",
                                        "ERR_INVALID_MSG_ID",
                                        "ERR_DEVICE_IN_USE",
                                        "ERR_INVALID_IOCTL_ID",
                                        "ERR_BUFFER_EMPTY",
                                        "ERR_BUFFER_FULL",
                                        "ERR_BUFFER_OVERFLOW",
                                        "ERR_PIN_INVALID",
                                        "ERR_CHANNEL_IN_USE",
                                        "ERR_MSG_PROTOCOL_ID",
                                        "ERR_INVALID_FILTER_ID",
                                        "ERR_NO_FLOW_CONTROL",
                                        "ERR_NOT_UNIQUE",
                                        "ERR_INVALID_BAUDRATE",
                                        "ERR_INVALID_DEVICE_ID"};
    return status >= 0 && status < int32_t(sizeof(names) / sizeof(names[0])) ? names[status] : "ERR_UNKNOWN";
}

constexpr uint32_t ProtocolIso9141 = 3, ProtocolCan = 5;
constexpr uint32_t Can29Bit = 0x100, TxMsgType = 0x1;
constexpr uint32_t CanPortBits = 0xFF000000u;
constexpr int CanPorts = 2;
constexpr uint32_t IoctlGetConfig = 1, IoctlSetConfig = 2, IoctlClearRxBuffer = 8;
constexpr uint32_t ParamDataRate = 1, ParamLoopback = 3, ParamParity = 22;
constexpr uint32_t PassFilter = 1, BlockFilter = 2;
constexpr uint32_t DeviceId = 1;
constexpr size_t QueueCapacity = 8192;
constexpr size_t MaxFilters = 10;

// A message as kept in a queue: the header and its bytes.
struct Stored
{
    uint32_t rxStatus = 0;
    uint32_t txFlags = 0;
    uint32_t timeStamp = 0;
    std::vector<uint8_t> data;
};

struct Filter
{
    uint32_t type;
    uint32_t txFlags;
    std::vector<uint8_t> mask, pattern;
};

struct Connection
{
    uint32_t protocol = 0;
    int port = -1; // CAN port; -1 for the K-line
    uint32_t flags = 0;
    std::map<uint32_t, uint32_t> config;
    std::map<uint32_t, Filter> filters;
    std::deque<Stored> rx;
    // A message was dropped since the last read: the next one reports it.
    bool overflowed = false;
};

struct Script
{
    int32_t status = 0;
    int count = 0;
    int after = 0;
};

std::mutex g_mutex;
std::condition_variable g_arrived;
bool g_deviceOpen = false;
std::chrono::steady_clock::time_point g_deviceStart;
// Never destroyed: drivers still close their channels while the process
// ends, after this library's static objects would be gone.
std::map<uint32_t, Connection>& g_connections = *new std::map<uint32_t, Connection>;
uint32_t g_nextChannelId = 1;
uint32_t g_nextFilterId = 1;
std::map<std::string, Script>& g_scripts = *new std::map<std::string, Script>;
std::map<std::string, int>& g_calls = *new std::map<std::string, int>;
std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>& g_replies =
    *new std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>;
std::vector<std::vector<uint8_t>>& g_kLineWritten = *new std::vector<std::vector<uint8_t>>;
std::string& g_log = *new std::string;
std::string& g_lastError = *new std::string;
int g_dropped = 0;
uint32_t g_connectDelayInMs = 0;

// Counts the call; a scripted status for it, or -1 to do the work.
int32_t enter(const char* function)
{
    ++g_calls[function];
    auto script = g_scripts.find(function);
    if (script == g_scripts.end() || script->second.count == 0)
        return -1;
    if (script->second.after > 0) {
        --script->second.after;
        return -1;
    }
    if (script->second.count > 0)
        --script->second.count;
    return script->second.status;
}

int32_t result(const char* function, int32_t status)
{
    if (status != NoError)
        g_lastError = std::string(function) + ": " + errorName(status);
    return status;
}

void logLine(const std::string& line)
{
    g_log += line;
    g_log += '\n';
}

std::string hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

std::string bytes(const uint8_t* data, uint32_t size)
{
    std::string text;
    char part[4];
    for (uint32_t i = 0; i < size; ++i) {
        snprintf(part, sizeof(part), "%02x", data[i]);
        text += part;
    }
    return text;
}

uint32_t deviceClockUs()
{
    return uint32_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - g_deviceStart).count());
}

bool matches(const Filter& filter, const Connection& connection, const Stored& message)
{
    if (connection.protocol == ProtocolCan && (filter.txFlags & Can29Bit) != (message.rxStatus & Can29Bit))
        return false;
    if (message.data.size() < filter.mask.size())
        return false;
    for (size_t i = 0; i < filter.mask.size(); ++i) {
        if ((message.data[i] & filter.mask[i]) != filter.pattern[i])
            return false;
    }
    return true;
}

void deliver(Connection& connection, const Stored& message)
{
    bool pass = false;
    for (const auto& entry : connection.filters) {
        if (!matches(entry.second, connection, message))
            continue;
        if (entry.second.type == BlockFilter)
            return;
        pass = true;
    }
    if (!pass)
        return;
    if (connection.rx.size() >= QueueCapacity) {
        ++g_dropped;
        connection.overflowed = true;
        return;
    }
    connection.rx.push_back(message);
}

Connection* connectionOf(uint32_t channelId)
{
    auto found = g_connections.find(channelId);
    return found == g_connections.end() ? nullptr : &found->second;
}

void resetUnlocked()
{
    g_deviceOpen = false;
    g_connections.clear();
    g_nextChannelId = 1;
    g_nextFilterId = 1;
    g_scripts.clear();
    g_calls.clear();
    g_replies.clear();
    g_kLineWritten.clear();
    g_log.clear();
    g_lastError.clear();
    g_dropped = 0;
    g_connectDelayInMs = 0;
}

} // namespace

// --- entry points -------------------------------------------------------------

FAKE_EXPORT int32_t PassThruOpen(void* name, uint32_t* deviceId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status < 0) {
        if (!deviceId)
            status = ErrNullParameter;
        else if (g_deviceOpen)
            status = ErrDeviceInUse;
        else {
            g_deviceOpen = true;
            g_deviceStart = std::chrono::steady_clock::now();
            *deviceId = DeviceId;
            status = NoError;
        }
    }
    logLine(std::string("PassThruOpen(") + (name ? "name" : "NULL") + ") = " + std::to_string(status)
            + (status == NoError ? " -> " + std::to_string(DeviceId) : ""));
    return result(__func__, status);
}

FAKE_EXPORT int32_t PassThruClose(uint32_t deviceId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status < 0) {
        if (!g_deviceOpen || deviceId != DeviceId)
            status = ErrInvalidDeviceId;
        else {
            g_deviceOpen = false;
            g_connections.clear();
            status = NoError;
        }
    }
    logLine("PassThruClose(" + std::to_string(deviceId) + ") = " + std::to_string(status));
    return result(__func__, status);
}

FAKE_EXPORT int32_t PassThruConnect(uint32_t deviceId, uint32_t protocolId, uint32_t flags, uint32_t baudRate,
                                    uint32_t* channelId)
{
    uint32_t delayInMs = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::swap(delayInMs, g_connectDelayInMs);
    }
    // Outside the lock: the other port and the controls go on meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayInMs));
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    uint32_t id = 0;
    if (status < 0) {
        int port = -1;
        const uint32_t portBits = flags & CanPortBits;
        if (protocolId == ProtocolCan) {
            for (int p = 0; p < CanPorts; ++p) {
                if (portBits == (0x1000000u << p))
                    port = p;
            }
        }
        bool inUse = false;
        for (const auto& entry : g_connections)
            inUse = inUse || (entry.second.protocol == protocolId && entry.second.port == port);
        if (!channelId)
            status = ErrNullParameter;
        else if (!g_deviceOpen || deviceId != DeviceId)
            status = ErrInvalidDeviceId;
        else if (protocolId != ProtocolCan && protocolId != ProtocolIso9141)
            status = ErrInvalidProtocolId;
        else if ((protocolId == ProtocolCan && port < 0) || (protocolId == ProtocolIso9141 && portBits))
            status = ErrInvalidFlags;
        else if (baudRate == 0 || baudRate > 1000000)
            status = ErrInvalidBaudrate;
        else if (inUse)
            status = ErrChannelInUse;
        else {
            id = g_nextChannelId++;
            Connection& connection = g_connections[id];
            connection.protocol = protocolId;
            connection.port = port;
            connection.flags = flags;
            connection.config[ParamDataRate] = baudRate;
            *channelId = id;
            status = NoError;
        }
    }
    logLine("PassThruConnect(" + std::to_string(deviceId) + ", " + std::to_string(protocolId) + ", " + hex(flags)
            + ", " + std::to_string(baudRate) + ") = " + std::to_string(status)
            + (status == NoError ? " -> " + std::to_string(id) : ""));
    return result(__func__, status);
}

FAKE_EXPORT int32_t PassThruDisconnect(uint32_t channelId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status < 0)
        status = g_connections.erase(channelId) ? NoError : ErrInvalidChannelId;
    logLine("PassThruDisconnect(" + std::to_string(channelId) + ") = " + std::to_string(status));
    return result(__func__, status);
}

FAKE_EXPORT int32_t PassThruReadMsgs(uint32_t channelId, PassThruMsg* messages, uint32_t* count, uint32_t timeoutInMs)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status >= 0) {
        if (count)
            *count = 0;
        return result(__func__, status);
    }
    if (!messages || !count)
        return result(__func__, ErrNullParameter);
    const uint32_t wanted = *count;
    *count = 0;
    if (!connectionOf(channelId))
        return result(__func__, ErrInvalidChannelId);
    if (timeoutInMs > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutInMs);
        while (true) {
            Connection* connection = connectionOf(channelId);
            if (!connection)
                return result(__func__, ErrInvalidChannelId); // disconnected meanwhile
            if (connection->rx.size() >= wanted)
                break;
            if (g_arrived.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
    }
    Connection* connection = connectionOf(channelId);
    if (!connection)
        return result(__func__, ErrInvalidChannelId);
    uint32_t taken = 0;
    while (taken < wanted && !connection->rx.empty()) {
        const Stored& stored = connection->rx.front();
        PassThruMsg& out = messages[taken];
        out.protocolId = connection->protocol;
        out.rxStatus = stored.rxStatus;
        out.txFlags = stored.txFlags;
        out.timeStamp = stored.timeStamp;
        out.dataSize = uint32_t(stored.data.size());
        out.extraDataIndex = out.dataSize;
        if (!stored.data.empty())
            memcpy(out.data, stored.data.data(), stored.data.size());
        connection->rx.pop_front();
        ++taken;
    }
    *count = taken;
    // J2534-1: messages were lost; the messages read are still returned.
    if (connection->overflowed) {
        connection->overflowed = false;
        return result(__func__, ErrBufferOverflow);
    }
    if (taken == wanted)
        return NoError;
    if (taken == 0)
        return result(__func__, timeoutInMs == 0 ? ErrBufferEmpty : ErrTimeout);
    return timeoutInMs == 0 ? NoError : result(__func__, ErrTimeout);
}

FAKE_EXPORT int32_t PassThruWriteMsgs(uint32_t channelId, PassThruMsg* messages, uint32_t* count,
                                      uint32_t timeoutInMs)
{
    (void)timeoutInMs; // transmission is immediate
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status >= 0) {
        if (count)
            *count = 0;
        return result(__func__, status);
    }
    if (!messages || !count)
        return result(__func__, ErrNullParameter);
    Connection* writer = connectionOf(channelId);
    const uint32_t wanted = *count;
    *count = 0;
    if (!writer)
        return result(__func__, ErrInvalidChannelId);
    bool delivered = false;
    for (uint32_t i = 0; i < wanted; ++i) {
        const PassThruMsg& message = messages[i];
        if (message.protocolId != writer->protocol)
            return result(__func__, ErrMsgProtocolId);
        const bool can = writer->protocol == ProtocolCan;
        if ((can && (message.dataSize < 4 || message.dataSize > 12)) || message.dataSize > MaxData
            || message.dataSize == 0)
            return result(__func__, ErrInvalidMsg);
        Stored stored;
        stored.timeStamp = deviceClockUs();
        stored.txFlags = message.txFlags;
        stored.rxStatus = can ? (message.txFlags & Can29Bit) : 0;
        stored.data.assign(message.data, message.data + message.dataSize);
        if (can) {
            for (auto& entry : g_connections) {
                if (entry.second.protocol == ProtocolCan && entry.second.port != writer->port)
                    deliver(entry.second, stored);
            }
        } else {
            g_kLineWritten.push_back(stored.data);
            for (const auto& pair : g_replies) {
                if (pair.first == stored.data) {
                    Stored reply;
                    reply.timeStamp = deviceClockUs();
                    reply.data = pair.second;
                    deliver(*writer, reply);
                }
            }
        }
        if (writer->config[ParamLoopback] == 1) {
            stored.rxStatus |= TxMsgType;
            deliver(*writer, stored);
        }
        delivered = true;
        *count = i + 1;
    }
    if (delivered)
        g_arrived.notify_all();
    return NoError;
}

FAKE_EXPORT int32_t PassThruStartPeriodicMsg(uint32_t channelId, PassThruMsg* message, uint32_t* messageId,
                                             uint32_t intervalInMs)
{
    (void)message;
    (void)messageId;
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status < 0)
        status = ErrNotSupported;
    logLine("PassThruStartPeriodicMsg(" + std::to_string(channelId) + ", " + std::to_string(intervalInMs)
            + ") = " + std::to_string(status));
    return result(__func__, status);
}

FAKE_EXPORT int32_t PassThruStopPeriodicMsg(uint32_t channelId, uint32_t messageId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status < 0)
        status = ErrNotSupported;
    logLine("PassThruStopPeriodicMsg(" + std::to_string(channelId) + ", " + std::to_string(messageId)
            + ") = " + std::to_string(status));
    return result(__func__, status);
}

FAKE_EXPORT int32_t PassThruStartMsgFilter(uint32_t channelId, uint32_t filterType, PassThruMsg* mask,
                                           PassThruMsg* pattern, PassThruMsg* flowControl, uint32_t* filterId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    uint32_t id = 0;
    Connection* connection = connectionOf(channelId);
    auto describe = [](const PassThruMsg* m) {
        if (!m)
            return std::string("none");
        return std::to_string(m->protocolId) + "/" + hex(m->txFlags) + "/"
            + bytes(m->data, m->dataSize <= 12 ? m->dataSize : 0);
    };
    if (status < 0) {
        if (!mask || !pattern || !filterId)
            status = ErrNullParameter;
        else if (!connection)
            status = ErrInvalidChannelId;
        else if (filterType != PassFilter && filterType != BlockFilter)
            status = ErrInvalidFlags;
        else if (flowControl)
            status = ErrInvalidMsg;
        else if (mask->protocolId != connection->protocol || pattern->protocolId != connection->protocol)
            status = ErrMsgProtocolId;
        else if (mask->dataSize != pattern->dataSize || mask->dataSize == 0 || mask->dataSize > 12
                 || mask->txFlags != pattern->txFlags)
            status = ErrInvalidMsg;
        else if (connection->filters.size() >= MaxFilters)
            status = ErrExceededLimit;
        else {
            id = g_nextFilterId++;
            Filter& filter = connection->filters[id];
            filter.type = filterType;
            filter.txFlags = mask->txFlags;
            filter.mask.assign(mask->data, mask->data + mask->dataSize);
            filter.pattern.assign(pattern->data, pattern->data + pattern->dataSize);
            *filterId = id;
            status = NoError;
        }
    }
    logLine("PassThruStartMsgFilter(" + std::to_string(channelId) + ", " + std::to_string(filterType) + ", "
            + describe(mask) + ", " + describe(pattern) + ", " + describe(flowControl) + ") = "
            + std::to_string(status) + (status == NoError ? " -> " + std::to_string(id) : ""));
    return result(__func__, status);
}

#ifndef FAKE_PASSTHRU_WITHOUT_STOPMSGFILTER
FAKE_EXPORT int32_t PassThruStopMsgFilter(uint32_t channelId, uint32_t filterId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status < 0) {
        Connection* connection = connectionOf(channelId);
        if (!connection)
            status = ErrInvalidChannelId;
        else
            status = connection->filters.erase(filterId) ? NoError : ErrInvalidFilterId;
    }
    logLine("PassThruStopMsgFilter(" + std::to_string(channelId) + ", " + std::to_string(filterId)
            + ") = " + std::to_string(status));
    return result(__func__, status);
}
#endif

FAKE_EXPORT int32_t PassThruSetProgrammingVoltage(uint32_t deviceId, uint32_t pin, uint32_t voltage)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status < 0)
        status = ErrNotSupported;
    logLine("PassThruSetProgrammingVoltage(" + std::to_string(deviceId) + ", " + std::to_string(pin) + ", "
            + std::to_string(voltage) + ") = " + std::to_string(status));
    return result(__func__, status);
}

FAKE_EXPORT int32_t PassThruReadVersion(uint32_t deviceId, char* firmwareVersion, char* dllVersion,
                                        char* apiVersion)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    if (status < 0) {
        if (!firmwareVersion || !dllVersion || !apiVersion)
            status = ErrNullParameter;
        else if (!g_deviceOpen || deviceId != DeviceId)
            status = ErrInvalidDeviceId;
        else {
            strcpy(firmwareVersion, "1.0");
            strcpy(dllVersion, "1.0 simulated");
            strcpy(apiVersion, "04.04");
            status = NoError;
        }
    }
    logLine("PassThruReadVersion(" + std::to_string(deviceId) + ") = " + std::to_string(status));
    return result(__func__, status);
}

FAKE_EXPORT int32_t PassThruGetLastError(char* description)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_calls[__func__];
    if (!description)
        return ErrNullParameter;
    // The published buffer holds 80 characters.
    const std::string text = g_lastError.substr(0, 79);
    memcpy(description, text.c_str(), text.size() + 1);
    return NoError;
}

FAKE_EXPORT int32_t PassThruIoctl(uint32_t channelId, uint32_t ioctlId, void* input, void* output)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int32_t status = enter(__func__);
    std::string what;
    if (ioctlId == IoctlSetConfig)
        what = "SET_CONFIG";
    else if (ioctlId == IoctlGetConfig)
        what = "GET_CONFIG";
    else if (ioctlId == IoctlClearRxBuffer)
        what = "CLEAR_RX_BUFFER";
    else
        what = std::to_string(ioctlId);
    Connection* connection = connectionOf(channelId);
    if ((ioctlId == IoctlSetConfig || ioctlId == IoctlGetConfig) && input) {
        const auto* list = static_cast<const SConfigList*>(input);
        for (uint32_t i = 0; list->configPtr && i < list->numOfParams; ++i)
            what += ", " + std::to_string(list->configPtr[i].parameter) + "="
                + std::to_string(list->configPtr[i].value);
    }
    if (status < 0) {
        if (!connection) {
            status = ErrInvalidChannelId;
        } else if (ioctlId == IoctlClearRxBuffer) {
            connection->rx.clear();
            connection->overflowed = false;
            status = NoError;
        } else if (ioctlId == IoctlSetConfig || ioctlId == IoctlGetConfig) {
            auto* list = static_cast<SConfigList*>(input);
            status = NoError;
            if (!list || !list->configPtr)
                status = ErrNullParameter;
            for (uint32_t i = 0; status == NoError && i < list->numOfParams; ++i) {
                SConfig& item = list->configPtr[i];
                const bool known = item.parameter == ParamDataRate || item.parameter == ParamLoopback
                    || (item.parameter == ParamParity && connection->protocol == ProtocolIso9141);
                if (!known)
                    status = ErrNotSupported;
                else if (ioctlId == IoctlGetConfig)
                    item.value = connection->config[item.parameter];
                else if ((item.parameter == ParamLoopback && item.value > 1)
                         || (item.parameter == ParamParity && item.value > 2)
                         || (item.parameter == ParamDataRate && (item.value == 0 || item.value > 1000000)))
                    status = ErrInvalidIoctlValue;
                else
                    connection->config[item.parameter] = item.value;
            }
        } else {
            status = ErrInvalidIoctlId;
        }
    }
    (void)output;
    logLine("PassThruIoctl(" + std::to_string(channelId) + ", " + what + ") = " + std::to_string(status));
    return result(__func__, status);
}

// --- control calls ------------------------------------------------------------

FAKE_EXPORT void fake_pt_reset(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    resetUnlocked();
}

FAKE_EXPORT void fake_pt_script_status(const char* function, int32_t status, int count, int after)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_scripts[function] = Script{status, count, after};
}

FAKE_EXPORT void fake_pt_delay_connect(uint32_t delayInMs)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_connectDelayInMs = delayInMs;
}

FAKE_EXPORT int fake_pt_inject(uint32_t protocol, int port, uint32_t rxStatus, const uint8_t* data, uint32_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& entry : g_connections) {
        Connection& connection = entry.second;
        if (connection.protocol != protocol || (protocol == ProtocolCan && connection.port != port))
            continue;
        Stored stored;
        stored.rxStatus = rxStatus;
        stored.timeStamp = deviceClockUs();
        stored.data.assign(data, data + (size > MaxData ? MaxData : size));
        connection.rx.push_back(stored);
        g_arrived.notify_all();
        return 0;
    }
    return -1;
}

FAKE_EXPORT void fake_pt_kline_reply(const uint8_t* request, uint32_t requestSize, const uint8_t* reply,
                                     uint32_t replySize)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_replies.emplace_back(std::vector<uint8_t>(request, request + requestSize),
                           std::vector<uint8_t>(reply, reply + replySize));
}

FAKE_EXPORT int fake_pt_kline_written(int index, uint8_t* buffer, uint32_t bufferSize)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (index < 0 || size_t(index) >= g_kLineWritten.size())
        return -1;
    const std::vector<uint8_t>& message = g_kLineWritten[size_t(index)];
    if (buffer)
        memcpy(buffer, message.data(), message.size() < bufferSize ? message.size() : bufferSize);
    return int(message.size());
}

FAKE_EXPORT int fake_pt_log(char* buffer, int bufferSize)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (buffer && bufferSize > 0) {
        const size_t n = g_log.size() < size_t(bufferSize - 1) ? g_log.size() : size_t(bufferSize - 1);
        memcpy(buffer, g_log.data(), n);
        buffer[n] = '\0';
    }
    return int(g_log.size());
}

FAKE_EXPORT int fake_pt_call_count(const char* function)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_calls.find(function);
    return found == g_calls.end() ? 0 : found->second;
}

FAKE_EXPORT int fake_pt_device_open(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_deviceOpen ? 1 : 0;
}

FAKE_EXPORT uint32_t fake_pt_connection(uint32_t protocol, int port)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& entry : g_connections) {
        if (entry.second.protocol == protocol && (protocol != ProtocolCan || entry.second.port == port))
            return entry.first;
    }
    return 0;
}

FAKE_EXPORT int64_t fake_pt_config(uint32_t channelId, uint32_t parameter)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Connection* connection = connectionOf(channelId);
    if (!connection)
        return -1;
    auto found = connection->config.find(parameter);
    return found == connection->config.end() ? -1 : int64_t(found->second);
}

FAKE_EXPORT int fake_pt_queued(uint32_t channelId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Connection* connection = connectionOf(channelId);
    return connection ? int(connection->rx.size()) : -1;
}

FAKE_EXPORT int fake_pt_dropped(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_dropped;
}
