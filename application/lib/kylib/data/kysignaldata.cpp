#include "kysignaldata.h"

#include "kysignaldatarowrenderer.h"
#include "kysignalqdata.h"
#include "kytypeids.h"

#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

namespace {
// Created when the library loads, destroyed when it unloads.
KySignalDataRowRenderer s_rowRenderer;
} // namespace

KySignalData::KySignalData(double value, qint64 timeStampInUs, int flags)
    : KyData(timeStampInUs), m_value(value), m_flags(flags)
{
}

KySignalData::~KySignalData() = default;

void KySignalData::setValue(double value, qint64 timeStampInUs)
{
    m_value = value;
    m_timeStamp = timeStampInUs;
}

quint64 KySignalData::getTypeID() const
{
    return KyTypeId::SignalData;
}

QByteArray KySignalData::toByteArray()
{
    return QByteArray();
}

bool KySignalData::equals(KyData* other)
{
    if (!isSignalData(other))
        return false;
    auto* signal = dynamic_cast<KySignalData*>(other);
    return signal && signal->getTimeStampInUs() == m_timeStamp && signal->m_value == m_value;
}

QScriptValue KySignalData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(2);
    array.setProperty(0, QScriptValue(double(m_timeStamp)));
    array.setProperty(1, QScriptValue(m_value));
    return array;
}

QObject* KySignalData::createQData()
{
    return new KySignalQData(this);
}

KyDataRowRenderer* KySignalData::getDataRowRenderer()
{
    return &s_rowRenderer;
}

bool KySignalData::isSignalData(KyData* data)
{
    return data && KyTypeId::family(data->getTypeID()) == KyTypeId::SignalFamily;
}
