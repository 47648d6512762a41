// KySerialPortSettings: the index properties of a serial source's line
// settings, its port selection and their attributes in the project file.
// Setters on the source's thread; line() and port() from any thread.
#include "serial/kyserialportsettings.h"

#include "kycomponent.h"
#include "serial/kyserialportlist.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtXml/QDomElement>

namespace {

// The threshold is warning, so the debug lines below appear only when logging rules enable debug
// output for this category.
Q_LOGGING_CATEGORY(lcSerial, "pelkora.serial", QtWarningMsg)

constexpr qint32 BaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
// 7 here. The list, the getter and the setter all follow the table, but project files store
// positions in it: a rate inserted in the middle would change the meaning of saved numbers, one
// appended at the end would not.
constexpr int BaudRateCount = int(sizeof BaudRates / sizeof BaudRates[0]);

void debugLine(const QString& text)
{
    qCDebug(lcSerial).noquote() << text;
}

} // namespace

KySerialPortSettings::KySerialPortSettings(KyComponent* owner) : m_owner(owner) {}

// Must be called with m_mutex released: a directly connected slot runs inside the emit and may
// call a getter, which locks the same non-recursive mutex. The owner is used without a null check.
void KySerialPortSettings::announce(const char* property) const
{
    emit m_owner->propertyChanged(QString::fromLatin1(property));
}

// --- Choices ------------------------------------------------------------------

QStringList KySerialPortSettings::baudRateList()
{
    QStringList list;
    for (qint32 rate : BaudRates)
        list << QString::number(rate);
    return list;
}

// The position is the number of bits minus 5; getDataBitsIndex() and setDataBitsIndex() rely on
// this order.
QStringList KySerialPortSettings::dataBitsList()
{
    return {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
}

// The order must match the cases of parityForIndex().
QStringList KySerialPortSettings::parityList()
{
    return {QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd"), QStringLiteral("Space"),
            QStringLiteral("Mark")};
}

QStringList KySerialPortSettings::stopBitsList()
{
    return {QStringLiteral("1"), QStringLiteral("2")};
}

// line() casts the position straight to KySerialPortDevice::FlowControl, so the order must match
// that enum's values.
QStringList KySerialPortSettings::flowControlList()
{
    return {QStringLiteral("None"), QStringLiteral("RTS/CTS"), QStringLiteral("XON/XOFF")};
}

// Mapped case by case, not cast, so the order of the choices is independent of the device's enum
// values. The default also absorbs what setParityIndex() stored unchecked: an index of 9 opens the
// port without parity.
KySerialPortDevice::Parity KySerialPortSettings::parityForIndex(int index)
{
    switch (index) {
    case 1:
        return KySerialPortDevice::EvenParity;
    case 2:
        return KySerialPortDevice::OddParity;
    case 3:
        return KySerialPortDevice::SpaceParity;
    case 4:
        return KySerialPortDevice::MarkParity;
    default:
        return KySerialPortDevice::NoParity;
    }
}

// --- Index properties ---------------------------------------------------------

int KySerialPortSettings::getBaudRateIndex() const
{
    // Works on a copy, so the mutex is not held during the search or the logging.
    const qint32 rate = baudRate();
    for (int i = 0; i < BaudRateCount; ++i) {
        if (BaudRates[i] == rate)
            return i;
    }
    debugLine(QStringLiteral("Invalid/Unsupported bitrate %1").arg(rate));
    return 0;
}

void KySerialPortSettings::setBaudRateIndex(int index)
{
    if (index < 0 || index >= BaudRateCount) {
        debugLine(QStringLiteral("Invalid/Unsupported bitrate index %1").arg(index));
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_baudRate = BaudRates[index];
    }
    announce("baudRate");
}

int KySerialPortSettings::getDataBitsIndex() const
{
    const int bits = dataBits();
    if (bits >= 5 && bits <= 8)
        return bits - 5;
    debugLine(QStringLiteral("Invalid/Unsupported data bits %1").arg(bits));
    // Position 3 is "8", the same as the initial value.
    return 3;
}

void KySerialPortSettings::setDataBitsIndex(int index)
{
    if (index < 0 || index > 3) {
        debugLine(QStringLiteral("Invalid/Unsupported data bits index %1").arg(index));
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // Index 0 stores 5 bits, index 3 stores 8.
        m_dataBits = index + 5;
    }
    announce("dataBits");
}

int KySerialPortSettings::getParityIndex() const
{
    QMutexLocker lock(&m_mutex);
    return m_parityIndex;
}

// An index outside the list is kept as it is: getParityIndex() returns it and save() writes it
// back unchanged, while line() treats it as no parity.
void KySerialPortSettings::setParityIndex(int index)
{
    {
        QMutexLocker lock(&m_mutex);
        m_parityIndex = index;
    }
    announce("parity");
}

int KySerialPortSettings::getStopBitsIndex() const
{
    const int bits = stopBits();
    if (bits == 1 || bits == 2)
        return bits - 1;
    debugLine(QStringLiteral("Invalid/Unsupported stop bits %1").arg(bits));
    return 0;
}

void KySerialPortSettings::setStopBitsIndex(int index)
{
    if (index != 0 && index != 1) {
        debugLine(QStringLiteral("Invalid/Unsupported stop bits index %1").arg(index));
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // The stored value is the count itself, not the position: index 1 stores 2.
        m_stopBits = index + 1;
    }
    announce("stopBits");
}

int KySerialPortSettings::getFlowControlIndex() const
{
    QMutexLocker lock(&m_mutex);
    return m_flowControlIndex;
}

void KySerialPortSettings::setFlowControlIndex(int index)
{
    QMutexLocker lock(&m_mutex);
    // -1 and 3 both store 0, so line() only ever casts 0, 1 or 2.
    m_flowControlIndex = index >= 0 && index <= 2 ? index : 0;
}

// --- Port ---------------------------------------------------------------------

QStringList KySerialPortSettings::getDeviceList()
{
    QStringList list;
    for (const KySerialPortInfo& port : KySerialPortList::availablePorts())
        list << port.listEntry();
    return list;
}

// Looks the name up in a fresh list, because positions shift when ports come and go. A result of 0
// is therefore ambiguous: the first port, no selection, or a selected port that is not listed now.
int KySerialPortSettings::getDevice() const
{
    const KySerialPortInfo selected = port();
    if (selected.isNull())
        return 0;
    const QList<KySerialPortInfo> ports = KySerialPortList::availablePorts();
    for (int i = 0; i < ports.size(); ++i) {
        if (ports.at(i).portName() == selected.portName())
            return i;
    }
    return 0;
}

bool KySerialPortSettings::setDevice(int index)
{
    // Fetched before m_mutex is taken, as the enumeration can be slow. The index refers to this
    // list, which may differ from the one an earlier getDeviceList() returned.
    const QList<KySerialPortInfo> ports = KySerialPortList::availablePorts();
    // Has to precede the fallback to index 0, which needs at least one port.
    if (ports.isEmpty())
        return false;
    if (index < 0 || index >= ports.size())
        index = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_port = ports.at(index);
    }
    announce("device");
    return true;
}

