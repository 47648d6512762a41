#ifndef KYLINFRAMEQDATA_H
#define KYLINFRAMEQDATA_H

#include "kylin_global.h"
#include "kylinframedata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

// Read-only QML view of one LIN frame. Holds a counted reference to the
// record for as long as it lives; whoever asked for it owns and deletes it.
class KYLIN_EXPORT KyLINFrameQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(long id READ getId CONSTANT)
    Q_PROPERTY(int flags READ getFlags CONSTANT)
    Q_PROPERTY(int dlc READ getSize CONSTANT)
    Q_PROPERTY(int size READ getSize CONSTANT)
public:
    explicit KyLINFrameQData(KyLINFrameData* record);
    ~KyLINFrameQData() override;

    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    QVariantList getData() const { return m_record->getVariantData(); }
    long getId() const { return long(m_record->getId()); }
    int getFlags() const { return int(m_record->getFlags()); }
    int getSize() const { return int(m_record->size()); }

private:
    KyReference<KyLINFrameData> m_record;
};

#endif // KYLINFRAMEQDATA_H
