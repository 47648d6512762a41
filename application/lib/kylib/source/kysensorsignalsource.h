#ifndef KYSENSORSIGNALSOURCE_H
#define KYSENSORSIGNALSOURCE_H

#include "kylib_global.h"
#include "kyslavesource.h"

#include <QtCore/QString>

class KySensorSignalSourcePrivate;

// The slave source of one numeric value of a sensor source's samples
// (KySensorData): each sample of the parent becomes one KySignalData record
// with the sample's time stamp and the value at the value index.
//
// Listens to its parent from construction to destruction, in every project
// state: a listener queue of the parent is drained in the GUI thread and the
// converted records are dispatched to the slave's own listeners.
//
// GUI thread.
class KYLIB_EXPORT KySensorSignalSource : public KySlaveSource
{
    Q_OBJECT
    Q_PROPERTY(double minimum READ getMinimum)
    Q_PROPERTY(double maximum READ getMaximum)
    Q_PROPERTY(QString unit READ getUnit)
public:
    // valueIndex: index of the value within the parent's samples; minimum
    // and maximum: the value range shown by scales and gauges.
    KySensorSignalSource(KySource* parent, unsigned valueIndex, QString name, QString unit, double minimum,
                         double maximum);

    int getValueIndex() const;
    QString getUnit() const;
    double getMinimum() const;
    double getMaximum() const;

    // The parent's display text, " -> ", the value's name.
    const QString getObjectText() override;
    // The value's name.
    QString getDisplayText() const override;
    // The parent's datum at index turned into a KySignalData; null when the
    // parent has none, it is no sensor sample or has too few values.
    KyReference<KyData> getData(int index) override;
    // "(time,value)".
    QString getScriptParameters() override;
    // <parent display text>_<value index>#<parent object id>, e.g. "DAQ_3#12".
    QString getSignalKey() const override;
    // Only for no particular component (null) and this source's key.
    bool match(KyComponent* component, const QString& key) override;
    // Over the parent's log data file in session; null when the parent is no
    // data source or the session holds no file of it.
    KyReference<KyDataIterator> startIterate(KySession* session) override;

protected:
    ~KySensorSignalSource() override;

private:
    friend class KySensorSignalSourcePrivate;
    // Dispatch to this source's listeners (for the private part).
    bool dispatch(KyReference<KyData> data) { return dispatchIncomingData(std::move(data)); }

    KySensorSignalSourcePrivate* d; // owned
};

#endif // KYSENSORSIGNALSOURCE_H
