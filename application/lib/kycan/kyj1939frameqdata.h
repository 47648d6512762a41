#ifndef KYJ1939FRAMEQDATA_H
#define KYJ1939FRAMEQDATA_H

#include "kycan_global.h"
#include "kyj1939framedata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

// Read-only QML view of one J1939 record. Holds a counted reference to the
// record for as long as it lives; whoever asked for it owns and deletes it.
class KYCAN_EXPORT KyJ1939FrameQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(long id READ getId CONSTANT)
    Q_PROPERTY(int flags READ getFlags CONSTANT)
    Q_PROPERTY(int sa READ getSA CONSTANT)
    Q_PROPERTY(int da READ getDA CONSTANT)
    Q_PROPERTY(int pgn READ getPGN CONSTANT)
    Q_PROPERTY(int priority READ getPriority CONSTANT)
    Q_PROPERTY(int ps READ getPS CONSTANT)
public:
    explicit KyJ1939FrameQData(KyJ1939FrameData* record) : m_record(record) {}

    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    QVariantList getData() const { return m_record->getVariantData(); }
    long getId() const { return long(m_record->getId()); }
    int getFlags() const { return int(m_record->getFlags()); }
    int getSA() const { return m_record->getSA(); }
    int getDA() const { return m_record->getDA() & 0xFF; }
    int getPGN() const { return m_record->getPGN(); }
    int getPriority() const { return m_record->getPriority(); }
    int getPS() const { return m_record->getPS(); }

private:
    KyReference<KyJ1939FrameData> m_record;
};

#endif // KYJ1939FRAMEQDATA_H
