// KySocketSource: the shared settings and texts, the spied Ethernet source,
// the project element's common part and the log-file hooks. GUI thread, except
// the hooks the packet worker calls.
#include "kysocketsource.h"

#include "kyethernetsource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysocketsourcesettings.h"
#include "kysourcefactory.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtXml/QDomElement>

KySocketSource::KySocketSource(KyProject* project, const QString& type, const LogFormat& format)
    : KyGenericSocketSource(project)
    , m_type(type)
    , m_format(format)
{
    // The subclass adds its own properties after these.
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::LineEdit, QStringLiteral("displayText"), QStringLiteral("Display name")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
                      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new P(this, P::Choice, QStringLiteral("socketMode"), QStringLiteral("Socket mode")));
    addProperty(new P(this, P::Choice, QStringLiteral("ethernetSource"), QStringLiteral("Spy on")));
    if (project) {
        connect(project, &KyProject::newSourceAdded, this, &KySocketSource::onSourceAdded);
        connect(project, &KyProject::componentRemoved, this, &KySocketSource::onComponentRemoved);
    }
}

KySocketSource::~KySocketSource() = default;

KySourceDescriptor* KySocketSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(m_type);
}

QString KySocketSource::getType()
{
    return m_type;
}

KyReference<KySource> KySocketSource::getParentSource() const
{
    const KySocketSourceSettings& s = socketSettings();
    if (s.socketMode != 2 || !s.ethernetSource)
        return {};
    return KyReference<KySource>(s.ethernetSource.get());
}

QString KySocketSource::getScriptParameters()
{
    return QStringLiteral("(time,flags,id,data)");
}

// --- Settings ---------------------------------------------------------------

QString KySocketSource::getUserDisplayText() const
{
    return socketSettings().userDisplayText;
}

