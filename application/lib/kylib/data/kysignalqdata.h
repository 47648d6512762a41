#ifndef KYSIGNALQDATA_H
#define KYSIGNALQDATA_H

#include "kylib_global.h"
#include "kyreference.h"
#include "kysignaldata.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

// Read-only QML view of one signal value. Holds a counted reference to the
// record for as long as it lives; whoever asked for it owns and deletes it.
class KYLIB_EXPORT KySignalQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(double value READ getValue CONSTANT)
public:
    explicit KySignalQData(KySignalData* record);
    ~KySignalQData() override;

    qlonglong getTime() const;
    QVariantList getData() const;
    double getValue() const;

private:
    KyReference<KySignalData> m_record;
};

#endif // KYSIGNALQDATA_H
