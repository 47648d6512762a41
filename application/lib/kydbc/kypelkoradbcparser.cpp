#include "kypelkoradbcparser.h"

KyPelkoraDBCParser::KyPelkoraDBCParser(KyReference<KyCANDBC> dbc) : KyDBCParser(std::move(dbc))
{
}

KyPelkoraDBCParser::~KyPelkoraDBCParser() = default;

void KyPelkoraDBCParser::load(const QString&, const QString&)
{
}