void KySocketSource::setUserDisplayText(const QString& text)
{
    socketSettings().userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KySocketSource::getUserShortDisplayText() const
{
    return socketSettings().userShortDisplayText;
}

void KySocketSource::setUserShortDisplayText(const QString& text)
{
    socketSettings().userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

int KySocketSource::getSocketMode() const
{
    return socketSettings().socketMode;
}

int KySocketSource::switchSocketMode(int mode)
{
    KySocketSourceSettings& s = socketSettings();
    if (mode < 0 || mode > 2 || mode == s.socketMode)
        return -1;
    const int old = s.socketMode;
    s.socketMode = mode;
    if (mode == 2) {
        emit propertyChanged(QStringLiteral("ethernetSource"));
        setEthernetSourceIndex(0);
    }
    if (old == 2) {
        emit propertyChanged(QStringLiteral("ethernetSource"));
        releaseEthernetSource();
        emit parentSourceChanged(this);
    }
    return old;
}

QStringList KySocketSource::getSocketModeList() const
{
    return {QStringLiteral("Client mode"), QStringLiteral("Server mode"), QStringLiteral("Spy mode")};
}

QString KySocketSource::getListenAddress() const
{
    return socketSettings().listenAddress;
}

bool KySocketSource::isListenAddressVisible() const
{
    return socketSettings().socketMode == 1;
}

QString KySocketSource::getClientAddress() const
{
    return socketSettings().clientAddress;
}

bool KySocketSource::isClientAddressVisible() const
{
    return socketSettings().socketMode == 0;
}

QString KySocketSource::getSpyToAddress() const
{
    return socketSettings().spyToAddress;
}

bool KySocketSource::isSpyToAddressVisible() const
{
    return socketSettings().socketMode == 2;
}

QString KySocketSource::getSpyFromAddress() const
{
    return socketSettings().spyFromAddress;
}

bool KySocketSource::isSpyFromAddressVisible() const
{
    return socketSettings().socketMode == 2;
}

QString KySocketSource::getCommentText() const
{
    return socketSettings().commentText;
}

void KySocketSource::setCommentText(const QString& text)
{
    KySocketSourceSettings& s = socketSettings();
    if (text == s.commentText)
        return;
    s.commentText = text;
    emit commentTextChanged();
}

// --- Texts ------------------------------------------------------------------

QString KySocketSource::socketDisplayText(const QString& shortName) const
{
    const KySocketSourceSettings& s = socketSettings();
    if (!s.userShortDisplayText.isEmpty())
        return s.userShortDisplayText;
    if (getDisplayIndex() == -1)
        return shortName;
    return shortName + QLatin1Char('#') + QString::number(getDisplayIndex() + 1);
}

QString KySocketSource::socketObjectText(const QString& protocol, int port, const QString& spyText) const
{
    const KySocketSourceSettings& s = socketSettings();
    const QString shortName = QStringLiteral(" - ") + getDisplayText();
    if (!s.userDisplayText.isEmpty())
        return s.userDisplayText + shortName;
    const QString portText = QLatin1Char(':') + QString::number(port);
    switch (s.socketMode) {
    case 1:
        return protocol + QStringLiteral("-SVR@") + s.listenAddress + portText + shortName;
    case 2:
        return protocol + QStringLiteral("-Spy@") + spyText + shortName;
    default:
        return protocol + QLatin1Char('@') + s.clientAddress + portText + shortName;
    }
}

QString KySocketSource::spyEndText(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char(':'));
    QString text = parts.at(0).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("*");
    if (parts.size() > 1)
        text += QLatin1Char(':') + QString::number(parts.at(1).toInt());
    return text;
}

// --- The spied Ethernet source ------------------------------------------------

QList<KyEthernetSource*> KySocketSource::ethernetSources() const
{
    return projectEthernetSources(getProject());
}

QList<KyEthernetSource*> KySocketSource::projectEthernetSources(KyProject* project)
{
    QList<KyEthernetSource*> list;
    if (!project)
        return list;
    for (const KyReference<KySource>& source : project->getDataSourceList()) {
        if (auto* ethernet = qobject_cast<KyEthernetSource*>(source.get()))
            list.append(ethernet);
    }
    return list;
}

int KySocketSource::getEthernetSourceIndex() const
{
    return qMax(0, ethernetSources().indexOf(socketSettings().ethernetSource.get()));
}

void KySocketSource::setEthernetSourceIndex(int index)
{
    chooseEthernetSource(index);
}

bool KySocketSource::chooseEthernetSource(int index)
{
    const QList<KyEthernetSource*> list = ethernetSources();
    if (index < 0 || index >= list.size())
        return false;
    KyEthernetSource* chosen = list.at(index);
    if (chosen == socketSettings().ethernetSource.get())
        return false;
    releaseEthernetSource();
    attachEthernetSource(chosen);
    emit parentSourceChanged(this);
    return true;
}

QStringList KySocketSource::getEthernetSourceList() const
{
    QStringList texts;
    for (KyEthernetSource* source : ethernetSources())
        texts.append(source->getObjectText());
    return texts;
}

bool KySocketSource::isEthernetSourceVisible() const
{
    return socketSettings().socketMode == 2 && !ethernetSources().isEmpty();
}

void KySocketSource::setEthernetSource(KyEthernetSource* source)
{
    socketSettings().ethernetSource = source;
}

KyEthernetSource* KySocketSource::getEthernetSource() const
{
    return socketSettings().ethernetSource.get();
}

void KySocketSource::releaseEthernetSource()
{
    KySocketSourceSettings& s = socketSettings();
    if (s.ethernetSource)
        disconnect(s.ethernetSource.get(), nullptr, this, nullptr);
    s.ethernetSource = nullptr;
}

void KySocketSource::unfollowEthernetSource()
{
    if (KyEthernetSource* source = socketSettings().ethernetSource.get())
        disconnect(source, &KySource::displayTextChanged, this, &KySocketSource::onEDisplayTextChanged);
}

void KySocketSource::attachEthernetSource(KyEthernetSource* source)
{
    socketSettings().ethernetSource = source;
    connect(source, &KySource::displayTextChanged, this, &KySocketSource::onEDisplayTextChanged,
            Qt::UniqueConnection);
}

void KySocketSource::onEDisplayTextChanged()
{
    emit propertyChanged(QStringLiteral("ethernetSource"));
    if (sender() && sender() == socketSettings().ethernetSource.get()) {
        emit update(this);
        emit displayTextChanged();
    }
}

void KySocketSource::onSourceAdded(KySource* added)
{
    if (qobject_cast<KyEthernetSource*>(added))
        emit propertyChanged(QStringLiteral("ethernetSource"));
}

void KySocketSource::onComponentRemoved(KyComponent* component)
{
    // The reference to a removed Ethernet source is kept: the project saves
    // it and the user changes it.
    if (qobject_cast<KyEthernetSource*>(component))
        emit propertyChanged(QStringLiteral("ethernetSource"));
}

// --- Project file -----------------------------------------------------------

void KySocketSource::saveSocketSettings(QDomElement& element)
{
    const KySocketSourceSettings& s = socketSettings();
    element.setAttribute(QStringLiteral("type"), getType());
    if (s.ethernetSource)
        element.setAttribute(QStringLiteral("ethernet_source_id"), QString::number(s.ethernetSource->getObjectID()));
    element.setAttribute(QStringLiteral("mode"), QString::number(s.socketMode));
    element.setAttribute(QStringLiteral("client_address"), s.clientAddress);
    element.setAttribute(QStringLiteral("listen_address"), s.listenAddress);
    element.setAttribute(QStringLiteral("spy_to_address"), s.spyToAddress);
    element.setAttribute(QStringLiteral("spy_from_address"), s.spyFromAddress);
    element.setAttribute(QStringLiteral("user_display_text"), s.userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), s.userShortDisplayText);
    element.setAttribute(QStringLiteral("comment_text"), s.commentText);
}

