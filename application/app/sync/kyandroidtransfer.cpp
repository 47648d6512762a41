// The phone transfer protocol's requests, replies and file reception.
// GUI thread only.
#include "kyandroidtransfer.h"

#include "kysyncnames.h"
#include "kysyncnetwork.h"
#include "kyxmldocument.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpSocket>
#include <QtXml/QDomDocument>

Q_LOGGING_CATEGORY(lcPhoneTransfer, "pelkora.app.sync.transfer", QtWarningMsg)

namespace {
void appendU32(QByteArray* out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out->append(b, 4);
}

quint32 readU32(const QByteArray& in, int offset)
{
    return qFromBigEndian<quint32>(in.constData() + offset);
}

const int FileTimeoutMs = 5000;
const int ReadChunk = 1 << 20;
} // namespace

KyAndroidTransfer::KyAndroidTransfer()
{
    m_socket = new QTcpSocket(this);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
    m_timer->setInterval(2000);
    connect(m_socket, &QTcpSocket::connected, this, &KyAndroidTransfer::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &KyAndroidTransfer::onDisconnected);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &KyAndroidTransfer::onBytesWritten);
    connect(m_socket, &QTcpSocket::readyRead, this, &KyAndroidTransfer::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &KyAndroidTransfer::onSocketError);
    connect(m_timer, &QTimer::timeout, this, &KyAndroidTransfer::onTransferTimeout);
}

KyAndroidTransfer::~KyAndroidTransfer()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

const QString KyAndroidTransfer::getObjectText()
{
    return QStringLiteral("Android TCP Transfer");
}

int KyAndroidTransfer::timeoutInterval() const
{
    return m_timer->interval();
}

void KyAndroidTransfer::requestSessionList(const QHostAddress& address)
{
    if (!canStartRequest(address))
        return;
    m_sessionList.clear();
    startRequest(address, CommandListSessions, nullptr, AwaitingSessionList);
}

void KyAndroidTransfer::requestFile(const QHostAddress& address, const QString& path,
                                    const QString& destinationDirectory)
{
    if (m_state != Idle) {
        emit statusMessage(QStringLiteral("ERROR: a transfer is already in progress"));
        reportFileFailedLater();
        return;
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() != 2) {
        emit statusMessage(QStringLiteral("ERROR: invalid session file format, guru-meditation 0x14"));
        reportFileFailedLater();
        return;
    }
    const QString directory = KySyncNames::joinInside(destinationDirectory, parts.at(0));
    const QString file = directory.isEmpty() ? QString() : KySyncNames::joinInside(directory, parts.at(1));
    if (file.isEmpty()) {
        emit statusMessage(KySyncNames::invalidNameMessage(path));
        reportFileFailedLater();
        return;
    }
    QDir destination(destinationDirectory);
    if (!destination.exists(parts.at(0)) && !destination.mkdir(parts.at(0))) {
        emit statusMessage(QStringLiteral("ERROR: failed to create destination directory"));
        reportFileFailedLater();
        return;
    }
    if (!address.isNull()) {
        m_outputFile.setFileName(QDir::toNativeSeparators(file));
        m_requestPath = path;
        const QByteArray payload = path.toUtf8();
        startRequest(address, CommandGetFile, &payload, AwaitingFileHeader);
        return;
    }
    emit statusMessage(QStringLiteral("ERROR: invalid device address"));
    reportFileFailedLater();
}

void KyAndroidTransfer::sendSyncData(const QHostAddress& address, const QDomDocument& document)
{
    if (!canStartRequest(address))
        return;
    const QByteArray payload = document.toString(1).toUtf8();
    startRequest(address, CommandSendSyncData, &payload, SendingData);
    emit statusMessage(QStringLiteral("Sending data to device ..."));
}

bool KyAndroidTransfer::canStartRequest(const QHostAddress& address)
{
    if (m_state != Idle) {
        emit statusMessage(QStringLiteral("ERROR: a transfer is already in progress"));
        return false;
    }
    if (address.isNull()) {
        emit statusMessage(QStringLiteral("ERROR: invalid device address"));
        return false;
    }
    return true;
}

void KyAndroidTransfer::startRequest(const QHostAddress& address, quint32 command, const QByteArray* payload,
                                     TransferState state)
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    QByteArray request;
    appendU32(&request, TransferRequestMagic);
    appendU32(&request, command);
    if (payload) {
        appendU32(&request, quint32(qint32(payload->size())));
        request.append(*payload);
    }
    m_receiveBuffer.clear();
    m_state = state;
    m_sendBuffer = request;
    m_bytesToWrite = request.size();
    m_socket->connectToHost(address, KySyncNetwork::current().transferPort, QIODevice::ReadWrite);
}

