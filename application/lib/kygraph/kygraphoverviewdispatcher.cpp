// Overview dispatcher of a graph curve: when to generate, load and delete the
// signal's overview data file. GUI thread; the file work runs on the update
// and loader threads.
#include "kygraphoverviewdispatcher.h"

#include "kydataiterator.h"
#include "kydialogrunner.h"
#include "kygraphdatabuffer.h"
#include "kygraphoverviewfile.h"
#include "kygraphoverviewthreads.h"
#include "kygraphpresenter.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kyslavesource.h"
#include "kysystemutil.h"
#include "qwtplotlightcurve.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QProgressDialog>

// Keeps a curve's overview file in step with the current session and loads it into the buffer.
// checkSessionGraphData() is the centre: it runs at construction, on a session change and on the
// return to Idle, looks for the log file of the signal's parent source, and generates, loads or
// deletes the overview. The log file found is watched, and a changed start offset regenerates the
// overview after a delay. Generation blocks behind a modal progress dialog, while loading runs in
// a background thread that must be stopped before another load or destruction.
KyGraphOverviewDispatcher::KyGraphOverviewDispatcher(KyGraphPresenter* presenter, KySource* source)
    : KyGraphEventDispatcher(presenter, source), m_regenerationTimer(new QTimer(this))
{
    m_regenerationTimer->setSingleShot(true);
    connect(m_regenerationTimer, &QTimer::timeout, this, &KyGraphOverviewDispatcher::onRegenerationTimeout);
    if (KyProject* project = presenter->getProject()) {
        connect(project, &KyProject::currentSessionChanged, this, &KyGraphOverviewDispatcher::checkSessionGraphData);
        connect(project, &KyProject::stateChanged, this, &KyGraphOverviewDispatcher::onStateChange);
        connect(project, &KyProject::componentRemoved, this, &KyGraphOverviewDispatcher::onComponentRemoved);
    }
    connect(source, &KySource::endSeek, this, [this]() { m_presenter->refresh(); });
    if (KyProject* project = presenter->getProject())
        checkSessionGraphData(project->getCurrentSession());
}

// The loader thread was given a pointer to this object, so it is joined before anything else is
// taken down.
KyGraphOverviewDispatcher::~KyGraphOverviewDispatcher()
{
    stopLoaderThread();
    deleteCurve();
    unwatchFile();
}

void KyGraphOverviewDispatcher::reset()
{
    m_buffer->clear();
}

// This is where the data is first loaded for display, as checkSessionGraphData() skips loading
// while there is no curve.
void KyGraphOverviewDispatcher::createCurve(const QColor& color)
{
    auto* curve = new QwtPlotLightCurve(m_source->getDisplayText() + QStringLiteral(" (")
                                        + m_source->property("unit").toString() + QStringLiteral(")"));
    setupCurve(curve, color);
    KyProject* project = m_presenter->getProject();
    loadOverviewData(project ? project->getCurrentSession() : nullptr);
}

// Returns an empty path when the source is no slave source or when session or project is absent.
// checkPath() refuses an empty path, so callers need only that one test.
QString KyGraphOverviewDispatcher::getOverviewFilePath(KySession* session) const
{
    auto* slave = qobject_cast<KySlaveSource*>(m_source.data());
    KyProject* project = m_presenter->getProject();
    if (!slave || !session || !project)
        return QString();
    const KyReference<KySource> parent = slave->getParentSource();
    return KyGraphOverviewFile::filePath(project->getDirectory(), session->getObjectID(),
                                         parent ? parent->getObjectID() : 0, m_presenter->getObjectID(),
                                         slave->getSignalKey());
}

// Called before a file is created, loaded or deleted, so that a path outside the project's graph
// data folder is never touched. An empty path is refused and logged as well.
bool KyGraphOverviewDispatcher::checkPath(const QString& path) const
{
    KyProject* project = m_presenter->getProject();
    if (!path.isEmpty() && project && KyGraphOverviewFile::isInsideGraphData(project->getDirectory(), path))
        return true;
    m_presenter->logMessage(QStringLiteral("ERROR: overview file path outside the graph data folder: ") + path);
    return false;
}

