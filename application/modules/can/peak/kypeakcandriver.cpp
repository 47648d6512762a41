#include "kypeakcandriver.h"

#include "kydrivernotices.h"
#include "kypcanbasic.h"
#include "kypeakcanchannel.h"

#include <QtCore/QLoggingCategory>

#include <cstring>

Q_LOGGING_CATEGORY(lcPeakCan, "pelkora.can.peak", QtWarningMsg)

const quint16 KyPeakCANDriver::ProbeHandles[16] = {0x51,  0x52,  0x53,  0x54,  0x55,  0x56,  0x57,  0x58,
                                                   0x509, 0x50A, 0x50B, 0x50C, 0x50D, 0x50E, 0x50F, 0x510};

namespace {
struct RateCode
{
    int bitRate;
    quint16 code;
};
// Bit rates in bit/s and the library's codes for them (BTR0/BTR1 of the
// controller at its 8 MHz clock).
constexpr RateCode RateTable[] = {
    {5000, 0x7F7F},   {10000, 0x672F},  {33333, 0x8B2F},  {47619, 0x1414},  {50000, 0x472F},
    {83000, 0x852B},  {95000, 0xC34E},  {100000, 0x432F}, {125000, 0x031C}, {250000, 0x011C},
    {500000, 0x001C}, {800000, 0x0016}, {1000000, 0x0014},
};
} // namespace

KyPeakCANDriver::KyPeakCANDriver()
    : KyCANDriver(QStringLiteral("peak-can-driver"), QStringLiteral("PEAK CAN driver"))
{
    enumerateDevices();
}

KyPeakCANDriver::~KyPeakCANDriver() = default;

QString KyPeakCANDriver::getDriverDescription()
{
    return QStringLiteral("PEAK CAN interface driver");
}

int KyPeakCANDriver::getChannelCount()
{
    return m_channels.size();
}

QString KyPeakCANDriver::getChannelName(int index)
{
    if (index < 0 || index >= m_channels.size())
        return QString();
    return m_channels.at(index)->getObjectText();
}

KyCANChannel* KyPeakCANDriver::getChannel(int index)
{
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

bool KyPeakCANDriver::enumerateDevices()
{
    // Channels still held by sources stay alive with their references.
    m_channels.clear();
    QString error;
    const KyPCANBasic::Api* api = KyPCANBasic::api(&error);
    if (!api) {
        if (!m_missingLibraryReported) {
            m_missingLibraryReported = true;
            KyDriverNotices::post(error);
        }
        return false;
    }
    for (int index = 0; index < 16; ++index) {
        const quint16 handle = ProbeHandles[index];
        quint32 condition = 0;
        if (api->getValue(handle, KyPCANBasic::ParamChannelCondition, &condition, sizeof(condition))
                != KyPCANBasic::Ok
            || condition != KyPCANBasic::ChannelAvailable)
            continue;
        qCDebug(lcPeakCan).nospace() << " PCAN channel " << index << " available";
        char name[100];
        memset(name, 0, sizeof(name));
        const quint32 status = api->getValue(handle, KyPCANBasic::ParamHardwareName, name, sizeof(name));
        name[sizeof(name) - 1] = '\0';
        qCDebug(lcPeakCan).nospace() << "name " << status << " " << name;
        m_channels.append(KyReference<KyPeakCANChannel>(new KyPeakCANChannel(index, handle, this)));
    }
    return false;
}

quint16 KyPeakCANDriver::bitRateCode(int bitRate)
{
    for (const RateCode& entry : RateTable) {
        if (entry.bitRate == bitRate)
            return entry.code;
    }
    return 0;
}
