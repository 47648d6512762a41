#include "kyfibexdbccomponent.h"

#include "kyfibexparser.h"

KyFibexDBCComponent::KyFibexDBCComponent(KyProject* project)
    : KySAEDBCComponent(project, QStringLiteral("fibex-dbc"))
{
}

KyFibexDBCComponent::~KyFibexDBCComponent() = default;

KyReference<KyDBCParser> KyFibexDBCComponent::createParser(KyCANDBC* dbc)
{
    return KyReference<KyDBCParser>(new KyFibexParser(KyReference<KyCANDBC>(dbc), this));
}

void KyFibexDBCComponent::setProjectTexts(const QString& shortName, const QString& longName, const QString& description)
{
    m_projectShortName = shortName;
    m_projectLongName = longName;
    m_projectDescription = description;
}
