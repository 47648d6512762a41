// KyKvaserLINDriver: the LIN channel list built from the Kvaser CAN
// driver's channels, and the use count that holds that driver while LIN
// channels are open. GUI thread, except driverRef and driverUnref (also the
// LIN sources' workers).
#include "kykvaserlindriver.h"

#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kydrivernotices.h"
#include "kykvaserlinchannel.h"
#include "kylindriverfactory.h"

#include <QtCore/QMetaMethod>

namespace {

constexpr int TransceiverLin = 19;
constexpr int TransceiverLinAlternative = 24;

// The method of object with the signature, looked up in its meta-object.
bool findMethod(QObject* object, const char* signature, QMetaMethod& method)
{
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const int index = object->metaObject()->indexOfMethod(normalized.constData());
    if (index < 0)
        return false;
    method = object->metaObject()->method(index);
    return true;
}

} // namespace

KyKvaserLINDriver::KyKvaserLINDriver()
    : KyLINDriver(QStringLiteral("kvaser-lin-driver"), QStringLiteral("Kvaser LIN driver via linlib"))
{
    setDriverPriorityOrder(44);
    if (!m_linlib.load()) {
        // Said once: the driver stays empty for the whole run.
        KyDriverNotices::post(m_linlib.errorText());
    }
}

KyKvaserLINDriver::~KyKvaserLINDriver()
{
    // A channel still open closes in its destructor and calls driverUnref:
    // release the list outside the mutex.
    QList<KyReference<KyKvaserLINChannel>> channels;
    {
        QMutexLocker lock(&m_mutex);
        channels.swap(m_channels);
        m_enumerationPending = false;
    }
    channels.clear();
}

QString KyKvaserLINDriver::getDriverDescription()
{
    return QStringLiteral("Kvaser LIN interface driver");
}

int KyKvaserLINDriver::getChannelCount()
{
    QList<KyReference<KyKvaserLINChannel>> replaced; // released after the unlock
    QMutexLocker lock(&m_mutex);
    if (m_channels.isEmpty())
        replaced = enumerateLINChannels();
    return m_channels.size();
}

QString KyKvaserLINDriver::getChannelName(int index)
{
    QList<KyReference<KyKvaserLINChannel>> replaced;
    QMutexLocker lock(&m_mutex);
    if (m_channels.isEmpty())
        replaced = enumerateLINChannels();
    if (index < 0 || index >= m_channels.size())
        return QStringLiteral("Kvaser: Unknown LIN channel - index %1").arg(index);
    return m_channels.at(index)->getName();
}

KyLINChannel* KyKvaserLINDriver::getChannel(int index)
{
    QList<KyReference<KyKvaserLINChannel>> replaced;
    QMutexLocker lock(&m_mutex);
    if (m_channels.isEmpty())
        replaced = enumerateLINChannels();
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

QObject* KyKvaserLINDriver::findCANDriver()
{
    for (KyCANDriver* driver : KyCANDriverFactory::instance()->getDriverList()) {
        if (driver->inherits("KyKvaserCANDriver"))
            return driver;
    }
    return nullptr;
}

QList<KyReference<KyKvaserLINChannel>> KyKvaserLINDriver::enumerateLINChannels()
{
    const QLatin1String where("KyKvaserLINDriver::enumerateLINChannels");
    QList<KyReference<KyKvaserLINChannel>> old;
    if (!m_linlib.isLoaded())
        return old;
    QObject* can = findCANDriver();
    if (!can)
        return old;
    QMetaMethod countMethod;
    if (!findMethod(can, "getKvaserChannelCount()", countMethod)) {
        qCWarning(lcKvaserLin).noquote()
            << where + QLatin1String(" failed to resolve getKvaserChannelCount() function");
        return old;
    }
    int count = 0;
    countMethod.invoke(can, Qt::DirectConnection, Q_RETURN_ARG(int, count));
    qCDebug(lcKvaserLin) << "kvaser_channel_count" << count;
    QMetaMethod typeMethod;
    QMetaMethod nameMethod;
    if (!findMethod(can, "getKvaserTransceiverType(int)", typeMethod)) {
        qCWarning(lcKvaserLin).noquote()
            << where + QLatin1String(" failed to resolve getKvaserTransceiverType(int) function");
        return old;
    }
    if (!findMethod(can, "getKvaserChannelName(int)", nameMethod)) {
        qCWarning(lcKvaserLin).noquote()
            << where + QLatin1String(" failed to resolve getKvaserChannelName(int) function");
        return old;
    }
    old.swap(m_channels);
    for (int k = 0; k < count; ++k) {
        int type = -1;
        typeMethod.invoke(can, Qt::DirectConnection, Q_RETURN_ARG(int, type), Q_ARG(int, k));
        if (type != TransceiverLin && type != TransceiverLinAlternative)
            continue;
        QString name;
        nameMethod.invoke(can, Qt::DirectConnection, Q_RETURN_ARG(QString, name), Q_ARG(int, k));
        m_channels.append(KyReference<KyKvaserLINChannel>(new KyKvaserLINChannel(this, k, name)));
    }
    if (!m_channels.isEmpty())
        m_linlib.linInitializeLibrary();
    if (!m_connected) {
        // Automatic connection: a CAN enumeration on another thread arrives
        // on this driver's thread.
        m_connected = connect(can, SIGNAL(channelsEnumerated()), this, SLOT(onChannelListUpdated()));
        if (!m_connected)
            qCWarning(lcKvaserLin).noquote() << where + QLatin1String(" failed to connect channelsEnumerated() signal");
    }
    return old;
}

void KyKvaserLINDriver::driverRef()
{
    QObject* can = findCANDriver();
    if (!can)
        return;
    QMetaMethod method;
    if (!findMethod(can, "driverRef()", method)) {
        qCWarning(lcKvaserLin).noquote()
            << QStringLiteral("KyKvaserLINDriver::driverRef failed to resolve driverRef() function");
        return;
    }
    method.invoke(can, Qt::DirectConnection);
    QMutexLocker lock(&m_mutex);
    ++m_useCount;
}

void KyKvaserLINDriver::driverUnref()
{
    QObject* can = findCANDriver();
    if (!can)
        return;
    QMetaMethod method;
    if (!findMethod(can, "driverUnref()", method)) {
        qCWarning(lcKvaserLin).noquote()
            << QStringLiteral("KyKvaserLINDriver::driverUnref failed to resolve driverUnref() function");
        return;
    }
    // May enumerate the CAN channels and call onChannelListUpdated from
    // inside, with the use count still up.
    method.invoke(can, Qt::DirectConnection);
    QList<KyReference<KyKvaserLINChannel>> replaced;
    {
        QMutexLocker lock(&m_mutex);
        if (m_useCount > 0)
            --m_useCount;
        if (m_useCount > 0 || !m_enumerationPending)
            return;
        replaced = enumerateLINChannels();
        m_enumerationPending = false;
    }
    KyLINDriverFactory::instance()->dispatchChannelListUpdated();
}

void KyKvaserLINDriver::onChannelListUpdated()
{
    QList<KyReference<KyKvaserLINChannel>> replaced;
    {
        QMutexLocker lock(&m_mutex);
        if (m_useCount != 0) {
            m_enumerationPending = true;
            return;
        }
        replaced = enumerateLINChannels();
    }
    KyLINDriverFactory::instance()->dispatchChannelListUpdated();
}
