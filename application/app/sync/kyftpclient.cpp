// The FTP client's command queue, control-connection replies and passive
// data connections. GUI thread only.
#include "kyftpclient.h"

#include <QtCore/QIODevice>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

Q_LOGGING_CATEGORY(lcFtp, "pelkora.app.sync.ftp", QtWarningMsg)

KyFTPClient::KyFTPClient(QObject* parent) : QObject(parent)
{
    m_control = new QTcpSocket(this);
    connect(m_control, &QTcpSocket::connected, this, &KyFTPClient::onControlConnected);
    connect(m_control, &QTcpSocket::readyRead, this, &KyFTPClient::onControlReadyRead);
    connect(m_control, &QTcpSocket::disconnected, this, &KyFTPClient::onControlDisconnected);
    connect(m_control, &QAbstractSocket::errorOccurred, this, &KyFTPClient::onControlError);
    m_dataEndTimer = new QTimer(this);
    m_dataEndTimer->setSingleShot(true);
    connect(m_dataEndTimer, &QTimer::timeout, this, [this] {
        // The server ended the transfer but keeps its data connection open.
        if (!m_running || m_failReply.isEmpty())
            return;
        readData();
        closeData();
        finishCommand(true, transferFailure(m_failReply));
    });
}

KyFTPClient::~KyFTPClient()
{
    // No signal may reach a half-destroyed owner.
    m_control->disconnect(this);
    if (m_data)
        m_data->disconnect(this);
    m_control->abort();
}

KyFTPClient::Command KyFTPClient::currentCommand() const
{
    return m_running && !m_queue.isEmpty() ? m_queue.first().command : None;
}

int KyFTPClient::currentId() const
{
    return m_running && !m_queue.isEmpty() ? m_queue.first().id : 0;
}

int KyFTPClient::connectToHost(const QString& host, quint16 port)
{
    PendingCommand c;
    c.command = ConnectToHost;
    c.arg1 = host;
    c.port = port;
    return enqueue(c);
}

int KyFTPClient::login(const QString& user, const QString& password)
{
    PendingCommand c;
    c.command = Login;
    c.arg1 = user.isEmpty() ? QStringLiteral("anonymous") : user;
    c.arg2 = user.isEmpty() && password.isEmpty() ? QStringLiteral("anonymous@") : password;
    return enqueue(c);
}

int KyFTPClient::list(const QString& dir)
{
    PendingCommand c;
    c.command = List;
    c.arg1 = dir;
    return enqueue(c);
}

int KyFTPClient::get(const QString& file, QIODevice* device, TransferType, qint64 listedSize)
{
    // Both transfer types move the bytes unchanged (type I): the sessions'
    // files are binary.
    PendingCommand c;
    c.command = Get;
    c.arg1 = file;
    c.device = device;
    c.toDevice = device != nullptr;
    c.listedSize = listedSize;
    return enqueue(c);
}

int KyFTPClient::close()
{
    PendingCommand c;
    c.command = Close;
    return enqueue(c);
}

