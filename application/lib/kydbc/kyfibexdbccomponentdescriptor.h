#ifndef KYFIBEXDBCCOMPONENTDESCRIPTOR_H
#define KYFIBEXDBCCOMPONENTDESCRIPTOR_H

#include "kydbc_global.h"
#include "kysaedbccomponentdescriptor.h"

// The database kind "fibex-dbc" (ASAM FIBEX files "*.xml"). One static
// instance registers it while the library is loaded.
class KYDBC_EXPORT KyFibexDBCComponentDescriptor : public KySAEDBCComponentDescriptor
{
    Q_OBJECT
public:
    KyFibexDBCComponentDescriptor();

protected:
    KySAEDBCComponent* newComponent(KyProject* project) override;
};

#endif // KYFIBEXDBCCOMPONENTDESCRIPTOR_H
