// KyEthernetSource: construction, properties, texts, the project element and
// the log-file hooks. GUI thread, except the hooks the packet worker calls
// (readFrame, writeFrame, finishCapture).
#include "kyethernetsource.h"

#include "kyethernetexporttopcap.h"
#include "kyethernetframedata.h"
#include "kyethernetsourceprivate.h"
#include "kylogdatafile.h"
#include "kypropertydescriptor.h"
#include "kysourcefactory.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QIcon>
#include <QtGui/QRegularExpressionValidator>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// Shared by the log file parameters and by the calls that create and open the side file, so that
// capture and playback agree on it.
const QString EthernetSuffix = QStringLiteral("etg");
const QString EthernetDataHeaderText = QStringLiteral("Ethernet packet data log file");

} // namespace

// The descriptor names repeat the Q_PROPERTY names of the class and must be kept in step with
// them. The device accessors are still pure virtual while this runs, so nothing called from here
// may use them.
KyEthernetSource::KyEthernetSource(const QString& deviceName, const QString& friendlyName, int deviceIndex)
    : d(new KyEthernetSourcePrivate(this, deviceName, friendlyName, deviceIndex))
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("displayText"),
                                         QStringLiteral("Display name"), 0, 100, 1));
    // Accepts exactly four characters, the first not a digit: "ETH1" passes, "1ETH" is refused,
    // and "ETH" counts as not yet complete.
    addProperty(new KyPropertyDescriptor(
        this, KyPropertyDescriptor::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addExporter(new KyEthernetExportToPCAP(this));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("device"),
                                         QStringLiteral("Network device"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("mtu"),
                                         QStringLiteral("MTU"), 0, 8192, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("promiscuous"),
                                         QStringLiteral("Promiscuous"), 0, 100, 1));
    d->updateDisplayName();
}

KyEthernetSource::~KyEthernetSource()
{
    // The worker calls the hooks, which use d and the side streams.
    shutdownSource();
    delete d;
}

// --- Texts ------------------------------------------------------------------

const QString KyEthernetSource::getObjectText()
{
    // The user's long text replaces only the first half; the second half has its own fallback in
    // getDisplayText(). With friendly name "Adapter", user text "Lab" and short name "ETH1" the
    // result is "Lab - ETH1", and without the user text "Adapter - ETH1".
    const QString name = d->userDisplayText.isEmpty() ? d->friendlyName : d->userDisplayText;
    return name + QStringLiteral(" - ") + getDisplayText();
}

QIcon KyEthernetSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/ethernet.png"));
}

QString KyEthernetSource::getDisplayText() const
{
    return d->userShortDisplayText.isEmpty() ? d->defaultDisplayName : d->userShortDisplayText;
}

QString KyEthernetSource::getScriptParameters()
{
    return QStringLiteral("(time,hw_time,packet_length,data)");
}

KySourceDescriptor* KyEthernetSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(QStringLiteral("ethernet-device"));
}

QString KyEthernetSource::getType()
{
    // The same name getDescriptor() looks up in the factory, and the one save() writes as the type
    // attribute; the strings must stay equal.
    return QStringLiteral("ethernet-device");
}

// --- Properties -------------------------------------------------------------

QString KyEthernetSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyEthernetSource::setUserDisplayText(const QString& text)
{
    // Stored before the signals go out, so that a directly connected slot reading the text back
    // gets the new one.
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyEthernetSource::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyEthernetSource::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

int KyEthernetSource::getMTU() const
{
    return d->mtu;
}

void KyEthernetSource::setMTU(int mtu)
{
    // Only stored here; the value counts when a capture next opens the device.
    d->mtu = mtu;
}

bool KyEthernetSource::getPromiscuous() const
{
    return d->promiscuous;
}

void KyEthernetSource::setPromiscuous(bool on)
{
    d->promiscuous = on;
}

// --- Project file -----------------------------------------------------------

void KyEthernetSource::save(QDomDocument& document, QDomElement& element)
{
    // The base writes first, so the attributes set below stand even if it used one of the same
    // names, as setAttribute() replaces an existing value.
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("device_name"), d->deviceName);
    element.setAttribute(QStringLiteral("friendly_name"), d->friendlyName);
    element.setAttribute(QStringLiteral("device_index"), QString::number(d->deviceIndex));
    element.setAttribute(QStringLiteral("mtu"), QString::number(d->mtu));
    element.setAttribute(QStringLiteral("promiscuous"), d->promiscuous ? QStringLiteral("1") : QStringLiteral("0"));
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), d->userShortDisplayText);
}

