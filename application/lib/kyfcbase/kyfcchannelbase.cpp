#include "kyfcchannelbase.h"

QString KyFCChannelBase::__null_str;

KyFCChannelBase::KyFCChannelBase(KyFCDevice* device)
    : KyGenericPacketDevice(0xFFFFFFFFu, 0x100000000ull), m_device(device)
{
}

KyFCChannelBase::KyFCChannelBase(const KyFCChannelBase& other)
    : KyGenericPacketDevice(other), m_device(other.m_device), m_cardHandle(other.getCardHandle())
{
}

KyFCChannelBase::~KyFCChannelBase() = default;

bool KyFCChannelBase::openCard()
{
    KyFCBase::Handle handle = nullptr;
    QString error;
    if (!checkError(QStringLiteral("OpenFlexCard"), m_device->open(handle), error)) {
        setError(error);
        return false;
    }
    m_cardHandle.store(handle, std::memory_order_release);
    return true;
}

bool KyFCChannelBase::closeCard()
{
    QString error;
    if (!checkError(QStringLiteral("CloseFlexCard"), m_device->close(getCardHandle()), error)) {
        setError(error);
        return false;
    }
    return true;
}

QString KyFCChannelBase::lastError() const
{
    return m_lastError.text();
}

void KyFCChannelBase::setError(const QString& text)
{
    m_lastError.set(text);
}

QString KyFCChannelBase::getErrorText(KyFCBase::Result result)
{
    const KyFCBase::Api* api = KyFCBase::api();
    char* text = nullptr;
    if (!api || api->getErrorText(result, &text) != 0 || !text)
        return QStringLiteral("<unknown-error>");
    const QString converted = QString::fromLocal8Bit(text);
    api->freeMemory(KyFCBase::FreeText, text);
    return converted;
}

bool KyFCChannelBase::checkError(const QString& operation, KyFCBase::Result result, QString& errorText)
{
    switch (KyFCBase::errorKind(result)) {
    case KyFCBase::KindNote:
        qCWarning(kyFCBase).noquote() << "NOTE: " + operation + QLatin1Char(' ') + getErrorText(result);
        return true;
    case KyFCBase::KindWarning:
        qCWarning(kyFCBase).noquote() << "WARNING: " + operation + QLatin1Char(' ') + getErrorText(result);
        return true;
    case KyFCBase::KindError:
        errorText = getErrorText(result);
        qCWarning(kyFCBase).noquote() << "ERROR: " + operation + QLatin1Char(' ') + errorText;
        return false;
    default:
        return true;
    }
}

bool KyFCChannelBase::getDeviceTimeInUs(qint64& time)
{
    quint32 value = 0;
    quint32 second = 0;
    const KyFCBase::Api* api = KyFCBase::api();
    const KyFCBase::Result result = api->getCurrentTimeStamp(getCardHandle(), &value, &second);
    if (KyFCBase::isError(result)) {
        checkError(QStringLiteral("AdjustTimeDrift"), result, __null_str);
        return false;
    }
    time = qint64(value);
    adjustDeviceTimerWrapAround(time);
    return true;
}

KyFCBase::Result KyFCChannelBase::resetDeviceTimeStamp()
{
    return KyFCBase::api()->resetTimestamp(getCardHandle());
}

bool KyFCChannelBase::listBoardControllers(QList<BoardControllers>& boards, bool& changed)
{
    boards.clear();
    QList<KyReference<KyFCDevice>> devices;
    changed = false;
    const KyFCBase::Result result = KyFCDevice::enumerateFCDevices(devices, changed);
    if (!checkError(QStringLiteral("Enumerate FlexCards"), result, __null_str))
        return false;
    const KyFCBase::Api* api = KyFCBase::api();
    for (const KyReference<KyFCDevice>& device : qAsConst(devices)) {
        BoardControllers board;
        board.device = device;
        KyFCBase::Handle handle = nullptr;
        if (checkError(QStringLiteral("Enumerate FlexCard CC"), device->open(handle), __null_str)) {
            // FlexRay controllers in bits 0-7, CAN controllers in bits 8-15.
            quint32 counts = 0;
            if (checkError(QStringLiteral("Enumerate FlexCard CC"), api->getNumberCcs(handle, &counts), __null_str)) {
                board.flexRay = int(counts & 0xFF);
                board.can = int((counts >> 8) & 0xFF);
            }
            checkError(QStringLiteral("Close FlexCard"), device->close(handle), __null_str);
        }
        boards.append(board);
    }
    return true;
}
