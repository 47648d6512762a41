// The project's face for QML; GUI thread, called directly by QML views.
#include "kyprojectqmlproxy.h"

#include "kycomponent.h"
#include "kydbccomponent.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kyprojectscriptproxy.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kysession.h"
#include "kysessionqmlproxy.h"
#include "kysource.h"
#include "kytrigger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpSocket>
#include <QtQml/QQmlEngine>

// Turns property reads and calls from QML into operations on one KyProject, and the project's
// signals into change signals that make bindings read again. Component lists are built afresh at
// each read, and the objects in them pass through keepOwnership. Stored values go by way of
// KyProjectScriptProxy, so views and scripts share one store. The file and parsing helpers log a
// failure and return an empty or zero result. The peer connection is event driven: connectTo wires
// a socket, onPeerReadyRead drains its buffer, and m_peer tells the current socket from a replaced
// one.
Q_DECLARE_LOGGING_CATEGORY(lcScript)

namespace {

// Objects handed to QML stay owned by the program.
QObject* keepOwnership(QObject* object)
{
    // Without this, the QML engine may take over a parentless object returned by an invokable
    // method and delete it at garbage collection. Null passes through, so callers need no test of
    // their own.
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// Maps each list entry through `face` to the object QML should see. The result is a snapshot: a
// view gets a changed list only by reading the property again.
template <class List, class F>
QVariant objectList(const List& list, F face)
{
    QList<QObject*> objects;
    for (const auto& item : list)
        objects << keepOwnership(face(item.data()));
    return QVariant::fromValue(objects);
}

// Peer text goes to the log: control characters (line ends included) are
// dropped so that a peer cannot forge or hide log lines.
QString printable(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // Tabs are control characters too: "a\tb\n" becomes "ab". This also takes off the line end
        // that readLine leaves on a peer line.
        if (c.category() != QChar::Other_Control)
            result += c;
    }
    return result;
}

} // namespace

KyProjectQMLProxy::KyProjectQMLProxy(KyProject* project)
    : QObject(project)
    , m_project(project)
{
    // By signature: the component classes of the arguments need not be
    // complete here.
    connect(project, SIGNAL(newSourceAdded(KySource*)), this, SIGNAL(sourceChanged()));
    // String-based connections are matched at run time: a misspelt signature compiles, prints only
    // a Qt warning and leaves the views without updates.
    connect(project, SIGNAL(newPresenterAdded(KyPresenter*)), this, SIGNAL(presenterChanged()));
    connect(project, SIGNAL(newScriptletAdded(KyScriptletComponent*)), this, SIGNAL(scriptletChanged()));
    connect(project, SIGNAL(newTriggerAdded(KyTrigger*)), this, SIGNAL(triggerChanged()));
    connect(project, SIGNAL(newDBCAdded(KyDBCComponent*)), this, SIGNAL(dbcChanged()));
    connect(project, &KyProject::componentRemoved, this, &KyProjectQMLProxy::onComponentRemoved);
}

KyProjectQMLProxy::~KyProjectQMLProxy() = default;

// Additions arrive through one signal per kind, removals through a single one, so the kind is
// worked out here. The component must still be fully alive: inherits() goes by the dynamic type,
// which is already reduced once a base class destructor runs.
void KyProjectQMLProxy::onComponentRemoved(KyComponent* component)
{
    if (!component)
        return;
    // By class name, so that kinds defined in other libraries count too.
    if (component->inherits("KySource"))
        emit sourceChanged();
    else if (component->inherits("KyPresenter"))
        emit presenterChanged();
    else if (component->inherits("KyTrigger"))
        emit triggerChanged();
    else if (component->inherits("KyDBCComponent"))
        emit dbcChanged();
    else if (component->inherits("KyScriptletComponent"))
        emit scriptletChanged();
}

// ---------------------------------------------------------------------------
// Properties

