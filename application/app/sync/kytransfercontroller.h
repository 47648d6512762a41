#ifndef KYTRANSFERCONTROLLER_H
#define KYTRANSFERCONTROLLER_H

#include "kyobject.h"
#include "kyreference.h"
#include "kysyncsessionrecord.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <functional>

class KyProject;

// Lists the sessions a place outside the project offers (a phone, an FTP
// directory), downloads the chosen ones into a temporary directory of its
// own, and hands each downloaded session to the session importer, one after
// the other. A download run starts with downloadNext() after the jobs are
// queued and ends with exactly one importFinished(), on completion or abort;
// a job without files is skipped, and a job whose directory name is not a
// plain name inside the temporary directory is not imported. Session lists
// are refused while a run is under way.
//
// Made by the sync dialog for the chosen protocol. GUI thread only; the
// importer runs its own thread under a modal progress dialog and returns
// when the import has ended.
class KyTransferController : public KyObject
{
    Q_OBJECT
public:
    // Imports `directory` as a new session of the project; `metadataText`
    // null when there is no "Pelkora.session"; `move` true moves the files.
    using SessionImporter = std::function<void(KyProject* project, const QString& directory,
                                               const QString* metadataText, bool move)>;

    explicit KyTransferController(const SessionImporter& importer);

    void setProject(KyProject* project);
    KyProject* project() const { return m_project; }
    // The text naming the chosen device or location to the user (the device
    // list's entry); used in questions.
    void setLocationLabel(const QString& label) { m_locationLabel = label; }

    virtual float getProgress();
    virtual void requestSessionList(const QString& location) = 0;
    virtual QList<KyReference<KySyncSessionRecord>> getSessionList() = 0;
    virtual void addDownloadJob(KySyncSessionRecord* session);
    virtual void downloadNext();
    virtual void synchronizeDevice(const QString& location) = 0;

    // Between downloadNext() and importFinished().
    bool isDownloadRunning() const { return m_running; }
    QString temporaryPath() const { return m_tempDir.path(); }

signals:
    void newStatusMessage(const QString& status_message);
    void newSessionListLoaded();
    void importFinished();

protected:
    ~KyTransferController() override;

    // A job became the current one (its files follow).
    virtual void beginJob(KySyncSessionRecord* job) = 0;
    // Requests one file of the current job; its end calls fileDone().
    virtual void fetchFile(const QString& name) = 0;
    virtual void runCompleted() {}
    virtual void runAborted() {}
    // Whether the controller says "Importing ..." before an import.
    virtual bool announcesImport() const { return false; }

    void fileDone(bool ok);
    void abortRun();
    // False (with the status line) while a download run is under way.
    bool acceptListRequest();

    QTemporaryDir m_tempDir;
    QList<KyReference<KySyncSessionRecord>> m_jobs;
    KyReference<KySyncSessionRecord> m_currentJob;
    QStringList m_remainingFiles;
    float m_progress = 0;
    QString m_locationLabel;

private:
    void importJob(KySyncSessionRecord* job);
    void finishRun();

    SessionImporter m_importer;
    KyProject* m_project = nullptr; // not owned; outlives the dialog
    bool m_running = false;
};

#endif // KYTRANSFERCONTROLLER_H
