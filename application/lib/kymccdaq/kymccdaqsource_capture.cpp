// KyMccdaqSource: the hooks the packet worker calls on its own thread (set-up,
// the paced capture steps, closing the board, reading and writing log
// records) and the statistics.
#include "kymccdaqsource.h"

#include "kyframeformat.h"
#include "kymccdaqdata.h"
#include "kymccdaqlogheader.h"
#include "kymccdaqsourceprivate.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <cmath>

namespace {

// Below this many microseconds before a step is due the worker yields in a
// loop instead of sleeping: a sleep overshoots by tens of microseconds,
// which at 20 kHz is most of a period.
constexpr qint64 SpinUs = 200;

} // namespace

bool KyMccdaqSource::setupSourceForCapture()
{
    d->frameCount = 0;
    d->txCount = 0;

    // The capture's own copy: the settings may change in the GUI thread
    // while the capture runs.
    KyMccdaqSourcePrivate::Capture c;
    double samplFreq = 0;
    {
        QMutexLocker lock(&d->settingsMutex);
        c.deviceIndex = d->deviceIndex;
        c.adcChannelCount = d->adcChannelCount;
        c.digChannelCount = d->digChannelCount;
        c.gainRange = d->gainRange;
        samplFreq = d->samplFreq;
    }

    if (c.deviceIndex < 0) {
        logMessage(QStringLiteral("No MccDAQ device selected!"));
        return false;
    }
    if (!(samplFreq > 0)) {
        logMessage(QStringLiteral("MccDAQ device sampling frequency is set to 0 Hz!"));
        return false;
    }
    KyMccDAQHALDeviceInfo info;
    if (!d->deviceInfo(c.deviceIndex, info)) {
        logMessage(QStringLiteral("ERROR: Failed to get device information!"));
        return false;
    }
    if (c.gainRange == KyMccDAQHAL::SingleEnded10V) {
        const qint64 maximum = qMin<qint64>(info.seAnalogInputCount, MaxAdcChannels);
        if (c.adcChannelCount > maximum) {
            logMessage(QStringLiteral("ERROR: Too many single-ended analog input channels! Maximum supported "
                                      "single-ended count is: %1")
                           .arg(maximum));
            return false;
        }
    } else {
        const qint64 maximum = info.seAnalogInputCount / 2;
        if (c.adcChannelCount > maximum) {
            logMessage(QStringLiteral("ERROR: Too many differencial analog input channels! Maximum supported "
                                      "differencial count is: %1")
                           .arg(maximum));
            return false;
        }
    }
    const qint64 digitalMaximum = qMin<qint64>(info.digitalInputCount, MaxDigChannels);
    if (c.digChannelCount > digitalMaximum) {
        logMessage(QStringLiteral("ERROR: Too many digital input channels! Maximum supported count is: %1")
                       .arg(digitalMaximum));
        return false;
    }
    if (c.adcChannelCount == 0 && c.digChannelCount == 0) {
        logMessage(QStringLiteral("ERROR: No analog input or digital input configured."));
        return false;
    }

    c.periodUs = 1e6 / samplFreq;
    d->capture = c;
    return d->hal->initDevice(this, unsigned(c.deviceIndex), MccDaqHalDirectionInput,
                              int(c.adcChannelCount), c.gainRange, int(c.digChannelCount));
}

