#ifndef KYKVASERLINLIB_H
#define KYKVASERLINLIB_H

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

Q_DECLARE_LOGGING_CATEGORY(lcKvaserLin)

// The LINlib entry points the Kvaser LIN channels call, resolved at run time
// from the vendor library: $PELKORA_LINLIB when set, else "liblinlib.so".
// Status results are LINlib's: 0 or a handle on
// success, negative codes on failure (statusText).
class KyKvaserLinlib
{
public:
    // Status codes the channels act on.
    enum Status { NoMsg = -1, Param = -7, Timeout = -11 };

    // Open modes (linOpenChannel).
    enum OpenMode { Master = 1, Slave = 2 };

    // Message flags of linReadMessageWait.
    enum MessageFlags {
        MsgTx = 0x01,
        MsgRx = 0x02,
        MsgWakeUp = 0x04,
        MsgNoData = 0x08,
        MsgChecksumError = 0x10,
        MsgParityError = 0x20,
        MsgSynchError = 0x40,
        MsgBitError = 0x80
    };

    // LINlib fills a timing record of its own here on every read. The
    // channels never look at it; the room is generous so that no layout of
    // the record can write past it.
    struct MessageInfo
    {
        alignas(8) unsigned char bytes[512];
    };

    using InitializeLibrary = void (*)();
    using OpenChannel = int (*)(int channel, int flags);
    using HandleCall = int (*)(int handle);
    using SetBitrate = int (*)(int handle, unsigned int bitsPerSecond);
    using MessageCall = int (*)(int handle, unsigned int id, const void* data, unsigned int length);
    using IdCall = int (*)(int handle, unsigned int id);
    using ReadMessageWait = int (*)(int handle, unsigned int* id, void* data, unsigned int* length,
                                    unsigned int* flags, MessageInfo* info, unsigned long timeoutInMs);
    using ReadTimer = unsigned long (*)(int handle);
    using WriteSync = int (*)(int handle, unsigned long timeoutInMs);
    using WriteWakeup = int (*)(int handle, unsigned int count, unsigned int interval);

    InitializeLibrary linInitializeLibrary = nullptr;
    OpenChannel linOpenChannel = nullptr;
    HandleCall linClose = nullptr;
    HandleCall linBusOn = nullptr;
    HandleCall linBusOff = nullptr;
    SetBitrate linSetBitrate = nullptr;
    MessageCall linUpdateMessage = nullptr;
    IdCall linClearMessage = nullptr;
    ReadMessageWait linReadMessageWait = nullptr;
    ReadTimer linReadTimer = nullptr;
    MessageCall linWriteMessage = nullptr;
    WriteSync linWriteSync = nullptr;
    IdCall linRequestMessage = nullptr;
    WriteWakeup linWriteWakeup = nullptr;

    // Loads the library and resolves every entry point; on failure every
    // entry point stays null and errorText() tells why: the user's text that
    // the library is not installed (with the loader's reason) or lacks an
    // entry point.
    bool load();
    bool isLoaded() const { return m_loaded; }
    QString errorText() const { return m_error; }

    // The text of a LINlib status; "Unknown error" for codes without one.
    static QString statusText(int status);

    KyKvaserLinlib() = default;
    ~KyKvaserLinlib();
    KyKvaserLinlib(const KyKvaserLinlib&) = delete;
    KyKvaserLinlib& operator=(const KyKvaserLinlib&) = delete;

private:
    bool m_loaded = false;
    QString m_error;
};

#endif // KYKVASERLINLIB_H
