// KyXCPCharacteristicViewWidget: the XCP characteristic view's window, a
// vertical splitter with the presenter's QML container above, the value
// table below and, under it, a line naming a download that failed (hidden
// until one does), and the view's seven actions (bound to the "XCP.*"
// commands so the shortcut editor's keys apply). GUI thread only.
#ifndef KYXCPCHARACTERISTICVIEWWIDGET_H
#define KYXCPCHARACTERISTICVIEWWIDGET_H

#include <QtWidgets/QSplitter>

class KyXCPCharacteristicViewPresenter;
class QAction;
class QLabel;
class QTableWidget;
class QTableWidgetItem;

class KyXCPCharacteristicViewWidget : public QSplitter
{
    Q_OBJECT
public:
    enum ActionIndex { EditValue, ToggleName, ToggleDescription, ToggleGraph, ToggleMapTable, IncrementValue,
                       DecrementValue, ActionCount };

    // presenter is not owned (it remembers this widget); qmlContainer, when
    // given, becomes the first pane.
    KyXCPCharacteristicViewWidget(KyXCPCharacteristicViewPresenter* presenter, QWidget* qmlContainer,
                                  QWidget* parent = nullptr);
    ~KyXCPCharacteristicViewWidget() override;

    QTableWidget* table() const { return m_table; }
    // "downloadErrorLabel": the last failed download's message while shown.
    QLabel* downloadErrorLabel() const { return m_downloadError; }
    // Shows the message under the table; an empty one hides the line.
    void showDownloadError(const QString& message);
    // "tableMessageLabel": shown in the table's place when the values are
    // too many for a table; an empty message hides it.
    QLabel* tableMessageLabel() const { return m_tableMessage; }
    void showTableMessage(const QString& message);
    QAction* action(ActionIndex index) const { return m_actions.at(index); }
    // Connects the table to the presenter and fills it; run once after
    // construction.
    void setupTable();
    // True while updateMapTable writes the cells: those changes are no edits.
    void setFilling(bool on) { m_filling = on; }

protected:
    // Return or Enter starts editing the current cell.
    bool event(QEvent* e) override;
    // Keeps the download error's line as high as its wrapped text.
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void onEditValueAction();
    void onToggleNameAction(bool state);
    void onToggleDescriptionAction(bool state);
    void onToggleGraphAction(bool state);
    void onToggleMapTableAction(bool state);
    void onIncrementValueAction();
    void onDecrementValueAction();
    void onCustomContextMenuRequested(const QPoint& pos);
    void onItemChanged(QTableWidgetItem* item);

private:
    void fitDownloadError();

    KyXCPCharacteristicViewPresenter* m_presenter;
    QTableWidget* m_table;
    QLabel* m_downloadError;
    QLabel* m_tableMessage;
    QList<QAction*> m_actions; // children of this widget
    bool m_filling = false;
};

#endif // KYXCPCHARACTERISTICVIEWWIDGET_H
