// Run and merge of the session exports; run on the GUI thread, the merge on
// the export thread.
#include "kysessionexport.h"

#include "kydata.h"
#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kydialogprovider.h"
#include "kyexporttarget.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysystemutil.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QThread>

#include <memory>

KySessionExport::KySessionExport(const QString& settingsKey, const QString& caption, const QString& filter)
    : m_settingsKey(settingsKey), m_caption(caption), m_filter(filter)
{
}

KySessionExport::~KySessionExport() = default;

void KySessionExport::run(QWidget* parent, KyProject* project, KySession* session, QString path)
{
    Q_UNUSED(parent)
    Q_UNUSED(project)
    if (!session)
        return;
    // Remembered here because path is overwritten below; it also decides whether a missing result
    // is reported at the end.
    const bool chosenHere = path.isEmpty();
    if (chosenHere) {
        const QString directory = KySystemUtil::getGlobalSettingString(m_settingsKey);
        path = KyExportTarget::chooseSaveFileName(KySystemUtil::getApplicationTopLevelWindow(), m_caption, directory,
                                                  m_filter);
        if (path.isEmpty())
            return;
        KySystemUtil::setGlobalSettingString(m_settingsKey, QFileInfo(path).absolutePath());
    }
    // The worker gets a plain pointer, so this counted reference keeps the session alive until the
    // thread has ended.
    const KyReference<KySession> held(session);
    std::unique_ptr<KyDialogProvider::Progress> dialog = KyDialogProvider::current()->openProgress(
        nullptr, QStringLiteral("Exporting to %1...").arg(path), QStringLiteral("Abort Export"), 0, 100);
    m_progress.store(0);
    std::atomic<bool> running{true};
    // Taken before the thread starts, so that wroteSince has the target's earlier state to compare
    // with.
    const QByteArray before = KyExportTarget::beforeExport(path);
    // The lambda captures locals by reference, so run() must not return before the thread has
    // ended.
    std::unique_ptr<QThread> thread(
        QThread::create([&] { exportSession(held.data(), path, &running, &m_progress); }));
    thread->start(QThread::InheritPriority);
    quint64 shown = 0;
    // Wakes about every 20 ms to poll the dialog. Abort only clears the flag; the loop goes on
    // until the worker has seen it and returned.
    while (!thread->wait(20)) {
        if (dialog->wasCanceled())
            running.store(false);
        const quint64 now = m_progress.load();
        if (now != shown) {
            dialog->asynchSetValue(int(now));
            shown = now;
        }
    }
    dialog.reset();
    if (chosenHere && !KyExportTarget::wroteSince(path, before))
        KyExportTarget::reportNotWritten(KySystemUtil::getApplicationTopLevelWindow(), getObjectText(), path);
}

KySessionExportMerge::KySessionExportMerge(KySession* session)
{
    const QList<KyReference<KyLogDataFile>> files = session->getLogDataFileList();
    // Collected in a pass of its own, so that numbering also avoids channels of files later in the
    // list. Bus channels 0, 2, 0, 1 become 3, 2, 4, 1.
    QSet<int> imported;
    for (const KyReference<KyLogDataFile>& file : files) {
        if (file->getBusChannel() > 0)
            imported.insert(file->getBusChannel());
    }
    int next = 1;
    for (const KyReference<KyLogDataFile>& file : files) {
        KyReference<KyDataSource> source = file->getSource();
        if (!source)
            continue;
        KyReference<KyDataSourceIterator> iterator = source->startIterateAll(file.data());
        if (!iterator) {
            session->logMessage(QStringLiteral("Failed to start iterate on logfile: ") + source->getObjectText());
            continue;
        }
        m_total += iterator->getItemCount();
        // Read ahead so that next() has a time stamp to compare; a source without records leaves
        // null here but still takes its channel number.
        KyReference<KyData> first = iterator->nextData();
        int number = file->getBusChannel();
        if (number <= 0) {
            while (imported.contains(next))
                ++next;
            number = next++;
        }
        m_channels.append(Channel{number, source, iterator, first});
    }
}

KySessionExportMerge::~KySessionExportMerge() = default;

KyReference<KyData> KySessionExportMerge::next(int& channel)
{
    Channel* chosen = nullptr;
    for (Channel& entry : m_channels) {
        if (!entry.current)
            continue;
        // The strict comparison leaves a tie with the earlier channel.
        if (!chosen || entry.current->getTimeStampInUs() < chosen->current->getTimeStampInUs())
            chosen = &entry;
    }
    if (!chosen)
        return KyReference<KyData>();
    KyReference<KyData> record = chosen->current;
    // Only the chosen channel moves on, so the result is in time order as long as each iterator
    // delivers in time order.
    chosen->current = chosen->iterator->nextData();
    channel = chosen->number;
    ++m_taken;
    return record;
}

quint64 KySessionExportMerge::percent() const
{
    // Without this, a zero total would divide by zero and a zero count would wrap around in the
    // unsigned subtraction.
    if (m_total == 0 || m_taken == 0)
        return 0;
    // With 200 records in total and 51 taken, 100 * 50 / 200 gives 25. The cap holds if the
    // iterators deliver more than they counted.
    return qMin<quint64>(100 * (m_taken - 1) / m_total, 100);
}