bool KyGraphOverviewDispatcher::makeDirectory(const QString& path)
{
    const QString directory = QFileInfo(path).absolutePath();
    if (QDir().mkpath(directory))
        return true;
    m_presenter->logMessage(QStringLiteral("ERROR: failed to create directory: ") + directory);
    return false;
}

void KyGraphOverviewDispatcher::removeFile(const QString& path)
{
    if (checkPath(path))
        QFile::remove(path);
}

// Leaves the regeneration timer alone; a timeout without a watched file does nothing.
void KyGraphOverviewDispatcher::unwatchFile()
{
    if (m_watchConnection)
        disconnect(m_watchConnection);
    m_watchedFile.reset();
}

void KyGraphOverviewDispatcher::onSyncStartOffsetChanged()
{
    // Starting a running timer restarts it, so a series of changes leads to one regeneration:
    // changes at 0, 500 and 1000 ms trigger it at about 2200 ms.
    m_regenerationTimer->start(1200);
}

void KyGraphOverviewDispatcher::onRegenerationTimeout()
{
    if (m_watchedFile)
        regenerateOverviewData(m_watchedFile->getSession());
}

void KyGraphOverviewDispatcher::checkSessionGraphData(KySession* session)
{
    if (m_watchedFile) {
        // A regeneration still waiting belongs to the file watched so far, so it is done now;
        // after unwatchFile() its session would no longer be known here.
        if (m_regenerationTimer->isActive()) {
            m_regenerationTimer->stop();
            regenerateOverviewData(m_watchedFile->getSession());
        }
        unwatchFile();
    }
    // Without a session there is nothing to plot, so the curve is emptied whatever state the
    // project is in.
    if (!session) {
        reset();
        m_presenter->refresh();
        return;
    }
    KyProject* project = m_presenter->getProject();
    // In other states the check ends here with no file watched; onStateChange() repeats it once
    // the project is Idle again.
    if (!project || project->getCurrentState() != KyProject::Idle)
        return;
    auto* slave = qobject_cast<KySlaveSource*>(m_source.data());
    if (!slave)
        return;
    const KyReference<KySource> parent = slave->getParentSource();
    // The signal is decoded from its parent source, so the session has data for it only if it
    // holds a log file of that parent. The first match is taken.
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        if (parent && file->getSource().data() == parent.data()) {
            m_watchedFile = file;
            m_watchConnection = connect(file.data(), &KyLogDataFile::syncStartOffsetChanged, this,
                                        &KyGraphOverviewDispatcher::onSyncStartOffsetChanged);
            break;
        }
    }
    const QString path = getOverviewFilePath(session);
    if (!checkPath(path))
        return;
    if (m_watchedFile) {
        // An existing file is reused without a look at its age, which is why a changed offset has
        // to regenerate it explicitly.
        if (!QFile::exists(path)) {
            qCDebug(lcKyGraph) << "Overview file does not exist: " << path;
            if (!makeDirectory(path))
                return;
            generateOverviewData(path, session, slave);
        }
        if (m_curve)
            loadOverviewData(session);
    } else {
        // The session has no log file of the parent, so an overview left from earlier has lost its
        // basis and goes. The path has passed checkPath() above.
        QFile::remove(path);
        reset();
        m_presenter->refresh();
    }
}

void KyGraphOverviewDispatcher::onStateChange(KyProject::State, KyProject::State state)
{
    if (state == KyProject::Idle) {
        KyProject* project = m_presenter->getProject();
        checkSessionGraphData(project ? project->getCurrentSession() : nullptr);
    }
}

