#ifndef KYFIRMWAREUPDATE_H
#define KYFIRMWAREUPDATE_H

#include <QtCore/QString>

#include <cstdint>

class KyKeloUSBDevice;

// The parameter page's record: 144 unsigned 16-bit values, value k in the
// low half (bytes 4k, 4k + 1, little-endian) of the page's k-th 4-byte flash
// word. Everything else of the page is carried over unchanged.
struct KyParameterPage
{
    static constexpr int ValueCount = 144;
    static constexpr int UsbSerialCharacters = 10;

    uint16_t values[ValueCount] = {};

    void unpack(const uint8_t* page4096);
    void pack(uint8_t* page4096) const;

    uint32_t serialNumber1() const { return uint32_t(values[0]) | uint32_t(values[1]) << 16; }
    uint32_t serialNumber2() const { return uint32_t(values[2]) | uint32_t(values[3]) << 16; }
    void setSerialNumber1(uint32_t v);
    void setSerialNumber2(uint32_t v);
    int usbSerialLength() const { return values[4]; }
    // Sets the USB serial string (ten characters) and its length.
    void setUsbSerial(const QByteArray& text);
    QByteArray usbSerial() const;
};

// Value meaning "leave this serial number as it is".
constexpr uint32_t KySerialUnchanged = 0xFFFFFFFFu;

// Programs KyFirmwareImage::instance() into the device and verifies it; the
// interface is told to finish (and restart) only when every page compared
// equal. True when it finished. Reports through the log.
bool updateFirmware(KyKeloUSBDevice* device);

// Read-modify-write of the parameter page; KySerialUnchanged leaves that
// number. True when the page was written, verified and finished.
bool writeSerialNumbers(KyKeloUSBDevice* device, uint32_t serialNumber1, uint32_t serialNumber2);

// Milliseconds the tool waits for the interface to restart after a finish:
// 5000, or KELOTOOL_RESTART_WAIT_MS when set.
int keloRestartWaitMs();

#endif // KYFIRMWAREUPDATE_H
