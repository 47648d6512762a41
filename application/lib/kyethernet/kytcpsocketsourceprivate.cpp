// KyTCPSocketSourcePrivate: the source's state and its reactions to the
// project's source list. GUI thread; the factories run on the worker thread.
#include "kytcpsocketsourceprivate.h"

#include "kyethernetsource.h"
#include "kyfixedtimer.h"
#include "kyproject.h"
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
    if (KyProject* project = owner->getProject()) {
        connect(project, &KyProject::newSourceAdded, this, &KyTCPSocketSourcePrivate::onSourceAdded);
        connect(project, &KyProject::componentRemoved, this, &KyTCPSocketSourcePrivate::onComponentRemoved);
    }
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

void KyTCPSocketSourcePrivate::onSourceAdded(KySource* added)
{
    if (qobject_cast<KyEthernetSource*>(added))
        emit source->propertyChanged(QStringLiteral("ethernetSource"));
}

void KyTCPSocketSourcePrivate::onComponentRemoved(KyComponent* component)
{
    // The reference to a removed Ethernet source is kept: the project saves
    // and the user changes it.
    if (qobject_cast<KyEthernetSource*>(component))
        emit source->propertyChanged(QStringLiteral("ethernetSource"));
}

void KyTCPSocketSourcePrivate::onEDisplayTextChanged()
{
    emit source->propertyChanged(QStringLiteral("ethernetSource"));
    if (sender() && sender() == ethernetSource.get()) {
        emit source->update(source);
        emit source->displayTextChanged();
    }
}
