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
    // False when the last load found trouble that a reader reports: no file
    // could be opened, the file was broken (a parse error) or held nothing.
    // A database component then keeps the copy it made of an earlier file.
    bool loadedCleanly() const { return m_clean; }

signals:
    void newLogMessage(QString message);

public slots:
    // Emits newLogMessage with "(<object text>) <message>".
    void logMessage(const QString& message);

protected:
    ~KyDBCParser() override;

    KyCANDBC* dbc() const { return m_dbc.data(); }
    // Readers: setLoadedCleanly(true) as a load begins, false on trouble.
    void setLoadedCleanly(bool clean) { m_clean = clean; }

private:
    KyReference<KyCANDBC> m_dbc;
    bool m_clean = true;
};

#endif // KYDBCPARSER_H
