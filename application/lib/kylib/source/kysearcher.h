#ifndef KYSEARCHER_H
#define KYSEARCHER_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"
#include "kysearchmatch.h"
#include "kysourcesearchfilter.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

class KyDataSource;
class KyGraphPresenterInterface;
class KyLogDataFile;
class KyProject;
class KySession;
class QProgressDialog;

// One search over recorded sessions: asks one session after the other to
// search (each of its sources reads its log file in its own search thread),
// hands every match to the project (newSearchMatch), stops at 1000 matches,
// shows a cancellable progress dialog and finally draws the matches as an
// on/off curve into a graph presenter.
//
//     KyReference<KySearcher> searcher(new KySearcher(project, sessions, {}, type, false, text));
//     searcher->setGraphPresenterInterface(graph);   // optional
//     const bool complete = searcher->run();          // modal
//
// GUI thread only: the sources' signals arrive through queued connections
// while the progress dialog's modal loop runs.
class KYLIB_EXPORT KySearcher : public KyObject
{
    Q_OBJECT
public:
    static constexpr int MaximumMatches = 1000;

    // source: the one data source whose matches are wanted, or null for all.
    KySearcher(KyProject* project, QList<KyReference<KySession>> sessions, KyReference<KyDataSource> source,
               KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange, QString text);

    const QString getObjectText() override { return QStringLiteral("Searcher"); }

    // The graph that receives the curve (not owned); null for none.
    void setGraphPresenterInterface(KyGraphPresenterInterface* graph) { m_graph = graph; }

    // Searches; true when every session was searched or the match limit was
    // reached, false when nothing could be searched, a source aborted or the
    // user pressed Stop. The progress dialog runs through KyDialogRunner.
    bool run();

    // The dialog shown during run(); for tests and the dialog seam.
    QProgressDialog* progressDialog() const { return m_progressDialog; }
    int matchCount() const { return m_matchCount; }

public slots:
    void onStartSearch();
    void onEndSearch();
    void onSearchAborted();
    void onMatch(KyDataSource* source, qlonglong time_pos, QString data_content_text);
    void onCancel();

protected:
    ~KySearcher() override;

private:
    void startSession(int index);
    void leaveSession();
    // Whether the file belongs to a source this search covers.
    bool isSearchable(const KyLogDataFile* file) const;
    // The first index from `from` on whose session has a log file of a
    // searched source; the list's size when none.
    int nextSearchableSession(int from) const;

    KyReference<KyProject> m_project;
    QList<KyReference<KySession>> m_sessions;
    KyReference<KyDataSource> m_source;
    KySourceSearchFilter::SearchType m_searchType;
    bool m_triggerOnConditionStateChange;
    QString m_text;
    int m_endedCount = 0;
    int m_expectedCount = 0;
    QProgressDialog* m_progressDialog; // owned
    int m_sessionIndex = 0;
    int m_maximumMatches = MaximumMatches;
    int m_matchCount = 0;
    bool m_stopped = false;
    KyGraphPresenterInterface* m_graph = nullptr; // not owned
    QList<KySearchMatch> m_curve;
    bool m_toggle = false;
    // Sources of the current session connected to the searcher.
    QList<KyReference<KyDataSource>> m_connected;
    // The session whose sources are connected; null between sessions.
    KyReference<KySession> m_current;
};

#endif // KYSEARCHER_H