// Called for any component removed from the project; only the watched log file matters.
void KyGraphOverviewDispatcher::onComponentRemoved(KyComponent* component)
{
    if (!m_watchedFile || component != static_cast<KyComponent*>(m_watchedFile.data()))
        return;
    // The path depends on the session of the watched file, so it is built before unwatchFile()
    // drops the reference.
    const QString path = getOverviewFilePath(m_watchedFile->getSession());
    unwatchFile();
    removeFile(path);
    reset();
    m_presenter->refresh();
}

// Blocks the GUI thread until the loader has ended, because a QThread must not be deleted while it
// runs. Does nothing when there is no loader.
void KyGraphOverviewDispatcher::stopLoaderThread()
{
    if (!m_loaderThread)
        return;
    m_loaderThread->stop();
    m_loaderThread->wait();
    delete m_loaderThread;
    m_loaderThread = nullptr;
}

// Unlike checkSessionGraphData(), generates even if the file exists, since its contents belong to
// the old offset.
void KyGraphOverviewDispatcher::regenerateOverviewData(KySession* session)
{
    auto* slave = qobject_cast<KySlaveSource*>(m_source.data());
    if (!slave)
        return;
    const QString path = getOverviewFilePath(session);
    if (!checkPath(path) || !makeDirectory(path))
        return;
    generateOverviewData(path, session, slave);
    if (m_curve)
        loadOverviewData(session);
}

// Returns only after the thread has ended, whether it completed or was cancelled, so callers can
// go on to load the file. Without an iterator it logs a warning and starts no thread.
void KyGraphOverviewDispatcher::generateOverviewData(const QString& path, KySession* session, KySlaveSource* slave)
{
    const KyReference<KyDataIterator> iterator = slave->startIterate(session);
    if (!iterator) {
        m_presenter->logMessage(QStringLiteral("WARNING: unable to generate overview data for: ")
                                + slave->getObjectText());
        return;
    }
    KyGraphOverviewUpdateThread thread(path, this, iterator);
    QProgressDialog dialog(QStringLiteral("Generating graph overview for  %1...").arg(m_source->getDisplayText()),
                           QStringLiteral("Cancel"), 0, 100, KySystemUtil::getApplicationTopLevelWindow());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setModal(true);
    // Emitted in the worker thread and therefore queued to the GUI thread, where the dialog's
    // event loop delivers it.
    connect(&thread, &KyGraphOverviewUpdateThread::progress, &dialog, &QProgressDialog::setValue);
    connect(&thread, &QThread::finished, &dialog, &QProgressDialog::close);
    // Runs abort() at once in the GUI thread, while the worker is still busy.
    connect(&dialog, &QProgressDialog::canceled, &thread, &KyGraphOverviewUpdateThread::abort,
            Qt::DirectConnection);
    thread.start(QThread::InheritPriority);
    KyDialogRunner::exec(&dialog);
    // Cancelling closes the dialog before the worker has stopped, and the thread object on the
    // stack must outlive its run.
    thread.wait();
}

// The old loader is stopped before the buffer is cleared, so it cannot add data of the previous
// session afterwards. A null session leaves the buffer empty.
void KyGraphOverviewDispatcher::loadOverviewData(KySession* session)
{
    stopLoaderThread();
    m_buffer->clear();
    if (!session)
        return;
    const QString path = getOverviewFilePath(session);
    if (!checkPath(path))
        return;
    m_loaderThread = new KyGraphOverviewLoaderThread(path, this);
    // Joined once it has finished; a later load may have replaced it by then.
    QPointer<KyGraphOverviewLoaderThread> thread(m_loaderThread);
    // Queued, so that the thread object is deleted from the event loop and not while it is still
    // emitting its own signal.
    connect(
        m_loaderThread, &QThread::finished, this,
        [this, thread]() {
            if (thread && thread.data() == m_loaderThread)
                stopLoaderThread();
        },
        Qt::QueuedConnection);
    m_loaderThread->start(QThread::InheritPriority);
}
