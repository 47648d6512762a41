#ifndef KYCANFRAMEQDATA_H
#define KYCANFRAMEQDATA_H

#include "kycanframedata.h"
#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

// Read-only QML view of one CAN frame. Holds a counted reference to the
// record for as long as it lives; whoever asked for it owns and deletes it.
class KYLIB_EXPORT KyCANFrameQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(long id READ getId CONSTANT)
    Q_PROPERTY(int flags READ getFlags CONSTANT)
    Q_PROPERTY(int dlc READ getSize CONSTANT)
    Q_PROPERTY(int size READ getSize CONSTANT)
public:
    explicit KyCANFrameQData(KyCANFrameData* record);
    ~KyCANFrameQData() override;

    qlonglong getTime() const;
    QVariantList getData() const;
    long getId() const;
    int getFlags() const;
    int getSize() const;

private:
    KyReference<KyCANFrameData> m_record;
};

#endif // KYCANFRAMEQDATA_H
