#ifndef KYVECTORDBCCOMPONENTDESCRIPTOR_H
#define KYVECTORDBCCOMPONENTDESCRIPTOR_H

#include "kydbc_global.h"
#include "kysaedbccomponentdescriptor.h"

// The database kind "can-dbc" (files "*.dbc"). One static instance registers it
// while the library is loaded.
class KYDBC_EXPORT KyVectorDBCComponentDescriptor : public KySAEDBCComponentDescriptor
{
    Q_OBJECT
public:
    KyVectorDBCComponentDescriptor();

protected:
    KySAEDBCComponent* newComponent(KyProject* project) override;
};

#endif // KYVECTORDBCCOMPONENTDESCRIPTOR_H
