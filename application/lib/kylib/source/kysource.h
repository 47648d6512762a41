#ifndef KYSOURCE_H
#define KYSOURCE_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kyqmlsourceproperty.h"
#include "kyreference.h"
#include "kysourcesearchfilter.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <memory>
#include <mutex>

class KyData;
class KyQueue;
class QAction;
class QDomDocument;
class QDomElement;

// Base of every data producer of a project (bus, sensor, video and slave
// sources). Fans every new record out to its listeners: each listener takes a
// bounded queue of its own (acquireDataQeue) and the source puts a counted
// reference to each record into every listener queue without ever waiting
// (dispatchIncomingData). Also keeps the search filters that components attach
// to the source's search, the "Create <trigger>" context actions, the named
// values shown to QML views and the position in the project tree.
//
// Threads: dispatchIncomingData runs in the source's capture or playback
// worker, the search-filter walks in its search thread; listeners and filters
// are added and removed in the GUI thread. Both lists are immutable snapshots
// swapped atomically: a writer builds a new list (under a writer mutex) and
// publishes it, a reader takes a counted reference to the current one. A
// reader therefore never sees a list being changed, and a dispatch that has
// begun still reaches (and keeps alive) a queue released meanwhile.
class KYLIB_EXPORT KySource : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(QString displayText READ getDisplayText)
    Q_PROPERTY(QString longText READ getObjectText)
    Q_PROPERTY(QString type READ getTypeString)
    // Same value as displayText, under the name the delete prompt reads.
    Q_PROPERTY(QString display_text READ getDisplayText)
public:
    // queueCapacity: the capacity of every listener queue this source creates.
    explicit KySource(unsigned int queueCapacity = 1023);

    // Context actions of the component followed by the trigger actions.
    QList<QAction*> actions(QWidget* parent) override;

    virtual QString getDisplayText() const = 0;
    // The datum at a relative index around the current position (0 at the
    // position, -1 the one before, +1 the one after); null when there is none.
    virtual KyReference<KyData> getData(int index) = 0;
    // The source this one stands for a signal of; null for a source of its own.
    virtual KyReference<KySource> getParentSource() const;
    // Parameter list of the script function through which a script trigger
    // receives this source's data, e.g. "(time,value)".
    virtual QString getScriptParameters() = 0;
    virtual bool hasReferenceTo(KyComponent* component);
    // The object QML views bind to; the source itself unless it has a wrapper.
    virtual QObject* getQMLProxy();
    // Creates one "Create <description>" action per trigger kind that accepts
    // this source, in trigger name order. Called once, when the project adds
    // the source.
    virtual void setupTriggerActions();
    // Sets "object_name" and "display_name" on element.
    virtual void exportSourceDefinition(QDomDocument& document, QDomElement& element);
    // Time zero of what the source shows, in us; time texts of records are
    // their time stamps minus this offset.
    virtual qint64 getPresentationTimeOffsetInUs() const = 0;
    virtual void playbackSpeedFactorChanged(float factor);

    // Creates a listener queue with the source's queue capacity and adds it to
    // the listeners; the source's list holds the only reference. Every later
    // dispatch reaches it. The listener keeps its own reference (KyReference
    // from the pointer) and hands the queue back with releaseDataQueue. The
    // name is the one the libraries and plug-ins call.
    KyQueue* acquireDataQeue();
    // Removes the first listener entry for queue, if any; a queue that is not
    // listed is ignored. The queue is deleted with its last reference.
    void releaseDataQueue(KyReference<KyQueue> queue);

    // Appends a reference to filter; a filter may be added more than once.
    void addSearchFilter(KySourceSearchFilter* filter);
    // Removes every entry for filter; an unknown filter changes nothing.
    void removeSearchFilter(KySourceSearchFilter* filter);

    // A copy of the named values QML presenters register as context properties.
    QList<KyQMLSourceProperty> getQMLSourcePropertyList() const;

    int getDisplayIndex() const { return m_displayIndex; }
    // Stores the tree position and emits update(this).
    void setDisplayIndex(int index);

    // Does nothing; kept for script and QML callers.
    Q_INVOKABLE void registerDataListener() {}

signals:
    void startSeek();
    void endSeek();
    void displayTextChanged();
    void parentSourceChanged(KySource* source);
    void createTrigger(KySource* source, QString trigger_name);
    void updateStatisticCounts(qlonglong rx_count, qlonglong tx_count, qlonglong x_run_count, int error_count);

protected:
    ~KySource() override;

    // Class name without a leading "Ky" ("KyCANSource" -> "CANSource").
    virtual QString getTypeString();

    // Puts data into every listener queue with timeout 0 (never waits). A full
    // queue loses the datum for that listener only. Returns true when every
    // queue took it (also with no listener), false when at least one was
    // full; the caller counts that as one overrun. Allocates nothing.
    bool dispatchIncomingData(KyReference<KyData> data);

    // Asks each search filter in order. True at the first filter that matches
    // (matchText holds its text); false when a filter returns false with abort
    // set (abort is left set), or when no filter matches. abort is not reset
    // here; the caller starts it false.
    bool evaluateSearchFilter(KyData* data, const QString& text, Qt::CaseSensitivity cs, QString& matchText,
                              bool& abort);
    void startSearchFilter(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange);
    void stopSearchFilter();

    // Subclasses add their QML values in their constructors.
    void addQMLSourceProperty(const QString& name, const QVariant& value, bool constant);

private slots:
    void onCreateTrigger(QString trigger_name);

private:
    using QueueList = QVector<KyReference<KyQueue>>;
    using FilterList = QVector<KyReference<KySourceSearchFilter>>;

    std::shared_ptr<const QueueList> listenerSnapshot() const;
    std::shared_ptr<const FilterList> filterSnapshot() const;

    // Current immutable lists, read and replaced only with std::atomic_load /
    // std::atomic_store; null means empty.
    std::shared_ptr<const QueueList> m_listenerQueues;
    std::shared_ptr<const FilterList> m_searchFilters;
    // Serialises the writers' read-copy-replace of both lists.
    std::mutex m_listWriteMutex;

    QList<KyQMLSourceProperty> m_qmlSourceProperties;
    const unsigned int m_queueCapacity;
    QList<QAction*> m_triggerActions; // Qt children of the source
    int m_displayIndex = -1;
};

#endif // KYSOURCE_H
