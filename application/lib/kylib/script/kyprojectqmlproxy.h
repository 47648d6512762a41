#ifndef KYPROJECTQMLPROXY_H
#define KYPROJECTQMLPROXY_H

#include "kylib_global.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class KyComponent;
class KyProject;
class KyProjectScriptProxy;
class KySource;
class QTcpSocket;

// The face of a project for QML views: the object that QML presenters set
// as the context property "project". Made by the project's constructor as its
// Qt child.
//
// Lists components and sessions, drives the project state, runs scriptlets,
// shares stored values with scripts (through the engine's `project` object),
// reads and writes text files, fills document templates below the
// application directory and keeps one line-based TCP connection to a peer
// program. The peer is plain, unauthenticated TCP: what it sends reaches
// only the project's log (control characters stripped, lines capped).
//
// Relays the project's component announcements as change signals of the
// component kinds. The project emits currentSessionChanged() itself whenever
// its current session changes.
//
// Failures never throw into QML; they go to the project's log as
// "ERROR: ..." lines. GUI thread only.
class KYLIB_EXPORT KyProjectQMLProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant source READ getSourceList NOTIFY sourceChanged)
    Q_PROPERTY(QVariant presenter READ getPresenterList NOTIFY presenterChanged)
    Q_PROPERTY(QVariant scriptlet READ getScriptletList NOTIFY scriptletChanged)
    Q_PROPERTY(QVariant trigger READ getTriggerList NOTIFY triggerChanged)
    Q_PROPERTY(QVariant dbc READ getDBCList NOTIFY dbcChanged)
    Q_PROPERTY(QObject* trafficGenerator READ getTrafficGenerator CONSTANT)
    Q_PROPERTY(QString projectDirectory READ getProjectDirectory CONSTANT)
    Q_PROPERTY(QString recordDirectory READ getRecordDirectory WRITE setRecordDirectory NOTIFY recordDirectoryChanged)
    Q_PROPERTY(QString projectApplicationDirectory READ getProjectApplicationDirectory CONSTANT)
    Q_PROPERTY(QObject* currentSession READ getCurrentSession NOTIFY currentSessionChanged)
    Q_PROPERTY(bool isLivePlayback READ isLivePlayback)
    Q_PROPERTY(QVariant allSessions READ getAllSessions)
public:
    // Longest line kept from the peer, in bytes; the rest of a longer line
    // is dropped.
    static constexpr int MaxPeerLineBytes = 64 * 1024;
    // Largest file readTextFile reads, in bytes.
    static constexpr qint64 MaxReadTextFileBytes = 20 * 1024 * 1024;

    explicit KyProjectQMLProxy(KyProject* project);
    ~KyProjectQMLProxy() override;

    KyProject* getProject() const { return m_project; }

    QVariant getSourceList();
    QVariant getPresenterList() const;
    QVariant getScriptletList() const;
    QVariant getTriggerList() const;
    QVariant getDBCList() const;
    QObject* getTrafficGenerator() const;
    QString getProjectDirectory() const;
    QString getRecordDirectory() const;
    QString getProjectApplicationDirectory() const;
    QObject* getCurrentSession() const;
    bool isLivePlayback() const;
    QVariant getAllSessions() const;

    Q_INVOKABLE void logMessage(const QString& message);
    Q_INVOKABLE void log(const QString& message);
    Q_INVOKABLE void clearConsole();
    Q_INVOKABLE QObject* scriptlet(const QString& script_name) const;
    Q_INVOKABLE void runScriptlet(const QString& script_name, const QVariantList& argument_list);
    Q_INVOKABLE void runScriptlet(const QString& script_name);
    Q_INVOKABLE bool isScriptletRunning(const QString& script_name) const;
    // Shared with scripts through the engine's `project` object; object
    // values are ignored.
    Q_INVOKABLE void storeValue(const QString& key, const QVariant& value, bool permanent);
    Q_INVOKABLE void storeValue(const QString& key, const QVariant& value);
    Q_INVOKABLE void removeValue(const QString& key);
    Q_INVOKABLE QVariant value(const QString& key);
    Q_INVOKABLE void clearStoredValues();
    Q_INVOKABLE void seekToPosition(qlonglong time_in_us);
    Q_INVOKABLE QObject* findObject(const QString& component_name) const;
    // Fills the template (below the application directory) with the pairs of
    // replace_list and writes the output there; the output path, or empty
    // after an "ERROR: " line. Absolute names and ".." parts are refused.
    Q_INVOKABLE QString generateDocument(const QString& template_file, const QString& output_file,
                                         const QStringList& replace_list);
    Q_INVOKABLE QString urlFromLocalFile(const QString& local_file) const;
    Q_INVOKABLE void setRecordDirectory(const QString& record_directory);
    Q_INVOKABLE void activate();
    Q_INVOKABLE void startRecord();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void play();
    // UTF-8 text of a file of at most 20 MiB; empty after an "ERROR: " line.
    Q_INVOKABLE QString readTextFile(const QString& path);
    // Replaces the file's content with the UTF-8 text (written to a
    // temporary file, then renamed over it).
    Q_INVOKABLE void writeTextFile(const QString& path, const QString& content);
    Q_INVOKABLE void appendToTextFile(const QString& path, const QString& content);
    // "0x1A", "1Ah" / "1aH" or "26"; a signed 32-bit value; 0 after an
    // "ERROR: " line.
    Q_INVOKABLE int parseIDS(const QString& id_s);
    // Parts separated by blanks, each as parseIDS; empty when one fails.
    Q_INVOKABLE QVariantList parseDataS(const QString& data_s);
    // Starts over with a new connection; complete lines received are logged
    // as "RX <line> from  <host>".
    Q_INVOKABLE void connectTo(const QString& host, int port);
    // Sends the UTF-8 bytes of the text as they are.
    Q_INVOKABLE void sendToPeer(const QString& text);
    Q_INVOKABLE void disconnectPeer();

signals:
    void sourceChanged();
    void presenterChanged();
    void scriptletChanged();
    void triggerChanged();
    void dbcChanged();
    void currentSessionChanged();
    void recordDirectoryChanged();

public slots:
    // Emits the change signal of the removed component's kind; other kinds
    // emit nothing.
    void onComponentRemoved(KyComponent* component);

private:
    KyProjectScriptProxy* scriptProxy() const;
    // The path below the application directory, or empty (after a log line
    // naming `what`) for an absolute name or one with a ".." part.
    QString applicationPath(const QString& name, const QString& what);
    bool parseId(const QString& text, int& value) const;
    void onPeerReadyRead();

    KyProject* m_project; // Qt parent
    QTcpSocket* m_peer = nullptr; // Qt child; null without a peer
    QString m_peerHost;
    bool m_peerDiscarding = false; // dropping the rest of an over-long line
    QList<QPointer<KySource>> m_watchedSources; // displayTextChanged connected
};

#endif // KYPROJECTQMLPROXY_H
