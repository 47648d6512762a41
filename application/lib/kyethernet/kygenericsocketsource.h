#ifndef KYGENERICSOCKETSOURCE_H
#define KYGENERICSOCKETSOURCE_H

// Base of the UDP and TCP socket sources: their socket signals, and the
// rebuilding of a session's socket log from the recording of the Ethernet
// source a spying socket source watches. GUI thread, except the three
// regeneration hooks, which run on the regeneration thread.

#include "kyethernet_global.h"
#include "kygenericpacketdatasource.h"
#include "kyreference.h"

class KyLogDataFile;
class KyProject;
class KySession;
class QAction;

class KYETHERNET_EXPORT KyGenericSocketSource : public KyGenericPacketDataSource
{
    Q_OBJECT
public:
    // project is not owned and outlives the source. Checks the project's
    // current session at once (which regenerates nothing while the subclass
    // is not built yet: the parent source is only known to it).
    explicit KyGenericSocketSource(KyProject* project);

    KyProject* getProject() const { return m_project; }

    // The data source actions; in spy mode (a parent source) with a current
    // session the "Regenerate socket data ..." action comes first, enabled
    // only while the source is idle.
    QList<QAction*> actions(QWidget* parent) override;

    // Emits preCloseDevice before the capture is asked to end: users of the
    // socket (an XCP master) finish their closing exchange while the socket
    // still delivers what the peer answers. GUI thread.
    void stop() override;

    // Regeneration hooks, called in this order on the regeneration thread
    // while the source is idle.
    //
    // Prepares file for writing from scratch, both streams with their
    // headers, and the spy logic for a run over recorded frames. file is a
    // scratch record of the source's log in the session being rebuilt (same
    // name, temporary directory); the source may set its suffix. False when
    // that fails; then nothing more is called and the old log stays.
    virtual bool startGenerateSocketData(KyLogDataFile* file) = 0;
    // One recorded Ethernet frame (KyEthernetFrameData, time as stored in the
    // Ethernet log), treated as the spy logic treats a captured one; the
    // resulting records go into the log opened by startGenerateSocketData.
    virtual void processData(KyReference<KyData> frame) = 0;
    // Writes what is pending and closes the log's streams.
    virtual void finishGenerateSocketData() = 0;

signals:
    // preCloseDevice: when the source is asked to stop (GUI thread) and,
    // from the subclasses, before their socket closes (capturing thread).
    // The subclasses emit the other two when the socket connects and
    // disconnects. Other components connect to them by name.
    void preCloseDevice();
    void socketConnected();
    void socketDisconnected();

public slots:
    // When session's log of this source is missing while project and source
    // are idle and the parent data source recorded in session: regenerates
    // it and seeks the source to the session's play position.
    void checkSessionSocketData(KySession* session);
    // Rebuilds this source's log in the current session from the parent
    // Ethernet source's log there, behind a modal progress dialog (run
    // through KyDialogRunner). The new log replaces the old one only when
    // the run went through all frames; a run that could not start or was
    // aborted leaves the old log (or none) as it was.
    void regenerateSocketData();

protected:
    ~KyGenericSocketSource() override;

private:
    // This source's log data file in session; created (and announced) when
    // there is none. Never null.
    KyLogDataFile* createOrFindSocketDataLogFile(KySession* session);

    KyProject* m_project;
    QAction* m_regenerateAction;
};

#endif // KYGENERICSOCKETSOURCE_H