void KyAndroidTransfer::onConnected()
{
    m_socket->write(m_sendBuffer);
}

void KyAndroidTransfer::onBytesWritten(qint64 bytes)
{
    m_bytesToWrite -= int(bytes);
    if (m_state == SendingData)
        emit statusMessage(QStringLiteral("All data transfered to device ..."));
    m_timer->start();
}

void KyAndroidTransfer::onReadyRead()
{
    if (m_state == ReceivingFile) {
        // File content goes straight from the socket to the file.
        if (m_chunk.size() != ReadChunk)
            m_chunk.resize(ReadChunk);
        qint64 got = 0;
        while (m_state == ReceivingFile && m_socket->bytesAvailable() > 0) {
            const qint64 want = qMin<qint64>(ReadChunk, m_totalSize - m_received);
            const qint64 n = m_socket->read(m_chunk.data(), want);
            if (n <= 0)
                break;
            if (m_outputFile.write(m_chunk.constData(), n) != n) {
                failFile(QStringLiteral("ERROR: failed to write output file: ") + m_outputFile.errorString(), true);
                return;
            }
            m_received += n;
            got += n;
            if (m_received >= m_totalSize)
                break;
        }
        if (got == 0)
            return;
        emit transferProgress(m_received, m_totalSize);
        if (m_received >= m_totalSize) {
            if (m_socket->bytesAvailable() > 0)
                qCDebug(lcPhoneTransfer) << "bytes beyond the announced size dropped:" << m_socket->bytesAvailable();
            finishFile();
        } else {
            m_timer->start(FileTimeoutMs);
        }
        return;
    }

    const QByteArray data = m_socket->readAll();
    if (data.isEmpty())
        return;
    m_receiveBuffer.append(data);
    switch (m_state) {
    case Idle:
        emit statusMessage(QStringLiteral("ERROR: No pending transfer"));
        resetTransfer();
        break;
    case SendingData:
        if (m_receiveBuffer.size() >= 4) {
            const quint32 code = readU32(m_receiveBuffer, 0);
            if (code == ResponseOk && m_bytesToWrite == 0)
                emit statusMessage(QStringLiteral("Device successfully synchronized."));
            else
                emit statusMessage(QStringLiteral("ERROR: Invalid response, failed to synchronize device"));
            resetTransfer();
        }
        break;
    case AwaitingSessionList:
        handleSessionList();
        break;
    case AwaitingFileHeader:
        handleFileHeader();
        break;
    case ReceivingFile:
        break;
    }
}

void KyAndroidTransfer::handleSessionList()
{
    if (m_receiveBuffer.size() < 4)
        return;
    const quint32 n = readU32(m_receiveBuffer, 0);
    if (n > MaxSessionListSize) {
        emit statusMessage(QStringLiteral("ERROR: Invalid response, list size exceeds maximum allowed limits"));
        resetTransfer();
        return;
    }
    if (quint32(m_receiveBuffer.size()) < n + 4)
        return;
    QString error;
    m_sessionList.append(parseSessionList(m_receiveBuffer.mid(4, int(n)), m_socket->peerAddress().toString(), &error));
    if (!error.isEmpty() && n > 0)
        emit statusMessage(QStringLiteral("ERROR: Invalid response, session list unreadable: ") + error);
    sendResponseCode(ResponseOk);
    resetTransfer();
    emit newSessionListLoaded();
}

QList<KyReference<KySyncSessionRecord>> KyAndroidTransfer::parseSessionList(const QByteArray& xml,
                                                                             const QString& location, QString* error)
{
    QList<KyReference<KySyncSessionRecord>> list;
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!kyReadXmlDocument(xml, kyMaxXmlDepth, doc, message, line, column, false)) {
        if (error)
            *error = QStringLiteral("%1 (line %2)").arg(message).arg(line);
        return list;
    }
    const QDomNodeList sessions = doc.elementsByTagName(QStringLiteral("Session"));
    for (int i = 0; i < sessions.size(); ++i) {
        KyReference<KySyncSessionRecord> record(new KySyncSessionRecord(location));
        record->parseSessionListEntry(sessions.at(i).toElement());
        list.append(record);
    }
    return list;
}

