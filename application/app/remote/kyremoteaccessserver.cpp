#include "kyremoteaccessserver.h"

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyglobalsettings.h"
#include "kyremoteconsoleconnection.h"
#include "kysession.h"
#include "kysessiongroup.h"

#include <QtCore/QDebug>

#include <functional>
#include <limits>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressDialog>

// Protocol notes.
//
// A line holds one command: its word, then its arguments. Tokens: outside
// double quotes a token ends at white space, ":", "|", "@", ",", "[", "]",
// "(", ")", and "+" / "-" unless signs belong to words. An ending character
// that is not white space and closes no word is a token of its own. A double
// quote opens a token taken literally up to the next double quote (what was
// gathered before the quote is dropped); a line that ends inside quotes
// gives ERROR(115) and nothing of it runs.

namespace {

bool isEndingChar(QChar c, bool signsInWords)
{
    if (c.isSpace())
        return true;
    switch (c.unicode()) {
    case ':': case '|': case '@': case ',': case '[': case ']': case '(': case ')':
        return true;
    case '+': case '-':
        return !signsInWords;
    default:
        return false;
    }
}

const char kQuoteError[] = "ERROR(115) parse error, did not find a matcing '\"'\n";

// Hands the descriptor of each accepted connection over instead of wrapping
// it in a QTcpSocket (which closes it when the client ends its sending).
class KyConsoleListener : public QTcpServer
{
public:
    explicit KyConsoleListener(QObject* parent, std::function<void(qintptr)> accepted)
        : QTcpServer(parent), m_accepted(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_accepted(descriptor); }

private:
    std::function<void(qintptr)> m_accepted;
};

} // namespace

KyRemoteAccessServer::KyRemoteAccessServer()
{
    m_waitTimer = new QTimer(this);
    m_waitTimer->setSingleShot(true);
    connect(m_waitTimer, &QTimer::timeout, this, &KyRemoteAccessServer::onWaitTimeout);
    m_unreadTimer = new QTimer(this);
    m_unreadTimer->setSingleShot(true);
    connect(m_unreadTimer, &QTimer::timeout, this, &KyRemoteAccessServer::onRepliesUnread);

    KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QString portText = settings ? settings->getString(QStringLiteral("RemoteServerPort")) : QString();
    const QString addressText =
        settings ? settings->getString(QStringLiteral("RemoteServerListenAddress")).trimmed() : QString();
    quint16 port = DefaultPort;
    if (!portText.isEmpty()) {
        bool ok = false;
        port = portText.toUShort(&ok, 10);
        if (!ok)
            port = 0; // a free port
    }
    qInfo().noquote() << QStringLiteral("listening to port ") + QString::number(port);

    // No login: only this computer unless another address is named.
    QList<QHostAddress> addresses;
    if (addressText.isEmpty()) {
        addresses << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHostIPv6);
    } else if (addressText == QLatin1String("*")) {
        addresses << QHostAddress(QHostAddress::Any);
    } else {
        QHostAddress named(addressText);
        if (named.isNull()) {
            qWarning().noquote() << QStringLiteral("ERROR: remote server listen address '%1' is not an address, "
                                                   "listening on this computer only")
                                        .arg(addressText);
            addresses << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHostIPv6);
        } else {
            addresses << named;
        }
    }

    for (const QHostAddress& address : addresses) {
        auto* server = new KyConsoleListener(this, [this](qintptr descriptor) { onIncoming(descriptor); });
        // The second loopback address takes the port the first one got.
        if (!server->listen(address, m_port ? m_port : port)) {
            // ::1 is missing on hosts without IPv6; 127.0.0.1 then serves.
            if (!(addressText.isEmpty() && address == QHostAddress(QHostAddress::LocalHostIPv6) && m_port))
                qWarning().noquote() << QStringLiteral("ERROR: failed start remote-service on port ")
                                            + QString::number(m_port ? m_port : port);
            delete server;
            continue;
        }
        m_port = server->serverPort();
        m_servers << server;
    }
}

KyRemoteAccessServer::~KyRemoteAccessServer()
{
    qInfo("Remote server access shutdown");
    cancelWait();
    m_project.reset();
    // Closed at once.
    delete m_client;
    m_client = nullptr;
    delete m_nextClient;
    m_nextClient = nullptr;
    for (QTcpServer* s : m_servers)
        s->close();
}

