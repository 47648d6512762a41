#ifndef KYPELKORADBCCOMPONENTDESCRIPTOR_H
#define KYPELKORADBCCOMPONENTDESCRIPTOR_H

#include "kydbc_global.h"
#include "kysaedbccomponentdescriptor.h"

// The database kind "pelkora-dbc" (files "*.kyl"). One static instance registers it
// while the library is loaded.
class KYDBC_EXPORT KyPelkoraDBCComponentDescriptor : public KySAEDBCComponentDescriptor
{
    Q_OBJECT
public:
    KyPelkoraDBCComponentDescriptor();

protected:
    KySAEDBCComponent* newComponent(KyProject* project) override;
};

#endif // KYPELKORADBCCOMPONENTDESCRIPTOR_H