bool KySocketSource::restoreEthernetSource(KyProject* project, const QDomElement& element)
{
    const QString idText = element.attribute(QStringLiteral("ethernet_source_id"), QStringLiteral("-1"));
    KyEthernetSource* found = nullptr;
    bool ok = false;
    const quint64 id = idText.toULongLong(&ok);
    if (ok && project) {
        const KyReference<KySource> source = project->getSourceMatching(id);
        found = qobject_cast<KyEthernetSource*>(source.get());
    }
    if (found == socketSettings().ethernetSource.get())
        return false;
    releaseEthernetSource();
    if (found) {
        attachEthernetSource(found);
        if (socketSettings().socketMode == 2)
            emit parentSourceChanged(this);
    }
    emit propertyChanged(QStringLiteral("ethernetSource"));
    return true;
}

// --- Log files --------------------------------------------------------------

bool KySocketSource::record(KyLogDataFile* file, qint64 start)
{
    if (!createPacketDataFileForCapture(this, file, m_format.suffix, m_format.dataMagic, m_format.dataHeaderText))
        return false;
    return KyGenericPacketDataSource::record(file, start);
}

void KySocketSource::logFileRemoved(KyLogDataFile* file)
{
    KyGenericPacketDataSource::logFileRemoved(file);
    removePacketDataFile(this, file);
}

bool KySocketSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return false;
}

void KySocketSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = m_format.suffix;
    magic = m_format.logMagic;
    headerText = m_format.logHeaderText;
}

int KySocketSource::getSeekCacheSize()
{
    return 2000;
}

bool KySocketSource::openLogStream(KyLogDataFile* file)
{
    QString headerText;
    return openPacketDataFileForPlayback(this, file, m_format.suffix, m_format.dataMagic, headerText);
}

void KySocketSource::closeLogStream()
{
    closePlaybackPacketDataFile();
}

bool KySocketSource::handleBreakRecord(KyLogDataFile* file)
{
    return createPacketDataFileForCapture(this, file, m_format.suffix, m_format.dataMagic,
                                          m_format.dataHeaderText + QStringLiteral(" [BREAK]"));
}
