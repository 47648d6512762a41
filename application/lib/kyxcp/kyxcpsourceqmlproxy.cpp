// KyXCPSourceQMLProxy: the invokables scripts and QML views call, on the main
// thread; the selection goes through the source's KyXCPSelection operations.
#include "kyxcpsourceqmlproxy.h"

#include "a2lcharacteristic.h"
#include "a2lmeasurement.h"
#include "a2lparser.h"
#include "kysource.h"
#include "kyxcpdaqitem.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include <QtQml/QJSEngine>

namespace {

// "M[i]" is element i of M ("M[x]" element 0); any other name is element 0
// of the measurement of that name.
void splitElementName(const QString& name, QString* baseName, int* index)
{
    const int open = name.indexOf(QLatin1Char('['));
    if (open >= 0 && name.endsWith(QLatin1Char(']'))) {
        *baseName = name.left(open);
        *index = name.mid(open + 1, name.size() - open - 2).toInt(); // 0 when not a number
        return;
    }
    *baseName = name;
    *index = 0;
}

} // namespace

KyXCPSourceQMLProxy::KyXCPSourceQMLProxy(KyXCPSource* source) : m_source(source) {}

KyXCPSourceQMLProxy::~KyXCPSourceQMLProxy() = default;

const QString KyXCPSourceQMLProxy::getObjectText()
{
    return QStringLiteral("XCP Source QML Proxy - ") + m_source->getDisplayText();
}

KySource* KyXCPSourceQMLProxy::getSource()
{
    return m_source;
}

bool KyXCPSourceQMLProxy::findMeasurement(const QString& name, A2lMeasurement* m)
{
    *m = m_source->getA2lParser()->findMeasurement(name);
    if (!name.isEmpty() && m->name() == name)
        return true;
    m_source->logMessage(QStringLiteral("ERROR: measurement \"") + name + QStringLiteral("\" not found"));
    return false;
}

QJSValue KyXCPSourceQMLProxy::scriptArray(const QStringList& names, const QString& pattern)
{
    QJSEngine* engine = qjsEngine(this);
    if (!engine)
        return QJSValue(QJSValue::NullValue);
    QStringList kept;
    for (const QString& name : names) {
        if (name.contains(pattern, Qt::CaseSensitive))
            kept << name;
    }
    QJSValue array = engine->newArray(uint(kept.size()));
    for (int i = 0; i < kept.size(); ++i)
        array.setProperty(quint32(i), kept.at(i));
    return array;
}

QJSValue KyXCPSourceQMLProxy::listMeasurementsMatching(const QString& pattern)
{
    QStringList names;
    for (const A2lMeasurement& m : m_source->getA2lParser()->measurements())
        names << m.name();
    return scriptArray(names, pattern);
}

QJSValue KyXCPSourceQMLProxy::listCharacteristicsMatching(const QString& pattern)
{
    QStringList names;
    for (const A2lCharacteristic& c : m_source->getA2lParser()->characteristics())
        names << c.name();
    return scriptArray(names, pattern);
}

void KyXCPSourceQMLProxy::addMeasurement(const QString& name, int event_channel, const QString& object_name)
{
    QString baseName;
    int index = 0;
    splitElementName(name, &baseName, &index);
    A2lMeasurement m;
    if (!findMeasurement(baseName, &m))
        return;
    const QString key = KyXCPSelection::daqItemKey(baseName, index);
    if (!m_source->getDaqItem(key))
        m_source->addMeasurment(m, index, event_channel, quint64(-1)); // a fresh signal source
    // Not selected (no DAQ events, event channel or index out of range):
    // the source has logged why.
    KyXCPDaqItem* item = m_source->getDaqItem(key);
    if (item && item->getSignalSource())
        item->getSignalSource()->setObjectName(object_name.isEmpty() ? baseName : object_name);
}

void KyXCPSourceQMLProxy::addMeasurement(const QString& name, int event_channel)
{
    addMeasurement(name, event_channel, QString());
}

void KyXCPSourceQMLProxy::removeMeasurement(const QString& name)
{
    QString baseName;
    int index = 0;
    splitElementName(name, &baseName, &index);
    A2lMeasurement m;
    if (!findMeasurement(baseName, &m))
        return;
    if (m_source->getDaqItem(KyXCPSelection::daqItemKey(baseName, index)))
        m_source->removeMeasurment(m, index);
}

QStringList KyXCPSourceQMLProxy::getSelectedMeasurements() const
{
    QStringList names;
    for (const KyReference<KyXCPDaqItem>& item : m_source->getPrivate()->daqItems)
        names << item->getName();
    return names;
}

QStringList KyXCPSourceQMLProxy::getSelectedCharacteristics() const
{
    return m_source->getPrivate()->characteristics.keys();
}
