#ifndef KYLDFCOMPONENTDESCRIPTOR_H
#define KYLDFCOMPONENTDESCRIPTOR_H

#include "kydbccomponentdescriptor.h"
#include "kylin_global.h"

// The database kind "lin-ldf" (files "*.ldf", "Lin Description File"). One
// static instance registers it while the library is loaded.
class KYLIN_EXPORT KyLDFComponentDescriptor : public KyDBCComponentDescriptor
{
    Q_OBJECT
public:
    KyLDFComponentDescriptor();

    // Null unless the suffix is "ldf" (any case).
    KyDBCComponent* createFromFile(KyProject* project, const QString& filePath, const QString& unused) override;
    KyDBCComponent* load(KyProject* project, QDomElement& element) override;
};

#endif // KYLDFCOMPONENTDESCRIPTOR_H
