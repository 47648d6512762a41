// KyRawRS232Source: construction, settings, texts, the project element and
// the log-file hooks. GUI thread, except the log hooks (packet worker, or
// the caller of record/play as kygenericpacketdatasource.h says).
#include "kyrawrs232source.h"

#include "kyneuroskycsvexporter.h"
#include "kypropertydescriptor.h"
#include "kyrawrs232csvexporter.h"
#include "kyrawrs232data.h"
#include "kyrawrs232sourceprivate.h"
#include "kyrawrs232sourceqmlproxy.h"
#include "kysourcefactory.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString TypeId = QStringLiteral("raw-rs232-device");
const QString Suffix = QLatin1String(KyRawRS232Data::LogSuffix);
const QString DataHeaderText = QLatin1String(KyRawRS232Data::SideHeaderText);

} // namespace

KyRawRS232Source::KyRawRS232Source(KyProject* project)
    : d(new KyRawRS232SourcePrivate(this, project))
{
    d->proxy = new KyRawRS232SourceQMLProxy(this);
    d->proxy->sinkRef();

    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::Choice, QStringLiteral("device"), QStringLiteral("Serial device")));
    addProperty(new P(this, P::Choice, QStringLiteral("baudRate"), QStringLiteral("Baudrate (bit/s)")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("customBaudRateChecked"),
                      QStringLiteral("Use custom baudrate")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("customBaudRate"), QStringLiteral("Custom baudrate (bit/s)"),
                      0, 400000, 1));
    addProperty(new P(this, P::Choice, QStringLiteral("dataBits"), QStringLiteral("Data bits")));
    addProperty(new P(this, P::Choice, QStringLiteral("parity"), QStringLiteral("Parity")));
    addProperty(new P(this, P::Choice, QStringLiteral("stopBits"), QStringLiteral("Stop bits")));
    addProperty(new P(this, P::Choice, QStringLiteral("flowControl"), QStringLiteral("Flow control")));
    addProperty(new P(this, P::Choice, QStringLiteral("dataMode"), QStringLiteral("Data mode")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("packetSize"), QStringLiteral("Packet size"), 1, 65535, 1));
    addProperty(new P(this, P::LineEdit, QStringLiteral("packetMagic"), QStringLiteral("Magic")));

    addExporter(new KyRawRS232CSVExporter(this));
    addExporter(new KyNeuroskyCSVExporter(this));
}

KyRawRS232Source::~KyRawRS232Source()
{
    KyGenericPacketDataSource::stop();
    waitForIdle();
    // The worker calls the hooks, which use d.
    shutdownSource();
    d->proxy->unref();
    {
        QMutexLocker lock(&d->deviceLock);
        if (d->device)
            closeDevice();
    }
    delete d;
}

KyProject* KyRawRS232Source::getProject() const
{
    return d->project;
}

// --- Texts and identity -----------------------------------------------------------

const QString KyRawRS232Source::getObjectText()
{
    const KySerialPortInfo port = d->serial.port();
    return QStringLiteral("RS232 - ") + (port.isNull() ? QStringLiteral("<unknown>") : port.portName());
}

QIcon KyRawRS232Source::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/rs232.png"));
}

QList<QAction*> KyRawRS232Source::actions(QWidget* parent)
{
    return KyDataSource::actions(parent);
}

QString KyRawRS232Source::getDisplayText() const
{
    return d->portName.isEmpty() ? QStringLiteral("RS232") : d->portName;
}

QString KyRawRS232Source::getScriptParameters()
{
    return QStringLiteral("(time,data)");
}

QObject* KyRawRS232Source::getQMLProxy()
{
    return d->proxy;
}

KySourceDescriptor* KyRawRS232Source::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(TypeId);
}

QString KyRawRS232Source::getType()
{
    return TypeId;
}

// --- Settings beyond the serial ones ----------------------------------------------

QStringList KyRawRS232Source::getDataModeList()
{
    return {QStringLiteral("Fixed packet size"), QStringLiteral("Text data"), QStringLiteral("Neurosky protocol")};
}

bool KyRawRS232Source::getCustomBaudRateChecked() const
{
    return d->customBaudRateChecked;
}

void KyRawRS232Source::setCustomBaudRateChecked(bool checked)
{
    d->customBaudRateChecked = checked;
    emit propertyChanged(QStringLiteral("customBaudRateChecked"));
}

int KyRawRS232Source::getCustomBaudRate() const
{
    return d->customBaudRate;
}

void KyRawRS232Source::setCustomBaudRate(int rate)
{
    d->customBaudRate = rate;
    if (d->customBaudRateChecked && rate == 0) {
        logMessage(QStringLiteral("ERROR: Invalid custom baud rate."));
        return;
    }
    emit propertyChanged(QStringLiteral("customBaudRate"));
}

int KyRawRS232Source::getDataMode() const
{
    return d->dataMode.load();
}

