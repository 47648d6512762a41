#ifndef KYFIXEDSCROLLAREA_H
#define KYFIXEDSCROLLAREA_H

#include "kytrace_global.h"

#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>

class KyFixedWidget;
#include "kyquicksearchlineedit.h"

// Holds the fixed trace's table and its quick search line (made on first
// use, at the viewport's bottom-left corner). GUI thread.
class KYTRACE_EXPORT KyFixedScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit KyFixedScrollArea(KyFixedWidget* widget);

    KyQuickSearchLineEdit* quickSearchLine() const { return m_quickSearch; }

public slots:
    // Shows the line and searches its text again from after the selection.
    void onQuickSearchAction();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeQuickSearch();

    KyFixedWidget* m_widget; // child of the viewport
    QPointer<KyQuickSearchLineEdit> m_quickSearch;
};

#endif // KYFIXEDSCROLLAREA_H
