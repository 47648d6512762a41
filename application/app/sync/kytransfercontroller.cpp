// The download run shared by both transfer controllers: jobs, files, the
// import of each downloaded session. GUI thread only.
#include "kytransfercontroller.h"

#include "kysyncnames.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcTransferController, "pelkora.app.sync.controller", QtWarningMsg)

KyTransferController::KyTransferController(const SessionImporter& importer) : m_importer(importer) {}

KyTransferController::~KyTransferController() = default;

void KyTransferController::setProject(KyProject* project)
{
    m_project = project;
}

float KyTransferController::getProgress()
{
    return m_progress;
}

bool KyTransferController::acceptListRequest()
{
    if (!m_running)
        return true;
    emit newStatusMessage(QStringLiteral("ERROR: the session list cannot be requested while sessions are imported"));
    return false;
}

void KyTransferController::addDownloadJob(KySyncSessionRecord* session)
{
    KyReference<KySyncSessionRecord> job(session);
    if (!m_tempDir.isValid()) {
        emit newStatusMessage(QStringLiteral("ERROR: failed to create temporary download directory"));
        return;
    }
    m_jobs.append(job);
}

void KyTransferController::downloadNext()
{
    m_running = true;
    while (!m_currentJob && !m_jobs.isEmpty()) {
        KyReference<KySyncSessionRecord> job = m_jobs.takeFirst();
        if (job->fileList.isEmpty()) {
            // Nothing to fetch: such a job would wait for ever.
            emit newStatusMessage(QStringLiteral("WARNING: session %1 lists no files, not imported")
                                      .arg(job->dirName));
            continue;
        }
        m_currentJob = job;
        m_remainingFiles = job->fileList;
        qCDebug(lcTransferController).noquote()
            << " transfer_file_job_list" << ('(' + m_remainingFiles.join(QStringLiteral(", ")) + ')');
        beginJob(job.data());
    }
    if (m_currentJob && !m_remainingFiles.isEmpty()) {
        // Its end (fileDone) continues the run, or an abort has ended it.
        fetchFile(m_remainingFiles.takeFirst());
        return;
    }
    if (m_currentJob)
        return;
    finishRun();
}

void KyTransferController::fileDone(bool ok)
{
    if (!m_running)
        return;
    if (!ok) {
        abortRun();
        return;
    }
    if (m_currentJob && m_remainingFiles.isEmpty()) {
        const KyReference<KySyncSessionRecord> job = m_currentJob;
        m_currentJob = nullptr;
        importJob(job.data());
    }
    downloadNext();
}

void KyTransferController::importJob(KySyncSessionRecord* job)
{
    if (!m_project)
        return; // the files stay in the temporary directory, removed with it
    // The directory name is the phone's or the server's: only a plain name
    // inside the temporary directory is imported (the importer may move
    // the files it finds there into the project).
    const QString directory = KySyncNames::joinInside(m_tempDir.path(), job->dirName);
    if (directory.isEmpty()) {
        emit newStatusMessage(KySyncNames::invalidNameMessage(job->dirName));
        return;
    }
    if (announcesImport()) {
        emit newStatusMessage(QStringLiteral("Importing ") + job->dirName + QStringLiteral(" ..."));
        qCDebug(lcTransferController) << ": Importing dataset:" << directory;
    }
    if (!m_importer) {
        emit newStatusMessage(QStringLiteral("ERROR: session import is not available, ") + job->dirName
                              + QStringLiteral(" not imported"));
        return;
    }
    QString metadata = job->metadataText;
    if (metadata.isEmpty()) {
        QFile file(directory + QStringLiteral("/Pelkora.session"));
        if (file.open(QIODevice::ReadOnly))
            metadata = QString::fromUtf8(file.readAll());
    }
    m_importer(m_project, QDir::toNativeSeparators(directory), metadata.isEmpty() ? nullptr : &metadata, true);
}

void KyTransferController::abortRun()
{
    runAborted();
    m_currentJob = nullptr;
    m_remainingFiles.clear();
    m_jobs.clear();
    m_running = false;
    emit importFinished();
}

void KyTransferController::finishRun()
{
    m_remainingFiles.clear();
    m_jobs.clear();
    runCompleted();
    m_running = false;
    emit importFinished();
}
