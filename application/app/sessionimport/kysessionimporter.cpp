// KySessionImporter: the import entry operations. GUI thread.
#include "kysessionimporter.h"

#include "kyandroidsessiondata.h"
#include "kydatasource.h"
#include "kydialogprovider.h"
#include "kysession.h"
#include "kysessionimportconverterthread.h"
#include "kysessionservices.h"
#include "kysystemutil.h"
#include "kyvideoio.h"

#include <QtCore/QDir>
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

void KySessionImporter::installServices()
{
    KySessionServices services = KySessionServices::current();
    // The video source's own two services, when nobody set them.
    if (!services.isVideoSource)
        services.isVideoSource = [](KyDataSource* source) { return source && source->inherits("KyVideoSource"); };
    if (!services.videoDeviceName)
        services.videoDeviceName = [](KyDataSource* source) {
            // Through the source's Qt properties (no link to its class); the
            // device list starts with the playback-only entry.
            const int device = source->property("device").toInt();
            if (device == -1)
                return QStringLiteral("Playback Only");
            if (device == -2)
                return source->property("networkURL").toString();
            const QStringList list = source->property("deviceList").toStringList();
            return device + 1 < list.size() ? list.at(device + 1) : QString();
        };
    services.importVideo = [](KyProject* project, const QString& file) {
        KyReference<KySessionImporter>(new KySessionImporter(project))->importVideo(file);
    };
    services.importVideoToSession = [](KyProject* project, const QString& file, KySession* session,
                                       KyDataSource* source) {
        KyReference<KySessionImporter>(new KySessionImporter(project))->importVideoToSession(file, session, source);
    };
    services.parseSessionMetadata = [](const QString& directoryName, const QString& text) {
        return KyReference<KyAndroidSessionData>(new KyAndroidSessionData(QString()))->parse(directoryName, text);
    };
    services.importSession = [](KyProject* project, const QString& directory, const QString* text, bool move) {
        // A metadata text that does not parse gives no record: the
        // directory name then dates the session.
        KyReference<KyAndroidSessionData> data;
        if (text) {
            data = KyReference<KyAndroidSessionData>(new KyAndroidSessionData(directory));
            if (!data->parse(QDir(directory).dirName(), *text))
                data.reset();
        }
        KyReference<KySessionImporter>(new KySessionImporter(project))->importSession(directory, data.data(), move);
    };
    KySessionServices::setCurrent(services);
}
