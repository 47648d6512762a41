#ifndef LINMESSAGE_H
#define LINMESSAGE_H

#include "kyobject.h"

#include <QtCore/QtGlobal>

// One frame on the virtual LIN bus. Counted; the same object may sit in
// several channel queues at once and is never changed after delivery.
class LinMessage : public KyObject
{
    Q_OBJECT
public:
    // length is cut to 8; length bytes of data are copied, the rest is 0.
    LinMessage(quint8 id, const quint8* data, quint32 length, quint32 flags, qint64 timeInUs);

    const QString getObjectText() override;

    quint8 id() const { return m_id; }
    quint8 length() const { return m_length; }
    const quint8* data() const { return m_data; }
    quint32 flags() const { return m_flags; }
    qint64 time() const { return m_time; }

protected:
    ~LinMessage() override;

private:
    quint8 m_id;
    quint8 m_length;
    quint8 m_data[8];
    quint32 m_flags;
    qint64 m_time;
};

#endif // LINMESSAGE_H
