#ifndef KYDRIVERNOTICES_H
#define KYDRIVERNOTICES_H

#include "kylib_global.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>

// What the drivers say once per run about their vendor libraries (not
// installed, an entry point missing): the reason a channel list is empty.
// A text is written to the warning log the first time it is posted, and
// every console attached shows it once, also the texts posted before the
// console existed; the same text posted again (two plug-ins sharing a
// library) is not repeated.
//
// post from any thread; attach on the receiver's thread.
class KYLIB_EXPORT KyDriverNotices : public QObject
{
    Q_OBJECT
public:
    static KyDriverNotices* instance();

    // True when the text was new.
    static bool post(const QString& text);

    // Every text posted so far, oldest first.
    QStringList texts() const;

    // show(text) on the receiver's thread for every text posted so far, at
    // once, and for each later one (queued); the connection ends with the
    // receiver.
    void attach(QObject* receiver, const std::function<void(const QString&)>& show);

signals:
    void posted(const QString& text);

private:
    KyDriverNotices() = default;
};

#endif // KYDRIVERNOTICES_H
