#ifndef KYXCPSOURCEQMLPROXY_H
#define KYXCPSOURCEQMLPROXY_H

// What QML views and scripts see of an XCP source (its getQMLProxy): names
// looked up in the source's A2L description and the selection of measurement
// elements by name. Created and kept by the source's private object; the
// source outlives it. Main thread (the thread of the script engine).

#include "kyxcp_global.h"
#include "kyqmlsourceproxy.h"

#include <QtCore/QStringList>
#include <QtQml/QJSValue>

class A2lMeasurement;
class KyXCPSource;

class KYXCP_EXPORT KyXCPSourceQMLProxy : public KyQMLSourceProxy
{
    Q_OBJECT
    Q_PROPERTY(QStringList selectedMeasurements READ getSelectedMeasurements)
    Q_PROPERTY(QStringList selectedCharacteristics READ getSelectedCharacteristics)
public:
    explicit KyXCPSourceQMLProxy(KyXCPSource* source);

    const QString getObjectText() override;
    KySource* getSource() override;

    // A new script array with the names of the A2L measurements
    // (characteristics) whose name contains pattern, case-sensitively, in
    // the description's order. The null value when the proxy is not in a
    // JavaScript engine.
    Q_INVOKABLE QJSValue listMeasurementsMatching(const QString& pattern);
    Q_INVOKABLE QJSValue listCharacteristicsMatching(const QString& pattern);
    // name is a measurement name, or a name followed by "[index]" for an
    // element of an array measurement (element 0 otherwise). Selects the
    // element on the DAQ event at position event_channel of the
    // description's event list; its signal source, once there is one, is
    // named object_name (the base name when empty). An element already
    // selected keeps its selection. A name the description lacks is logged.
    Q_INVOKABLE void addMeasurement(const QString& name, int event_channel, const QString& object_name);
    Q_INVOKABLE void addMeasurement(const QString& name, int event_channel);
    // Deselects the element; one not selected is left alone.
    Q_INVOKABLE void removeMeasurement(const QString& name);

    // The selected elements by their record names ("name", or "name[index]"
    // for an array element) in key order, and the selected characteristics
    // by name.
    QStringList getSelectedMeasurements() const;
    QStringList getSelectedCharacteristics() const;

protected:
    ~KyXCPSourceQMLProxy() override;

private:
    // The model's names containing pattern as a script array.
    QJSValue scriptArray(const QStringList& names, const QString& pattern);

    // The measurement of that name into m; false, and logged, when the
    // description has none.
    bool findMeasurement(const QString& name, A2lMeasurement* m);

    KyXCPSource* const m_source;
};

#endif // KYXCPSOURCEQMLPROXY_H
