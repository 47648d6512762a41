// Overview update thread (writes one overview data file) and overview loader
// thread (reads one into a curve's buffer); each runs on its own thread.
#include "kygraphoverviewthreads.h"

#include "kydataiterator.h"
#include "kygraphdatabuffer.h"
#include "kygraphoverviewdispatcher.h"
#include "kygraphoverviewfile.h"
#include "kygraphpresenter.h"
#include "kysession.h"
#include "kysignaldata.h"
#include "kyslavesource.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

namespace {
// Writes a thinned copy of a session's values to a file on one thread, and reads such a file back
// into the dispatcher's buffer on another. Both threads use the dispatcher by plain pointer, so it
// must outlive them, and both poll an atomic flag once per step, which lets another thread end
// them early. The constant is the flag bit that gets a value written even when the thinning would
// skip it.
constexpr int OverviewOverrunFlag = 0x200;
}

// --- Update thread ------------------------------------------------------------

KyGraphOverviewUpdateThread::KyGraphOverviewUpdateThread(const QString& path, KyGraphOverviewDispatcher* dispatcher,
                                                         KyReference<KyDataIterator> iterator)
    : m_path(path), m_dispatcher(dispatcher), m_iterator(std::move(iterator))
{
}

KyGraphOverviewUpdateThread::~KyGraphOverviewUpdateThread()
{
    // A QThread must not be destroyed while it runs, and run() uses members of this class, so the
    // join has to happen here and not in the base. It does not cancel: without an earlier abort()
    // it lasts until the run is finished.
    wait();
}

void KyGraphOverviewUpdateThread::run()
{
    KyGraphPresenter* presenter = m_dispatcher->getPresenter();
    auto* slave = qobject_cast<KySlaveSource*>(m_dispatcher->getSource());
    m_written = 0;
    m_succeeded = false;

    KyGraphOverviewFile::Writer writer(m_path);
    if (!writer.open(slave ? slave->getSignalKey() : QString())) {
        presenter->logMessage(QStringLiteral("ERROR: failed to open ") + m_path + QStringLiteral(" for writing: ")
                              + writer.errorString());
        m_running.store(false);
        // An old file would stand for data it no longer matches.
        QFile::remove(m_path);
        return;
    }

    // Without a session, or with an end time of 0, the loop is skipped and a file with just the
    // header is committed, which counts as success.
    KySession* session = m_iterator->getSession();
    if (session && session->getEndTimeInUs() != 0) {
        const double n = double(qMax(presenter->maximumNumberOfSamples(), 100000));
        const double recordedEnd = double(session->getRecordedEndTimeInUs());
        qint64 written = 0;
        QElapsedTimer progressClock;
        progressClock.start();
        while (m_running.load(std::memory_order_relaxed)) {
            const KyReference<KyData> datum = m_iterator->stepToNextEvent();
            if (!datum)
                break;
            if (KySignalData::isSignalData(datum.data())) {
                auto* value = static_cast<KySignalData*>(datum.data());
                const qint64 t = value->getTimeStampInUs();
                // Value number k is due once t reaches k/n of the recorded time. With n = 100000
                // and 10 s recorded, that is one value per 100 µs: a signal with a value every 10
                // µs keeps about every tenth, one with a value every 1 ms keeps them all. After a
                // gap the count lags behind, so values are taken one after another until it has
                // caught up. Forced values count too and push the next regular one back.
                const bool due = written == 0 || double(t) / recordedEnd * n >= double(written);
                if (due || (value->getFlags() & OverviewOverrunFlag)) {
                    writer.writeRecord(t, value->getValue(), value->getFlags());
                    ++written;
                }
            }
            // At most one signal per 50 ms, so that a fast iteration does not flood the receiver's
            // event queue.
            if (progressClock.nsecsElapsed() > 50000000) {
                emit progress(int(m_iterator->getProgress()));
                progressClock.restart();
            }
        }
        m_written = written;
        emit progress(int(m_iterator->getProgress()));
    }

    // Also reached when abort() comes after the last value was read; the run still counts as
    // cancelled. cancel() alone would leave an older file in place, hence the explicit remove.
    if (!m_running.load()) {
        writer.cancel();
        QFile::remove(m_path);
        presenter->logMessage(QStringLiteral("WARNING: overview generation cancelled, no overview data for ")
                              + m_path);
        return;
    }
    if (!writer.commit()) {
        QFile::remove(m_path);
        presenter->logMessage(QStringLiteral("ERROR: failed to write ") + m_path + QStringLiteral(": ")
                              + writer.errorString());
        return;
    }
    m_succeeded = true;
}

