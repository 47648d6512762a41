#ifndef KYCANREPLAYBLOCKSOURCEBASE_H
#define KYCANREPLAYBLOCKSOURCEBASE_H

#include "kycan_global.h"
#include "kydatasource.h"
#include "kyreference.h"

class KyCANReplayBlockSourcePrivate;
class KyCANSourceBase;
class KyLogDataFile;
class KyProject;

// What KyCANReplayBlockSource and KyCANFDReplayBlockSource share: sends the
// frames of one recorded packet log of a CAN or CAN FD source onto the bus of
// that source while the project is active: a record stored at t us goes out
// when the project's live clock, restarted at activation, reaches t. The
// replay starts once the source is on bus (and gives up, logged, when
// that takes more than a few seconds), so frames due earlier go out late, at
// the pace the bus takes them, rather than being lost. Frames the channel
// refuses are counted in the project log. Statistics and marker records are
// skipped.
//
// It records, plays back and dispatches nothing; it is made by dropping a
// log data file onto a source of the kind that recorded it and is never
// offered in the menu. The subclass names its type, its descriptor and the
// project-file attribute of its source.
//
// prepare, stop and waitForIdle run on the GUI thread; the replay runs on a
// KyCANReplayThread of its own. The destructor stops that thread and waits
// for it.
class KYCAN_EXPORT KyCANReplayBlockSourceBase : public KyDataSource
{
    Q_OBJECT
public:
    KyReference<KyCANSourceBase> getSource() const;
    // The replayed log, resolved by its object id; null while missing.
    KyReference<KyLogDataFile> getLogDataFile();
    quint64 getLogDataFileID() const;

    // KyComponent, KySource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QString getDisplayText() const override;
    KyReference<KyData> getData(int index) override;
    KyReference<KySource> getParentSource() const override;
    QString getScriptParameters() override;
    bool hasReferenceTo(KyComponent* component) override;
    void setupTriggerActions() override;
    qint64 getPresentationTimeOffsetInUs() const override;

    // KyDataSource
    bool prepare(KyTimerBase* clock) override;
    bool breakRecord(KyLogDataFile* file, qint64 time) override;
    bool play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file) override;
    void stop() override;
    void waitForIdle() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    bool isIdle() const override;
    bool startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange, KyLogDataFile* file,
                     const QString& text) override;
    bool checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime) override;
    bool cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime, qint64 endTime) override;

protected:
    // Either source or logFile may be null. kindName: "CAN" or "CAN FD", in
    // messages; sourceAttribute: the project-file attribute with the source's
    // object id.
    KyCANReplayBlockSourceBase(KyProject* project, KyCANSourceBase* source, KyLogDataFile* logFile,
                               const char* kindName, const QString& sourceAttribute);
    ~KyCANReplayBlockSourceBase() override;
    // source if it is of the kind this block replays onto, else null.
    virtual KyCANSourceBase* acceptSource(KySource* source) const = 0;

private:
    friend class KyCANReplayThread;
    const char* kindName() const;
    KyCANReplayBlockSourcePrivate* d;
};

#endif // KYCANREPLAYBLOCKSOURCEBASE_H
