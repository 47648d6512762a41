#ifndef KYPELKORADBCCOMPONENT_H
#define KYPELKORADBCCOMPONENT_H

#include "kydbc_global.h"
#include "kysaedbccomponent.h"

// The component of kind "pelkora-dbc": copies its file into the project and
// names its database after it, but its reader reads nothing, so the database
// holds only the built-in entries. GUI thread.
class KYDBC_EXPORT KyPelkoraDBCComponent : public KySAEDBCComponent
{
    Q_OBJECT
public:
    explicit KyPelkoraDBCComponent(KyProject* project);

    KyReference<KyDBCParser> createParser(KyCANDBC* dbc) override;

protected:
    ~KyPelkoraDBCComponent() override;
};

#endif // KYPELKORADBCCOMPONENT_H
