#ifndef KYTCPSOCKETSOURCEPRIVATE_H
#define KYTCPSOCKETSOURCEPRIVATE_H

// State of a KyTCPSocketSource: the shared socket settings and its own.
// Settings belong to the GUI thread (the capture reads them when it creates
// and sets up its handler); mutex guards the handler against the sending
// threads and the record queue puts.

#include "kyethernet_global.h"
#include "kyreference.h"
#include "kysocketsourcesettings.h"
#include "kytcpsocketsourceqmlproxy.h"

#include <QtCore/QDataStream>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>

class KyEthernetSource;
class KyFixedTimer;
class KyQueue;
class KyTCPSocketHandler;
class KyTCPSocketIOHandler;
class KyTCPSocketSource;
class QFile;

class KYETHERNET_EXPORT KyTCPSocketSourcePrivate : public QObject, public KySocketSourceSettings
{
    Q_OBJECT
public:
    static constexpr int RecordQueueCapacity = 1023;

    // Parent: source, which deletes it (and with it a remaining handler).
    explicit KyTCPSocketSourcePrivate(KyTCPSocketSource* source);
    ~KyTCPSocketSourcePrivate() override;

    // The handler of a socket mode (0 client, 1 server, 2 spy); null for a
    // mode without one.
    KyTCPSocketHandler* createHandler(int mode);
    // The packet handler of the data mode: 0 fixed packet size, 1 text
    // lines, 2 asynchronous data.
    KyReference<KyTCPSocketIOHandler> createIOHandler() const;

    KyTCPSocketSource* const source;
    KyTCPSocketHandler* handler = nullptr; // owned
    int packetSize = 256;
    int dataMode = 0;   // 0 fixed packet size, 1 text data, 2 asynchronous data
    quint16 port = 0;
    QFile* regenerationFile = nullptr; // owned
    QDataStream regenerationStream;
    // The frame clock of a running regeneration, which its spy handler
    // stamps the records with. Kept here, not as the capture clock: the
    // worker drops that one whenever it passes through idle.
    KyReference<KyFixedTimer> regenerationClock;
    QMutex mutex;
    KyReference<KyQueue> recordQueue;
    // Stands for the source in scripts and QML views; made with this object.
    KyReference<KyTCPSocketSourceQMLProxy> qmlProxy;
};

#endif // KYTCPSOCKETSOURCEPRIVATE_H
