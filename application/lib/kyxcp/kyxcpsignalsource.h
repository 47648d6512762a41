// KyXCPSignalSource: the slave source of one measured element of an XCP
// source (one KyXCPDaqItem). Graphs, traces, triggers and scripts listen to
// it like to any source. GUI thread; the parent's worker or playback thread
// dispatches the element's records to its listeners (KyXCPSignalRouter).
#ifndef KYXCPSIGNALSOURCE_H
#define KYXCPSIGNALSOURCE_H

#include "kyxcp_global.h"

#include "kyreference.h"
#include "kyslavesource.h"
#include "kyxcpdaqitem.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class KyGenericSQLDataSet;
class KyXCPSignalRouter;
class QAction;

// Live and on replay: the parent's router hands this source the records
// whose signal name is the element's display name, and they go to this
// source's own listeners on the parent's worker or playback thread; no
// record passes the GUI thread. Recorded:
// random access (getData) and iteration (startIterate) read the parent's
// SQLite log through a data set that binds the display name as a value
// (xcp_signal_name = ?), so no A2L name ever becomes SQL text.
class KYXCP_EXPORT KyXCPSignalSource : public KySlaveSource
{
    Q_OBJECT
    Q_PROPERTY(double minimum READ getMinimum)
    Q_PROPERTY(double maximum READ getMaximum)
    Q_PROPERTY(QString unit READ getUnit)
    Q_PROPERTY(int daqEvent READ getDaqEvent WRITE setDaqEvent)
    Q_PROPERTY(QStringList daqEventList READ getDaqEventList)
public:
    // parent: the XCP source (counted by the base); item: the element, held
    // counted for the source's life. A parent that keeps no SQL log gives a
    // source without recorded data.
    KyXCPSignalSource(KySource* parent, KyXCPDaqItem* item);

    KyXCPDaqItem* getDaqItem() const { return m_item.data(); }

    // The parent's display text, " -> ", the display name, "@", the event.
    const QString getObjectText() override;
    QIcon getIcon() override;
    // "Create new graph", "Add to graph" (a menu of the project's graphs;
    // disabled without one), then the source's actions.
    QList<QAction*> actions(QWidget* parent) override;
    // The element's display name (e.g. "speed[2]").
    QString getDisplayText() const override;
    // The element's recorded record around the parent's last seek position
    // (index as KyGenericSQLSource::getData); null before a seek.
    KyReference<KyData> getData(int index) override;
    // "(time,value)".
    QString getScriptParameters() override;
    // The display name, "#", the parent's object id.
    QString getSignalKey() const override;
    // Only for no particular component (null) and this source's key.
    bool match(KyComponent* component, const QString& key) override;
    // The element's records in the session's log of the parent; null when
    // the session holds no log of the parent or it cannot be read.
    KyReference<KyDataIterator> startIterate(KySession* session) override;

    // The measurement's limits and its conversion's unit.
    double getMinimum() const;
    double getMaximum() const;
    QString getUnit() const;
    // The element's event channel; writing position i of the parent's DAQ
    // event list samples the element on that event's channel (from the next
    // prepare). Out-of-range positions are ignored.
    int getDaqEvent() const;
    void setDaqEvent(int position);
    // Short names of the parent's DAQ events, in A2L order.
    QStringList getDaqEventList() const;

public slots:
    void onCreateGraph();
    void onAddToGraph();

protected:
    ~KyXCPSignalSource() override;

private:
    friend class KyXCPSignalRouter;
    // The router's dispatch to this source's listeners (worker or playback
    // thread).
    bool dispatchRouted(const KyReference<KyData>& data) { return dispatchIncomingData(data); }

    KyReference<KyXCPDaqItem> m_item;
    // The data set's source, held so that the data set never outlives it.
    KyReference<KySource> m_logSource;
    KyReference<KyGenericSQLDataSet> m_dataSet; // null without an SQL parent
    // The parent's router this source is registered with under m_routedName;
    // null when the parent is no XCP source.
    KyXCPSignalRouter* m_router = nullptr;
    QString m_routedName;
    QAction* m_createGraphAction;
    QAction* m_addToGraphAction;
};

#endif // KYXCPSIGNALSOURCE_H