void KyRawRS232Source::setDataMode(int mode)
{
    d->dataMode.store(mode);
    emit propertyChanged(QStringLiteral("packetSize"));
    emit propertyChanged(QStringLiteral("packetMagic"));
}

int KyRawRS232Source::getPacketSize() const
{
    return d->packetSize.load();
}

void KyRawRS232Source::setPacketSize(int size)
{
    d->packetSize.store(qBound(1, size, KyRawRS232SourcePrivate::MaxPacketSize));
}

QString KyRawRS232Source::getPacketMagic() const
{
    return d->magicText;
}

void KyRawRS232Source::setPacketMagic(const QString& text)
{
    d->magicText = text;
}

bool KyRawRS232Source::isPacketSizeVisible() const
{
    return d->dataMode.load() == FixedPacketSize;
}

int KyRawRS232Source::getCharacterTime() const
{
    return d->characterTime;
}

// --- Project element --------------------------------------------------------------

void KyRawRS232Source::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("device_index"), getDevice());
    element.setAttribute(QStringLiteral("type"), TypeId);
    element.setAttribute(QStringLiteral("baud_rate"), getBaudRateIndex());
    element.setAttribute(QStringLiteral("custom_baud_rate_checked"), d->customBaudRateChecked ? 1 : 0);
    element.setAttribute(QStringLiteral("custom_baud_rate"), d->customBaudRate);
    element.setAttribute(QStringLiteral("data_bits"), getDataBitsIndex());
    element.setAttribute(QStringLiteral("parity"), getParityIndex());
    element.setAttribute(QStringLiteral("stop_bits"), getStopBitsIndex());
    element.setAttribute(QStringLiteral("flow_control"), getFlowControlIndex());
    element.setAttribute(QStringLiteral("data_mode"), d->dataMode.load());
    element.setAttribute(QStringLiteral("packet_size"), d->packetSize.load());
    element.setAttribute(QStringLiteral("packet_magic"), d->magicText);
}

void KyRawRS232Source::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    // The shared serial attributes interleaved with this source's own.
    setDevice(KySerialPortSettings::intAttribute(element, "device_index"));
    d->serial.loadBaudRate(element);
    d->customBaudRateChecked = KySerialPortSettings::intAttribute(element, "custom_baud_rate_checked") != 0;
    emit propertyChanged(QStringLiteral("customBaudRateChecked"));
    setCustomBaudRate(KySerialPortSettings::intAttribute(element, "custom_baud_rate"));
    d->serial.loadDataBits(element);
    d->serial.loadParity(element);
    d->serial.loadStopBits(element);
    setFlowControlIndex(KySerialPortSettings::intAttribute(element, "flow_control"));
    const int mode = KySerialPortSettings::intAttribute(element, "data_mode");
    if (mode >= FixedPacketSize && mode <= NeuroskyProtocol)
        d->dataMode.store(mode);
    qCDebug(kyRawRS232) << "data_mode loaded: " << mode;
    setPacketSize(KySerialPortSettings::intAttribute(element, "packet_size"));
    d->magicText = element.attribute(QStringLiteral("packet_magic"));
}

// --- Log files --------------------------------------------------------------------

void KyRawRS232Source::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = Suffix;
    magic = LogMagic;
    headerText = QLatin1String(KyRawRS232Data::LogHeaderText);
}

int KyRawRS232Source::getDataFrameStorageSize()
{
    return KyRawRS232Data::getEntitySizeInBytes();
}

int KyRawRS232Source::getSeekCacheSize()
{
    return 1000;
}

bool KyRawRS232Source::record(KyLogDataFile* file, qint64 startTime)
{
    if (!createPacketDataFileForCapture(this, file, Suffix, DataMagic, DataHeaderText))
        return false;
    return KyGenericPacketDataSource::record(file, startTime);
}

bool KyRawRS232Source::handleBreakRecord(KyLogDataFile* file)
{
    return createPacketDataFileForCapture(this, file, Suffix, DataMagic, DataHeaderText + QLatin1String(KyRawRS232Data::BreakMark));
}

bool KyRawRS232Source::openLogStream(KyLogDataFile* file)
{
    QString headerText;
    return openPacketDataFileForPlayback(this, file, Suffix, DataMagic, headerText);
}

void KyRawRS232Source::closeLogStream()
{
    closePlaybackPacketDataFile();
}

void KyRawRS232Source::logFileRemoved(KyLogDataFile* file)
{
    KyGenericPacketDataSource::logFileRemoved(file);
    removePacketDataFile(this, file);
}

bool KyRawRS232Source::writeFrame(QDataStream& stream, qint64 baseTime, KyData* data)
{
    if (auto* record = dynamic_cast<KyRawRS232Data*>(data))
        record->save(stream, m_captureStream, baseTime);
    return true;
}

KyReference<KyData> KyRawRS232Source::readFrame(QDataStream& stream)
{
    return KyReference<KyData>(KyRawRS232Data::readNextValid(stream, m_playbackStream));
}

bool KyRawRS232Source::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return true;
}