const QString KyRemoteAccessServer::getObjectText()
{
    return QStringLiteral("Remote access server on port ") + QString::number(m_port);
}

QList<QHostAddress> KyRemoteAccessServer::listenAddresses() const
{
    QList<QHostAddress> list;
    for (QTcpServer* s : m_servers)
        list << s->serverAddress();
    return list;
}

void KyRemoteAccessServer::setProject(KyProject* project)
{
    if (m_project.data() == project)
        return;
    if (m_project)
        disconnect(m_project.data(), nullptr, this, nullptr);
    m_project = project;
    if (m_project)
        connect(m_project.data(), &KyProject::stateChanged, this, &KyRemoteAccessServer::onProjectStateChanged);
    if (m_waiting) {
        // The project the wait was for is gone.
        endWait("ERROR(116) no project\n");
    }
}

void KyRemoteAccessServer::onIncoming(qintptr descriptor)
{
    auto* connection = new KyRemoteConsoleConnection(int(descriptor), InputBlockBytes, this);
    if (m_client)
        readClientEnd();
    if (!m_client) {
        serve(connection);
        return;
    }
    // A client that has ended its sending only waits for its last lines:
    // the next one is served after it.
    if (m_client->atInputEnd() && !m_nextClient) {
        m_nextClient = connection;
        connect(connection, &KyRemoteConsoleConnection::lost, this, [this, connection]() {
            if (m_nextClient == connection)
                m_nextClient = nullptr;
            connection->deleteLater();
        });
        return;
    }
    connection->write("ERROR(101): already connected\n");
    connection->finish(LingerTimeoutMs);
}

void KyRemoteAccessServer::serve(KyRemoteConsoleConnection* connection)
{
    connection->disconnect(this);
    m_client = connection;
    m_input.clear();
    connect(connection, &KyRemoteConsoleConnection::readyRead, this, [this]() { processInput(); });
    connect(connection, &KyRemoteConsoleConnection::repliesTaken, this, &KyRemoteAccessServer::onRepliesTaken);
    connect(connection, &KyRemoteConsoleConnection::lost, this, &KyRemoteAccessServer::onClientLost);
    writeLatin1("Welcome to Pelkora remote console\n");
}

void KyRemoteAccessServer::readClientEnd()
{
    // The listener's notice can come before the client connection's own
    // one when a client closes and connects again at once: the kernel
    // already holds the old connection's end. Running what it holds now
    // shows that end (or frees the slot, onClientLost) before the new
    // client is refused. A live client that keeps sending is read only so
    // far.
    processInput();
    if (m_client && m_waiting && !m_client->atInputEnd())
        pullInput(); // behind a wait: its end may follow the lines it holds
}

void KyRemoteAccessServer::onClientLost()
{
    if (!m_client || sender() != m_client)
        return;
    m_client->disconnect(this);
    m_client->deleteLater();
    m_client = nullptr;
    forgetClient(); // nobody to answer
}

void KyRemoteAccessServer::forgetClient()
{
    m_input.clear();
    m_unreadTimer->stop();
    cancelWait();
    if (m_client || !m_nextClient)
        return;
    KyRemoteConsoleConnection* next = m_nextClient;
    m_nextClient = nullptr;
    serve(next);
    // Its lines that arrived meanwhile run once control is back in the
    // event loop.
    QTimer::singleShot(0, this, [this]() { processInput(); });
}

void KyRemoteAccessServer::closeClient(int lingerMs)
{
    KyRemoteConsoleConnection* connection = m_client;
    m_client = nullptr;
    if (connection) {
        // Nothing more of this client is read; the replies written so far
        // still go out before the connection closes.
        connection->disconnect(this);
        connection->finish(lingerMs);
    }
    forgetClient();
}

void KyRemoteAccessServer::setInputHeld(bool held)
{
    if (m_inputHeld == held)
        return;
    m_inputHeld = held;
    if (!held) {
        // Lines that arrived meanwhile run once control is back in the
        // event loop.
        QTimer::singleShot(0, this, [this]() { processInput(); });
    }
}

void KyRemoteAccessServer::pullInput()
{
    const int room = InputBlockBytes - m_input.size();
    if (!m_client || room <= 0)
        return;
    // What the connection's buffer holds, and what the kernel holds behind
    // it: the connection stops reading from the network while its buffer is
    // full.
    m_input += m_client->read(room);
}

bool KyRemoteAccessServer::repliesBacklogged() const
{
    return m_client && m_client->bytesToWrite() > MaxUnsentReplyBytes;
}