KySerialPortInfo KySerialPortSettings::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

// --- Values -------------------------------------------------------------------

qint32 KySerialPortSettings::baudRate() const
{
    QMutexLocker lock(&m_mutex);
    return m_baudRate;
}

int KySerialPortSettings::dataBits() const
{
    QMutexLocker lock(&m_mutex);
    return m_dataBits;
}

int KySerialPortSettings::stopBits() const
{
    QMutexLocker lock(&m_mutex);
    return m_stopBits;
}

// Reads all values under one lock, so they belong to the same moment. It uses the members directly
// because baudRate() and its siblings would lock the mutex a second time and deadlock.
KySerialPortSettings::Line KySerialPortSettings::line() const
{
    QMutexLocker lock(&m_mutex);
    Line l;
    l.baudRate = m_baudRate;
    // A plain cast, which relies on the enum values being the bit counts themselves.
    l.dataBits = KySerialPortDevice::DataBits(m_dataBits);
    l.parity = parityForIndex(m_parityIndex);
    // 3 (one and a half) is understood here though never chosen.
    l.stopBits = KySerialPortDevice::StopBits(m_stopBits);
    l.flowControl = KySerialPortDevice::FlowControl(m_flowControlIndex);
    return l;
}

// --- Project element ----------------------------------------------------------

int KySerialPortSettings::intAttribute(const QDomElement& element, const char* name)
{
    return element.attribute(QLatin1String(name)).toInt();
}

// Writes positions, not values: 19200 bit/s is saved as 3, and 8 data bits also as 3. The getters
// supply their fallbacks, so a selected port that is not listed at this moment is saved as 0.
void KySerialPortSettings::save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("device_index"), QString::number(getDevice()));
    element.setAttribute(QStringLiteral("baud_rate"), QString::number(getBaudRateIndex()));
    element.setAttribute(QStringLiteral("data_bits"), QString::number(getDataBitsIndex()));
    element.setAttribute(QStringLiteral("parity"), QString::number(getParityIndex()));
    element.setAttribute(QStringLiteral("stop_bits"), QString::number(getStopBitsIndex()));
}

// Every value passes through its setter, with that setter's checks and announcement. A baud_rate
// of 9 is refused and leaves the current rate, whereas a missing attribute reads as 0 and selects
// the first rate.
void KySerialPortSettings::load(const QDomElement& element)
{
    loadDevice(element);
    loadBaudRate(element);
    loadDataBits(element);
    loadParity(element);
    loadStopBits(element);
}

void KySerialPortSettings::loadDevice(const QDomElement& element)
{
    // The result is ignored: with no port available the previous selection stays.
    setDevice(intAttribute(element, "device_index"));
}

void KySerialPortSettings::loadBaudRate(const QDomElement& element)
{
    setBaudRateIndex(intAttribute(element, "baud_rate"));
}

void KySerialPortSettings::loadDataBits(const QDomElement& element)
{
    setDataBitsIndex(intAttribute(element, "data_bits"));
}

void KySerialPortSettings::loadParity(const QDomElement& element)
{
    setParityIndex(intAttribute(element, "parity"));
}

void KySerialPortSettings::loadStopBits(const QDomElement& element)
{
    setStopBitsIndex(intAttribute(element, "stop_bits"));
}
