// KySoundSourcePrivate: state of a sound source and the closing of all its
// devices.
#include "kysoundsourceprivate.h"

#include "kylogdatafile.h"
#include "kysoundiodevice.h"
#include "kysoundsource.h"
#include "kytimerbase.h"

#include <QtCore/QTimer>
#include <QtMultimedia/QAudioInput>
#include <QtMultimedia/QAudioOutput>

KySoundSourcePrivate::KySoundSourcePrivate(KySoundSource* owner, KyProject* project)
    : QObject(nullptr), owner(owner), project(project)
{
}

KySoundSourcePrivate::~KySoundSourcePrivate() = default;

void KySoundSourcePrivate::closeAll()
{
    if (audioInput) {
        // No state report of a closing input may reach the source.
        QObject::disconnect(audioInput, nullptr, owner, nullptr);
        audioInput->stop();
        audioInput->deleteLater();
        audioInput = nullptr;
    }
    if (captureCheck) {
        captureCheck->stop();
        captureCheck->deleteLater();
        captureCheck = nullptr;
    }
    lastCaptureDataMs = 0;
    captureSilenceSeen = false;
    if (captureDevice) {
        captureDevice->flushToOutputFile();
        captureDevice->close();
        delete captureDevice; // completes and closes its log file
        captureDevice = nullptr;
    }
    captureState = QAudio::IdleState;
    if (audioOutput) {
        QObject::disconnect(audioOutput, nullptr, owner, nullptr);
        audioOutput->stop();
        audioOutput->deleteLater();
        audioOutput = nullptr;
    }
    closePlaybackDevice();
    playbackFile = nullptr;
    seekPositionInUs = 0;
    playbackDurationInUs = 0;
    clock = nullptr;
    pendingBlock = nullptr;
    lastDispatchTimeInUs = 0;
    currentFormat = QAudioFormat();
}

QString KySoundSourcePrivate::audioErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("the device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("the device failed to transfer sound");
    case QAudio::UnderrunError:
        return QStringLiteral("the sound was not transferred in time");
    case QAudio::FatalError:
        return QStringLiteral("the device or its audio server is gone");
    case QAudio::NoError:
        break;
    }
    return QStringLiteral("the audio system ended the transfer");
}