KyReference<KyData> KyMccdaqSource::captureFrame(int timeoutMs, KyTimerBase* clock, bool& error)
{
    KyMccdaqSourcePrivate::Capture& c = d->capture;
    qint64 now = clock->elapsedInUs();
    if (!c.started) {
        c.started = true;
        c.startUs = now;
        c.step = 0;
    }
    // Step k is due at startUs + k * periodUs. Kept in double: a period of
    // a very low frequency does not fit 64 bits.
    const double due = double(c.startUs) + double(c.step) * c.periodUs;
    if (due > double(now)) {
        // Early: wait for the step, but no longer than the worker's time-out
        // in real time, so that a stop is seen (and a clock that stands
        // still, paused, never holds the worker).
        QElapsedTimer waited;
        waited.start();
        const qint64 budgetUs = qint64(timeoutMs) * 1000;
        while (double(now) < due) {
            const qint64 spent = waited.nsecsElapsed() / 1000;
            if (spent >= budgetUs)
                return KyReference<KyData>();
            // In double: the time left may not fit 64 bits.
            const double sleepUs = qMin(due - double(now) - SpinUs, double(budgetUs - spent));
            if (sleepUs > 0)
                QThread::usleep(ulong(sleepUs));
            else
                QThread::yieldCurrentThread();
            now = clock->elapsedInUs();
        }
    }
    if (double(now) - due > c.periodUs) {
        // More than one period late (also after a wait that woke late, on a
        // loaded machine): run at once; the periods passed over are overruns
        // and the schedule stays on its grid, every stamp within a period of
        // its step's due time.
        const qint64 skipped = qint64((double(now) - due) / c.periodUs);
        for (qint64 i = 0; i < skipped; ++i)
            incXRunCount();
        c.step += skipped;
    }

    const qint64 t = now;
    KyReference<KyMccdaqData> datum(new KyMccdaqData(t, int(c.adcChannelCount), int(c.digChannelCount)));
    for (unsigned channel = 0; channel < c.adcChannelCount; ++channel) {
        float volts = 0;
        if (!d->hal->inputAnlogValue(int(channel), c.gainRange, volts)) {
            error = true;
            qCDebug(kyMccdaq) << "MccDAQ - Error capturing analog input";
            return KyReference<KyData>();
        }
        datum->setAnalogValue(int(channel), double(volts));
    }
    if (c.digChannelCount != 0) {
        quint32 word = 0;
        if (!d->hal->inputDigitalValues(word)) {
            error = true;
            qCDebug(kyMccdaq) << "MccDAQ - Error capturing digital input ports";
            return KyReference<KyData>();
        }
        datum->setDigitalValue(word);
    }
    // A failed step keeps its slot: the next call retries it at once.
    ++c.step;
    ++d->frameCount;
    return KyReference<KyData>(datum);
}

void KyMccdaqSource::finishCapture()
{
    d->hal->closeDevice();
}

QList<KyReference<KyData>> KyMccdaqSource::computeStatistics(qint64)
{
    emit updateStatisticCounts(d->frameCount.load(), d->txCount.load(), getXRunCount(), 0);
    return {};
}

void KyMccdaqSource::stop()
{
    KyGenericPacketDataSource::stop();
    d->frameCount = 0;
    d->txCount = 0;
    emit updateStatisticCounts(0, 0, 0, 0);
}

// --- Records ----------------------------------------------------------------

KyReference<KyData> KyMccdaqSource::readFrame(QDataStream& stream)
{
    // A record with a damaged analogue count is passed over whole: the
    // replay goes on with the next one instead of ending there.
    return KyFrameFormat::readNextValidRecord<KyMccdaqData>(stream);
}

bool KyMccdaqSource::writeFrame(QDataStream& stream, qint64 baseTime, KyData* data)
{
    static_cast<KyMccdaqData*>(data)->save(stream, baseTime);
    return true;
}

void KyMccdaqSource::preLivePlaybackFrame(KyReference<KyData>, qint64&) {}

bool KyMccdaqSource::livePlaybackFrame(KyReference<KyData>)
{
    return true;
}

void KyMccdaqSource::setSWOverrunFlag(KyReference<KyData>) {}

bool KyMccdaqSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return true;
}

int KyMccdaqSource::getSeekCacheSize()
{
    return KyMccdaqData::SeekCacheSize;
}

int KyMccdaqSource::getDataFrameStorageSize()
{
    return KyMccdaqData::RecordSize;
}

// --- Log header ---------------------------------------------------------------

void KyMccdaqSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    KyMccdaqLogHeader header;
    {
        QMutexLocker lock(&d->settingsMutex);
        header.adcChannelCount = int(d->adcChannelCount);
        header.deviceName = d->deviceName;
        header.digChannelCount = int(d->digChannelCount);
        header.samplFreq = d->samplFreq;
    }
    header.gainIndex = getGainIndex();
    suffix = KyMccdaqLogHeader::suffix();
    magic = KyMccdaqLogHeader::Magic;
    headerText = header.toText();
}

int KyMccdaqSource::setDataFileParameters(QString& headerText)
{
    qCDebug(kyMccdaq) << "Parsing description:" << headerText;
    KyMccdaqLogHeader header;
    if (!KyMccdaqLogHeader::parse(headerText, header))
        return 1;
    // The setters refuse counts out of range with their own messages.
    setAdcChannelCount(uint(header.adcChannelCount));
    setDigChannelCount(uint(header.digChannelCount));
    {
        QMutexLocker lock(&d->settingsMutex);
        d->samplFreq = header.samplFreq;
    }
    emit propertyChanged(QStringLiteral("samplFreq"));
    setGainIndex(header.gainIndex);
    return 0;
}
