// KyRawRS232Source: the serial settings as index-valued properties (held by
// its KySerialPortSettings) and the port list. GUI thread.
#include "kyrawrs232source.h"

#include "kyrawrs232sourceprivate.h"

QStringList KyRawRS232Source::getBaudRateList()
{
    return KySerialPortSettings::baudRateList();
}

QStringList KyRawRS232Source::getDataBitsList()
{
    return KySerialPortSettings::dataBitsList();
}

QStringList KyRawRS232Source::getParityList()
{
    return KySerialPortSettings::parityList();
}

QStringList KyRawRS232Source::getStopBitsList()
{
    return KySerialPortSettings::stopBitsList();
}

QStringList KyRawRS232Source::getFlowControlList()
{
    return KySerialPortSettings::flowControlList();
}

QStringList KyRawRS232Source::getDeviceList() const
{
    return KySerialPortSettings::getDeviceList();
}

int KyRawRS232Source::getDevice() const
{
    return d->serial.getDevice();
}

void KyRawRS232Source::setDevice(int index)
{
    if (d->serial.setDevice(index)) {
        d->portName = d->serial.port().portName();
        emit displayTextChanged();
    }
    emit update(this);
}

int KyRawRS232Source::getBaudRateIndex() const
{
    return d->serial.getBaudRateIndex();
}

void KyRawRS232Source::setBaudRateIndex(int index)
{
    d->serial.setBaudRateIndex(index);
}

int KyRawRS232Source::getDataBitsIndex() const
{
    return d->serial.getDataBitsIndex();
}

void KyRawRS232Source::setDataBitsIndex(int index)
{
    d->serial.setDataBitsIndex(index);
}

int KyRawRS232Source::getParityIndex() const
{
    return d->serial.getParityIndex();
}

void KyRawRS232Source::setParityIndex(int index)
{
    d->serial.setParityIndex(index);
}

int KyRawRS232Source::getStopBitsIndex() const
{
    return d->serial.getStopBitsIndex();
}

void KyRawRS232Source::setStopBitsIndex(int index)
{
    d->serial.setStopBitsIndex(index);
}

int KyRawRS232Source::getFlowControlIndex() const
{
    return d->serial.getFlowControlIndex();
}

void KyRawRS232Source::setFlowControlIndex(int index)
{
    d->serial.setFlowControlIndex(index);
}

QString KyRawRS232Source::getPortName() const
{
    return d->portName;
}

int KyRawRS232Source::getBaudRate() const
{
    return d->effectiveBaudRate();
}

int KyRawRS232Source::getDataBits() const
{
    return d->serial.dataBits();
}

int KyRawRS232Source::getStopBits() const
{
    return d->serial.stopBits();
}
