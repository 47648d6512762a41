// The FTP transfer controller: the scan of the base directory, session
// listings and file downloads through KyFTPClient. GUI thread only.
#include "kyftptransfercontroller.h"

#include "kysyncnames.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

#include <limits>

Q_LOGGING_CATEGORY(lcFtpController, "pelkora.app.sync.ftpcontroller", QtWarningMsg)

namespace {
QString withoutPassword(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemovePassword);
}
} // namespace

KyFTPTransferController::KyFTPTransferController(const SessionImporter& importer) : KyTransferController(importer)
{
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setTimerType(Qt::PreciseTimer);
    m_connectTimer->setInterval(ConnectTimeoutMs);
    connect(m_connectTimer, &QTimer::timeout, this, &KyFTPTransferController::onConnectTimeout);
}

KyFTPTransferController::~KyFTPTransferController()
{
    if (m_client)
        m_client->disconnect(this);
    delete m_outputFile;
}

const QString KyFTPTransferController::getObjectText()
{
    return QStringLiteral("FTP transfer controller");
}

QList<KyReference<KySyncSessionRecord>> KyFTPTransferController::getSessionList()
{
    return m_sessionList;
}

void KyFTPTransferController::synchronizeDevice(const QString&) {}

QString KyFTPTransferController::basePath() const
{
    QString path = m_baseUrl.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString KyFTPTransferController::baseText() const
{
    return withoutPassword(m_baseUrl);
}

void KyFTPTransferController::newClient()
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
    }
    m_client = new KyFTPClient(this);
    m_connectId = 0;
    connect(m_client, &KyFTPClient::commandStarted, this, &KyFTPTransferController::onCommandStarted);
    connect(m_client, &KyFTPClient::commandFinished, this, &KyFTPTransferController::onCommandFinished);
    connect(m_client, &KyFTPClient::dataTransferProgress, this, &KyFTPTransferController::onDataTransferProgress);
    connect(m_client, &KyFTPClient::done, this, &KyFTPTransferController::onDone);
    connect(m_client, &KyFTPClient::listInfo, this, &KyFTPTransferController::onListInfo);
}

void KyFTPTransferController::requestSessionList(const QString& location)
{
    if (!acceptListRequest())
        return;
    newClient();
    const QString text = location.endsWith(QLatin1Char('/')) ? location : location + QLatin1Char('/');
    m_baseUrl = QUrl(text);
    m_urls.insert(baseText(), m_baseUrl);
    qCDebug(lcFtpController) << "request session list: " << baseText() << m_connectId;
    m_sessionList.clear();
    m_pendingNames.clear();
    m_currentDirName.clear();
    m_listing = nullptr;
    m_listingFault.clear();
    m_metadataBytes = -1;
    connectToServer(true);
}

void KyFTPTransferController::connectToServer(bool listBase)
{
    if (m_client->state() != KyFTPClient::Unconnected) {
        m_aborting = true;
        m_client->abort();
        m_client->close();
        m_aborting = false;
    }
    m_scanning = listBase;
    const QString host = m_baseUrl.host();
    emit newStatusMessage(QStringLiteral("Connecting to ") + host + QStringLiteral(" ..."));
    m_connectId = m_client->connectToHost(host, quint16(m_baseUrl.port(21)));
    m_client->login(m_baseUrl.userName(), m_baseUrl.password());
    m_baseListId = listBase ? m_client->list(m_baseUrl.path()) : 0;
    m_connectTimer->start();
}

void KyFTPTransferController::onConnectTimeout()
{
    if (m_connectId == 0)
        return;
    emit newStatusMessage(QStringLiteral("ERROR: connect timed out"));
    // The aborted commands end without further status lines.
    m_connectId = 0;
    m_aborting = true;
    m_client->abort();
    m_client->close();
    m_aborting = false;
    if (isDownloadRunning())
        abortRun();
}

void KyFTPTransferController::onCommandStarted(int) {}

void KyFTPTransferController::onListInfo(const KyFTPUrlInfo& info)
{
    qCDebug(lcFtpController) << "list info" << info.name << info.size << info.isDir;
    if (m_listing) {
        if (info.name == QLatin1String("Pelkora.session") && !info.isDir && m_metadataBytes >= 0
            && info.size != m_metadataBytes) {
            m_listingFault = QStringLiteral("ERROR: failed to transfer file from FTP %1: received %2 bytes, the listing "
                                            "gave its size as %3; session %4 not listed")
                                 .arg(m_metadataPath)
                                 .arg(m_metadataBytes)
                                 .arg(info.size)
                                 .arg(m_listing->dirName);
        }
        if (info.isDir || info.name == QLatin1String("Pelkora.session"))
            return;
        m_listing->fileList << info.name;
        m_listing->fileSizes.insert(info.name, info.size);
        // A server's sizes may be anything up to 2^63: the sum stops there.
        if (__builtin_add_overflow(m_listing->size, info.size, &m_listing->size))
            m_listing->size = std::numeric_limits<qint64>::max();
    } else {
        m_pendingNames << info.name;
    }
}

