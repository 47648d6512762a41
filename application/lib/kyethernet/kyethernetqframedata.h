#ifndef KYETHERNETQFRAMEDATA_H
#define KYETHERNETQFRAMEDATA_H

// Read-only QML view of one Ethernet frame. Any thread may make it; it holds
// a counted reference to the frame for as long as it lives, and whoever
// asked for it owns and deletes it.

#include "kyethernet_global.h"
#include "kyethernetframedata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYETHERNET_EXPORT KyEthernetQFrameData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
public:
    explicit KyEthernetQFrameData(KyEthernetFrameData* frame);
    ~KyEthernetQFrameData() override;

    // The frame's time in us.
    qlonglong getTime() const { return m_frame->getTimeStampInUs(); }
    // One int 0..255 per byte.
    QVariantList getData() const { return m_frame->getVariantData(); }

private:
    KyReference<KyEthernetFrameData> m_frame;
};

#endif // KYETHERNETQFRAMEDATA_H
