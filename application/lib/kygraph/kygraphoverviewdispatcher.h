#ifndef KYGRAPHOVERVIEWDISPATCHER_H
#define KYGRAPHOVERVIEWDISPATCHER_H

#include "kygrapheventdispatcher.h"
#include "kyproject.h"

#include <QtCore/QPointer>

class KyGraphOverviewLoaderThread;
class KyLogDataFile;
class KySession;
class KySlaveSource;
class QTimer;

// Feeds a curve with a whole recorded session from the signal's overview
// data file (KyGraphOverviewFile): decides when the file is generated (with
// a modal progress dialog over the update thread), regenerated (1200 ms
// after the parent's log file changed its sync offset), read (on the loader
// thread) or deleted (its log file left the project, or the session has
// none of the parent). While the project runs it leaves the file alone.
//
// Only slave sources have overview data. Every file operation checks first
// that the path lies below <project>/graphdata/. GUI thread.
class KYGRAPH_EXPORT KyGraphOverviewDispatcher : public KyGraphEventDispatcher
{
    Q_OBJECT
public:
    KyGraphOverviewDispatcher(KyGraphPresenter* presenter, KySource* source);

    const QString getObjectText() override { return QStringLiteral("Graph Overview Dispatcher"); }
    void reset() override;
    // Makes the curve as the real-time kind does, then loads the file of the
    // project's current session.
    void createCurve(const QColor& color) override;

    QString getOverviewFilePath(KySession* session) const;
    // Writes the file at path (modal progress dialog, cancellable); the
    // caller checked the path and created its directory.
    void generateOverviewData(const QString& path, KySession* session, KySlaveSource* slave);
    // Reads the session's file on the loader thread (stops any running one).
    void loadOverviewData(KySession* session);
    // Writes the session's file again and loads it when there is a curve.
    void regenerateOverviewData(KySession* session);
    // The running loader, null when none.
    KyGraphOverviewLoaderThread* loaderThread() const { return m_loaderThread; }

public slots:
    void checkSessionGraphData(KySession* session);
    void onStateChange(KyProject::State previous, KyProject::State state);
    void stopLoaderThread();

protected:
    ~KyGraphOverviewDispatcher() override;

private slots:
    void onComponentRemoved(KyComponent* component);
    void onSyncStartOffsetChanged();
    void onRegenerationTimeout();

private:
    // False (logged) when path is not below the project's graphdata folder.
    bool checkPath(const QString& path) const;
    // Creates the directory of path; false (logged) on failure.
    bool makeDirectory(const QString& path);
    void removeFile(const QString& path);
    void unwatchFile();

    KyGraphOverviewLoaderThread* m_loaderThread = nullptr; // owned
    KyReference<KyLogDataFile> m_watchedFile;
    QMetaObject::Connection m_watchConnection;
    QTimer* m_regenerationTimer; // Qt child
};

#endif // KYGRAPHOVERVIEWDISPATCHER_H
