#ifndef KYCANFDFRAMEQDATA_H
#define KYCANFDFRAMEQDATA_H

#include "kycanfdframedata.h"
#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

// Read-only QML view of one CAN FD frame. Holds a counted reference to the
// record for as long as it lives; whoever asked for it owns and deletes it.
class KYLIB_EXPORT KyCANFDFrameQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(ulong id READ getId CONSTANT)
    Q_PROPERTY(uint flags READ getFlags CONSTANT)
    Q_PROPERTY(uint dlc READ getSize CONSTANT)
    Q_PROPERTY(uint size READ getSize CONSTANT)
public:
    explicit KyCANFDFrameQData(KyCANFDFrameData* record);
    ~KyCANFDFrameQData() override;

    qlonglong getTime() const;
    QVariantList getData() const;
    ulong getId() const;
    uint getFlags() const;
    uint getSize() const;

private:
    KyReference<KyCANFDFrameData> m_record;
};

#endif // KYCANFDFRAMEQDATA_H
