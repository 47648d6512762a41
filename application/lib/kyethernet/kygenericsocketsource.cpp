// KyGenericSocketSource: the session check, the regenerate action and the
// regeneration with its progress dialog, all on the GUI thread.
#include "kygenericsocketsource.h"

#include "kydatasourceiterator.h"
#include "kydialogrunner.h"
#include "kyethernetsource.h"
#include "kygeneratesocketdatathread.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtWidgets/QProgressDialog>

namespace {

const QString SideSuffix = QStringLiteral(".data");

// The log data file of source in session, or null.
KyLogDataFile* logFileOf(KySession* session, const KyDataSource* source)
{
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        if (file->getSource().data() == source)
            return file.data();
    }
    return nullptr;
}

} // namespace

KyGenericSocketSource::KyGenericSocketSource(KyProject* project)
    : KyGenericPacketDataSource(), m_project(project),
      m_regenerateAction(new QAction(QStringLiteral("Regenerate socket data ..."), this))
{
    connect(m_regenerateAction, &QAction::triggered, this, &KyGenericSocketSource::regenerateSocketData);
    if (m_project) {
        connect(m_project, &KyProject::currentSessionChanged, this, &KyGenericSocketSource::checkSessionSocketData);
        checkSessionSocketData(m_project->getCurrentSession());
    }
}

KyGenericSocketSource::~KyGenericSocketSource() = default;

QList<QAction*> KyGenericSocketSource::actions(QWidget* parent)
{
    QList<QAction*> list = KyDataSource::actions(parent);
    if (getParentSource() && m_project && m_project->getCurrentSession()) {
        m_regenerateAction->setEnabled(isIdle());
        list.prepend(m_regenerateAction);
    }
    return list;
}

void KyGenericSocketSource::stop()
{
    emit preCloseDevice();
    KyGenericPacketDataSource::stop();
}

void KyGenericSocketSource::checkSessionSocketData(KySession* session)
{
    if (!session || !m_project)
        return;
    const KyReference<KySource> parent = getParentSource();
    auto* parentData = qobject_cast<KyDataSource*>(parent.data());
    if (!parentData || isDisabled() || m_project->getCurrentState() != KyProject::Idle || !isIdle())
        return;
    if (!logFileOf(session, parentData))
        return;
    KyLogDataFile* file = createOrFindSocketDataLogFile(session);
    if (QFileInfo::exists(file->getPathAndFileName()))
        return;
    regenerateSocketData();
    // An aborted or failed run leaves no log to position on.
    if (file->fileExists())
        seekToPosition(file, session->getPlayPositionInUs());
}

KyLogDataFile* KyGenericSocketSource::createOrFindSocketDataLogFile(KySession* session)
{
    if (KyLogDataFile* file = logFileOf(session, this))
        return file;
    QString suffix;
    quint64 magic = 0;
    QString headerText;
    getDataFileParameters(suffix, magic, headerText);
    const KyReference<KyLogDataFile> file(new KyLogDataFile(m_project, session, this, KyComponent::InvalidObjectID));
    file->setObjectID(m_project->nextObjectID());
    // Log files lie below the record directory, like every other one of the
    // session (readers refuse files elsewhere).
    file->setProjectDirectory(m_project->getRecordDirectory());
    file->setSuffix(suffix);
    session->addLogFile(file.data());
    emit m_project->updateSession(session);
    return file.data();
}

void KyGenericSocketSource::regenerateSocketData()
{
    KySession* session = m_project ? m_project->getCurrentSession() : nullptr;
    if (!session)
        return;
    const KyReference<KyLogDataFile> file(createOrFindSocketDataLogFile(session));
    const KyReference<KySource> parent = getParentSource();
    const KyReference<KyEthernetSource> ethernet(qobject_cast<KyEthernetSource*>(parent.data()));
    if (!ethernet)
        return;
    KyLogDataFile* ethernetLog = logFileOf(session, ethernet.data());
    if (!ethernetLog)
        return;
    const KyReference<KyDataSourceIterator> iterator = ethernet->startIterateAll(ethernetLog);
    if (!iterator)
        return;
    const QString ethernetText = ethernet->getDisplayText();
    logMessage(QStringLiteral("Regenerating socket data from ") + ethernetText);

    // The run writes a scratch record of the log, named like it but in a
    // temporary directory beside it, and the result replaces the log only
    // when the run got through all frames: a run that cannot start (a spied
    // host that no longer resolves, a file that cannot be written) or that
    // the user aborted must not cost the user the log they had.
    const QString directory = QFileInfo(file->getPathAndFileName()).absolutePath();
    QDir().mkpath(directory);
    QTemporaryDir scratchDirectory(directory + QStringLiteral("/.regenerating-XXXXXX"));
    if (!scratchDirectory.isValid()) {
        logMessage(QStringLiteral("Failed to open file for writing: %1 (%2) ")
                       .arg(scratchDirectory.path(), scratchDirectory.errorString()));
        return;
    }
    const KyReference<KyLogDataFile> scratch(new KyLogDataFile(m_project, nullptr, this, KyComponent::InvalidObjectID));
    scratch->setObjectID(file->getObjectID());
    scratch->setProjectDirectory(scratchDirectory.path());
    scratch->setSuffix(file->getSuffix());

    auto* thread = new KyGenerateSocketDataThread(this, iterator.data(), scratch.data());
    {
        QProgressDialog dialog(QStringLiteral("Regenerating socket data from %1 ...").arg(ethernetText),
                               QStringLiteral("Abort"), 0, 100, KySystemUtil::getApplicationTopLevelWindow());
        dialog.setObjectName(QStringLiteral("regenerateSocketDataDialog"));
        dialog.setWindowTitle(getObjectText());
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setModal(true);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(0);
        connect(thread, &KyGenerateSocketDataThread::progress, &dialog, &QProgressDialog::setValue,
                Qt::QueuedConnection);
        connect(thread, &QThread::finished, &dialog, &QWidget::close, Qt::QueuedConnection);
        connect(&dialog, &QProgressDialog::canceled, thread, &KyGenerateSocketDataThread::abort,
                Qt::DirectConnection);
        thread->start(QThread::InheritPriority);
        KyDialogRunner::exec(&dialog);
        // The dialog may have been closed before the thread ended.
        thread->wait();
    }
    const bool completed = thread->completed();
    delete thread;

    if (completed) {
        // The source may have given the log its own suffix.
        file->setSuffix(scratch->getSuffix());
        const QString path = file->getPathAndFileName();
        const QString scratchPath = scratch->getPathAndFileName();
        // Lets the source close and forget the old file (and its side file).
        logFileRemoved(file.data());
        QFile::remove(path);
        QFile::remove(path + SideSuffix);
        bool replaced = QFile::rename(scratchPath, path);
        if (QFileInfo::exists(scratchPath + SideSuffix))
            replaced = QFile::rename(scratchPath + SideSuffix, path + SideSuffix) && replaced;
        if (!replaced)
            logMessage(QStringLiteral("ERROR: failed to replace file: ") + path);
        file->computeLogFileSize();
        emit file->update(file.data());
    }

    ethernet->clearAllSocketKeys();
    session->setup();
    emit m_project->updateSession(session);
}