void KyRemoteAccessServer::processInput()
{
    // A command (a triggered action, a dialog) may process events and bring
    // the next ready-read here again: the outer loop handles it.
    if (m_processing || m_inputHeld)
        return;
    m_processing = true;
    // A command may release the last other reference to this server.
    KyReference<KyRemoteAccessServer> self(this);
    while (m_client && !m_waiting && !m_inputHeld) {
        if (repliesBacklogged()) {
            // The client does not take its replies: nothing more of its
            // input is read until it does (onRepliesTaken), and a
            // client that takes none for long is dropped.
            if (!m_unreadTimer->isActive())
                m_unreadTimer->start(m_unreadRepliesTimeoutMs);
            break;
        }
        pullInput();
        if (!m_client)
            break; // lost while reading
        const int end = m_input.indexOf('\n');
        if (end < 0) {
            if (m_input.size() > MaxLineLength + 1) {
                writeText(QStringLiteral("ERROR(127) line too long\n"));
                closeClient();
            } else if (m_client->atInputEnd()) {
                // Every line has run (the bytes of an unended last line are
                // no line). The client goes once it has taken its replies,
                // or when it takes none for as long as one that reads
                // nothing may stay.
                closeClient(m_unreadRepliesTimeoutMs);
            }
            break;
        }
        QByteArray raw = m_input.left(end);
        m_input.remove(0, end + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.size() > MaxLineLength) {
            writeText(QStringLiteral("ERROR(127) line too long\n"));
            closeClient();
            break;
        }
        // Every byte is one character, NUL too: the length is given, so
        // nothing after a NUL is lost unanswered.
        runLine(QString::fromLatin1(raw.constData(), raw.size()));
    }
    m_processing = false;
}

void KyRemoteAccessServer::onRepliesTaken()
{
    if (sender() != m_client || !m_client)
        return;
    if (!m_unreadTimer->isActive())
        return;
    if (repliesBacklogged()) {
        m_unreadTimer->start(m_unreadRepliesTimeoutMs); // the client takes replies: it is not stuck
        return;
    }
    m_unreadTimer->stop();
    // Its lines go on once control is back in the event loop.
    QTimer::singleShot(0, this, [this]() { processInput(); });
}

void KyRemoteAccessServer::onRepliesUnread()
{
    if (!m_client || !repliesBacklogged())
        return;
    // A last look: the client may have taken replies since the one before.
    if (m_client->lookAtProgress()) {
        if (!m_client)
            return;
        if (repliesBacklogged())
            m_unreadTimer->start(m_unreadRepliesTimeoutMs);
        else
            QTimer::singleShot(0, this, [this]() { processInput(); });
        return;
    }
    const QString text = QStringLiteral("WARNING: remote console client %1 took none of its replies for %2 s (%3 bytes "
                                        "waiting), disconnected")
                             .arg(m_client->peerText())
                             .arg(m_unreadRepliesTimeoutMs / 1000.0)
                             .arg(m_client->unsentBytes());
    qInfo().noquote() << text;
    KyRemoteConsoleConnection* connection = m_client;
    m_client = nullptr;
    connection->disconnect(this);
    // It reads nothing: what waits for it is dropped with the connection.
    connection->deleteLater();
    forgetClient();
    emit consoleMessage(text);
}

void KyRemoteAccessServer::runLine(QString line)
{
    // The whole line is taken apart first: whatever the outcome, nothing of
    // it is left for the next line.
    QStringList tokens;
    QString token;
    bool quoteError = false;
    while (nextToken(line, token, false, &quoteError))
        tokens << token;
    if (quoteError) {
        writeLatin1(kQuoteError);
        return;
    }
    if (tokens.isEmpty())
        return; // a blank line asks nothing
    const QString word = tokens.takeFirst();
    runCommand(word, tokens);
}

bool KyRemoteAccessServer::isArmedOrRecording() const
{
    if (!m_project)
        return false;
    const KyProject::State s = m_project->getCurrentState();
    return s == KyProject::Armed || s == KyProject::Recording;
}

bool KyRemoteAccessServer::checkArgumentCount(const QStringList& arguments, int most)
{
    if (arguments.size() <= most)
        return true;
    writeText(QStringLiteral("ERROR(130) unexpected '%1' behind the command: one command per line\n")
                  .arg(arguments.at(most)));
    return false;
}