void KyAndroidTransfer::handleFileHeader()
{
    if (m_receiveBuffer.size() < 4)
        return;
    if (readU32(m_receiveBuffer, 0) != ResponseOk) {
        emit statusMessage(QStringLiteral("ERROR: Invalid response from device"));
        resetTransfer();
        emit fileTransfered(-1);
        return;
    }
    if (m_receiveBuffer.size() < 12)
        return;
    const qint64 size = qFromBigEndian<qint64>(m_receiveBuffer.constData() + 4);
    if (size <= 0) {
        failFile(QStringLiteral("ERROR: Invalid response, invalid size"), true);
        return;
    }
    if (!m_outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failFile(QStringLiteral("ERROR: failed to open output file: ") + m_outputFile.errorString(), true);
        return;
    }
    m_totalSize = size;
    m_received = 0;
    m_state = ReceivingFile;
    m_timer->start(FileTimeoutMs);
    emit statusMessage(QStringLiteral("Transferring ") + outputBaseName() + QStringLiteral(" ..."));
    const QByteArray rest = m_receiveBuffer.mid(12);
    m_receiveBuffer.clear();
    receiveFileData(rest.constData(), rest.size());
}

void KyAndroidTransfer::receiveFileData(const char* data, qint64 size)
{
    // Only the announced size is written; anything after it is no file data.
    const qint64 take = qMin(size, m_totalSize - m_received);
    if (take > 0 && m_outputFile.write(data, take) != take) {
        failFile(QStringLiteral("ERROR: failed to write output file: ") + m_outputFile.errorString(), true);
        return;
    }
    if (size > take)
        qCDebug(lcPhoneTransfer) << "bytes beyond the announced size dropped:" << size - take;
    m_received += take;
    emit transferProgress(m_received, m_totalSize);
    if (m_received >= m_totalSize)
        finishFile();
}

void KyAndroidTransfer::finishFile()
{
    const QString base = outputBaseName();
    m_outputFile.close();
    sendResponseCode(ResponseOk);
    emit statusMessage(QStringLiteral("Transfer of ") + base + QStringLiteral(" completed"));
    resetTransfer();
    emit fileTransfered(0);
}

void KyAndroidTransfer::failFile(const QString& message, bool refuse)
{
    emit statusMessage(message);
    if (refuse)
        sendResponseCode(ResponseRefused);
    resetTransfer();
    emit fileTransfered(-1);
}

void KyAndroidTransfer::reportFileFailedLater()
{
    QMetaObject::invokeMethod(this, [this] { emit fileTransfered(-1); }, Qt::QueuedConnection);
}

QString KyAndroidTransfer::fileContext() const
{
    if (m_state == AwaitingFileHeader)
        return QStringLiteral(" (file %1: nothing received)").arg(m_requestPath);
    if (m_state == ReceivingFile)
        return QStringLiteral(" (file %1: received %2 of %3 bytes)").arg(m_requestPath).arg(m_received).arg(m_totalSize);
    return QString();
}

QString KyAndroidTransfer::outputBaseName() const
{
    return QFileInfo(m_outputFile.fileName()).baseName();
}

void KyAndroidTransfer::sendResponseCode(quint32 code)
{
    QByteArray b;
    appendU32(&b, code);
    m_socket->write(b);
    m_socket->flush();
}

void KyAndroidTransfer::resetTransfer()
{
    // Idle first: a disconnected() raised inside disconnectFromHost() then
    // finds nothing left to end.
    m_state = Idle;
    m_timer->stop();
    m_socket->disconnectFromHost();
    m_bytesToWrite = 0;
    m_receiveBuffer.clear();
    m_outputFile.close();
}

void KyAndroidTransfer::onDisconnected()
{
    if (m_socket->bytesAvailable() > 0 && m_state != Idle)
        onReadyRead();
    const TransferState was = m_state;
    if (was != Idle)
        emit statusMessage(QStringLiteral("ERROR: the device closed the connection") + fileContext());
    resetTransfer();
    if (was == AwaitingFileHeader || was == ReceivingFile)
        emit fileTransfered(-1);
}

void KyAndroidTransfer::onSocketError()
{
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError || m_state == Idle)
        return; // onDisconnected, or the end of an ended request
    const TransferState was = m_state;
    if (m_socket->state() != QAbstractSocket::ConnectedState && m_bytesToWrite == m_sendBuffer.size())
        emit statusMessage(QStringLiteral("ERROR: failed to connect to device: ") + m_socket->errorString());
    else
        emit statusMessage(QStringLiteral("ERROR: connection to device failed: ") + m_socket->errorString()
                           + fileContext());
    resetTransfer();
    if (was == AwaitingFileHeader || was == ReceivingFile)
        emit fileTransfered(-1);
}

void KyAndroidTransfer::onTransferTimeout()
{
    const TransferState was = m_state;
    if (was != Idle)
        emit statusMessage(QStringLiteral("ERROR: timed out waiting for response, failed to synchronize device")
                           + fileContext());
    resetTransfer();
    if (was == AwaitingFileHeader || was == ReceivingFile)
        emit fileTransfered(-1);
}
