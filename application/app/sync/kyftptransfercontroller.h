#ifndef KYFTPTRANSFERCONTROLLER_H
#define KYFTPTRANSFERCONTROLLER_H

#include "kyftpclient.h"
#include "kytransfercontroller.h"

#include <QtCore/QHash>
#include <QtCore/QUrl>

class QFile;
class QTimer;

// Sessions in a directory of an FTP server. Every entry of the base
// directory is tried as a session directory in listing order: with a
// readable "Pelkora.session" it becomes a session named by that file;
// without one it becomes an un-named session when its name follows the
// session-name pattern, and is skipped otherwise. Locations are the FTP URL
// text (user and password included, at run time only; no log line, status
// line or record carries the password). The URL's port is used, 21 when it
// has none. A downloaded file whose byte count differs from the size the
// server gave (its SIZE reply, else its directory listing), or whose
// transfer the server ended with an error after it had begun, fails the
// run, naming the file and both counts, so its session is not imported; a
// metadata file that does not arrive whole leaves its session out of the
// list, with the same line (only a refusal of its RETR, "no such file",
// makes the entry a session without metadata). GUI thread only.
class KyFTPTransferController : public KyTransferController
{
    Q_OBJECT
public:
    static constexpr int ConnectTimeoutMs = 8000;

    explicit KyFTPTransferController(const SessionImporter& importer);

    const QString getObjectText() override;

    void requestSessionList(const QString& location) override;
    QList<KyReference<KySyncSessionRecord>> getSessionList() override;
    void synchronizeDevice(const QString& location) override;

public slots:
    void onCommandStarted(int id);
    void onCommandFinished(int id, bool error);
    void onDataTransferProgress(qlonglong done, qlonglong total);
    void onDone(bool error);
    void onListInfo(const KyFTPUrlInfo& info);
    void onConnectTimeout();

protected:
    ~KyFTPTransferController() override;

    void beginJob(KySyncSessionRecord* job) override;
    void fetchFile(const QString& name) override;
    void runCompleted() override;
    void runAborted() override;
    bool announcesImport() const override { return true; }

private:
    void newClient();
    void connectToServer(bool listBase);
    void scanNext();
    void checkCompletion();
    // A scan entry that failed: said after the completion lines when it was
    // the last entry, so that it stays the last line shown.
    void reportScanError(const QString& message);
    void finishFile(bool error);
    QString basePath() const;
    QString baseText() const; // the base URL without its password

    KyFTPClient* m_client = nullptr;
    int m_connectId = 0;
    int m_baseListId = 0;
    int m_downloadId = 0;
    QString m_downloadPath; // the remote path of the file in flight
    bool m_aborting = false;
    // A session-list scan is under way: it ends with the completion lines
    // and newSessionListLoaded() once every base entry has been tried.
    bool m_scanning = false;
    QTimer* m_connectTimer = nullptr;
    QUrl m_baseUrl;
    QHash<QString, QUrl> m_urls; // base URL without password -> with it
    QList<KyReference<KySyncSessionRecord>> m_sessionList;
    QStringList m_pendingNames;
    QString m_currentDirName;
    KyReference<KySyncSessionRecord> m_listing;
    // The metadata file of the entry being fetched or listed: its remote
    // path and the bytes that arrived when the server gave no SIZE (-1:
    // checked against SIZE already, or none); a listing that gives it
    // another size sets m_listingFault, and the entry is not listed.
    qint64 m_metadataBytes = -1;
    QString m_metadataPath;
    QString m_listingFault;
    QFile* m_outputFile = nullptr;
};

#endif // KYFTPTRANSFERCONTROLLER_H
