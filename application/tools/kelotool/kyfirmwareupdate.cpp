#include "kyfirmwareupdate.h"

#include "kyfirmwareimage.h"
#include "kykeloflash.h"
#include "kykelotoollog.h"
#include "kykelousbdevice.h"

#include <QtCore/QThread>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace KyKeloFlash;

void KyParameterPage::unpack(const uint8_t* page)
{
    for (int k = 0; k < ValueCount; ++k)
        values[k] = uint16_t(page[4 * k] | page[4 * k + 1] << 8);
}

void KyParameterPage::pack(uint8_t* page) const
{
    for (int k = 0; k < ValueCount; ++k) {
        page[4 * k] = uint8_t(values[k]);
        page[4 * k + 1] = uint8_t(values[k] >> 8);
    }
}

void KyParameterPage::setSerialNumber1(uint32_t v)
{
    values[0] = uint16_t(v);
    values[1] = uint16_t(v >> 16);
}

void KyParameterPage::setSerialNumber2(uint32_t v)
{
    values[2] = uint16_t(v);
    values[3] = uint16_t(v >> 16);
}

void KyParameterPage::setUsbSerial(const QByteArray& text)
{
    values[4] = UsbSerialCharacters;
    for (int k = 0; k < UsbSerialCharacters; ++k) {
        const char c = k < text.size() ? text.at(k) : 0;
        values[5 + k] = uint16_t(int16_t(int8_t(c))); // Latin-1 code, sign-extended
    }
}

QByteArray KyParameterPage::usbSerial() const
{
    QByteArray text;
    for (int k = 0; k < values[4] && k < UsbSerialCharacters; ++k)
        text.append(char(values[5 + k] & 0xFF));
    return text;
}

int keloRestartWaitMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KELOTOOL_RESTART_WAIT_MS", &ok);
    return ok && ms >= 0 ? ms : 5000;
}

namespace {

void closeAfterFailure(KyKeloUSBDevice* device)
{
    const QString error = device->getLastErrorString();
    if (!error.isEmpty())
        qCDebug(kyKeloTool).noquote() << "Last error:" << error;
    device->close();
}

void waitForRestart(KyKeloUSBDevice* device)
{
    device->close();
    qCInfo(kyKeloTool) << "Wait for device to restart ...";
    qCInfo(kyKeloTool) << "*** DO NOT UNPLUG THE KELO DEVICE";
    QThread::msleep(unsigned(keloRestartWaitMs()));
    qCInfo(kyKeloTool) << "Done";
}

uint16_t pageRegion(int p)
{
    return uint16_t(FirstFirmwareRegion + p / 32);
}

uint16_t pageAddress(int p)
{
    return uint16_t((p % 32) * 2048);
}

QString hex(uint16_t v)
{
    return QString::number(v, 16);
}

} // namespace

bool updateFirmware(KyKeloUSBDevice* device)
{
    if (!device->open())
        return false;
    const KyFirmwareImage& image = KyFirmwareImage::instance();
    const int n = qBound(1, image.lastPageIndex + 1, int(KyFirmwareImage::PageCount));
    if (!device->startFirmwareUpdate()) {
        qCCritical(kyKeloTool) << "ERROR: failed to start flash process";
        closeAfterFailure(device);
        return false;
    }
    qCDebug(kyKeloTool) << n << "pages to flash ...";
    for (int p = 0; p < n; ++p) {
        qCInfo(kyKeloTool).noquote().nospace() << "Erase flash @ " << hex(pageAddress(p));
        if (!device->eraseFlashPage(pageRegion(p), pageAddress(p))) {
            closeAfterFailure(device);
            return false;
        }
    }
    for (int p = 0; p < n; ++p) {
        qCInfo(kyKeloTool).noquote().nospace() << "Write to flash @ " << hex(pageAddress(p));
        if (!device->writeFlashPage(pageRegion(p), pageAddress(p), image.pages[p])) {
            closeAfterFailure(device);
            return false;
        }
    }
    qCInfo(kyKeloTool) << "Verifying ...";
    bool same = true;
    uint8_t readBack[PageSize];
    for (int p = 0; p < n; ++p) {
        if (!device->readFlashPage(pageRegion(p), pageAddress(p), readBack)) {
            closeAfterFailure(device);
            return false;
        }
        if (std::memcmp(readBack, image.pages[p], PageSize) != 0) {
            qCInfo(kyKeloTool).noquote().nospace() << "ERROR: verify @ " << hex(pageAddress(p)) << " failed";
            same = false;
        }
    }
    if (!same) {
        closeAfterFailure(device); // the interface stays in programming mode
        return false;
    }
    if (!device->finishFirmwareUpdate(FirmwareCompletionCode, FirstFirmwareRegion, uint16_t(n))) {
        qCCritical(kyKeloTool) << "ERROR: failed to finish flash process";
        closeAfterFailure(device);
        return false;
    }
    waitForRestart(device);
    return true;
}

bool writeSerialNumbers(KyKeloUSBDevice* device, uint32_t serialNumber1, uint32_t serialNumber2)
{
    if (!device->open())
        return false;
    if (!device->startFirmwareUpdate()) {
        qCCritical(kyKeloTool) << "ERROR: failed to start flash process";
        closeAfterFailure(device);
        return false;
    }
    uint8_t a[PageSize];
    qCInfo(kyKeloTool) << "Read flash @ 0x55000";
    if (!device->readFlashPage(ParameterRegion, ParameterAddress, a)) {
        closeAfterFailure(device);
        return false;
    }
    KyParameterPage parameters;
    parameters.unpack(a);
    qCInfo(kyKeloTool) << "Kelo device current serial_number1:" << parameters.serialNumber1();
    qCInfo(kyKeloTool) << "                    serial_number2:" << parameters.serialNumber2();
    if (serialNumber1 != KySerialUnchanged) {
        parameters.setSerialNumber1(serialNumber1);
        // Unsigned: numbers from 2^31 keep their ten digits.
        char text[16];
        std::snprintf(text, sizeof text, "%010u", serialNumber1);
        parameters.setUsbSerial(QByteArray(text, KyParameterPage::UsbSerialCharacters));
        qCInfo(kyKeloTool) << "** writing new serial_number1:" << serialNumber1 << "USB:" << text;
    }
    if (serialNumber2 != KySerialUnchanged) {
        parameters.setSerialNumber2(serialNumber2);
        qCInfo(kyKeloTool) << "** writing new serial_number2:" << serialNumber2;
    }
    parameters.pack(a);
    qCInfo(kyKeloTool) << "Erase flash @ 0x55000";
    if (!device->eraseFlashPage(ParameterRegion, ParameterAddress)) {
        closeAfterFailure(device);
        return false;
    }
    qCInfo(kyKeloTool) << "Write flash @ 0x55000";
    if (!device->writeFlashPage(ParameterRegion, ParameterAddress, a)) {
        closeAfterFailure(device);
        return false;
    }
    qCInfo(kyKeloTool) << "Verifying";
    uint8_t b[PageSize];
    if (!device->readFlashPage(ParameterRegion, ParameterAddress, b)) {
        closeAfterFailure(device);
        return false;
    }
    if (std::memcmp(a, b, PageSize) != 0) {
        qCInfo(kyKeloTool) << "ERROR: verify @ 0x55000 failed";
        closeAfterFailure(device);
        return false;
    }
    if (!device->finishFirmwareUpdate(ParameterCompletionCode, 0, 0)) {
        qCCritical(kyKeloTool) << "ERROR: failed to finish flash process";
        closeAfterFailure(device);
        return false;
    }
    waitForRestart(device);
    return true;
}
