// The search results list. GUI thread.
#include "kysearchresultlistwidget.h"

#include "kydatasource.h"
#include "kyplaytimewidget.h"

KySearchResultListWidget::KySearchResultListWidget(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Source"), QStringLiteral("Time"), QStringLiteral("Data")});
    // The slot has the same name as the signal of QTreeWidget and hides it in this class, so the
    // signal is named through the base class.
    connect(this, &QTreeWidget::currentItemChanged, this, &KySearchResultListWidget::currentItemChanged);
}

KySearchResultListWidget::~KySearchResultListWidget() = default;

void KySearchResultListWidget::setProject(KyProject* project)
{
    m_project = project;
}

// The first match of a session creates its top-level row; later ones find that row in
// m_sessionRows and append to it. Without a session the match is dropped, without a source it is
// listed with an empty first column.
void KySearchResultListWidget::addSearchMatch(KySession* session, KyDataSource* source, qlonglong time_pos,
                                              QString data_content_text)
{
    if (!session)
        return;
    const KyReference<KySession> key(session);
    QTreeWidgetItem* sessionRow = m_sessionRows.value(key);
    if (!sessionRow) {
        sessionRow = new QTreeWidgetItem(QStringList{session->getDisplayText()});
        addTopLevelItem(sessionRow);
        m_sessionRows.insert(key, sessionRow);
        sessionRow->setIcon(0, session->getIcon());
        sessionRow->setExpanded(true);
    }
    QTreeWidgetItem* row = new QTreeWidgetItem;
    if (source) {
        row->setText(0, source->getObjectText());
        row->setIcon(0, source->getIcon());
    }
    row->setText(1, formatTimeText(time_pos));
    row->setText(2, data_content_text);
    // The raw time is kept beside the formatted text, because currentItemChanged() needs the
    // number for the seek.
    row->setData(0, Qt::UserRole, qint64(time_pos));
    sessionRow->addChild(row);
}

void KySearchResultListWidget::clearSearchResults()
{
    // clear() deletes the rows that m_sessionRows points to, so both must be emptied together.
    clear();
    m_sessionRows.clear();
}

void KySearchResultListWidget::searchDone()
{
    // This row has no parent, so making it current asks for no seek.
    if (topLevelItemCount() == 0)
        addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("No results found in last search")}));
    resizeColumnToContents(0);
    resizeColumnToContents(1);
}

void KySearchResultListWidget::currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(previous)
    if (!current || !current->parent())
        return;
    // The hash leads from session to row, so the way back is a search through its values.
    for (auto it = m_sessionRows.cbegin(); it != m_sessionRows.cend(); ++it) {
        if (it.value() == current->parent()) {
            emit seekToPosition(it.key().data(), current->data(0, Qt::UserRole).toLongLong());
            return;
        }
    }
}
