#ifndef KYPELKORADBCPARSER_H
#define KYPELKORADBCPARSER_H

#include "kydbc_global.h"
#include "kydbcparser.h"

// The reader of the "pelkora-dbc" kind: reads nothing. Its load opens no
// file, logs nothing and leaves the database as it is.
class KYDBC_EXPORT KyPelkoraDBCParser : public KyDBCParser
{
    Q_OBJECT
public:
    explicit KyPelkoraDBCParser(KyReference<KyCANDBC> dbc);

    // "KyDBC"
    const QString getObjectText() override { return QStringLiteral("KyDBC"); }
    void load(const QString& path, const QString& fallbackPath) override;

protected:
    ~KyPelkoraDBCParser() override;
};

#endif // KYPELKORADBCPARSER_H
