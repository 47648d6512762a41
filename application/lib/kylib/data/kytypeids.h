#ifndef KYTYPEIDS_H
#define KYTYPEIDS_H

#include <QtCore/QtGlobal>

// Type ids of every record kind of the system (KyData::getTypeID()). The top
// 16 bits name the family; record kinds are told apart by these ids, never
// by class name. Every library uses these constants so that the numbers in
// log files and family tests stay the same everywhere.
namespace KyTypeId {

// Families (top 16 bits).
constexpr quint16 SAEFamily = 0xB997;    // bus frames (every KySAEData kind)
constexpr quint16 SignalFamily = 0xA6F6; // decoded signal values (KySignalData)
constexpr quint16 SensorFamily = 0xB774; // sensor samples of the KySensorData prefix

constexpr quint16 family(quint64 typeId) { return quint16(typeId >> 48); }

// Bus frames.
constexpr quint64 CANFrame = 0xB997BD412D92D233ULL;        // KyCANFrameData, kylib
constexpr quint64 CANFDFrame = 0xB997BD412D92A455ULL;      // KyCANFDFrameData, kylib
constexpr quint64 LINFrame = 0xB9979C0F8B1A2116ULL;        // KyLINFrameData, kylin
constexpr quint64 FlexRayFrame = 0xB997D0DEBC63B5B5ULL;    // KyFlexRayFrameData, kyflexray
constexpr quint64 J1939Frame = 0xB9974CE486F522CBULL;      // KyJ1939FrameData, kycan
constexpr quint64 ISO15765Frame = 0xB9975A35AFC5C86EULL;   // KyISO15765FrameData, kycan
constexpr quint64 TCPData = 0xB99778B17F985A28ULL;         // KyTCPData, kyethernet
constexpr quint64 UDPData = 0xB997F25BB36A4AE3ULL;         // KyUDPData, kyethernet
constexpr quint64 MQTTData = 0xB9973B742E188839ULL;        // KyMQTTData, kymqtt
constexpr quint64 RawRS232Data = 0xB9971A786C198939ULL;    // KyRawRS232Data, kyrawrs232

// Decoded signal values.
constexpr quint64 SignalData = 0xA6F6000000000000ULL;      // KySignalData, kylib
constexpr quint64 XCPData = 0xA6F6652D5FCB90F1ULL;         // KyXCPData, kyxcp

// Other kinds.
constexpr quint64 EthernetFrame = 0x89300D88F179C59AULL;   // KyEthernetFrameData, kyethernet
constexpr quint64 GPSData = 0xB9A937659D32C023ULL;         // KyGPSData, kygps
constexpr quint64 VideoFrame = 0xA358B0A51EBFF1B4ULL;      // KyVideoFrameData, kyvideo
constexpr quint64 SoundData = 0x9257DC799C442DA7ULL;       // KySoundData, kysound

// Sensor samples (KySensorData kinds).
constexpr quint64 HRMData = 0x842E977EB4A5F289ULL;         // KyHRMData, kyhrm
constexpr quint64 VictronEdData = 0x8B70652D5FCB90F1ULL;   // KyVictronEdData, kyvictroned
constexpr quint64 MccdaqData = 0xAE1D7C9830C19298ULL;      // KyMccdaqData, kymccdaq
constexpr quint64 AndroidSensorData = 0xAFF1671765103857ULL; // KyAndroidSensorData, main program

} // namespace KyTypeId

#endif // KYTYPEIDS_H
