#ifndef KYTCPSOCKET_H
#define KYTCPSOCKET_H

// The socket of a TCP socket source's client or server connection. Created,
// read and deleted on the source's worker thread.

#include "kyethernet_global.h"

#include <QtNetwork/QTcpSocket>

class KYETHERNET_EXPORT KyTCPSocket : public QTcpSocket
{
    Q_OBJECT
public:
    explicit KyTCPSocket(QObject* parent = nullptr);
    ~KyTCPSocket() override;
};

#endif // KYTCPSOCKET_H
