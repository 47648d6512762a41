#ifndef KYSOUNDQDATA_H
#define KYSOUNDQDATA_H

// Read-only QML view of one sound block. Holds a counted reference to the
// block for as long as it lives; whoever asked for it owns and deletes it.

#include "kyreference.h"
#include "kysound_global.h"
#include "kysounddata.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYSOUND_EXPORT KySoundQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
public:
    explicit KySoundQData(KySoundData* datum);
    ~KySoundQData() override;

    // The block's time stamp in us.
    qlonglong getTime() const { return m_datum->getTimeStampInUs(); }
    // The block's payload bytes: always empty.
    QVariantList getData() const { return m_datum->getVariantData(); }

private:
    KyReference<KySoundData> m_datum;
};

#endif // KYSOUNDQDATA_H
