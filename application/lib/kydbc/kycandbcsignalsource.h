#ifndef KYCANDBCSIGNALSOURCE_H
#define KYCANDBCSIGNALSOURCE_H

#include "kydbc_global.h"
#include "kydbcsignal.h"
#include "kyreference.h"
#include "kyslavesource.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

class KySignalData;

// A slave source that stands for one database signal decoded from the
// frames of a parent bus source: graphs, gauges, triggers and scripts listen
// to it like to any source. It does not decode by itself: the presenter that
// made it (the related presenter) decodes the parent's frames with the
// database, and the signal reports each value (valueChanged) with the id of
// the source the frame came from; values of other sources that share the
// database are ignored.
//
// Lives in the GUI thread. Live values arrive queued from the decoding
// thread; backtrace values and resets arrive directly in the backtrace
// thread, so the backtrace datum is guarded by a mutex.
class KYDBC_EXPORT KyCANDBCSignalSource : public KySlaveSource
{
    Q_OBJECT
    Q_PROPERTY(double maximum READ getMaximum)
    Q_PROPERTY(double minimum READ getMinimum)
    Q_PROPERTY(QString unit READ getUnit)
    Q_PROPERTY(qlonglong relatedPresenterID READ getRelatedPresenterIDValue)
    Q_PROPERTY(bool continuousUpdate READ getContinuousUpdate WRITE setContinuousUpdate)
public:
    // Adopts the signal reference; relatedPresenterId: the presenter that
    // decodes for this source.
    KyCANDBCSignalSource(KySource* parent, KyDBCSignal* signal, quint64 relatedPresenterId);

    // The parent's display text, " -> ", the signal's name.
    const QString getObjectText() override;
    // The signal's name.
    QString getDisplayText() const override;
    // The backtrace datum when index is the negated backtrace depth; else null.
    KyReference<KyData> getData(int index) override;
    // "(time,value)"
    QString getScriptParameters() override;
    // True for the related presenter.
    bool hasReferenceTo(KyComponent* component) override;
    void exportSourceDefinition(QDomDocument& document, QDomElement& element) override;
    // "[sender,receiver]Message.Signal", taken at construction.
    QString getSignalKey() const override { return m_signalKey; }
    // Whether this is the source the related presenter asks for with key
    // ("Signal", "Message.Signal", "[Sender]Message.Signal",
    // "[Sender,Receiver]Message.Signal").
    bool match(KyComponent* component, const QString& key) override;
    // "continuous_update" ("1" when absent).
    void loadAttributes(QDomElement& element) override;
    void saveAttributes(QDomElement& element) override;
    // The signal's values over the parent's log data file in session; null
    // when the parent is no data source, the signal lost its database or
    // the session holds no file of the parent.
    KyReference<KyDataIterator> startIterate(KySession* session) override;

    double getMaximum() const { return m_signal->getMaximum(); }
    double getMinimum() const { return m_signal->getMinimum(); }
    QString getUnit() const { return m_signal->getUnit(); }
    quint64 getRelatedPresenterID() const { return m_relatedPresenterId; }
    bool getContinuousUpdate() const { return m_continuousUpdate; }
    // Stores the switch and tells the related presenter.
    void setContinuousUpdate(bool on);
    KyDBCSignal* getSignal() const { return m_signal.data(); }

public slots:
    void onSignalChanged(quint64 source_id, qint64 appl_time_stamp, double new_value, int flags);
    void onNewBacktraceEvent(quint64 source_id, int depth_index, qint64 appl_time_stamp, double new_value,
                             int flags);
    void onSignalReset();
    void onSourceFinish();

protected:
    ~KyCANDBCSignalSource() override;

private:
    qlonglong getRelatedPresenterIDValue() const { return qlonglong(m_relatedPresenterId); }
    quint64 parentObjectID() const;
    // Invokes method(signal[, on]) on the related presenter, in the GUI
    // thread; nothing when there is no such presenter.
    void tellPresenter(const char* method, bool withSwitch);

    KyReference<KyDBCSignal> m_signal;
    const quint64 m_relatedPresenterId;
    const QString m_signalKey;
    mutable QMutex m_backtraceMutex;
    KyReference<KyData> m_backtraceDatum; // guarded by m_backtraceMutex
    int m_backtraceDepth = -1;            // guarded by m_backtraceMutex
    bool m_continuousUpdate = true;
};

#endif // KYCANDBCSIGNALSOURCE_H