void KyEthernetSource::load(KyProject* project, QDomElement& element)
{
    // Attributes missing from the element fall back to "<unknown>" names, index -1, an MTU of 1516
    // and promiscuous on. The fields are set directly and not through the setters, so these
    // assignments emit neither update nor displayTextChanged.
    KyDataSource::load(project, element);
    const QString unknown = QStringLiteral("<unknown>");
    d->deviceName = element.attribute(QStringLiteral("device_name"), unknown);
    d->friendlyName = element.attribute(QStringLiteral("friendly_name"), unknown);
    d->deviceIndex = element.attribute(QStringLiteral("device_index"), QStringLiteral("-1")).toInt();
    d->mtu = element.attribute(QStringLiteral("mtu"), QStringLiteral("1516")).toInt();
    // Zero means off and any other number on. Text that is no number converts to 0 and so reads as
    // off.
    d->promiscuous = element.attribute(QStringLiteral("promiscuous"), QStringLiteral("1")).toInt() != 0;
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    d->userShortDisplayText = element.attribute(QStringLiteral("user_short_display_text"));
    // Repeated from the constructor because the device fields and the user's texts have just been
    // replaced.
    d->updateDisplayName();
}

// --- Log files --------------------------------------------------------------

bool KyEthernetSource::record(KyLogDataFile* file, qint64 start)
{
    // The side file must exist before the base starts recording, since writeFrame() puts each
    // frame's bytes into m_captureStream. When it cannot be created, recording does not start.
    if (!createPacketDataFileForCapture(this, file, EthernetSuffix, DataMagic, EthernetDataHeaderText))
        return false;
    return KyGenericPacketDataSource::record(file, start);
}

void KyEthernetSource::logFileRemoved(KyLogDataFile* file)
{
    // The base handles the removal first; the side file goes only after that.
    KyGenericPacketDataSource::logFileRemoved(file);
    removePacketDataFile(this, file);
}

void KyEthernetSource::finishCapture()
{
    closeCapturePacketDataFile();
}

KyReference<KyData> KyEthernetSource::readFrame(QDataStream& stream)
{
    // stream supplies the index record and m_playbackStream the bytes, so openLogStream() must
    // have succeeded before. A null result of read() is handed on inside the reference.
    return KyReference<KyData>(KyEthernetFrameData::read(stream, m_playbackStream));
}

bool KyEthernetSource::writeFrame(QDataStream& stream, qint64 startTime, KyData* data)
{
    // data must be a KyEthernetFrameData, as the cast is unchecked. The start time becomes the
    // base time, so the log holds times relative to the start; a frame captured before it gets a
    // negative time.
    static_cast<KyEthernetFrameData*>(data)->save(stream, m_captureStream, startTime);
    return true;
}

void KyEthernetSource::setSWOverrunFlag(KyReference<KyData>)
{
    // Ethernet frames carry no overrun mark.
}

bool KyEthernetSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return false;
}

void KyEthernetSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = EthernetSuffix;
    // The index file and the side file share the suffix but not the magic: LogMagic marks this
    // one, DataMagic the one with the bytes.
    magic = LogMagic;
    headerText = QStringLiteral("Ethernet meta-data log file");
}

int KyEthernetSource::getSeekCacheSize()
{
    return KyEthernetFrameData::getSeekCacheSize();
}

int KyEthernetSource::getDataFrameStorageSize()
{
    // Has to equal the number of bytes save() writes to the index stream for one frame.
    return KyEthernetFrameData::getEntitySizeInBytes();
}

bool KyEthernetSource::openLogStream(KyLogDataFile* file)
{
    QString headerText;
    // Suffix and magic must be the ones record() used to create the file. The header text is
    // required by the call but not used here.
    return openPacketDataFileForPlayback(this, file, EthernetSuffix, DataMagic, headerText);
}

void KyEthernetSource::closeLogStream()
{
    closePlaybackPacketDataFile();
}

bool KyEthernetSource::handleBreakRecord(KyLogDataFile* file)
{
    // Same suffix and magic as in record(), so openLogStream() needs no special case; only the
    // header text tells the two apart. Offsets that save() stores afterwards are positions in the
    // device m_captureStream then writes to.
    return createPacketDataFileForCapture(this, file, EthernetSuffix, DataMagic, EthernetDataHeaderText + QStringLiteral(" [BREAK]"));
}