void KyFTPTransferController::onCommandFinished(int id, bool error)
{
    if (m_aborting)
        return;
    if (id == m_connectId && m_connectId != 0) {
        emit newStatusMessage(QStringLiteral("Connected to ") + m_baseUrl.host());
        m_connectTimer->stop();
        m_connectId = 0;
    }
    if (id == m_downloadId && m_downloadId != 0) {
        m_downloadId = 0;
        finishFile(error);
        return;
    }
    if (id == m_baseListId && m_baseListId != 0 && !error)
        m_baseListId = 0;
    if (error) {
        qCDebug(lcFtpController) << "FTP error: " << m_client->errorString();
        if (m_listing) {
            const QString message = QStringLiteral("ERROR: failed to list files in ") + m_listing->dirName
                                    + QStringLiteral(": ") + m_client->errorString();
            m_listing = nullptr;
            m_listingFault.clear();
            if (m_pendingNames.isEmpty()) {
                // The last directory: what was found is announced, and the
                // failure stays the last line shown.
                checkCompletion();
                emit newStatusMessage(message);
                return;
            }
            emit newStatusMessage(message);
        } else if (!m_currentDirName.isEmpty()) {
            const QString name = m_currentDirName;
            m_currentDirName.clear();
            if (!m_client->lastErrorWasRefusal()) {
                // The file is there but did not arrive whole: the session is
                // not taken without it (nor as one without metadata).
                reportScanError(QStringLiteral("ERROR: failed to transfer file from FTP ") + m_metadataPath
                                + QStringLiteral(": ") + m_client->errorString() + QStringLiteral("; session ") + name
                                + QStringLiteral(" not listed"));
                if (m_pendingNames.isEmpty())
                    return;
                scanNext();
                return;
            }
            qCDebug(lcFtpController) << "no Pelkora.session for " + name + m_client->errorString();
            m_metadataBytes = -1;
            KySyncSessionRecord* record = KySyncSessionRecord::createFromDirectoryName(baseText(), name);
            if (record) {
                m_listing = record;
                m_client->list(basePath() + QLatin1Char('/') + name);
                return;
            }
        } else {
            emit newStatusMessage(QStringLiteral("ERROR: ") + m_client->errorString());
            m_scanning = false;
            if (isDownloadRunning())
                abortRun(); // connect or login of a download run failed
            return;
        }
    } else if (m_listing) {
        const KyReference<KySyncSessionRecord> listed = m_listing;
        m_listing = nullptr;
        if (!m_listingFault.isEmpty()) {
            reportScanError(m_listingFault);
            m_listingFault.clear();
            if (m_pendingNames.isEmpty())
                return;
        } else {
            m_sessionList.append(listed);
        }
    } else if (!m_currentDirName.isEmpty()) {
        const QString name = m_currentDirName;
        m_currentDirName.clear();
        const QByteArray bytes = m_client->readAll();
        // A server without SIZE: the session's listing tells whether the
        // metadata arrived whole.
        m_metadataBytes = m_client->lastSizeKnown() ? -1 : bytes.size();
        const QString text = QString::fromUtf8(bytes);
        KyReference<KySyncSessionRecord> record(new KySyncSessionRecord(baseText()));
        QString refusal;
        if (record->parse(name, text, &refusal)) {
            record->metadataText = text;
        } else {
            qCDebug(lcFtpController) << "failed to parse meta-data: " + text;
            record = KySyncSessionRecord::createFromDirectoryName(baseText(), name);
            if (!refusal.isEmpty())
                emit newStatusMessage(QStringLiteral("ERROR: session metadata %1 unreadable: %2; session %3 %4")
                                          .arg(m_metadataPath, refusal, name,
                                               record ? QStringLiteral("listed without it")
                                                      : QStringLiteral("not listed")));
        }
        if (record) {
            m_listing = record;
            m_client->list(basePath() + QLatin1Char('/') + name);
            return;
        }
    }
    scanNext();
}

