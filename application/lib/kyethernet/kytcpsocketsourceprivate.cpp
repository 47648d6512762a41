// KyTCPSocketSourcePrivate: the source's state and its handler factories.
// GUI thread; the factories run on the worker thread.
#include "kytcpsocketsourceprivate.h"

#include "kyethernetsource.h"
#include "kyfixedtimer.h"
#include "kyqueue.h"
#include "kytcpsocketasynchpacketiohandler.h"
#include "kytcpsocketclienthandler.h"
#include "kytcpsocketfixedpacketiohandler.h"
#include "kytcpsocketserverhandler.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketspyhandler.h"
#include "kytcpsockettextiohandler.h"

#include <QtCore/QFile>

KyTCPSocketSourcePrivate::KyTCPSocketSourcePrivate(KyTCPSocketSource* owner)
    : QObject(owner)
    , source(owner)
    , qmlProxy(new KyTCPSocketSourceQMLProxy(owner))
{
    listenAddress = QStringLiteral("0.0.0.0");
}

KyTCPSocketSourcePrivate::~KyTCPSocketSourcePrivate()
{
    delete handler;
    handler = nullptr;
    delete regenerationFile;
}

KyTCPSocketHandler* KyTCPSocketSourcePrivate::createHandler(int mode)
{
    switch (mode) {
    case 0:
        return new KyTCPSocketClientHandler(this);
    case 1:
        return new KyTCPSocketServerHandler(this);
    case 2:
        return new KyTCPSocketSpyHandler(this);
    default:
        return nullptr;
    }
}

KyReference<KyTCPSocketIOHandler> KyTCPSocketSourcePrivate::createIOHandler() const
{
    switch (dataMode) {
    case 1:
        return KyReference<KyTCPSocketIOHandler>(new KyTCPSocketTextIOHandler());
    case 2:
        return KyReference<KyTCPSocketIOHandler>(new KyTCPSocketAsynchPacketIOHandler());
    default:
        return KyReference<KyTCPSocketIOHandler>(new KyTCPSocketFixedPacketIOHandler(packetSize));
    }
}