// --- Loader thread ------------------------------------------------------------

KyGraphOverviewLoaderThread::KyGraphOverviewLoaderThread(const QString& path, KyGraphOverviewDispatcher* dispatcher)
    : m_path(path), m_dispatcher(dispatcher)
{
}

KyGraphOverviewLoaderThread::~KyGraphOverviewLoaderThread()
{
    // Unlike the update thread, this one is told to stop first, so the join takes no longer than
    // the record in progress.
    stop();
    wait();
}

void KyGraphOverviewLoaderThread::run()
{
    KyGraphPresenter* presenter = m_dispatcher->getPresenter();
    KySource* source = m_dispatcher->getSource();
    auto* slave = qobject_cast<KySlaveSource*>(source);
    if (!slave) {
        presenter->logMessage(QStringLiteral("ERROR: incompatible source ")
                              + (source ? source->getDisplayText() : QString()));
        return;
    }
    KyGraphOverviewFile::Reader reader(m_path);
    if (!reader.open()) {
        presenter->logMessage(QStringLiteral("ERROR: failed to open ") + m_path + QStringLiteral(" for reading: ")
                              + reader.errorString());
        m_running.store(false);
        return;
    }
    QString key;
    const KyGraphOverviewFile::Reader::Format format = reader.readHeader(key);
    if (format == KyGraphOverviewFile::Reader::WrongMagic || format == KyGraphOverviewFile::Reader::Unreadable) {
        presenter->logMessage(QStringLiteral("ERROR: wrong magic, ") + m_path
                              + QStringLiteral(" probably corrupt, regenerate overview data for graph"));
        reader.close();
        return;
    }
    // Old files are still loaded; their records just come back with flags 0.
    if (format == KyGraphOverviewFile::Reader::Old) {
        presenter->logMessage(QStringLiteral("WARNING: old graph format for ") + m_path
                              + QStringLiteral(", re-generate overview data for graph"));
    }
    // The file name may hold a shortened, hashed form of the key, while the header holds all of
    // it, so this comparison is the exact one. On a mismatch nothing reaches the buffer.
    if (key != slave->getSignalKey()) {
        presenter->logMessage(QStringLiteral("ERROR: source-key missmatch, regenerate overview data for graph"));
    } else {
        // The floor is above the 100000 the update thread aims at. With a setting of 50000, that
        // leaves room for 50000 values written because of their flag.
        const int maximum = qMax(presenter->maximumNumberOfSamples(), 150000);
        KyGraphDataBuffer* buffer = m_dispatcher->getDataBuffer().data();
        while (m_running.load(std::memory_order_relaxed) && !reader.atEnd()) {
            qint64 t = 0;
            double v = 0;
            qint32 flags = 0;
            // atEnd() stays false while a cut record is left in the block, so the loop has to end
            // here or it would never finish.
            if (!reader.readRecord(t, v, flags)) {
                qCDebug(lcKyGraph) << "overview file" << m_path << "ends in a cut record; dropped";
                break;
            }
            buffer->append(t, v, flags, maximum);
            // Cheap enough to call per record: requests made while one is already queued post
            // nothing.
            presenter->requestRefresh();
        }
        qCDebug(lcKyGraph) << "***" << source->getDisplayText() << buffer->size();
    }
    reader.close();
}
