// KyProject: the search over recorded sessions opened from the project.

#include "kyproject.h"

#include "kydatasource.h"
#include "kydialogrunner.h"
#include "kypresenter.h"
#include "kysearchdialog.h"
#include "kysearcher.h"
#include "kysession.h"
#include "kysessiongroup.h"

namespace {

// Most entries a search history keeps after a search.
constexpr int MaximumHistory = 20;

void addToHistory(QStringList& history, const QString& text)
{
    history.removeAll(text);
    history.prepend(text);
    if (history.size() > MaximumHistory)
        history.removeLast();
}

} // namespace

void KyProject::openSearchDialog(KySessionGroup* session_group, KySession* session)
{
    if (getCurrentState() != Idle)
        return;
    KyReference<KySessionGroup> group(session_group);
    if (!group)
        group = getAllSessionsGroup();

    QList<KyReference<KySession>> sessions;
    KyReference<KyDataSource> source;
    KySourceSearchFilter::SearchType type = KySourceSearchFilter::FreeTextSearch;
    bool stateChange = false;
    QString text;
    KyGraphPresenterInterface* graph = nullptr;
    {
        KySearchDialog dialog(this, group.data(), session, nullptr);
        dialog.setHistory(0, getFreeTextSearchHistory());
        dialog.setHistory(1, getJSExpHistory());
        dialog.setTriggerOnConditionStateChange(getTriggerOnConditionStateChange());
        const KyReference<KyPresenter> preselected = getPresenterMatching(getSearchSelectedPlotInGraph());
        if (preselected)
            dialog.setSelectedPresenter(preselected.data());

        if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
            return;

        text = dialog.getSearchText().trimmed();
        type = dialog.getSearchType() == 1 ? KySourceSearchFilter::ExpressionSearch
                                           : KySourceSearchFilter::FreeTextSearch;
        if (!text.isEmpty()) {
            if (type == KySourceSearchFilter::FreeTextSearch) {
                QStringList history = getFreeTextSearchHistory();
                addToHistory(history, text);
                setFreeTextSearchHistory(history);
            } else {
                QStringList history = getJSExpHistory();
                addToHistory(history, text);
                setJSExpHistory(history);
            }
        }

        if (KySession* chosen = dialog.getSelectedSession())
            sessions.append(KyReference<KySession>(chosen));
        else
            sessions = getAllSessionList();

        emit clearSearchResults();
        stateChange = dialog.isTriggerOnConditionStateChange();
        setTriggerOnConditionStateChange(stateChange);
        // -1 (all bits set) when none is chosen; 0 without graph presenters.
        const qint64 presenterId = dialog.getSelectedPresenterId();
        setSearchSelectedPlotInGraph(presenterId > 0 ? quint64(presenterId) : KyComponent::InvalidObjectID);

        source = KyReference<KyDataSource>(qobject_cast<KyDataSource*>(dialog.getSelectedSource()));
        graph = dialog.getSelectedGraphInterface();
    }

    KyReference<KySearcher> searcher(new KySearcher(this, sessions, source, type, stateChange, text));
    searcher->setGraphPresenterInterface(graph);
    if (searcher->run())
        emit searchDone();
}
