// One port (adapter slot 0-3) of one SX proFRAME card. Copies share one
// state record: a copy is the same port with the same handle and last
// error. Used by one thread at a time; nothing is locked.
#ifndef KYSOLECTRIXDEVICE_H
#define KYSOLECTRIXDEVICE_H

#include "kysox_global.h"
#include "kysxpfkit.h"

#include <core/kyrefcountingobjbase.h>

#include <QtCore/QString>

#include <functional>
#include <memory>

class KYSOX_EXPORT KySolectrixDevice : public KyRefCountingObjBase
{
public:
    KySolectrixDevice(int cardIndex, int adapterIndex, unsigned int capabilities, int firmwareDate,
        int firmwareVersion, int bufferSize, int numberOfBuffers, int bandwidthFactor, int adapterType,
        int adapterVersion, QString description);
    KySolectrixDevice(const KySolectrixDevice& other);
    KySolectrixDevice& operator=(const KySolectrixDevice& other);
    ~KySolectrixDevice() override;

    bool open();
    void close();
    bool isOpen() const;
    bool startRecord();
    bool startPlayback();
    void stop();
    bool waitForEvent(qint64 timeoutInUs);
    bool getNextNextFrame(int& datum);
    qint64 getTimeInUs();
    bool setChannelPixelClock(unsigned int frequencyInHz);
    bool executeINIFile(const QString& path, int eventNumber, std::function<void(QString)> log);

    int getCardIndex() const;
    int getAdapaterIndex() const;
    int getAdapterType() const;
    int getAdapterVersion() const;
    int getBufferSize() const;
    int getNumberOfBUffers() const;
    int getFWDate() const;
    int getFWVersion() const;
    int getSpeedInMb() const;
    QString getDescription() const;
    QString getLastErrorText() const;
    QString getAdapterTypeName() const;
    qint64 getSXPFHandle() const;
    bool isRecordCapable() const;
    bool isPlaybackCapable() const;

    // The adapter table's text, "" for a negative type, "Customer-specific"
    // for the other types up to 16, "unknown" above.
    static QString adapterTypeName(int type);

    struct State;

private:
    std::shared_ptr<State> d;
};

#endif // KYSOLECTRIXDEVICE_H
