#ifndef KYRAWRS232SOURCEQMLPROXY_H
#define KYRAWRS232SOURCEQMLPROXY_H

// What scripts and QML views see of a raw serial source (its getQMLProxy):
// messages to the source's component log, and bytes or text sent through
// its open port. Made once by the source's constructor and kept by the
// source, which outlives it. Called on the script engine's or the QML
// view's thread; a send holds that thread for up to 100 ms while the bytes
// leave.

#include "kyqmlsourceproxy.h"
#include "kyrawrs232_global.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>

class KyRawRS232Source;

class KYRAWRS232_EXPORT KyRawRS232SourceQMLProxy : public KyQMLSourceProxy
{
    Q_OBJECT
public:
    explicit KyRawRS232SourceQMLProxy(KyRawRS232Source* source);

    // "Raw RS232 Source QML Proxy - " and the source's display text.
    const QString getObjectText() override;
    KySource* getSource() override;

    // The message in the source's component log.
    Q_INVOKABLE void log(QString message);
    Q_INVOKABLE void logMessage(QString message);
    // One byte per element: its toInt() cut to the low 8 bits (322 sends
    // 0x42, -1 sends 0xFF). A failed send is logged by the source.
    Q_INVOKABLE void send(QVariantList data);
    // The text as UTF-8, ended by a line feed.
    Q_INVOKABLE void sendText(QString text);

protected:
    ~KyRawRS232SourceQMLProxy() override;

private:
    KyRawRS232Source* const m_source;
};

#endif // KYRAWRS232SOURCEQMLPROXY_H
