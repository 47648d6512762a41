#ifndef KYFLEXRAYFRAMEQDATA_H
#define KYFLEXRAYFRAMEQDATA_H

#include "kyflexray_global.h"
#include "kyflexrayframedata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

// Read-only QML view of one FlexRay frame or event. Holds a counted
// reference to the record for as long as it lives; whoever asked for it owns
// and deletes it.
class KYFLEXRAY_EXPORT KyFlexRayFrameQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(ulong id READ getId CONSTANT)
    Q_PROPERTY(uint flags READ getFlags CONSTANT)
    Q_PROPERTY(int cycle READ getCycle CONSTANT)
public:
    explicit KyFlexRayFrameQData(KyFlexRayFrameData* record);
    ~KyFlexRayFrameQData() override;

    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    QVariantList getData() const { return m_record->getVariantData(); }
    ulong getId() const { return ulong(m_record->getId()); }
    uint getFlags() const { return m_record->getFlags(); }
    int getCycle() const { return m_record->getCycleCount(); }

private:
    KyReference<KyFlexRayFrameData> m_record;
};

#endif // KYFLEXRAYFRAMEQDATA_H