bool KyRemoteAccessServer::checkProject()
{
    if (m_project)
        return true;
    writeText(QStringLiteral("ERROR(116) no project\n"));
    return false;
}

void KyRemoteAccessServer::runCommand(const QString& word, const QStringList& arguments)
{
    // The words and their arguments are checked before anything runs, so a
    // malformed line changes nothing; then the project, then the command.
    if (word == QLatin1String("Activate")) {
        if (!checkArgumentCount(arguments, 0) || !checkProject())
            return;
        if (m_project->getCurrentState() != KyProject::Idle)
            writeText(QStringLiteral("ERROR(118) not in IDLE state\n"));
        else if (m_project->prepareSession())
            writeLatin1("OK\n");
        else
            writeText(QStringLiteral("ERROR(119) failed to activate\n"));
    } else if (word == QLatin1String("WaitForActivated")) {
        quint64 timeout = 0;
        if (arguments.isEmpty()) {
            writeText(QStringLiteral("ERROR(125) parse error, <timeout-ms> missing\n"));
            return;
        }
        if (!parseNumber(arguments.first(), timeout)) {
            writeText(QStringLiteral("ERROR(124) '%1' not a integer number\n").arg(arguments.first()));
            return;
        }
        if (!checkArgumentCount(arguments, 1))
            return;
        if (timeout > quint64(MaxWaitTimeoutMs)) {
            writeText(QStringLiteral("ERROR(126) maximum timeout is 8000\n"));
            return;
        }
        if (!checkProject())
            return;
        if (isArmedOrRecording()) {
            writeLatin1("OK\n");
        } else if (timeout == 0) {
            writeText(QStringLiteral("ERROR(126) timeout waiting for activate\n"));
        } else {
            // Answered by the state change, the deadline, the project going
            // or dropped when the client leaves; further lines wait.
            m_waiting = true;
            m_waitTimer->start(int(timeout));
        }
    } else if (word == QLatin1String("Record")) {
        // Both names are optional: an empty one keeps the session's default.
        if (!checkArgumentCount(arguments, 2) || !checkProject())
            return;
        const QString name = stringArgument(arguments.value(0));
        const QString shortName = stringArgument(arguments.value(1));
        // The names become directory-name parts only through the session's
        // mapping, which keeps them inside the record directory.
        if (m_project->startRecord(name, shortName))
            writeLatin1("OK\n");
        else
            writeText(QStringLiteral("ERROR(119) failed to start recording\n"));
    } else if (word == QLatin1String("Stop")) {
        if (!checkArgumentCount(arguments, 0) || !checkProject())
            return;
        m_project->stop(false);
        writeLatin1("OK\n");
    } else if (word == QLatin1String("RenameSession")) {
        if (arguments.isEmpty()) {
            writeText(QStringLiteral("ERROR(121) parse error, <session-name> missing\n"));
            return;
        }
        if (arguments.size() < 2) {
            writeText(QStringLiteral("ERROR(122) parse error, <new_session-name> missing\n"));
            return;
        }
        if (!checkArgumentCount(arguments, 2) || !checkProject())
            return;
        const QString name = stringArgument(arguments.at(0));
        int count = 0;
        KySession* session = uniqueSessionNamed(name, &count);
        if (session) {
            session->setDisplayName(stringArgument(arguments.at(1)));
            writeLatin1("OK\n");
        } else {
            writeText(QStringLiteral("ERROR(128) no unique session named '%1'\n").arg(name));
        }
    } else if (word == QLatin1String("Disconnect")) {
        if (!checkArgumentCount(arguments, 0))
            return;
        writeLatin1("OK\n");
        closeClient();
    } else {
        KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
        KyReference<KyCommandMap> map = settings ? settings->getCommandMap() : KyReference<KyCommandMap>();
        KyReference<KyCommand> command = map ? map->getCommand(word) : KyReference<KyCommand>();
        if (!command) {
            writeText(QStringLiteral("ERROR(113) unrecognized remote command\n"));
            return;
        }
        if (!checkArgumentCount(arguments, 0))
            return;
        if (triggerUnattended(command.data()))
            writeLatin1("OK\n");
        else
            writeText(QStringLiteral("ERROR(129) command needs user interaction, its dialog was cancelled\n"));
    }
}

