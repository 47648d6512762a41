// KyFCAirSerialEventThread: opens, serves and closes the serial port on its
// own thread.
#include "kyfcairserialeventthread.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QMutexLocker>

KyFCAirSerialEventThread::KyFCAirSerialEventThread(KyFCAirDevice* device, const KySerialPortInfo& portInfo)
    : KyFCAirEventThread(device), m_portInfo(portInfo)
{
}

KyFCAirSerialEventThread::~KyFCAirSerialEventThread() = default;

void KyFCAirSerialEventThread::run()
{
    m_serialPort = new QSerialPort;
    m_serialPort->setPortName(m_portInfo.systemLocation());
    connect(m_serialPort, &QSerialPort::errorOccurred, this, &KyFCAirSerialEventThread::error);
    connect(m_serialPort, &QSerialPort::readyRead, this, &KyFCAirEventThread::socketReadyRead);
    m_serialPort->setBaudRate(BaudRate, QSerialPort::AllDirections);
    setPort(m_serialPort);
    const bool opened = m_serialPort->open(QIODevice::ReadWrite);
    if (!opened) {
        setPortErrorString(m_serialPort->errorString());
        setErrorState(Failed);
    }
    {
        QMutexLocker lock(&stateMutex());
        m_portOpen = opened;
        m_portTried = true;
        stateCondition().wakeAll();
    }
    exec();
    qCDebug(kyFCAir) << "- BT socket thread finished";
    m_serialPort = nullptr;
    finishRun();
}

void KyFCAirSerialEventThread::waitForPort()
{
    QMutexLocker lock(&stateMutex());
    while (!m_portTried)
        stateCondition().wait(&stateMutex());
}

bool KyFCAirSerialEventThread::isPortOpen()
{
    QMutexLocker lock(&stateMutex());
    return m_portOpen;
}

void KyFCAirSerialEventThread::closePortAndWait()
{
    QMutexLocker lock(&stateMutex());
    if (!m_portOpen)
        return;
    QMetaObject::invokeMethod(this, "closeSerialPort", Qt::QueuedConnection);
    while (m_portOpen)
        stateCondition().wait(&stateMutex());
}

void KyFCAirSerialEventThread::closeSerialPort()
{
    if (m_serialPort)
        m_serialPort->close();
    QMutexLocker lock(&stateMutex());
    m_portOpen = false;
    stateCondition().wakeAll();
}

void KyFCAirSerialEventThread::error(QSerialPort::SerialPortError error)
{
    // Qt reports NoError whenever it clears the port's error (at every open).
    if (error == QSerialPort::NoError || m_lineLost)
        return;
    qCWarning(kyFCAir).noquote() << "SerialPort error"
                                 << QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error);
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        // The line is gone (device removed, link or far end lost): Qt would
        // report the failed read again on every turn of the event loop. The
        // port closes once the current signal has returned; commands then
        // find nothing to write to and time out.
        m_lineLost = true;
        setErrorState(Failed);
        QMetaObject::invokeMethod(this, "closeSerialPort", Qt::QueuedConnection);
    }
}
