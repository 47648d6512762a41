// KyXCPQData: the read-only QML view of one XCP record. Created and read on
// the GUI thread.
#ifndef KYXCPQDATA_H
#define KYXCPQDATA_H

#include "kyxcp_global.h"

#include "kyreference.h"
#include "kyxcpdata.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

// Holds a counted reference to the record for as long as it lives; whoever
// asked for it owns and deletes it.
class KYXCP_EXPORT KyXCPQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(double value READ getValue CONSTANT)
    Q_PROPERTY(QString name READ getName CONSTANT)
public:
    explicit KyXCPQData(KyXCPData* record);
    ~KyXCPQData() override;

    // Time stamp in microseconds on the project clock.
    qlonglong getTime() const;
    // One unsigned byte per element of the record's data.
    QVariantList getData() const;
    double getValue() const;
    // The record's signal name.
    QString getName() const;

private:
    KyReference<KyXCPData> m_record;
};

#endif // KYXCPQDATA_H