QVariant KyProjectQMLProxy::getSourceList()
{
    // Reading the list also starts watching its sources, since a changed display text must make
    // views read the list again. That is why this getter is not const.
    const QList<KyReference<KySource>> sources = m_project->getDataSourceList();
    for (const KyReference<KySource>& source : sources) {
        // One connection per source: without this test, three reads would make one text change
        // emit sourceChanged three times. The QPointer entries turn null when a source is
        // destroyed, so a new source at the same address is not taken for a watched one.
        if (m_watchedSources.contains(source.data()))
            continue;
        m_watchedSources << source.data();
        connect(source.data(), &KySource::displayTextChanged, this, &KyProjectQMLProxy::sourceChanged);
    }
    return objectList(sources, [](KySource* s) { return s->getQMLProxy(); });
}

QVariant KyProjectQMLProxy::getPresenterList() const
{
    return objectList(m_project->getPresenterList(), [](KyPresenter* p) { return p->getQMLProxy(); });
}

QVariant KyProjectQMLProxy::getScriptletList() const
{
    // Scriptlets, triggers and DBC components are handed out themselves, whereas sources and
    // presenters are represented by their QML proxies.
    return objectList(m_project->getScriptletList(), [](KyScriptletComponent* s) { return s; });
}

QVariant KyProjectQMLProxy::getTriggerList() const
{
    return objectList(m_project->getTriggerList(), [](KyTrigger* t) { return t; });
}

QVariant KyProjectQMLProxy::getDBCList() const
{
    return objectList(m_project->getDBCList(), [](KyDBCComponent* d) { return d; });
}

QObject* KyProjectQMLProxy::getTrafficGenerator() const
{
    // The traffic generator's QML object is a QObject (first base) made by
    // the main program; the project only carries the pointer.
    return keepOwnership(reinterpret_cast<QObject*>(m_project->getCANSendTool()));
}

QString KyProjectQMLProxy::getProjectDirectory() const
{
    return m_project->getDirectory();
}

QString KyProjectQMLProxy::getRecordDirectory() const
{
    return m_project->getRecordDirectory();
}

QString KyProjectQMLProxy::getProjectApplicationDirectory() const
{
    return m_project->getApplicationDirectory();
}

QObject* KyProjectQMLProxy::getCurrentSession() const
{
    // Without a current session QML gets null, so bindings have to test before they reach into the
    // session.
    KySession* session = m_project->getCurrentSession();
    return session ? keepOwnership(session->getQMLProxy(m_project)) : nullptr;
}

bool KyProjectQMLProxy::isLivePlayback() const
{
    return static_cast<int>(m_project->getPlaybackMode()) == 1;
}

// This property has no change signal; a view sees a changed set of sessions only when it reads the
// property again.
QVariant KyProjectQMLProxy::getAllSessions() const
{
    KyProject* project = m_project;
    return objectList(m_project->getAllSessionList(), [project](KySession* s) { return s->getQMLProxy(project); });
}

// ---------------------------------------------------------------------------
// Console, scriptlets, stored values, state

void KyProjectQMLProxy::logMessage(const QString& message)
{
    m_project->logMessage(message);
}

void KyProjectQMLProxy::log(const QString& message)
{
    m_project->logMessage(message);
}

void KyProjectQMLProxy::clearConsole()
{
    m_project->emitClearConsoleSignal();
}

QObject* KyProjectQMLProxy::scriptlet(const QString& script_name) const
{
    return keepOwnership(m_project->getScriptletByName(script_name).data());
}

void KyProjectQMLProxy::runScriptlet(const QString& script_name, const QVariantList& argument_list)
{
    KyReference<KyScriptletComponent> scriptlet = m_project->getScriptletByName(script_name);
    // An unknown name is only logged; the calling QML code runs on and gets no sign of it.
    if (!scriptlet) {
        m_project->logMessage(QStringLiteral("No Scriplet found matching '") + script_name + QStringLiteral("'"));
        return;
    }
    scriptlet->run(argument_list);
}

void KyProjectQMLProxy::runScriptlet(const QString& script_name)
{
    runScriptlet(script_name, QVariantList());
}

