// KyJ2534ErrorText: the last error text of one object, kept per calling
// thread (a worker reads the failure of its own call). Any thread.
#ifndef KYJ2534ERRORTEXT_H
#define KYJ2534ERRORTEXT_H

#include <QtCore/QString>

class KyJ2534ErrorText
{
public:
    KyJ2534ErrorText();
    ~KyJ2534ErrorText();
    KyJ2534ErrorText(const KyJ2534ErrorText&) = delete;
    KyJ2534ErrorText& operator=(const KyJ2534ErrorText&) = delete;

    void set(const QString& text);
    QString get() const;

private:
    // Key in the per-thread table; never reused (an address could be, by a
    // later object).
    const quint64 m_key;
};

#endif // KYJ2534ERRORTEXT_H
