// KyProtocolParser: base of the protocol decoders. Decoders are immutable
// once built and decode on any thread at the same time without locking.
#ifndef KYPROTOCOLPARSER_H
#define KYPROTOCOLPARSER_H

#include "kyethernet_global.h"
#include "kyprotocolinfo.h"

#include "kyrefcountingobjbase.h"
#include "kyreference.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

// A decoder has a number (the EtherType or IP protocol it stands for), a
// name and a table of inner decoders keyed by number, filled when it is
// constructed and never changed afterwards.
class KYETHERNET_EXPORT KyProtocolParser : public KyRefCountingObjBase
{
public:
    // name: a string literal; it is kept, not copied, because decoded
    // records point at it for their ProtocolPath.
    KyProtocolParser(int number, const char* name);

    // Decodes the layer whose header starts at offset in frame, given length
    // bytes for this layer and what follows it (never more than the frame
    // holds). Returns a new record, or null for a decoder that only names a
    // protocol. With parent given, the new record becomes parent->child.
    virtual KyProtocolInfo* parse(KyProtocolInfo* parent, const QByteArray& frame, int offset, int length) const = 0;

    int number() const { return m_number; }
    QString name() const { return QString::fromLatin1(m_name); }
    const char* nameLiteral() const { return m_name; }

    // The decoder registered under number in this decoder's table, or null.
    KyProtocolParser* findParser(int number) const
    {
        auto it = m_table.constFind(number);
        return it == m_table.constEnd() ? nullptr : it.value().data();
    }

protected:
    ~KyProtocolParser() override;

    // Construction only: adds an inner decoder under its number.
    void addParser(KyProtocolParser* parser);

    // The bytes from offset that may be read when length are announced:
    // never negative and never past the end of frame.
    static int availableBytes(const QByteArray& frame, int offset, int length)
    {
        if (offset < 0 || offset >= frame.size() || length <= 0)
            return 0;
        return qMin(length, frame.size() - offset);
    }

    // Sets up a record of this layer and links it under parent.
    static KyProtocolInfo* newRecord(KyProtocolInfo* parent, quint16 protocol, const QByteArray& frame, int offset,
                                     int length, int available, KyProtocolLineRenderer render);

private:
    int m_number;
    const char* m_name;
    QMap<int, KyReference<KyProtocolParser>> m_table;
};

#endif // KYPROTOCOLPARSER_H