bool KyProjectQMLProxy::isScriptletRunning(const QString& script_name) const
{
    KyReference<KyScriptletComponent> scriptlet = m_project->getScriptletByName(script_name);
    return scriptlet && scriptlet->isScriptRunning();
}

// Null while the project has no script engine. Callers must test for it; stored values then read
// as undefined, and storing or removing does nothing.
KyProjectScriptProxy* KyProjectQMLProxy::scriptProxy() const
{
    KyScriptEngine* engine = m_project->getScriptEngine();
    return engine ? engine->getProjectScriptProxy() : nullptr;
}

void KyProjectQMLProxy::storeValue(const QString& key, const QVariant& value, bool permanent)
{
    KyScriptEngine* engine = m_project->getScriptEngine();
    KyProjectScriptProxy* proxy = scriptProxy();
    if (!engine || !proxy)
        return;
    // Wrapped as a variant, the value takes the variant branch of
    // KyProjectScriptProxy::storeValue. A QML number 5 stored permanently is therefore kept as the
    // text "5", while a plain number passed by a script is refused there.
    const QScriptValue wrapped = engine->newVariant(value);
    // Both tests are needed, as an object pointer may sit inside the variant without the wrapper
    // showing as a QObject. A stored raw pointer could outlive its object.
    if (wrapped.isQObject() || value.value<QObject*>())
        return;
    proxy->storeValue(key, wrapped, permanent);
}

void KyProjectQMLProxy::storeValue(const QString& key, const QVariant& value)
{
    storeValue(key, value, false);
}

void KyProjectQMLProxy::removeValue(const QString& key)
{
    if (KyProjectScriptProxy* proxy = scriptProxy())
        proxy->removeValue(key);
}

QVariant KyProjectQMLProxy::value(const QString& key)
{
    KyProjectScriptProxy* proxy = scriptProxy();
    if (!proxy)
        return QVariant();
    const QScriptValue stored = proxy->value(key);
    // An unknown key comes back as an invalid script value and reaches QML as undefined. Objects
    // that scripts have stored are withheld in the same way.
    if (!stored.isValid() || stored.isQObject())
        return QVariant();
    return stored.toVariant();
}

void KyProjectQMLProxy::clearStoredValues()
{
    if (KyProjectScriptProxy* proxy = scriptProxy())
        proxy->clearStoredValues();
}

void KyProjectQMLProxy::seekToPosition(qlonglong time_in_us)
{
    if (KySession* session = m_project->getCurrentSession())
        m_project->seekToPositionForSession(session, time_in_us);
}

// The first match wins, in the order of the loops. KyProjectScriptProxy walks the kinds in another
// order: if a trigger and a scriptlet are both called "Start", this returns the trigger, while the
// script's `project.Start` is the scriptlet.
QObject* KyProjectQMLProxy::findObject(const QString& component_name) const
{
    for (const auto& s : m_project->getDataSourceList()) {
        if (s->objectName() == component_name)
            return keepOwnership(s->getQMLProxy());
    }
    for (const auto& s : m_project->getSlaveSourceList()) {
        if (s->objectName() == component_name)
            return keepOwnership(s->getQMLProxy());
    }
    for (const auto& p : m_project->getPresenterList()) {
        if (p->objectName() == component_name)
            return keepOwnership(p->getQMLProxy());
    }
    for (const auto& d : m_project->getDBCList()) {
        if (d->objectName() == component_name)
            return keepOwnership(d.data());
    }
    for (const auto& t : m_project->getTriggerList()) {
        if (t->objectName() == component_name)
            return keepOwnership(t.data());
    }
    for (const auto& s : m_project->getScriptletList()) {
        if (s->objectName() == component_name)
            return keepOwnership(s.data());
    }
    return nullptr;
}

QString KyProjectQMLProxy::urlFromLocalFile(const QString& local_file) const
{
    const QString url = QUrl::fromLocalFile(local_file).toString();
    qCDebug(lcScript) << "urlFromLocalFile:" << url;
    return url;
}

