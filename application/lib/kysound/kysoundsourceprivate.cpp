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
        // The log file is completed now; a closed device takes no more
        // bytes (nothing reaches the source), and an input still on its
        // way out of a report may hold it until the event loop turns.
        captureDevice->setOutputFile(nullptr);
        captureDevice->close();
        captureDevice->deleteLater();
        captureDevice = nullptr;
    }
    captureState = QAudio::IdleState;
    captureStarting = false;
    if (audioOutput) {
        QObject::disconnect(audioOutput, nullptr, owner, nullptr);
        audioOutput->stop();
        audioOutput->deleteLater();
        audioOutput = nullptr;
    }
    if (playbackCheck) {
        playbackCheck->stop();
        playbackCheck->deleteLater();
        playbackCheck = nullptr;
    }
    playbackTaken = -1;
    playbackProgressMs = 0;
    playbackStallSeen = false;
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
