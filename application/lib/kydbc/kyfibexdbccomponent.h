#ifndef KYFIBEXDBCCOMPONENT_H
#define KYFIBEXDBCCOMPONENT_H

#include "kydbc_global.h"
#include "kysaedbccomponent.h"

// The component of kind "fibex-dbc": one database read from an ASAM FIBEX
// file (KyFibexParser), with the FIBEX project's names. GUI thread.
class KYDBC_EXPORT KyFibexDBCComponent : public KySAEDBCComponent
{
    Q_OBJECT
public:
    explicit KyFibexDBCComponent(KyProject* project);

    KyReference<KyDBCParser> createParser(KyCANDBC* dbc) override;

    // The PROJECT section's SHORT-NAME, LONG-NAME and DESC of the last load.
    QString getProjectShortName() const { return m_projectShortName; }
    QString getProjectLongName() const { return m_projectLongName; }
    QString getProjectDescription() const { return m_projectDescription; }
    void setProjectTexts(const QString& shortName, const QString& longName, const QString& description);

protected:
    ~KyFibexDBCComponent() override;

private:
    QString m_projectShortName;
    QString m_projectLongName;
    QString m_projectDescription;
};

#endif // KYFIBEXDBCCOMPONENT_H
