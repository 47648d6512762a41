// KySessionImporter: the import entry operations. GUI thread.
#include "kysessionimporter.h"

#include "kydialogprovider.h"
#include "kysession.h"
#include "kysessionimportconverterthread.h"
#include "kysystemutil.h"
#include "kyvideoio.h"

#include <QtCore/QFileInfo>

#include <atomic>
#include <memory>

KySessionImporter::KySessionImporter(KyProject* project) : m_project(project)
{
    cvInitCapture();
}

KySessionImporter::~KySessionImporter() = default;

const QString KySessionImporter::getObjectText()
{
    return QStringLiteral("Session Importer Instance");
}

void KySessionImporter::importSession(const QString& directory, KyAndroidSessionData* data, bool deleteSourceFiles)
{
    std::unique_ptr<KySessionImportConverterThread> thread(
        new KySessionImportConverterThread(m_project, directory, data, deleteSourceFiles));
    runImport(thread.get(), QStringLiteral("Importing session data from %1...").arg(directory));
}

void KySessionImporter::importVideo(const QString& videoFile)
{
    std::unique_ptr<KySessionImportConverterThread> thread(new KySessionImportConverterThread(m_project, videoFile));
    runImport(thread.get(), QStringLiteral("Importing video %1...").arg(QFileInfo(videoFile).fileName()));
}

void KySessionImporter::importVideoToSession(const QString& videoFile, KySession* session, KyDataSource* source)
{
    std::unique_ptr<KySessionImportConverterThread> thread(new KySessionImportConverterThread(m_project, videoFile));
    thread->session = KyReference<KySession>(session);
    if (source)
        thread->targetVideoSource = KyReference<KyDataSource>(source);
    else
        thread->createNewVideoSource = true;
    runImport(thread.get(), QStringLiteral("Importing video %1...").arg(QFileInfo(videoFile).fileName()));
}

void KySessionImporter::runImport(KySessionImportConverterThread* thread, const QString& label)
{
    if (!thread->prepareImport())
        return;
    std::unique_ptr<KyDialogProvider::Progress> dialog = KyDialogProvider::current()->openProgress(
        KySystemUtil::getApplicationTopLevelWindow(), label, QStringLiteral("Abort Import"), 0, 100);
    // The worker's progress reaches the dialog's thread-safe slot directly;
    // the dialog closes when the worker has ended.
    KyDialogProvider::Progress* progress = dialog.get();
    QObject::connect(thread, &KySessionImportConverterThread::progress, thread,
                     [progress](int percent) { progress->asynchSetValue(percent); }, Qt::DirectConnection);
    thread->start(QThread::currentThread()->priority());
    while (!thread->wait(20)) {
        if (dialog->wasCanceled())
            thread->abort();
    }
    dialog.reset();
    thread->finishImport();
}
