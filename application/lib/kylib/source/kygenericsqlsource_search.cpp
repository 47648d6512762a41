// KyGenericSQLSource: the search over the source's table and the rebuilding
// of its database from the parent source's log.

#include "kygenericsqlsource.h"

#include "kydatasourceiterator.h"
#include "kydialogrunner.h"
#include "kydummyringbuffer.h"
#include "kygeneratesqlmetadatathread.h"
#include "kygenericsqlsearchthread.h"
#include "kygenericsqlsource_p.h"
#include "kygenericsqlstorethread.h"
#include "kyliblog.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysystemutil.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtSql/QSqlDatabase>
#include <QtWidgets/QAction>
#include <QtWidgets/QProgressDialog>

// The order matters: stopSearch() asks the thread to end, wait() returns when its run is over, and
// only then is the object deleted. A second call finds a null pointer and returns at once.
void KyGenericSQLSource::stopSearchThread()
{
    KyGenericSQLSearchThread* search = d->sql_search_thread;
    if (!search)
        return;
    search->stopSearch();
    search->wait();
    d->sql_search_thread = nullptr;
    delete search;
}

// The workers are stopped before the mutex is taken. The playback thread takes the same mutex for
// each row it steps, so waiting for it with the mutex held could block both threads for good.
bool KyGenericSQLSource::startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                                     KyLogDataFile* file, const QString& text)
{
    stopWorkerThreads();
    QMutexLocker lock(&d->mutex);
    if (!reopenDatabase(file, Access::Read))
        return false;
    d->sql_search_thread = new KyGenericSQLSearchThread(this, type, triggerOnConditionStateChange, text);
    d->sql_search_thread->start(QThread::InheritPriority);
    return true;
}

// The action is made once and handed out again on later calls. Its enabled state is refreshed only
// here, so it can be out of date by the time the user clicks; regenerateMetaData() therefore tests
// for idle itself.
QList<QAction*> KyGenericSQLSource::actions(QWidget* parent)
{
    if (!d->regenerate_action) {
        d->regenerate_action = new QAction(QStringLiteral("Regenerate metadata ..."), d);
        connect(d->regenerate_action, &QAction::triggered, d, &KyGenericSQLSourcePrivate::regenerateMetaData);
    }
    d->regenerate_action->setEnabled(isIdle());
    QList<QAction*> list = KyDataSource::actions(parent);
    list.prepend(d->regenerate_action);
    return list;
}

// A source without a project is not connected, and ensureLogFile() returns null for it too, so
// nothing is rebuilt for such a source.
void KyGenericSQLSourcePrivate::attachToProject()
{
    if (project)
        connect(project, &KyProject::currentSessionChanged, this, &KyGenericSQLSourcePrivate::onCurrentSessionChanged);
}

namespace {

// The parent source when it is a data source with a log file in session.
KyReference<KyDataSource> parentWithLog(KyGenericSQLSource* source, KySession* session, KyLogDataFile** parentFile)
{
    const KyReference<KySource> parent = source->getParentSource();
    // The cast gives null both for a missing parent and for a parent that is not a data source, so
    // one test below covers the two cases.
    KyReference<KyDataSource> data(qobject_cast<KyDataSource*>(parent.data()));
    if (!data || !session)
        return KyReference<KyDataSource>();
    // The first file of the parent wins. parentFile is written only on a match, so the caller's
    // null stays null otherwise. It is a plain pointer that holds no reference.
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        if (file->getSource().data() == data.data()) {
            if (parentFile)
                *parentFile = file.data();
            return data;
        }
    }
    return KyReference<KyDataSource>();
}

} // namespace

// The old log_file is cleared before the search, so a file found in an earlier session cannot be
// returned for this one.
KyLogDataFile* KyGenericSQLSourcePrivate::ensureLogFile(KySession* session)
{
    if (!session && project)
        session = project->getCurrentSession();
    if (!session || !project)
        return nullptr;
    log_file = nullptr;
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        // The loop does not stop at a match: if several files belong to this source, the last one
        // is used.
        if (file->getSource().data() == source)
            log_file = file.data();
    }
    if (!log_file) {
        // Log files lie below the record directory, like every other one of
        // the session.
        const KyReference<KyLogDataFile> file(new KyLogDataFile(project, session, source, source->getObjectID()));
        file->setObjectID(project->nextObjectID());
        file->setProjectDirectory(project->getRecordDirectory());
        file->setSuffix(QStringLiteral("db"));
        // The session has to take the file before the local reference goes out of scope, because
        // log_file is a QPointer and keeps nothing alive.
        session->addLogFile(file.data());
        log_file = file.data();
        emit project->updateSession(session);
    }
    return log_file.data();
}

