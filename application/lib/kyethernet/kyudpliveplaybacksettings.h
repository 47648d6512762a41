#ifndef KYUDPLIVEPLAYBACKSETTINGS_H
#define KYUDPLIVEPLAYBACKSETTINGS_H

// The live-playback settings of a UDP socket source: where played datagrams
// are sent, the exception list that redirects chosen senders, and their place
// in the source's project element. A plain value; the source keeps one under
// its private mutex and hands out copies (any thread may use a copy).

#include "kyethernet_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

class QDomElement;

// One redirection: datagrams recorded from originalSender (any port when
// originalSenderPort is -1) go to sendTo instead.
struct KYETHERNET_EXPORT KyUDPExceptionEntry {
    QHostAddress originalSender;
    int originalSenderPort = -1; // -1: any port
    QHostAddress sendTo;
    int sendToPort = -1; // -1: none given (the recorded sender's port is used)

    bool operator==(const KyUDPExceptionEntry& other) const;
    bool operator!=(const KyUDPExceptionEntry& other) const { return !(*this == other); }
};

class KYETHERNET_EXPORT KyUDPLivePlaybackSettings
{
public:
    enum SendMode { SendToOriginalSender = 0, SendToFixedAddress = 1, Disabled = 2 };

    int sendMode = SendToOriginalSender; // a stored value other than 0..2 is kept and acts like 0
    QHostAddress fixedAddress;
    int fixedPort = -1; // -1: none given (the recorded sender's port is used)
    QString interfaceName = QStringLiteral("AUTO");
    int interfaceIndex = 0; // QNetworkInterface index of interfaceName; 0 for "AUTO" or an unknown name
    bool ignoreTxErrors = false;
    QList<KyUDPExceptionEntry> exceptions; // first match wins

    // Writes the five live-playback attributes on the source's element and,
    // when there are exceptions, a LivePlaybackExceptions child with one
    // ExceptionMapping per entry. The source calls it after
    // user_short_display_text.
    void save(QDomElement& sourceElement) const;
    // Reads what save writes (missing attributes give the defaults; the
    // exceptions are replaced); a mapping with an empty side is skipped.
    // The interface index is worked out from the name.
    void load(const QDomElement& sourceElement);

    // Sets the interface name and works out its index.
    void setInterfaceName(const QString& name);
    static int interfaceIndexFromName(const QString& name);

    // Where a datagram recorded from sender:senderPort goes in send modes
    // other than Disabled: the first exception entry for the sender, else the
    // fixed address in mode 1, else the sender itself. A destination without
    // a port (-1) takes the recorded sender's port.
    void destination(const QHostAddress& sender, quint16 senderPort, QHostAddress& address, quint16& port) const;

    // "addr[:port]": the part before ":" read as an address; the port is the
    // part after it when the text has exactly one ":", else -1.
    static void parseAddress(const QString& text, QHostAddress& address, int& port);
    // The address's text, followed by ":" and the port unless it is -1.
    static QString formatAddress(const QHostAddress& address, int port);
    // The pattern the dialog and the CSV import accept: a dotted IPv4
    // address, optionally ":" and one to five digits.
    static QString addressPattern();
    // The pattern matches and the port, when given, is at most 65535.
    static bool isAcceptableAddress(const QString& text);
};

#endif // KYUDPLIVEPLAYBACKSETTINGS_H
