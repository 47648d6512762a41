#ifndef KYDBCPARSER_H
#define KYDBCPARSER_H

#include "kycandbc.h"
#include "kydbc_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QString>

// Base of the database file readers. A reader is bound to one database,
// which it fills in load(); it never throws: every problem in a file
// becomes one line through newLogMessage, prefixed with the reader's object
// text in parentheses, and reading goes on. Made by a database component for
// one load and released after it. Runs in the thread that calls load.
class KYDBC_EXPORT KyDBCParser : public KyObject
{
    Q_OBJECT
public:
    // dbc: the database to fill; a new empty one when null.
    explicit KyDBCParser(KyReference<KyCANDBC> dbc);

    // Reads the file at path, or at fallbackPath when path cannot be opened.
    virtual void load(const QString& path, const QString& fallbackPath) = 0;

    KyReference<KyCANDBC> getDBC() const { return m_dbc; }

signals:
    void newLogMessage(QString message);

public slots:
    // Emits newLogMessage with "(<object text>) <message>".
    void logMessage(const QString& message);

protected:
    ~KyDBCParser() override;

    KyCANDBC* dbc() const { return m_dbc.data(); }

private:
    KyReference<KyCANDBC> m_dbc;
};

#endif // KYDBCPARSER_H