// A session without a log of the parent is left alone before ensureLogFile() is reached, so no log
// file entry is added where there is nothing to rebuild from. A database that already exists is
// kept as it is.
void KyGenericSQLSourcePrivate::onCurrentSessionChanged(KySession* session)
{
    if (!session || !parentWithLog(source, session, nullptr))
        return;
    KyLogDataFile* file = ensureLogFile(session);
    if (!file)
        return;
    qCDebug(kyLib) << "SQL source log file:" << file->getPathAndFileName();
    if (file->fileExists())
        return;
    regenerateMetaData();
    // The rebuild sets log_file anew and runs a nested event loop, so the pointer is tested again
    // rather than the local one reused.
    if (log_file)
        source->positionCursors(log_file.data(), session->getPlayPositionInUs());
}

// Blocks the GUI thread in a dialog's event loop while a worker reads the parent's log and a store
// thread writes the resulting rows. Database, store thread and worker are set up in that order and
// the two threads are ended in reverse, because each one needs the one before it.
void KyGenericSQLSourcePrivate::regenerateMetaData()
{
    KyLogDataFile* file = ensureLogFile(nullptr);
    if (!file || sql_playback_thread || !source->isIdle())
        return;
    // Idle includes a store thread that failed and still runs: it ends here,
    // before the database it wrote to is closed and its place is taken.
    source->stopStoreThread(true);
    KyLogDataFile* parentFile = nullptr;
    const KyReference<KyDataSource> parent = parentWithLog(source, file->getSession(), &parentFile);
    {
        QMutexLocker lock(&mutex);
        if (!source->reopenDatabase(file, KyGenericSQLSource::Access::Write))
            return;
    }
    if (!parent)
        return;
    // This reference keeps the iterator alive until the method returns; the worker gets the plain
    // pointer and is deleted earlier.
    const KyReference<KyDataSourceIterator> iterator = parent->startIterate(parentFile);
    if (!iterator)
        return;

    const QString parentText = parent->getDisplayText();
    source->logMessage(QStringLiteral("Regenerating meta data from ") + parentText);
    {
        QMutexLocker lock(&mutex);
        const QStringList tables = database.tables();
        qCDebug(kyLib) << " tables " << tables;
        // The store thread issues a plain CREATE TABLE, which fails when log_data exists, so an
        // old table has to be gone before that thread starts.
        if (tables.contains(QStringLiteral("log_data"))) {
            // Start from an empty database rather than add to old rows.
            const QString path = database.connectionName();
            // The connection is closed before the file is removed: Windows refuses to delete an
            // open file, and elsewhere the connection would go on using the deleted one.
            source->closeDatabase();
            QFile::remove(path);
            if (!source->reopenDatabase(file, KyGenericSQLSource::Access::Write))
                return;
        }
        // With an offset of 0 the subclass binds times unchanged: a datum at 1500000 us is stored
        // as 1500000.
        presentation_time_offset.store(0);
        // Set before the store thread starts; with the flag false, onDataAvailable() would take
        // the source as armed and store no rows.
        database_open.store(true);
    }

    // Has to run before the worker does, since queueIncomingData() drops data while there is no
    // store thread.
    source->startStoreThread(new KyDummyRingBuffer);

    auto* worker = new KyGenerateSQLMetaDataThread(source, iterator.data());
    {
        QProgressDialog dialog(QStringLiteral("Regenerating meta data from %1 ...").arg(parentText),
                               QStringLiteral("Abort"), 0, 100, KySystemUtil::getApplicationTopLevelWindow());
        dialog.setObjectName(QStringLiteral("regenerateProgressDialog"));
        dialog.setWindowTitle(source->getObjectText());
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setModal(true);
        // Otherwise the dialog would hide itself at 100 percent although the worker may still be
        // busy; the finished signal closes it instead.
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(0);
        connect(worker, &KyGenerateSQLMetaDataThread::progress, &dialog, &QProgressDialog::setValue,
                Qt::QueuedConnection);
        connect(worker, &QThread::finished, &dialog, &QWidget::close, Qt::QueuedConnection);
        // A direct connection runs abort() at once in the GUI thread, without needing an event
        // loop in the worker.
        connect(&dialog, &QProgressDialog::canceled, worker, &KyGenerateSQLMetaDataThread::abort,
                Qt::DirectConnection);
        worker->start();
        KyDialogRunner::exec(&dialog);
        // The dialog may have been closed before the thread ended (Abort).
        worker->abort();
        worker->wait();
    }
    // The worker has ended by now, so nothing feeds the store queue any more when
    // stopStoreThread() deletes it.
    delete worker;

    // Everything queued is still stored before the thread ends.
    source->stopStoreThread(false);
    // Cleared last, because run() still reads the flag on its way out to decide whether a
    // recording without data gets its table.
    database_open.store(false);
}
