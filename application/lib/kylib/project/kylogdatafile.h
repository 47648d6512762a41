#ifndef KYLOGDATAFILE_H
#define KYLOGDATAFILE_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kydatasource.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KyExporter;
class KyProject;
class KySession;
class KySource;
class QAction;
class QMetaObject;

// The project's record of one recorded stream: the data of one data source
// in one session, kept in the file "log_data_ID<id>_S<source id>.<suffix>"
// in the session's directory. The session owns it (counted reference); the
// data source writes and reads the file's contents.
//
// GUI thread, except the plain getters (getPathAndFileName, getSuffix,
// getSyncStartDelay, getSource ...), which the data sources' workers read
// while the GUI thread leaves the record unchanged.
class KYLIB_EXPORT KyLogDataFile : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(int sourceI READ getSourceI WRITE setSourceI)
    Q_PROPERTY(QStringList sourceIList READ getSourceIList)
    Q_PROPERTY(QString syncStartDelay READ getSyncStartDelayS WRITE setSyncStartDelayS)
    Q_PROPERTY(QString displayName READ getDisplayName WRITE setDisplayName)
public:
    // source may be null (a log file whose source no longer exists); then
    // sourceObjectId names the source that wrote the file.
    KyLogDataFile(KyProject* project, KySession* session, KyDataSource* source, quint64 sourceObjectId);

    KyProject* getProject() const { return m_project; }
    KySession* getSession() const { return m_session; }
    KyReference<KyDataSource> getSource() const;
    quint64 getSourceObjectID() const { return m_sourceObjectId; }
    QString getSuffix() const { return m_suffix; }
    // Start offset of the file's data in us; readers add it to every time.
    qint64 getSyncStartDelay() const { return m_syncStartDelay; }
    QString getDisplayName() const { return m_displayName; }
    // The bus channel number (from 1) the data had in the foreign log it was
    // imported from, 0 for a recorded log. Session exports write it as the
    // frames' channel, so that a channel's CAN and CAN FD logs stay one
    // channel.
    int getBusChannel() const { return m_busChannel; }
    void setBusChannel(int channel) { m_busChannel = channel > 0 ? channel : 0; }
    // Size in bytes as last computed by computeLogFileSize().
    qint64 getLogDataFileSize() const { return m_logFileSize; }

    // Ignores (with a warning) a suffix that is not [A-Za-z0-9]+: the suffix
    // becomes part of a file name.
    void setSuffix(const QString& suffix);
    void setSyncStartDelay(qint64 delayInUs);
    // Base directory of the session directories (the record directory).
    void setProjectDirectory(const QString& directory);
    QString getProjectDirectory() const { return m_projectDirectory; }
    void setDisplayName(const QString& name);

    QString getFileName() const;
    QString getPathAndFileName() const;
    bool fileExists() const;
    // Size of the file plus its ".data" stream, or else its ".kyx" video file.
    qint64 computeLogFileSize();
    QString getLogFileSizeText() const;
    static QString sizeText(qint64 bytes);

    QString getDisplayText() const;
    const QString getObjectText() override;
    QString getDataSourceText() const;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;

    // True when the file and its ".data" stream lie below the base
    // directory, also after resolving symbolic links. Otherwise false, with
    // "ERROR: log data file refused, not inside the record directory: " in
    // the log. Every reader and writer of the file asks first; any thread.
    bool checkFileLocation();

    // Lets the source close the file, then deletes it. False, with
    // "ERROR: failed to remove file: " in the log, when it cannot be deleted,
    // lies outside the base directory or is still the file of another log
    // data file of the project.
    bool remove();
    void setup();
    void sourceListChanged();

    int getSourceI() const;
    void setSourceI(int index);
    QStringList getSourceIList() const;
    QString getSyncStartDelayS() const;
    void setSyncStartDelayS(const QString& text);

signals:
    void syncStartOffsetChanged();
    void displayNameChanged();

public slots:
    void onExportAction(QObject* exporter);
    void onDisplayTextChanged();
    void onSourceAdded(KySource* source);
    void onSourceComponentRemoved(KyComponent* component);

protected:
    ~KyLogDataFile() override;

private:
    QList<KyReference<KyDataSource>> candidateSources() const;
    QString pathFor(quint64 sourceObjectId) const;
    // One export action per exporter of the current source.
    void rebuildExportActions();
    // Renames the file and its ".data" stream; false (with the critical box
    // shown) when a rename fails, everything then back under the old names.
    bool renameFiles(const QString& from, const QString& to);
    // True when another log data file of the project names the same file.
    bool isSharedFile(const QString& path) const;

    KyProject* m_project;   // not owned
    KySession* m_session;   // not owned; the session owns this record
    KyReference<KyDataSource> m_source;
    QList<QAction*> m_exportActions; // Qt children
    // Held so that an action never reaches an exporter that its source let go.
    QList<KyReference<KyExporter>> m_exporters;
    QString m_projectDirectory;
    QString m_suffix;
    qint64 m_syncStartDelay = 0;
    quint64 m_sourceObjectId;
    const QMetaObject* m_sourceClass = nullptr;
    qint64 m_logFileSize = 0;
    QString m_displayName;
    int m_busChannel = 0;
};

#endif // KYLOGDATAFILE_H
