#include "kysearcher.h"

#include "kydatasource.h"
#include "kydialogrunner.h"
#include "kygraphpresenterinterface.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysystemutil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QProgressDialog>

KySearcher::KySearcher(KyProject* project, QList<KyReference<KySession>> sessions,
                       KyReference<KyDataSource> source, KySourceSearchFilter::SearchType type,
                       bool triggerOnConditionStateChange, QString text)
    : m_project(project)
    , m_sessions(std::move(sessions))
    , m_source(std::move(source))
    , m_searchType(type)
    , m_triggerOnConditionStateChange(triggerOnConditionStateChange)
    , m_text(std::move(text))
{
    qRegisterMetaType<KyDataSource*>("KyDataSource*");
    m_progressDialog = new QProgressDialog(QStringLiteral("Searching ..."), QStringLiteral("Stop"), 0, 0,
                                           KySystemUtil::getApplicationTopLevelWindow());
    m_progressDialog->setObjectName(QStringLiteral("searchProgressDialog"));
    m_progressDialog->setAutoClose(false);
    m_progressDialog->setAutoReset(false);
    m_progressDialog->setWindowModality(Qt::WindowModal);
    m_progressDialog->setValue(0);
    // The dialog shows itself after its minimum duration once a value is set;
    // run() shows it, nothing else must.
    m_progressDialog->setMinimumDuration(INT_MAX);
    connect(m_progressDialog, &QProgressDialog::canceled, this, &KySearcher::onCancel);
}

KySearcher::~KySearcher()
{
    if (m_current)
        leaveSession();
    delete m_progressDialog;
}

bool KySearcher::isSearchable(const KyLogDataFile* file) const
{
    const KyReference<KyDataSource> source = file->getSource();
    return source && (!m_source || source.data() == m_source.data());
}

int KySearcher::nextSearchableSession(int from) const
{
    // A session without a log file of a searched source would never report
    // its end: it is passed over.
    for (int index = from; index < m_sessions.size(); ++index) {
        for (const KyReference<KyLogDataFile>& file : m_sessions.at(index)->getLogDataFileList()) {
            if (isSearchable(file.data()))
                return index;
        }
    }
    return m_sessions.size();
}

void KySearcher::startSession(int index)
{
    m_sessionIndex = index;
    KySession* session = m_sessions.at(index).data();
    m_current = m_sessions.at(index);
    m_expectedCount = 0;
    // The session starts each source once, so each source is connected and
    // counted once even when it recorded more than one file here: a second
    // connection would double its matches and wait for an end that never comes.
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        if (!isSearchable(file.data()))
            continue;
        const KyReference<KyDataSource> source = file->getSource();
        bool known = false;
        for (const KyReference<KyDataSource>& s : qAsConst(m_connected))
            known = known || s.data() == source.data();
        if (known)
            continue;
        connect(source.data(), &KyDataSource::searchStarted, this, &KySearcher::onStartSearch, Qt::QueuedConnection);
        connect(source.data(), &KyDataSource::endSearch, this, &KySearcher::onEndSearch, Qt::QueuedConnection);
        connect(source.data(), &KyDataSource::searchAborted, this, &KySearcher::onSearchAborted,
                Qt::QueuedConnection);
        connect(source.data(), &KyDataSource::match, this, &KySearcher::onMatch, Qt::QueuedConnection);
        m_connected.append(source);
        ++m_expectedCount;
    }
    m_endedCount = 0;
    m_progressDialog->setLabelText(QStringLiteral("Searching in session %1").arg(session->getObjectText()));
    if (!session->startSearch(m_searchType, m_triggerOnConditionStateChange, m_project.data(), m_text)) {
        m_stopped = true;
        leaveSession();
        m_progressDialog->reject();
    }
}

void KySearcher::leaveSession()
{
    if (!m_current)
        return;
    const KyReference<KySession> session = m_current;
    m_current = KyReference<KySession>();
    // Stops every source of the session and waits until each is idle, so no
    // search thread runs any more after this.
    session->stop(m_project.data());
    for (const KyReference<KyDataSource>& source : qAsConst(m_connected))
        disconnect(source.data(), nullptr, this, nullptr);
    m_connected.clear();
    // Reports that the stopped threads queued before they ended must not
    // reach the next session's count or the result list.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

bool KySearcher::run()
{
    if (m_sessions.isEmpty())
        return false;
    const int first = nextSearchableSession(0);
    if (first >= m_sessions.size())
        return false;

    const KyReference<KySession> previous(m_project->getCurrentSession());
    const qint64 previousPosition = previous ? previous->getPlayPositionInUs() : 0;

    startSession(first);
    if (m_stopped) {
        m_project->logMessage(QStringLiteral("ERROR: Failed to start search activity ..."));
        m_project->stop(false);
        return false;
    }

    m_progressDialog->setSizeGripEnabled(false);
    const int result = KyDialogRunner::exec(m_progressDialog);
    // A dialog answered without its slots having ended the search (or closed
    // some other way) must not leave search threads behind.
    if (m_current) {
        m_stopped = true;
        leaveSession();
    }

    m_project->setHighlightedText(m_text, Qt::CaseInsensitive);
    if (previous)
        m_project->seekToPositionForSession(previous.data(),
                                            previousPosition - previous->getStartTimeOffsetInUs());

    if (m_graph) {
        if (m_triggerOnConditionStateChange && !m_curve.isEmpty()) {
            KySearchMatch start = m_curve.first();
            start.timeInUs = 0;
            start.level = false;
            m_curve.prepend(start);
        }
        m_graph->showSearchResults(m_curve);
    }
    return result == QDialog::Accepted;
}

void KySearcher::onStartSearch() {}

void KySearcher::onMatch(KyDataSource* source, qlonglong time_pos, QString data_content_text)
{
    if (m_stopped)
        return;
    KySession* session = m_current.data();
    ++m_matchCount;
    if (m_matchCount >= m_maximumMatches) {
        m_project->logMessage(QStringLiteral("More then 1000 matches, stopping search"));
        leaveSession();
        m_stopped = true;
        m_progressDialog->accept();
    }
    if (m_graph) {
        KySearchMatch point(source->getObjectID(), time_pos, true, data_content_text);
        if (!m_triggerOnConditionStateChange) {
            m_curve.append(point);
        } else if (m_curve.isEmpty() || m_curve.last().sourceId == point.sourceId) {
            // Each match is a vertical step of the curve.
            point.level = m_toggle;
            m_curve.append(point);
            point.level = !m_toggle;
            m_curve.append(point);
            m_toggle = !m_toggle;
        }
    }
    m_project->emitNewSearchMatch(session, source, time_pos, data_content_text);
}

void KySearcher::onEndSearch()
{
    if (m_stopped)
        return;
    ++m_endedCount;
    if (m_endedCount < m_expectedCount)
        return;
    leaveSession();
    const int next = nextSearchableSession(m_sessionIndex + 1);
    if (next >= m_sessions.size()) {
        m_progressDialog->accept();
        return;
    }
    startSession(next);
}

void KySearcher::onSearchAborted()
{
    if (m_stopped)
        return;
    m_stopped = true;
    leaveSession();
    m_progressDialog->reject();
}

void KySearcher::onCancel()
{
    m_stopped = true;
    leaveSession();
    // The dialog closes itself as cancelled; close it also when the signal
    // came from elsewhere than its button.
    if (m_progressDialog->isVisible())
        m_progressDialog->reject();
}
