// Run-time loading of Kvaser LINlib and its status texts.
#include "kykvaserlinlib.h"

#include "kyvendorlibrary.h"

Q_LOGGING_CATEGORY(lcKvaserLin, "pelkora.lin.kvaser", QtWarningMsg)

KyKvaserLinlib::~KyKvaserLinlib()
{
    // The library stays mapped: channels held elsewhere may still call it
    // while the process ends.
}

bool KyKvaserLinlib::load()
{
    if (m_loaded)
        return true;
    KyVendorLibrary library;
    if (library.open("PELKORA_LINLIB", {"liblinlib.so"})) {
        library.resolve("linInitializeLibrary", linInitializeLibrary);
        library.resolve("linOpenChannel", linOpenChannel);
        library.resolve("linClose", linClose);
        library.resolve("linBusOn", linBusOn);
        library.resolve("linBusOff", linBusOff);
        library.resolve("linSetBitrate", linSetBitrate);
        library.resolve("linUpdateMessage", linUpdateMessage);
        library.resolve("linClearMessage", linClearMessage);
        library.resolve("linReadMessageWait", linReadMessageWait);
        library.resolve("linReadTimer", linReadTimer);
        library.resolve("linWriteMessage", linWriteMessage);
        library.resolve("linWriteSync", linWriteSync);
        library.resolve("linRequestMessage", linRequestMessage);
        library.resolve("linWriteWakeup", linWriteWakeup);
    }
    // A failed load leaves every entry point null.
    m_loaded = library.finish();
    m_error = library.unusableText(QStringLiteral("Kvaser LINlib"), QStringLiteral("no Kvaser LIN channels"));
    return m_loaded;
}

QString KyKvaserLinlib::statusText(int status)
{
    switch (status) {
    case 0: return QStringLiteral("OK - no error");
    case -1: return QStringLiteral("No messages available");
    case -3: return QStringLiteral("Not running");
    case -4: return QStringLiteral("Currently running");
    case -5: return QStringLiteral("Master only");
    case -6: return QStringLiteral("Slave only");
    case -7: return QStringLiteral("Error in parameter");
    case -8:
        return QStringLiteral("Specified hardware not found. This error is reported when the LIN transceiver isn't "
                              "powered up");
    case -9: return QStringLiteral("Out of memory");
    case -10: return QStringLiteral("No channels avaliable");
    case -11: return QStringLiteral("Timeout occurred");
    case -12: return QStringLiteral("Library not initialized");
    case -13: return QStringLiteral("Can't get handle");
    case -14: return QStringLiteral("Handle is invalid");
    case -15: return QStringLiteral("CAN error");
    case -16: return QStringLiteral("There was an error response from the LIN interface");
    case -17: return QStringLiteral("The LIN interface response wasn't the expected one");
    case -18: return QStringLiteral("CAN driver type not supported");
    case -19:
        return QStringLiteral("DeviceIOControl failed; use the Win32 GetLastError API to get the real (WIn32) error "
                              "code");
    case -20: return QStringLiteral("The card was removed or not inserted");
    case -21: return QStringLiteral("The license is not valid");
    case -22: return QStringLiteral("Internal error in the driver");
    case -23: return QStringLiteral("Access denied");
    case -24: return QStringLiteral("Function not supported in this version");
    default: return QStringLiteral("Unknown error");
    }
}
