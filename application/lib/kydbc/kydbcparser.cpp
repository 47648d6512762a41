#include "kydbcparser.h"

KyDBCParser::KyDBCParser(KyReference<KyCANDBC> dbc) : m_dbc(std::move(dbc))
{
    if (!m_dbc)
        m_dbc = new KyCANDBC();
}

KyDBCParser::~KyDBCParser() = default;

void KyDBCParser::logMessage(const QString& message)
{
    emit newLogMessage(QStringLiteral("(") + getObjectText() + QStringLiteral(") ") + message);
}
