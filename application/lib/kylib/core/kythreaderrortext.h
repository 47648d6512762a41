#ifndef KYTHREADERRORTEXT_H
#define KYTHREADERRORTEXT_H

#include "kylib_global.h"

#include <QtCore/QString>

// The last error text of one object (a CAN channel's getLastErrorString)
// kept per calling thread: a failure on one thread never replaces the text
// another thread is about to read.
//
// Each thread that touches a text has a store of its own, which ends with
// the thread. Destroying the object removes its texts from the store of
// every thread, so channels made and dropped over a long run (re-enumeration,
// a fresh channel per source) leave nothing behind in the threads that
// outlive them. The key is a number never reused, so a later object at the
// same address never sees an old text.
//
// set, clear and text from any thread; the owner destroys the object once no
// other thread calls it. Once a thread's store is gone (the main thread's
// goes before the process's static objects), set and clear on that thread do
// nothing and text is empty.
class KYLIB_EXPORT KyThreadErrorText
{
public:
    KyThreadErrorText();
    ~KyThreadErrorText();
    KyThreadErrorText(const KyThreadErrorText&) = delete;
    KyThreadErrorText& operator=(const KyThreadErrorText&) = delete;

    // The calling thread's text; empty when it has none.
    QString text() const;
    void set(const QString& text);
    void clear();

    // Texts held over all threads and objects (for the tests).
    static int storedCount();

private:
    const quint64 m_key;
};

#endif // KYTHREADERRORTEXT_H
