#ifndef KYCANFDREPLAYBLOCKSOURCE_H
#define KYCANFDREPLAYBLOCKSOURCE_H

#include "kycan_global.h"
#include "kydatasource.h"
#include "kyreference.h"

class KyCANFDReplayBlockSourcePrivate;
class KyCANFDSource;
class KyLogDataFile;
class KyProject;

// Sends the frames of one recorded CAN FD packet log ("cfd") onto the bus of a
// CAN FD source while the project is active: a record stored at t us goes out
// when the project's live clock, restarted at activation, reaches t. The
// replay starts once the CAN FD source is on bus (and gives up, logged, when
// that takes more than a few seconds), so frames due earlier go out late, at
// the pace the bus takes them, rather than being lost. Frames the channel
// refuses are counted in the project log. Statistics and marker records are
// skipped.
//
// It records, plays back and dispatches nothing; it is made by dropping a
// CAN FD log data file onto a CAN FD source and is never offered in the menu.
//
// prepare, stop and waitForIdle run on the GUI thread; the replay runs on a
// KyCANFDReplayThread of its own. The destructor stops that thread and waits
// for it.
class KYCAN_EXPORT KyCANFDReplayBlockSource : public KyDataSource
{
    Q_OBJECT
public:
    // Either argument may be null.
    KyCANFDReplayBlockSource(KyProject* project, KyCANFDSource* canFDSource, KyLogDataFile* logFile);

    KyReference<KyCANFDSource> getCANFDSource() const;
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
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

protected:
    ~KyCANFDReplayBlockSource() override;

private:
    friend class KyCANFDReplayThread;
    KyCANFDReplayBlockSourcePrivate* d;
};

#endif // KYCANFDREPLAYBLOCKSOURCE_H
