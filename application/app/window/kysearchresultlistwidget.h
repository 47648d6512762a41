#ifndef KYSEARCHRESULTLISTWIDGET_H
#define KYSEARCHRESULTLISTWIDGET_H

#include "kyreference.h"
#include "kysession.h"

#include <QtCore/QHash>
#include <QtWidgets/QTreeWidget>

class KyDataSource;
class KyProject;

// The matches of the project's last free-text search: one top-level row
// per session with matches, under it one row per match (source, play time
// text, matched data) in arrival order; "No results found in last search"
// when a search found nothing. Making a match row current asks for a seek
// to it. Holds the listed sessions by counted reference until cleared.
// GUI thread.
class KySearchResultListWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KySearchResultListWidget(QWidget* parent = nullptr);
    ~KySearchResultListWidget() override;

    // Not owned; the list keeps no state of it.
    void setProject(KyProject* project);

signals:
    // time_pos: the match's time in microseconds as the search reported it.
    void seekToPosition(KySession* session, qlonglong time_pos);

public slots:
    void addSearchMatch(KySession* session, KyDataSource* source, qlonglong time_pos, QString data_content_text);
    void clearSearchResults();
    void searchDone();
    void currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);

private:
    QHash<KyReference<KySession>, QTreeWidgetItem*> m_sessionRows;
    KyProject* m_project = nullptr;
};

#endif // KYSEARCHRESULTLISTWIDGET_H