QByteArray KyFTPClient::readAll()
{
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

int KyFTPClient::enqueue(const PendingCommand& command)
{
    PendingCommand c = command;
    c.id = m_nextId++;
    m_queue.append(c);
    if (!m_running && !m_startScheduled) {
        // Started from the event loop, so that a caller can queue several
        // commands and connect to their ids first.
        m_startScheduled = true;
        QMetaObject::invokeMethod(this, "startNextCommand", Qt::QueuedConnection);
    }
    return c.id;
}

void KyFTPClient::startNextCommand()
{
    m_startScheduled = false;
    if (m_running || m_queue.isEmpty())
        return;
    m_running = true;
    m_lastError = false;
    m_errorString.clear();
    PendingCommand& c = m_queue.first();
    emit commandStarted(c.id);
    if (!m_running || m_queue.isEmpty() || m_queue.first().id != c.id)
        return; // aborted from the slot
    switch (c.command) {
    case ConnectToHost:
        if (m_control->state() != QAbstractSocket::UnconnectedState) {
            finishCommand(true, QStringLiteral("Already connected"));
            return;
        }
        m_lineBuffer.clear();
        m_multiLineCode = 0;
        m_swallowUntil2xx = false;
        m_step = StepGreeting;
        setState(Connecting);
        m_control->connectToHost(c.arg1, c.port);
        break;
    case Login:
        if (m_state != Connected && m_state != LoggedIn) {
            finishCommand(true, QStringLiteral("Not connected"));
            return;
        }
        if (c.arg1.contains(QLatin1Char('\r')) || c.arg1.contains(QLatin1Char('\n'))
            || c.arg2.contains(QLatin1Char('\r')) || c.arg2.contains(QLatin1Char('\n'))) {
            finishCommand(true, QStringLiteral("Invalid character in user name or password"));
            return;
        }
        m_step = StepUser;
        sendLine("USER " + c.arg1.toUtf8());
        break;
    case List:
    case Get:
        if (m_state != LoggedIn && m_state != Connected) {
            finishCommand(true, QStringLiteral("Not connected"));
            return;
        }
        if (c.arg1.contains(QLatin1Char('\r')) || c.arg1.contains(QLatin1Char('\n'))
            || c.arg1.contains(QChar(0))) {
            finishCommand(true, QStringLiteral("Invalid character in path: ") + c.arg1.toHtmlEscaped());
            return;
        }
        m_listBuffer.clear();
        m_done = 0;
        m_total = 0;
        m_sizeKnown = false;
        m_lastRefusal = false;
        m_replyDone = false;
        m_dataDone = false;
        m_transferBegan = false;
        m_failReply.clear();
        m_step = StepType;
        sendLine("TYPE I");
        break;
    case Close:
        if (m_control->state() != QAbstractSocket::ConnectedState) {
            m_control->abort();
            setState(Unconnected);
            finishCommand(false);
            return;
        }
        setState(Closing);
        m_step = StepQuit;
        sendLine("QUIT");
        break;
    case None:
        finishCommand(false);
        break;
    }
}

void KyFTPClient::sendLine(const QByteArray& line)
{
    if (line.startsWith("PASS "))
        qCDebug(lcFtp) << "-> PASS ****";
    else
        qCDebug(lcFtp) << "->" << line;
    m_control->write(line + "\r\n");
}

void KyFTPClient::onControlConnected()
{
    setState(Connected);
}

void KyFTPClient::onControlReadyRead()
{
    m_lineBuffer.append(m_control->readAll());
    int end;
    while ((end = m_lineBuffer.indexOf('\n')) >= 0) {
        QByteArray line = m_lineBuffer.left(end);
        m_lineBuffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        const bool hasCode = line.size() >= 3 && isdigit(uchar(line[0])) && isdigit(uchar(line[1]))
                             && isdigit(uchar(line[2]));
        const int code = hasCode ? line.left(3).toInt() : 0;
        if (m_multiLineCode != 0) {
            // A multi-line reply ends with its code followed by a blank.
            if (code == m_multiLineCode && (line.size() == 3 || line[3] == ' ')) {
                m_multiLineCode = 0;
                onReply(code, QString::fromUtf8(line.mid(4)));
            }
            continue;
        }
        if (!hasCode)
            continue;
        if (line.size() > 3 && line[3] == '-') {
            m_multiLineCode = code;
            continue;
        }
        onReply(code, QString::fromUtf8(line.mid(4)));
        if (!m_control)
            return;
    }
}

void KyFTPClient::onReply(int code, const QString& text)
{
    qCDebug(lcFtp) << "<-" << code << text;
    if (m_swallowUntil2xx) {
        // Replies to an ABOR: 426 for the ended transfer, then 225 or 226.
        if (code / 100 == 2)
            m_swallowUntil2xx = false;
        return;
    }
    if (!m_running || m_queue.isEmpty())
        return;
    const PendingCommand c = m_queue.first();
    const QString serverText = QString::number(code) + QLatin1Char(' ') + text;
    switch (m_step) {
    case StepGreeting:
        if (code == 120)
            return;
        if (code / 100 == 2) {
            m_step = StepNone;
            finishCommand(false);
        } else {
            m_control->abort();
            setState(Unconnected);
            finishCommand(true, QStringLiteral("Connecting to host failed: ") + serverText);
        }
        return;
    case StepUser:
        if (code == 230) {
            setState(LoggedIn);
            finishCommand(false);
        } else if (code == 331 || code == 332) {
            m_step = StepPass;
            sendLine("PASS " + c.arg2.toUtf8());
        } else {
            finishCommand(true, QStringLiteral("Login failed: ") + serverText);
        }
        return;
    case StepPass:
        if (code == 230 || code == 202) {
            setState(LoggedIn);
            finishCommand(false);
        } else {
            finishCommand(true, QStringLiteral("Login failed: ") + serverText);
        }
        return;
    case StepType:
        if (code / 100 != 2) {
            finishCommand(true, serverText);
            return;
        }
        if (c.command == Get) {
            m_step = StepSize;
            sendPathCommand("SIZE", c.arg1);
        } else {
            m_step = StepPasv;
            sendLine("PASV");
        }
        return;
    case StepSize:
        // A server without SIZE is fine; a size it gives is held against
        // the bytes that arrive.
        if (code == 213) {
            bool ok = false;
            const qint64 size = text.trimmed().toLongLong(&ok);
            if (ok && size >= 0) {
                m_total = size;
                m_sizeKnown = true;
            }
        }
        m_step = StepPasv;
        sendLine("PASV");
        return;
    case StepPasv:
        if (code != 227) {
            finishCommand(true, serverText);
            return;
        }
        openDataConnection(text);
        if (!m_data)
            return;
        m_step = StepTransfer;
        if (c.command == List) {
            if (c.arg1.isEmpty())
                sendLine("LIST");
            else
                sendPathCommand("LIST", c.arg1);
        } else {
            sendPathCommand("RETR", c.arg1);
        }
        return;
    case StepTransfer:
        if (code / 100 == 1) {
            m_transferBegan = true; // 125 / 150: the transfer starts
            return;
        }
        if (code / 100 == 2) {
            m_replyDone = true;
            checkTransferDone();
        } else {
            failTransfer(serverText, (code / 100 == 4 || code / 100 == 5) && !m_transferBegan && m_done == 0);
        }
        return;
    case StepQuit:
        m_control->disconnectFromHost();
        setState(Unconnected);
        finishCommand(false);
        return;
    case StepNone:
        return;
    }
}

bool KyFTPClient::sendPathCommand(const char* verb, const QString& path)
{
    sendLine(QByteArray(verb) + ' ' + path.toUtf8());
    return true;
}

void KyFTPClient::openDataConnection(const QString& pasvText)
{
    static const QRegularExpression re(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
    const QRegularExpressionMatch m = re.match(pasvText);
    if (!m.hasMatch()) {
        finishCommand(true, QStringLiteral("Invalid passive mode reply: ") + pasvText);
        return;
    }
    const int port = m.captured(5).toInt() * 256 + m.captured(6).toInt();
    closeData();
    m_data = new QTcpSocket(this);
    // Large reads keep the copy loop short on fast links.
    m_data->setReadBufferSize(0);
    connect(m_data, &QTcpSocket::readyRead, this, &KyFTPClient::onDataReadyRead);
    connect(m_data, &QTcpSocket::disconnected, this, &KyFTPClient::onDataDisconnected);
    connect(m_data, &QAbstractSocket::errorOccurred, this, &KyFTPClient::onDataError);
    // The peer of the control connection, not the address in the reply: a
    // server cannot send the client's data connection elsewhere.
    m_data->connectToHost(m_control->peerAddress(), quint16(port));
}

void KyFTPClient::onDataReadyRead()
{
    readData();
}

void KyFTPClient::readData()
{
    if (!m_data || !m_running || m_queue.isEmpty())
        return;
    PendingCommand& c = m_queue.first();
    if (c.command == List) {
        m_listBuffer.append(m_data->readAll());
        return;
    }
    const QByteArray chunk = m_data->readAll();
    if (chunk.isEmpty())
        return;
    if (c.toDevice) {
        if (!c.device || c.device->write(chunk) != chunk.size()) {
            closeData();
            sendLine("ABOR");
            m_swallowUntil2xx = true;
            finishCommand(true, QStringLiteral("Writing the downloaded data failed"));
            return;
        }
    } else {
        m_buffer.append(chunk);
        emit readyRead();
    }
    m_done += chunk.size();
    emit dataTransferProgress(m_done, m_total);
}

void KyFTPClient::onDataDisconnected()
{
    if (!m_data)
        return;
    readData();
    if (!m_data)
        return;
    m_dataDone = true;
    checkTransferDone();
}

void KyFTPClient::onDataError()
{
    if (!m_data)
        return;
    if (m_data->error() == QAbstractSocket::RemoteHostClosedError)
        return; // the end of the data, handled by onDataDisconnected
    const QString text = m_data->errorString();
    closeData();
    if (m_running && m_step == StepTransfer)
        finishCommand(true, transferFailure(m_failReply.isEmpty() ? QStringLiteral("Data connection failed: ") + text
                                                                  : m_failReply));
}

void KyFTPClient::failTransfer(const QString& serverText, bool refusal)
{
    m_lastRefusal = refusal;
    if (refusal || !m_data || m_dataDone) {
        closeData();
        finishCommand(true, transferFailure(serverText));
        return;
    }
    // The server closes the data connection before it replies, but its end
    // may reach this side after the reply.
    m_failReply = serverText;
    m_replyDone = true;
    m_dataEndTimer->start(DataEndGraceMs);
}

QString KyFTPClient::transferFailure(const QString& reason) const
{
    if (!m_running || m_queue.isEmpty() || m_queue.first().command != Get || m_step != StepTransfer || m_lastRefusal)
        return reason;
    QString text = QStringLiteral("received %1 bytes").arg(m_done);
    const qint64 listed = m_queue.first().listedSize;
    if (m_sizeKnown)
        text += QStringLiteral(", the server gave its size as %1").arg(m_total);
    else if (listed >= 0)
        text += QStringLiteral(", the listing gave its size as %1").arg(listed);
    return reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + QLatin1Char(')');
}

void KyFTPClient::checkTransferDone()
{
    if (!m_replyDone || !m_dataDone || !m_running || m_queue.isEmpty())
        return;
    const PendingCommand c = m_queue.first();
    closeData();
    if (!m_failReply.isEmpty()) {
        // The server ended the transfer with an error: what came is no whole
        // listing or file.
        finishCommand(true, transferFailure(m_failReply));
        return;
    }
    if (c.command == List) {
        const QList<QByteArray> lines = m_listBuffer.split('\n');
        m_listBuffer.clear();
        for (QByteArray line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            KyFTPUrlInfo info;
            if (KyFTPUrlInfo::parseListLine(QString::fromUtf8(line), &info))
                emit listInfo(info);
        }
    } else if ((m_sizeKnown || c.listedSize >= 0) && m_done != (m_sizeKnown ? m_total : c.listedSize)) {
        // The data connection ended early (or ran on) although the server
        // reported the transfer complete: never a whole file.
        finishCommand(true, transferFailure(QString()));
        return;
    } else if (!m_sizeKnown || m_total == 0) {
        // Without SIZE the received count is the size; an empty file still
        // reports its end.
        m_total = m_done;
        emit dataTransferProgress(m_done, m_total);
    }
    m_step = StepNone;
    finishCommand(false);
}

void KyFTPClient::onControlDisconnected()
{
    const bool wasRunning = m_running;
    closeData();
    setState(Unconnected);
    if (wasRunning && m_step != StepQuit)
        finishCommand(true, transferFailure(QStringLiteral("Connection closed by the server")));
    else if (wasRunning)
        finishCommand(false);
}

void KyFTPClient::onControlError()
{
    if (m_control->error() == QAbstractSocket::RemoteHostClosedError)
        return; // onControlDisconnected
    const QString text = m_control->errorString();
    const bool wasRunning = m_running;
    m_control->abort();
    closeData();
    setState(Unconnected);
    if (wasRunning)
        finishCommand(true, m_step == StepGreeting ? QStringLiteral("Connecting to host failed: ") + text
                                                   : transferFailure(text));
}

void KyFTPClient::abort()
{
    // The queued commands go first, so finishCommand() ends with done().
    while (m_queue.size() > (m_running ? 1 : 0))
        m_queue.removeLast();
    if (!m_running)
        return;
    if (m_step == StepTransfer || m_step == StepPasv || m_step == StepSize || m_step == StepType) {
        closeData();
        if (m_control->state() == QAbstractSocket::ConnectedState) {
            sendLine("ABOR");
            m_swallowUntil2xx = m_step == StepTransfer;
        }
        m_step = StepNone;
        finishCommand(true, QStringLiteral("Aborted"));
        return;
    }
    m_control->abort();
    closeData();
    setState(Unconnected);
    m_step = StepNone;
    finishCommand(true, QStringLiteral("Aborted"));
}

void KyFTPClient::finishCommand(bool error, const QString& errorText)
{
    if (!m_running || m_queue.isEmpty())
        return;
    m_dataEndTimer->stop();
    m_failReply.clear();
    if (error) {
        m_errorString = errorText;
        qCDebug(lcFtp) << "command failed:" << errorText;
        // The commands behind a failed one are dropped.
        while (m_queue.size() > 1)
            m_queue.removeLast();
    }
    m_lastError = error;
    m_step = StepNone;
    const int id = m_queue.first().id;
    m_queue.removeFirst();
    m_running = false;
    emit commandFinished(id, error);
    if (m_running)
        return;
    if (m_queue.isEmpty())
        emit done(m_lastError);
    else if (!m_startScheduled) {
        m_startScheduled = true;
        QMetaObject::invokeMethod(this, "startNextCommand", Qt::QueuedConnection);
    }
}

void KyFTPClient::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(int(state));
}

void KyFTPClient::closeData()
{
    if (!m_data)
        return;
    QTcpSocket* data = m_data;
    m_data = nullptr;
    data->disconnect(this);
    data->abort();
    data->deleteLater();
}