void KyProjectQMLProxy::setRecordDirectory(const QString& record_directory)
{
    // An unchanged directory emits nothing, so a two-way binding on recordDirectory comes to rest
    // instead of triggering itself.
    if (record_directory == m_project->getRecordDirectory())
        return;
    m_project->setProjectRecordDirectory(record_directory);
    emit recordDirectoryChanged();
}

void KyProjectQMLProxy::activate()
{
    // The same state rule as in KyProjectScriptProxy::activate, but a violation is logged here,
    // whereas a script gets an exception.
    if (m_project->getCurrentState() != KyProject::Idle) {
        m_project->logMessage(QStringLiteral("ERROR: Must be in Idle state in order to activate"));
        return;
    }
    if (!m_project->prepareSession())
        m_project->logMessage(QStringLiteral("ERROR: Failed to activate project"));
}

void KyProjectQMLProxy::startRecord()
{
    if (m_project->getCurrentState() != KyProject::Armed) {
        m_project->logMessage(QStringLiteral("ERROR: Must be in Armed state to start record"));
        return;
    }
    if (!m_project->startRecord(QString(), QString()))
        m_project->logMessage(QStringLiteral("ERROR: Failed to start record"));
}

void KyProjectQMLProxy::stop()
{
    m_project->stop(true);
}

void KyProjectQMLProxy::pause()
{
    m_project->pause();
}

void KyProjectQMLProxy::play()
{
    // Without a current session the call does nothing and logs nothing.
    if (KySession* session = m_project->getCurrentSession())
        m_project->playSession(session);
}

// ---------------------------------------------------------------------------
// Files

QString KyProjectQMLProxy::readTextFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        m_project->logMessage(QStringLiteral("ERROR: file does not exist: ") + path);
        return QString();
    }
    // Tested before opening, so an oversized file is never loaded into memory. Exactly 20 * 1024 *
    // 1024 = 20971520 bytes still pass.
    if (info.size() > MaxReadTextFileBytes) {
        m_project->logMessage(QStringLiteral("ERROR: file ") + path
                              + QStringLiteral(" exceeds size limits, maximum allowed for readTextFile(...) is 20Mb"));
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_project->logMessage(QStringLiteral("ERROR: failed to open file ") + path + QStringLiteral(" - ")
                              + file.errorString());
        return QString();
    }
    // Opened without the Text flag, so "\r\n" line ends reach QML unchanged. An empty file also
    // gives an empty string; only the log tells it from a failure.
    return QString::fromUtf8(file.readAll());
}

void KyProjectQMLProxy::writeTextFile(const QString& path, const QString& content)
{
    // A new file renamed over the old one: the content is replaced whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_project->logMessage(QStringLiteral("ERROR: failed to open file ") + path + QStringLiteral(" - ")
                              + file.errorString());
        return;
    }
    // The result of write() needs no test: QSaveFile remembers a write error, and commit() then
    // fails and leaves the old file in place.
    file.write(content.toUtf8());
    if (!file.commit())
        m_project->logMessage(QStringLiteral("ERROR: failed to write file ") + path + QStringLiteral(" - ")
                              + file.errorString());
}

void KyProjectQMLProxy::appendToTextFile(const QString& path, const QString& content)
{
    QFile file(path);
    // Append mode creates a missing file and puts the text after existing content; no line end is
    // added.
    if (!file.open(QIODevice::Append)) {
        m_project->logMessage(QStringLiteral("ERROR: failed to open file ") + path + QStringLiteral(" - ")
                              + file.errorString());
        return;
    }
    file.write(content.toUtf8());
}

QString KyProjectQMLProxy::applicationPath(const QString& name, const QString& what)
{
    // Only names below the application directory: QML content must not
    // reach other files through the template or output name.
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(name));
    // The raw name is tested as well because cleanPath has already folded "a/../b" into "b". Any
    // ".." part is thus refused, even where the result would stay below the directory.
    if (name.isEmpty() || QDir::isAbsolutePath(cleaned) || cleaned == QLatin1String("..")
        || cleaned.startsWith(QLatin1String("../")) || cleaned.contains(QLatin1String("/../"))
        || QDir::fromNativeSeparators(name).split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        m_project->logMessage(QStringLiteral("ERROR: ") + what + QStringLiteral(" must be a name below ")
                              + m_project->getApplicationDirectory() + QStringLiteral(": ") + name);
        return QString();
    }
    // The cleaned form is used, so "docs//./a.txt" becomes docs/a.txt below the application
    // directory. Whether the file exists is left to the caller's open().
    return m_project->getApplicationDirectory() + QDir::separator() + QDir::toNativeSeparators(cleaned);
}