bool KyRemoteAccessServer::triggerUnattended(KyCommand* command)
{
    // A modal dialog the command opens runs its own event loop inside
    // trigger(); nobody at the console can answer it, and until someone at
    // the screen does, this client and every later one would get no reply.
    // The check below runs in that loop and closes each new modal dialog as
    // its close button would (a message box takes its escape button, a dialog
    // is rejected). A progress dialog is left alone: it closes when its work
    // is done.
    const QPointer<QWidget> before = QApplication::activeModalWidget();
    bool needsUser = false;
    QTimer check;
    check.setInterval(ModalCheckIntervalMs);
    connect(&check, &QTimer::timeout, this, [&before, &needsUser]() {
        QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal || modal == before || qobject_cast<QProgressDialog*>(modal.data()))
            return;
        needsUser = true;
        modal->close();
        // A dialog that ignores its close event (a message box without an
        // escape button) is rejected.
        if (auto* dialog = qobject_cast<QDialog*>(modal.data()); dialog && dialog->isVisible())
            dialog->reject();
    });
    check.start();
    command->trigger();
    return !needsUser;
}

KySession* KyRemoteAccessServer::uniqueSessionNamed(const QString& name, int* count) const
{
    KySession* found = nullptr;
    *count = 0;
    KyReference<KySessionGroup> all = m_project ? m_project->getAllSessionsGroup() : KyReference<KySessionGroup>();
    if (!all)
        return nullptr;
    for (const KyReference<KySession>& s : all->getSessionList()) {
        if (s->getDisplayName() == name) {
            ++*count;
            found = s.data();
        }
    }
    return *count == 1 ? found : nullptr;
}

void KyRemoteAccessServer::onProjectStateChanged(KyProject::State, KyProject::State newState)
{
    if (m_waiting && (newState == KyProject::Armed || newState == KyProject::Recording))
        endWait("OK\n");
}

void KyRemoteAccessServer::onWaitTimeout()
{
    if (!m_waiting)
        return;
    // The state counts once more at the deadline.
    endWait(isArmedOrRecording() ? "OK\n" : "ERROR(126) timeout waiting for activate\n");
}

void KyRemoteAccessServer::cancelWait()
{
    m_waiting = false;
    if (m_waitTimer)
        m_waitTimer->stop();
}

void KyRemoteAccessServer::endWait(const char* reply)
{
    cancelWait();
    if (!m_client)
        return;
    writeText(QString::fromUtf8(reply));
    // The lines held meanwhile go on once control is back in the event loop
    // (the state signal may have come from inside the project's own
    // processing).
    QTimer::singleShot(0, this, [this]() { processInput(); });
}

QString KyRemoteAccessServer::stringArgument(const QString& token)
{
    const auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    if (token.size() >= 2 && isQuote(token.front()) && isQuote(token.back()))
        return token.mid(1, token.size() - 2);
    return token;
}

bool KyRemoteAccessServer::parseNumber(const QString& token, quint64& value)
{
    bool digits = !token.isEmpty();
    for (QChar c : token)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        return false;
    bool ok = false;
    value = token.toULongLong(&ok, 10);
    if (!ok)
        value = std::numeric_limits<quint64>::max(); // too many digits: above any maximum
    return true;
}

void KyRemoteAccessServer::writeLatin1(const char* text)
{
    if (!m_client)
        return;
    m_client->write(QByteArray(text));
}

void KyRemoteAccessServer::writeText(const QString& text)
{
    if (!m_client)
        return;
    m_client->write(text.toUtf8());
}

bool KyRemoteAccessServer::nextToken(QString& line, QString& token, bool signsInWords, bool* quoteError)
{
    if (quoteError)
        *quoteError = false;
    token.clear();
    int start = 0;
    int i = 0;
    const int n = line.size();
    while (i < n) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            const int close = line.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0) {
                if (quoteError)
                    *quoteError = true;
                line.clear();
                return false;
            }
            token = line.mid(i + 1, close - i - 1);
            line = line.mid(close + 1);
            return true;
        }
        if (!isEndingChar(c, signsInWords)) {
            ++i;
            continue;
        }
        const QString gathered = line.mid(start, i - start).trimmed();
        if (gathered.isEmpty()) {
            if (c.isSpace()) {
                ++i;
                start = i;
                continue;
            }
            token = QString(c);
            ++i;
        } else {
            token = gathered;
        }
        // One white-space character behind the token is consumed.
        if (i < n && line.at(i).isSpace())
            ++i;
        line = line.mid(i);
        return true;
    }
    token = line.mid(start).trimmed();
    line.clear();
    return !token.isEmpty();
}
