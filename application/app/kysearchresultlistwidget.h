#ifndef KYSEARCHRESULTLISTWIDGET_H
#define KYSEARCHRESULTLISTWIDGET_H

#include <QtWidgets/QTreeWidget>

class KyProject;

// The matches of a free-text search, per session. This first form lists
// nothing yet.
class KySearchResultListWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KySearchResultListWidget(QWidget* parent = nullptr);
    ~KySearchResultListWidget() override;

    // Not owned.
    void setProject(KyProject* project);

private:
    KyProject* m_project = nullptr;
};

#endif // KYSEARCHRESULTLISTWIDGET_H