QString KyProjectQMLProxy::generateDocument(const QString& template_file, const QString& output_file,
                                            const QStringList& replace_list)
{
    qCDebug(lcScript) << "generateDocument: application directory" << m_project->getApplicationDirectory();
    const QString templatePath = applicationPath(template_file, QStringLiteral("template"));
    if (templatePath.isEmpty())
        return QString();
    // Both names are checked before any file is opened, so a refused output name has no effect on
    // disk.
    const QString outputPath = applicationPath(output_file, QStringLiteral("output"));
    if (outputPath.isEmpty())
        return QString();

    QFile input(templatePath);
    if (!input.open(QIODevice::ReadOnly)) {
        m_project->logMessage(QStringLiteral("ERROR: failed to open: ") + templatePath + QStringLiteral(" - ")
                              + input.errorString());
        return QString();
    }
    QTextStream in(&input);
    QString text = in.readAll();
    // Pairs are applied one after the other to the whole text, so a later pair also changes what
    // an earlier one inserted: with A, B, B, C an "A" ends up as "C". The bound i + 1 < size
    // ignores a last entry without a partner.
    for (int i = 0; i + 1 < replace_list.size(); i += 2)
        text.replace(replace_list.at(i), replace_list.at(i + 1), Qt::CaseSensitive);

    QFile output(outputPath);
    // Opening truncates the output, so it must come after the template has been read completely; a
    // call naming the same file twice still has its text in memory.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_project->logMessage(QStringLiteral("ERROR: failed to open output: ") + outputPath + QStringLiteral(" - ")
                              + output.errorString());
        return QString();
    }
    // Declared after `output`, the stream is destroyed first and flushes its buffered text while
    // the file is still open.
    QTextStream out(&output);
    out.setCodec("UTF-8");
    out << text;
    return outputPath;
}

// ---------------------------------------------------------------------------
// Identifier and data texts

