// KyMccdaqSource: construction, settings, texts, hot-plug and the project
// element. GUI thread.
#include "kymccdaqsource.h"

#include "kyhalmanager.h"
#include "kymccdaqcsvexporter.h"
#include "kymccdaqsourceprivate.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysourcefactory.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// Shared by getDescriptor(), getType() and the "type" attribute that save() writes, so changing it
// breaks the match with project files already saved.
const QString TypeId = QStringLiteral("mccdaq-device");

} // namespace

// The sensor-value table must be filled before this runs: both the private object and the CSV
// exporter are handed parameterInfoList(), which is empty until initParameterInfoList() has been
// called.
KyMccdaqSource::KyMccdaqSource(KyProject* project)
    : d(new KyMccdaqSourcePrivate(this, project))
{
    using P = KyPropertyDescriptor;
    // The names are those of the Q_PROPERTY declarations, and the setters emit propertyChanged
    // with the same strings, so a rename has to be made in all three places. "displayText" edits
    // the user's own text, not the result of getDisplayText().
    addProperty(new P(this, P::LineEdit, QStringLiteral("displayText"), QStringLiteral("Display name")));
    addProperty(new P(this, P::Choice, QStringLiteral("device"), QStringLiteral("Device")));
    addProperty(new P(this, P::Choice, QStringLiteral("gain"), QStringLiteral("Analog gain")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("adcChannelCount"),
                      QStringLiteral("Analog input channel count")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("digChannelCount"),
                      QStringLiteral("Digital input channel count")));
    addProperty(new P(this, P::DoubleSpinBox, QStringLiteral("samplFreq"), QStringLiteral("Sampling frequency")));
    // Offered for every log file of the source.
    addExporter(new KyMccdaqCSVExporter(this, KyMccdaqSourcePrivate::parameterInfoList()));
    addProperty(new P(this, P::TextEdit, QStringLiteral("commentText"), QStringLiteral("Comment")));

    // Arrival and removal share one slot because it takes a whole new inventory and needs no
    // detail of what changed.
    connect(KyHALManager::instance(), &KyHALManager::deviceAdded, this, &KyMccdaqSource::onDeviceAddedRemoved);
    connect(KyHALManager::instance(), &KyHALManager::deviceRemoved, this, &KyMccdaqSource::onDeviceAddedRemoved);
}

KyMccdaqSource::~KyMccdaqSource()
{
    // The base version is named on purpose here: this class's own stop() would also reset the
    // counters and emit updateStatisticCounts.
    KyGenericPacketDataSource::stop();
    waitForIdle();
    // The worker calls the hooks, which use d.
    shutdownSource();
    delete d;
}

KyProject* KyMccdaqSource::getProject() const
{
    return d->project;
}

// --- Texts ------------------------------------------------------------------

QString KyMccdaqSource::getDisplayText() const
{
    // Built from the index alone, so neither the user's text nor a renamed device alters it, while
    // selecting another index does. Index 2 gives "MccDAQ 2".
    return QStringLiteral("MccDAQ ") + QString::number(d->deviceIndex);
}

const QString KyMccdaqSource::getObjectText()
{
    // With index 0 and label "X", an empty user text gives "MccDAQ - X - MccDAQ 0"; the user text
    // "Bench" gives "Bench - MccDAQ 0".
    if (d->userDisplayText.isEmpty())
        return QStringLiteral("MccDAQ - ") + d->deviceName + QStringLiteral(" - ") + getDisplayText();
    return d->userDisplayText + QStringLiteral(" - ") + getDisplayText();
}

QIcon KyMccdaqSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/currents.png"));
}

QString KyMccdaqSource::getScriptParameters()
{
    return QStringLiteral("(V)");
}

KySourceDescriptor* KyMccdaqSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(TypeId);
}

QString KyMccdaqSource::getType()
{
    return TypeId;
}

// --- Settings ---------------------------------------------------------------

void KyMccdaqSource::initParameterInfoList()
{
    KyMccdaqSourcePrivate::initParameterInfoList();
}

QStringList KyMccdaqSource::getFieldNameList()
{
    return ParameterInfo::fieldNameList(KyMccdaqSourcePrivate::parameterInfoList());
}

QStringList KyMccdaqSource::getGainList()
{
    // The order must match KyMccdaqSourcePrivate::GainRanges, since only the index links a text to
    // its range. That index is also stored in project files and the log header, so a new choice
    // belongs at the end, together with the limits in getGainIndex() and setGainIndex().
    return {QStringLiteral("Differential ±20 V"),  QStringLiteral("Differential ±10 V"),
            QStringLiteral("Differential ±5 V"),   QStringLiteral("Differential ±4 V"),
            QStringLiteral("Differential ±2.5 V"), QStringLiteral("Differential ±2 V"),
            QStringLiteral("Differential ±1.25 V"), QStringLiteral("Differential ±1 V"),
            QStringLiteral("Single-ended ±10 V")};
}

