#ifndef KYTABBAR_H
#define KYTABBAR_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtWidgets/QTabBar>

#include <array>

class KyTabLineEdit;
class QPushButton;
class QScrollBar;

// The workspace tab bar under the MDI area. Every tab but the last is a
// workspace tab whose tab data is its id (the first tab: id 0, no close
// button, never removed); the last tab, showing a plus, creates a new
// workspace tab when selected. Ids are never reused within the bar.
// Double click renames a tab; the bar also keeps the MDI area's scroll-bar
// state per tab. GUI thread only.
class KyTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit KyTabBar(QWidget* parent = nullptr);
    ~KyTabBar() override;

    // The current tab's id; -1 when none or the new-tab tab is current.
    int currentTabId() const;
    // The id of the tab at index; -1 outside the workspace tabs.
    int tabIdAt(int index) const;
    // Makes the workspace tab with that id current; nothing when none has it.
    void selectTabById(int id);
    // Inserts a workspace tab "Workspace<n>" (the smallest n that no tab
    // before index carries) with the next id, selects it and gives it a close
    // button.
    void insertNewTab(int index);

    void storeScrollState(int tabId, QScrollBar* horizontalBar, QScrollBar* verticalBar);
    void applyScrollState(int tabId, QScrollBar* horizontalBar, QScrollBar* verticalBar) const;
    bool hasScrollState(int tabId) const { return m_scrollStates.contains(tabId); }

    // "id&hexname&id&hexname..." of the workspace tabs, UTF-8.
    QByteArray saveTabState() const;
    // Eleven numbers per stored scroll state (id, then five per bar), "&"-joined.
    QByteArray saveScrollStates() const;
    // Back to one tab "Workspace1", then the tabs of a saved tab list; an
    // ill-formed list leaves the one tab.
    void restoreTabState(const QByteArray& state);
    // Adds or replaces the entries of a saved scroll-state text; an
    // ill-formed text changes nothing.
    void restoreScrollStates(const QByteArray& state);

    // The next id a new tab gets.
    int nextTabId() const { return m_nextTabId; }
    KyTabLineEdit* renameEditor() const { return m_editor; }
    // Starts renaming the current workspace tab (what a double click does).
    void startRename();

public slots:
    void createNewTab();
    void switchToNextTab();
    void switchToPrevTab();
    void onCurrentTabChanged(int index);
    void onCloseButtonClicked(int tab_id);
    void onTabEditFinished();

signals:
    void tabSelected(int previous_tab_id, int tab_id);
    void tabListChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    using ScrollState = std::array<int, 10>;

    int newTabIndex() const { return count() - 1; }
    void addCloseButton(int index, int tabId);
    void removeCloseButton(int tabId);
    void commitRename();

    int m_nextTabId = 1;
    int m_currentTabId = 0;
    QHash<int, QPushButton*> m_closeButtons; // tab id -> its close button
    KyTabLineEdit* m_editor = nullptr;
    int m_editIndex = 0;
    QMap<int, ScrollState> m_scrollStates;
};

#endif // KYTABBAR_H