bool KyProjectQMLProxy::parseId(const QString& text, int& value) const
{
    // The "0x" prefix is tested first and is case-sensitive, then the "h" suffix; everything else
    // is decimal. "10h" gives 16 and "10" gives 10, while "1A" without a mark fails.
    bool ok = false;
    qlonglong v = 0;
    if (text.startsWith(QLatin1String("0x")))
        v = text.mid(2).toLongLong(&ok, 16);
    else if (text.endsWith(QLatin1Char('h'), Qt::CaseInsensitive))
        v = text.left(text.size() - 1).toLongLong(&ok, 16);
    else
        v = text.toLongLong(&ok, 10);
    // Parsing in 64 bits makes the range visible: "0x80000000" is 2147483648, above the limit of
    // 2147483647, and is refused instead of wrapping to a negative number. On failure `value`
    // keeps its old content.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// "0" is a valid input as well, so a returned 0 means failure only together with the log line.
int KyProjectQMLProxy::parseIDS(const QString& id_s)
{
    int value = 0;
    if (!parseId(id_s, value)) {
        m_project->logMessage(QStringLiteral("ERROR: failed to parse ID: '") + id_s + QStringLiteral("'"));
        return 0;
    }
    return value;
}

QVariantList KyProjectQMLProxy::parseDataS(const QString& data_s)
{
    QVariantList result;
    // Runs of blanks count as one separator: "01  0x02 10h" gives 1, 2, 16. Values are not limited
    // to a byte, so "300" passes, and an empty text gives an empty list without a log line.
    const QStringList parts = data_s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        int value = 0;
        if (!parseId(part, value)) {
            m_project->logMessage(QStringLiteral("ERROR: failed to parse DATA - '%1'").arg(part));
            return QVariantList();
        }
        result << value;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Peer connection

void KyProjectQMLProxy::connectTo(const QString& host, int port)
{
    // The old socket lives on until the event loop deletes it and may still signal meanwhile,
    // which is why the read and error handlers below compare their socket with m_peer.
    if (m_peer)
        m_peer->deleteLater();
    m_peerHost = host;
    // Discarding belongs to a line of the previous connection; left set, it would swallow the
    // first line of the new one.
    m_peerDiscarding = false;
    m_peer = new QTcpSocket(this);
    QTcpSocket* socket = m_peer;
    connect(socket, &QTcpSocket::connected, this,
            [this, host]() { m_project->logMessage(QStringLiteral("Connected to ") + host); });
    // The socket is captured because onPeerReadyRead reads from m_peer, which may by now be a
    // newer socket or null.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
        if (socket == m_peer)
            onPeerReadyRead();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket, host]() {
        if (socket == m_peer)
            m_project->logMessage(QStringLiteral("ERROR: connection to ") + host + QStringLiteral(" - ")
                                  + socket->errorString());
    });
    socket->connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void KyProjectQMLProxy::onPeerReadyRead()
{
    // Every complete line now in the buffer; at most MaxPeerLineBytes of a
    // line are kept, so a peer that never ends a line cannot fill memory.
    for (;;) {
        if (m_peer->canReadLine()) {
            // A 70000-byte line that is wholly buffered takes two passes: the first read stops at
            // the size limit without a line end and sets m_peerDiscarding, the second takes the
            // remainder with its '\n' and clears the flag.
            const QByteArray line = m_peer->readLine(MaxPeerLineBytes + 1);
            const bool complete = line.endsWith('\n');
            if (m_peerDiscarding) {
                // The end of an over-long line.
                if (complete)
                    m_peerDiscarding = false;
                continue;
            }
            if (!complete) {
                m_peerDiscarding = true;
                m_project->logMessage(QStringLiteral("WARNING: line from ") + m_peerHost
                                      + QStringLiteral(" longer than %1 bytes, the rest is dropped")
                                            .arg(MaxPeerLineBytes));
            }
            m_project->logMessage(QStringLiteral("RX ") + printable(QString::fromUtf8(line))
                                  + QStringLiteral(" from  ") + m_peerHost);
            continue;
        }
        // No line end yet: keep waiting unless the partial line is too long.
        if (m_peer->bytesAvailable() <= MaxPeerLineBytes)
            return;
        // Reading removes the bytes from the socket's buffer, which is what bounds its growth.
        // While discarding, they are dropped silently, so an endless line gives one warning and
        // one RX entry however long it runs.
        const QByteArray head = m_peer->read(MaxPeerLineBytes);
        if (!m_peerDiscarding) {
            m_peerDiscarding = true;
            m_project->logMessage(QStringLiteral("WARNING: line from ") + m_peerHost
                                  + QStringLiteral(" longer than %1 bytes, the rest is dropped").arg(MaxPeerLineBytes));
            m_project->logMessage(QStringLiteral("RX ") + printable(QString::fromUtf8(head))
                                  + QStringLiteral(" from  ") + m_peerHost);
        }
    }
}

void KyProjectQMLProxy::sendToPeer(const QString& text)
{
    // Tests only whether connectTo has made a socket, not whether the link is up: m_peer is set
    // before the connection stands and stays set after the peer has closed it.
    if (!m_peer) {
        m_project->logMessage(QStringLiteral("ERROR: not connected"));
        return;
    }
    m_peer->write(text.toUtf8());
}

void KyProjectQMLProxy::disconnectPeer()
{
    if (!m_peer) {
        m_project->logMessage(QStringLiteral("ERROR: not connected"));
        return;
    }
    QTcpSocket* socket = m_peer;
    // Cleared before disconnecting, so that whatever the socket signals while closing fails the
    // comparison with m_peer and is ignored.
    m_peer = nullptr;
    socket->disconnectFromHost();
    socket->deleteLater();
}
