// KyVictronEdSource: construction, serial settings, texts and the project
// element. GUI thread.
#include "kyvictronedsource.h"

#include "kypropertydescriptor.h"
#include "kysourcefactory.h"
#include "kyvictronedcsvexporter.h"
#include "kyvictronedsourceprivate.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString TypeId = QStringLiteral("victron-energy-device");

} // namespace

KyVictronEdSource::KyVictronEdSource(KyProject* project) : d(new KyVictronEdSourcePrivate(this, project))
{
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::Choice, QStringLiteral("device"), QStringLiteral("COMM"), 0.0, 100.0, 1.0));
    addProperty(new P(this, P::Choice, QStringLiteral("baudRate"), QStringLiteral("Baudrate"), 0.0, 100.0, 1.0));
    addProperty(new P(this, P::Choice, QStringLiteral("dataBits"), QStringLiteral("Data bits"), 0.0, 100.0, 1.0));
    addProperty(new P(this, P::Choice, QStringLiteral("parity"), QStringLiteral("Parity"), 0.0, 100.0, 1.0));
    addProperty(new P(this, P::Choice, QStringLiteral("stopBits"), QStringLiteral("Stop bits"), 0.0, 100.0, 1.0));
    // Offered for every log file of the source.
    addExporter(new KyVictronEdCSVExporter(this, KyVictronEdSourcePrivate::parameterInfoList()));
}

KyVictronEdSource::~KyVictronEdSource()
{
    KyGenericPacketDataSource::stop();
    waitForIdle();
    // The worker calls the hooks, which use d.
    shutdownSource();
    delete d;
}

// --- Texts ------------------------------------------------------------------

const QString KyVictronEdSource::getObjectText()
{
    return QStringLiteral("Victron Energy");
}

QIcon KyVictronEdSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/currents.png"));
}

QString KyVictronEdSource::getDisplayText() const
{
    return QStringLiteral("VED");
}

QString KyVictronEdSource::getScriptParameters()
{
    // The order of the values in a record's script value.
    return QStringLiteral("(V,I,P,CE,SOC,TTG,H1,H2,H3,\nH4,H5,H6,H7,H8,H9,H10,H11,H12,\n"
                          "H13,H14,H15,H16,H17,H18,H19,H20,\nH21,H22,H23)");
}

KySourceDescriptor* KyVictronEdSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(TypeId);
}

QString KyVictronEdSource::getType()
{
    return TypeId;
}

QList<QAction*> KyVictronEdSource::actions(QWidget* parent)
{
    return KyGenericPacketDataSource::actions(parent) + d->sensorActions(parent);
}

// --- Table ------------------------------------------------------------------

void KyVictronEdSource::initParameterInfoList()
{
    KyVictronEdSourcePrivate::initParameterInfoList();
}

QStringList KyVictronEdSource::getFieldNameList()
{
    return ParameterInfo::fieldNameList(KyVictronEdSourcePrivate::parameterInfoList());
}

// --- Serial settings ----------------------------------------------------------

int KyVictronEdSource::getDevice() const
{
    return d->settings.getDevice();
}

void KyVictronEdSource::setDevice(int index)
{
    d->settings.setDevice(index);
}

QStringList KyVictronEdSource::getDeviceList() const
{
    return KySerialPortSettings::getDeviceList();
}

int KyVictronEdSource::getBaudRateIndex() const
{
    return d->settings.getBaudRateIndex();
}

void KyVictronEdSource::setBaudRateIndex(int index)
{
    d->settings.setBaudRateIndex(index);
}

QStringList KyVictronEdSource::getBaudRateList() const
{
    return KySerialPortSettings::baudRateList();
}

int KyVictronEdSource::getDataBitsIndex() const
{
    return d->settings.getDataBitsIndex();
}

void KyVictronEdSource::setDataBitsIndex(int index)
{
    d->settings.setDataBitsIndex(index);
}

QStringList KyVictronEdSource::getDataBitsList() const
{
    return KySerialPortSettings::dataBitsList();
}

int KyVictronEdSource::getParityIndex() const
{
    return d->settings.getParityIndex();
}

void KyVictronEdSource::setParityIndex(int index)
{
    d->settings.setParityIndex(index);
}

QStringList KyVictronEdSource::getParityList() const
{
    return KySerialPortSettings::parityList();
}

int KyVictronEdSource::getStopBitsIndex() const
{
    return d->settings.getStopBitsIndex();
}

void KyVictronEdSource::setStopBitsIndex(int index)
{
    d->settings.setStopBitsIndex(index);
}

QStringList KyVictronEdSource::getStopBitsList() const
{
    return KySerialPortSettings::stopBitsList();
}

qint64 KyVictronEdSource::getFailedBlockCount() const
{
    return d->failedBlocks.load();
}

// --- Project file -----------------------------------------------------------

void KyVictronEdSource::save(QDomDocument& document, QDomElement& element)
{
    KyGenericPacketDataSource::save(document, element);
    d->settings.save(element);
    element.setAttribute(QStringLiteral("type"), TypeId);
    d->saveSignals(document, element);
}

void KyVictronEdSource::load(KyProject* project, QDomElement& element)
{
    KyGenericPacketDataSource::load(project, element);
    d->settings.load(element);
    d->loadSignals(element, QString());
}