int KyMccdaqSource::getDeviceIndex() const
{
    return d->deviceIndex;
}

void KyMccdaqSource::setDeviceIndex(int index)
{
    const QVector<KyMccDAQHALDeviceInfo> list = d->takeDeviceList();
    // An empty inventory refuses every index and leaves deviceName untouched; load() relies on
    // this to notice that the device is absent.
    if (index < 0 || index >= list.size())
        return;
    qCDebug(kyMccdaq) << "setDeviceIndex, index: " << index;
    {
        // The lock ends before the signals and refreshDeviceProperties(), which takes the same
        // non-recursive mutex and would deadlock if it were still held.
        QMutexLocker lock(&d->settingsMutex);
        d->deviceIndex = index;
        d->deviceName = list.at(index).label;
    }
    emit update(this);
    emit displayTextChanged();
    refreshDeviceProperties();
}

QStringList KyMccdaqSource::getDeviceList() const
{
    QStringList labels;
    for (const KyMccDAQHALDeviceInfo& info : d->takeDeviceList())
        labels << info.label;
    return labels;
}

QString KyMccdaqSource::getDeviceName() const
{
    return d->deviceName;
}

void KyMccdaqSource::refreshDeviceProperties()
{
    if (d->deviceIndex < 0)
        return;
    KyMccDAQHALDeviceInfo info;
    // Reads the inventory taken last rather than listing again, so callers take a new list first,
    // as setDeviceIndex() does. On failure the settings stay as they are.
    if (!d->deviceInfo(d->deviceIndex, info)) {
        qCDebug(kyMccdaq) << "Failed to get device info. device index " << d->deviceIndex << " name "
                          << d->deviceName;
        return;
    }
    // Only a device without any digital input clears the count. With 16 lines and a count of 32
    // the setting stays, and setupSourceForCapture() refuses the capture with a message.
    if (info.digitalInputCount == 0) {
        {
            QMutexLocker lock(&d->settingsMutex);
            d->digChannelCount = 0;
        }
        emit propertyChanged(QStringLiteral("digChannelCount"));
    }
    // Without analogue inputs the range goes back to choice 0 as well, so both properties are
    // announced.
    if (info.seAnalogInputCount == 0) {
        {
            QMutexLocker lock(&d->settingsMutex);
            d->adcChannelCount = 0;
            d->gainRange = KyMccDAQHAL::Differential20V;
        }
        emit propertyChanged(QStringLiteral("adcChannelCount"));
        emit propertyChanged(QStringLiteral("gain"));
    }
}

int KyMccdaqSource::getGainIndex() const
{
    // Reverse lookup in the table that setGainIndex() reads forwards; the bound is the table's
    // length.
    for (int i = 0; i < 9; ++i) {
        if (KyMccdaqSourcePrivate::GainRanges[i] == d->gainRange)
            return i;
    }
    qCDebug(kyMccdaq) << QStringLiteral("Invalid/Unsupported analog input gain %1").arg(int(d->gainRange));
    // A range outside the table is reported as choice 0, ±20 V differential, and save() would
    // store it as such.
    return 0;
}

void KyMccdaqSource::setGainIndex(int index)
{
    // The index may come from a project file or a log header, so it is checked before it reaches
    // the nine-entry table. Index 8 selects SingleEnded10V; 9 is refused and the old range stays.
    if (index < 0 || index > 8) {
        qCDebug(kyMccdaq) << QStringLiteral("Invalid/Unsupported analog input gain index %1").arg(index, 0, 10);
        return;
    }
    {
        QMutexLocker lock(&d->settingsMutex);
        d->gainRange = KyMccdaqSourcePrivate::GainRanges[index];
    }
    emit propertyChanged(QStringLiteral("gain"));
}

uint KyMccdaqSource::getAdcChannelCount() const
{
    return d->adcChannelCount;
}

void KyMccdaqSource::setAdcChannelCount(uint count)
{
    // This also catches negative counts from a log header: setDataFileParameters() casts them to
    // uint, so -1 arrives as 4294967295.
    if (count > MaxAdcChannels) {
        logMessage(QStringLiteral("ERROR: Too many analog input channels!"));
        return;
    }
    {
        QMutexLocker lock(&d->settingsMutex);
        d->adcChannelCount = count;
    }
    emit propertyChanged(QStringLiteral("adcChannelCount"));
}

uint KyMccdaqSource::getDigChannelCount() const
{
    return d->digChannelCount;
}

void KyMccdaqSource::setDigChannelCount(uint count)
{
    // The limit of 32 equals the bits of the one quint32 word that captureFrame() reads for all
    // lines.
    if (count > MaxDigChannels) {
        logMessage(QStringLiteral("ERROR: Too many digital input channels!"));
        return;
    }
    {
        QMutexLocker lock(&d->settingsMutex);
        d->digChannelCount = count;
    }
    emit propertyChanged(QStringLiteral("digChannelCount"));
}

double KyMccdaqSource::getSamplFreq() const
{
    return d->samplFreq;
}