void KyFTPTransferController::scanNext()
{
    while (!m_pendingNames.isEmpty()) {
        const QString name = m_pendingNames.takeFirst();
        if (!KySyncNames::isPlainName(name)) {
            emit newStatusMessage(KySyncNames::invalidNameMessage(name));
            continue;
        }
        m_currentDirName = name;
        m_metadataPath = basePath() + QLatin1Char('/') + name + QStringLiteral("/Pelkora.session");
        qCDebug(lcFtpController) << "GET" << m_metadataPath;
        emit newStatusMessage(QStringLiteral("Scanning ") + name + QStringLiteral(" ..."));
        m_client->get(m_metadataPath);
        return;
    }
    // Every entry of the base directory has been tried, whichever way its
    // last one ended.
    if (m_scanning && m_baseListId == 0 && !m_listing && m_currentDirName.isEmpty())
        checkCompletion();
}

void KyFTPTransferController::reportScanError(const QString& message)
{
    if (m_pendingNames.isEmpty()) {
        // The last entry: what was found is announced, and the failure stays
        // the last line shown.
        checkCompletion();
    }
    emit newStatusMessage(message);
}

void KyFTPTransferController::checkCompletion()
{
    if (!m_pendingNames.isEmpty())
        return;
    m_scanning = false;
    if (m_sessionList.isEmpty())
        emit newStatusMessage(QStringLiteral("No session found on FTP server"));
    else
        emit newStatusMessage(QStringLiteral("Download of session list done"));
    emit newSessionListLoaded();
}

void KyFTPTransferController::onDone(bool error)
{
    if (m_aborting || !error)
        return;
    if (!m_currentDirName.isEmpty() || m_listing || m_currentJob || !m_remainingFiles.isEmpty())
        emit newStatusMessage(QStringLiteral("ERROR: ") + m_client->errorString());
}

void KyFTPTransferController::onDataTransferProgress(qlonglong done, qlonglong total)
{
    if (done == total)
        m_progress = 100;
    else
        m_progress = total == 0 ? 0 : float(double(done) / double(total) * 100.0);
}

void KyFTPTransferController::beginJob(KySyncSessionRecord* job)
{
    // The job's location is its base URL without the password; the URL with
    // it is the one its list request was made with.
    const QUrl url = m_urls.value(job->location, QUrl(job->location));
    if (!m_client || m_client->state() == KyFTPClient::Unconnected || url != m_baseUrl) {
        if (!m_client)
            newClient();
        m_baseUrl = url;
        qCDebug(lcFtpController) << "Re-connecting to FTP " + baseText();
        connectToServer(false);
    }
}

void KyFTPTransferController::fetchFile(const QString& name)
{
    const QString dirName = m_currentJob->dirName;
    const QString directory = KySyncNames::joinInside(m_tempDir.path(), dirName);
    const QString path = directory.isEmpty() ? QString() : KySyncNames::joinInside(directory, name);
    if (path.isEmpty()) {
        emit newStatusMessage(KySyncNames::invalidNameMessage(directory.isEmpty() ? dirName : name));
        abortRun();
        return;
    }
    if (!QDir().mkpath(directory)) {
        emit newStatusMessage(QStringLiteral("ERROR: failed to create directory"));
        abortRun();
        return;
    }
    delete m_outputFile;
    m_outputFile = new QFile(QDir::toNativeSeparators(path));
    if (!m_outputFile->open(QIODevice::WriteOnly)) {
        emit newStatusMessage(QStringLiteral("ERROR: failed to open ") + name + QStringLiteral(" for writing"));
        abortRun();
        return;
    }
    m_progress = 0;
    emit newStatusMessage(QStringLiteral("Transferring ") + QFileInfo(name).baseName() + QStringLiteral(" ..."));
    m_downloadPath = basePath() + QLatin1Char('/') + dirName + QLatin1Char('/') + name;
    // Without a SIZE answer the client holds the bytes against the listing
    // (which may round a size, or be older than the file): a file that
    // arrived shorter (or longer) is never imported as whole.
    m_downloadId = m_client->get(m_downloadPath, m_outputFile, KyFTPClient::Binary,
                                 m_currentJob->fileSizes.value(name, -1));
}

void KyFTPTransferController::finishFile(bool error)
{
    delete m_outputFile; // closes the file
    m_outputFile = nullptr;
    if (error) {
        emit newStatusMessage(QStringLiteral("ERROR: failed to transfer file from FTP ") + m_downloadPath
                              + QStringLiteral(": ") + m_client->errorString());
        abortRun();
        return;
    }
    fileDone(true);
}

void KyFTPTransferController::runCompleted()
{
    emit newStatusMessage(QStringLiteral("Download complete!"));
}

void KyFTPTransferController::runAborted()
{
    delete m_outputFile;
    m_outputFile = nullptr;
    if (m_downloadId != 0 && m_client) {
        m_downloadId = 0;
        m_aborting = true;
        m_client->abort();
        m_aborting = false;
    }
}
