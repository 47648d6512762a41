#ifndef KYISO15765FRAMEQDATA_H
#define KYISO15765FRAMEQDATA_H

#include "kycan_global.h"
#include "kyiso15765framedata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

// Read-only QML view of one ISO-TP record. Holds a counted reference to the
// record for as long as it lives; whoever asked for it owns and deletes it.
class KYCAN_EXPORT KyISO15765FrameQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(ulong id READ getId CONSTANT)
    Q_PROPERTY(uint flags READ getFlags CONSTANT)
    Q_PROPERTY(int sa READ getSA CONSTANT)
    Q_PROPERTY(int ta READ getTA CONSTANT)
    Q_PROPERTY(int taType READ getTAType CONSTANT)
    Q_PROPERTY(int size READ getSize CONSTANT)
    Q_PROPERTY(int pci READ getPci CONSTANT)
public:
    explicit KyISO15765FrameQData(KyISO15765FrameData* record) : m_record(record) {}

    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    QVariantList getData() const { return m_record->getVariantData(); }
    ulong getId() const { return m_record->getId(); }
    uint getFlags() const { return m_record->getFlags(); }
    int getSA() const { return m_record->getSA(); }
    int getTA() const { return m_record->getTA(); }
    int getTAType() const { return m_record->getTAType(); }
    int getSize() const { return m_record->size(); }
    int getPci() const { return m_record->getPci(); }

private:
    KyReference<KyISO15765FrameData> m_record;
};

#endif // KYISO15765FRAMEQDATA_H