// Any value is accepted here; setupSourceForCapture() refuses to start unless the frequency is
// above zero, which also rules out NaN.
void KyMccdaqSource::setSamplFreq(double hz)
{
    {
        QMutexLocker lock(&d->settingsMutex);
        d->samplFreq = hz;
    }
    emit propertyChanged(QStringLiteral("samplFreq"));
}

bool KyMccdaqSource::isSamplFreqVisible() const
{
    return false;
}

QString KyMccdaqSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyMccdaqSource::setUserDisplayText(const QString& text)
{
    // No lock is taken because neither the capture set-up nor the log header copies this text.
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyMccdaqSource::getCommentText() const
{
    return d->commentText;
}

void KyMccdaqSource::setCommentText(const QString& text)
{
    // Unchanged text emits nothing, so an editor writing back what it has just read starts no
    // signal loop.
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

// --- Hot-plug ---------------------------------------------------------------

void KyMccdaqSource::onDeviceAddedRemoved()
{
    qCDebug(kyMccdaq) << "mccdaq onDeviceAddedRemoved";
    updateAndValidateMccdaqDeviceName();
}

bool KyMccdaqSource::updateAndValidateMccdaqDeviceName()
{
    const QVector<KyMccDAQHALDeviceInfo> list = d->takeDeviceList();
    qCDebug(kyMccdaq) << " dev list " << list.size();
    QString name = QStringLiteral("<Unknown>");
    bool found = false;
    // The device is followed by position, not by label. If index 1 is selected and the list
    // shrinks to one entry, the name becomes "<Unknown>" but the index stays 1, so the label
    // returns once the list has two entries again.
    if (d->deviceIndex >= 0 && d->deviceIndex < list.size()) {
        name = list.at(d->deviceIndex).label;
        qCDebug(kyMccdaq) << " found dev " << name << " loaded dev " << d->deviceName;
        found = true;
    }
    // Signals go out only when the name differs, so hot-plug events that leave the selected entry
    // alone cause no update.
    if (name != d->deviceName) {
        {
            QMutexLocker lock(&d->settingsMutex);
            d->deviceName = name;
        }
        emit update(this);
        emit propertyChanged(QStringLiteral("device"));
    }
    return found;
}

// --- Project file -----------------------------------------------------------

void KyMccdaqSource::save(QDomDocument& document, QDomElement& element)
{
    KyGenericPacketDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), TypeId);
    element.setAttribute(QStringLiteral("device"), QString::number(d->deviceIndex));
    element.setAttribute(QStringLiteral("deviceName"), d->deviceName);
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("gain"), QString::number(getGainIndex()));
    element.setAttribute(QStringLiteral("adcChannelCount"), QString::number(d->adcChannelCount));
    element.setAttribute(QStringLiteral("digChannelCount"), QString::number(d->digChannelCount));
    element.setAttribute(QStringLiteral("samplFreq"), QString::number(d->samplFreq));
    d->saveSignals(document, element);
    element.setAttribute(QStringLiteral("comment_text"), d->commentText);
}

void KyMccdaqSource::load(KyProject* project, QDomElement& element)
{
    KyGenericPacketDataSource::load(project, element);
    // Must come before the gain and counts: setDeviceIndex() ends in refreshDeviceProperties(),
    // which may reset them, and the stored values are meant to be applied last.
    setDeviceIndex(element.attribute(QStringLiteral("device"), QStringLiteral("0")).toInt());
    if (d->deviceName.isEmpty()) {
        // The device is not attached now: keep the name it had.
        QMutexLocker lock(&d->settingsMutex);
        d->deviceName = element.attribute(QStringLiteral("deviceName"), QStringLiteral("<unknown>"));
    }
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    setGainIndex(element.attribute(QStringLiteral("gain"), QStringLiteral("0")).toInt());
    // Text that is not an unsigned number becomes 0, while a number above the limit is refused by
    // the setter and leaves the current count in place.
    setAdcChannelCount(element.attribute(QStringLiteral("adcChannelCount"), QStringLiteral("0")).toUInt());
    setDigChannelCount(element.attribute(QStringLiteral("digChannelCount"), QStringLiteral("0")).toUInt());
    {
        QMutexLocker lock(&d->settingsMutex);
        // The fallback of 50 equals the field's initial value; text that is not a number becomes
        // 0, which the capture set-up rejects.
        d->samplFreq = element.attribute(QStringLiteral("samplFreq"), QStringLiteral("50")).toDouble();
    }
    emit propertyChanged(QStringLiteral("samplFreq"));
    d->commentText = element.attribute(QStringLiteral("comment_text"));
    d->loadSignals(element, QStringLiteral(" when loading settings for MccDAQ device."));
}

// --- Menus ------------------------------------------------------------------

QList<QAction*> KyMccdaqSource::actions(QWidget* parent)
{
    return KyGenericPacketDataSource::actions(parent) + d->sensorActions(parent);
}
