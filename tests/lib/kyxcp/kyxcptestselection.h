#ifndef KYXCPTESTSELECTION_H
#define KYXCPTESTSELECTION_H

// An XCP source's selection in tests, without project or slave sources: the
// DAQ item and characteristic maps keyed as the XCP source keys them, with
// its rules (no DAQ event or an event position out of range selects
// nothing). Main thread.

#include "a2lcharacteristic.h"
#include "a2lmeasurement.h"
#include "a2lparser.h"
#include "a2lxcp.h"
#include "kyreference.h"
#include "kyxcpdaqitem.h"
#include "kyxcpselection.h"

#include <QtCore/QMap>

class KyXCPTestSelection : public KyXCPSelection
{
public:
    explicit KyXCPTestSelection(A2lParser* parser) : m_parser(parser) {}

    A2lParser* getA2lParser() override { return m_parser; }
    KyXCPDaqItem* getDaqItem(const QString& key) override
    {
        const auto it = m_items.constFind(key);
        return it == m_items.constEnd() ? nullptr : it.value().get();
    }
    void addMeasurment(const A2lMeasurement& m, int arrayIndex, int eventChannel, quint64) override
    {
        const QString key = daqItemKey(m.name(), arrayIndex);
        KyReference<KyXCPDaqItem> item = m_items.value(key);
        if (!item)
            item = KyReference<KyXCPDaqItem>(new KyXCPDaqItem(m, arrayIndex));
        const QList<A2lXCP::DaqEvent> events = m_parser ? m_parser->getXCP().getDAQEventList()
                                                        : QList<A2lXCP::DaqEvent>();
        if (eventChannel < 0 || eventChannel >= events.size())
            return;
        m_items.insert(key, item);
        item->setEvent(eventChannel, events.at(eventChannel).shortName);
    }
    void removeMeasurment(const A2lMeasurement& m, int arrayIndex) override
    {
        m_items.remove(daqItemKey(m.name(), arrayIndex));
    }
    bool isMeasurmentSelected(const A2lMeasurement& m) override
    {
        for (int i = 0; i < qMax(1, int(m.arraySize())); ++i) {
            if (m_items.contains(daqItemKey(m.name(), i)))
                return true;
        }
        return false;
    }
    void addCharacteristic(const A2lCharacteristic& c, quint64) override { m_characteristics.insert(c.name(), c); }
    void removeCharacteristic(const A2lCharacteristic& c) override { m_characteristics.remove(c.name()); }
    bool isCharacteristicSelected(const A2lCharacteristic& c) override { return m_characteristics.contains(c.name()); }

    QStringList daqItemKeys() const { return m_items.keys(); }

private:
    A2lParser* m_parser;
    QMap<QString, KyReference<KyXCPDaqItem>> m_items;
    QMap<QString, A2lCharacteristic> m_characteristics;
};

#endif // KYXCPTESTSELECTION_H
