#ifndef KYTREEWIDGETCOLUMNSTRETCHER_H
#define KYTREEWIDGETCOLUMNSTRETCHER_H

#include <QtCore/QObject>

class QTreeView;

// Lets one column of a tree view take the width the other columns leave.
// While the header is hidden that column stretches and the others fit their
// contents; while it is shown every column is user-sized and the stretched
// column alone absorbs changes of the view's width (never below 32 px).
// Parented to the view's header and lives as long as it. GUI thread.
class KyTreeWidgetColumnStretcher : public QObject
{
    Q_OBJECT
public:
    KyTreeWidgetColumnStretcher(QTreeView* view, int column);
    ~KyTreeWidgetColumnStretcher() override;

    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void applyHiddenLayout();

    int m_column;
};

#endif // KYTREEWIDGETCOLUMNSTRETCHER_H
