/*
 * Keeps a row of workspace tabs followed by one plus tab. Indexes shift as tabs come and go, so
 * signals, close buttons and scroll states go by the id stored as tab data. Selecting the plus tab
 * runs onCurrentTabChanged(), which calls insertNewTab(); that selects the new tab and so enters
 * onCurrentTabChanged() again, this time to emit tabSelected. The tab list and the scroll states
 * are saved and restored as two separate texts.
 */
#include "kytabbar.h"

#include "kydialogprovider.h"
#include "kytablineedit.h"

#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>
#include <QtGui/QIcon>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

Q_LOGGING_CATEGORY(lcTabBar, "pelkora.app.tabbar", QtWarningMsg)

namespace {

const QString WorkspacePrefix = QStringLiteral("Workspace");

} // namespace

KyTabBar::KyTabBar(QWidget* parent) : QTabBar(parent)
{
    setShape(QTabBar::RoundedSouth);
    setDocumentMode(true);
    setExpanding(false);
    setContentsMargins(0, 0, 0, 0);
    m_editor = new KyTabLineEdit(this);
    m_editor->hide();
    // Both starting tabs are added before currentChanged is connected, so construction emits no
    // tabSelected.
    const int first = addTab(WorkspacePrefix + QLatin1Char('1'));
    setTabData(first, 0);
    addTab(QIcon(QStringLiteral(":/gui/plus.png")), QString());
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QPushButton {padding: 0px;margin: 0px; }"));
    connect(this, &QTabBar::currentChanged, this, &KyTabBar::onCurrentTabChanged);
    connect(m_editor, &QLineEdit::editingFinished, this, &KyTabBar::onTabEditFinished);
}

KyTabBar::~KyTabBar() = default;

int KyTabBar::currentTabId() const
{
    return tabIdAt(currentIndex());
}

int KyTabBar::tabIdAt(int index) const
{
    // The plus tab counts as outside, so callers get -1 for it as for a bad index.
    if (index < 0 || index >= newTabIndex())
        return -1;
    const QVariant data = tabData(index);
    return data.isValid() ? data.toInt() : -1;
}

void KyTabBar::selectTabById(int id)
{
    for (int i = 0; i < newTabIndex(); ++i) {
        if (tabIdAt(i) == id) {
            setCurrentIndex(i);
            return;
        }
    }
}

void KyTabBar::insertNewTab(int index)
{
    QString name;
    // With "Workspace1" and "Workspace3" before index, n = 1 is taken and n = 2 is free, giving
    // "Workspace2". The loop ends at n = index + 1 at the latest, since index tabs can hold no
    // more names than that.
    for (int n = 1;; ++n) {
        name = WorkspacePrefix + QString::number(n);
        bool used = false;
        for (int i = 0; i < index && !used; ++i)
            used = tabText(i) == name;
        if (!used)
            break;
    }
    const int id = m_nextTabId;
    insertTab(index, name);
    // The id must be stored before setCurrentIndex(), which runs onCurrentTabChanged() at once and
    // reads it there for tabSelected.
    setTabData(index, id);
    ++m_nextTabId;
    setCurrentIndex(index);
    addCloseButton(index, id);
    emit tabListChanged();
}

void KyTabBar::addCloseButton(int index, int tabId)
{
    QPushButton* button = new QPushButton(this);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(style()->standardIcon(QStyle::SP_DockWidgetCloseButton));
    // Captures the id and not the index, which changes when a tab further left is closed.
    connect(button, &QPushButton::clicked, this, [this, tabId]() { onCloseButtonClicked(tabId); });
    setTabButton(index, QTabBar::RightSide, button);
    m_closeButtons.insert(tabId, button);
}

void KyTabBar::removeCloseButton(int tabId)
{
    // take() gives null for an id without a button, such as that of the first tab, and nothing
    // happens.
    if (QPushButton* button = m_closeButtons.take(tabId)) {
        button->disconnect(this);
        // The call can come from this button's own clicked signal, so it must not be deleted
        // before that signal has returned.
        button->deleteLater();
    }
}

void KyTabBar::createNewTab()
{
    insertNewTab(newTabIndex());
}

void KyTabBar::onCurrentTabChanged(int index)
{
    if (index < 0)
        return;
    if (index == newTabIndex()) {
        // m_currentTabId stays as it is here, so the nested call for the new tab still reports the
        // workspace left behind as the previous one.
        insertNewTab(newTabIndex());
    } else {
        const int previous = m_currentTabId;
        m_currentTabId = tabIdAt(index);
        emit tabSelected(previous, m_currentTabId);
    }
    // The bar takes no focus, so a click on another tab need not end the edit. The text goes to
    // m_editIndex, the tab where the edit began, not to the one now current.
    if (!m_editor->isHidden())
        commitRename();
}

void KyTabBar::switchToNextTab()
{
    const int next = currentIndex() + 1;
    // With three workspace tabs newTabIndex() is 3: from index 2 the next would be 3, the plus
    // tab, so it wraps to 0. switchToPrevTab() wraps from 0 to 2.
    setCurrentIndex(next < newTabIndex() ? next : 0);
}

void KyTabBar::switchToPrevTab()
{
    const int previous = currentIndex() - 1;
    setCurrentIndex(previous >= 0 ? previous : newTabIndex() - 1);
}

void KyTabBar::onCloseButtonClicked(int tab_id)
{
    qCDebug(lcTabBar) << "close workspace tab" << tab_id;
    // Starts at 1 because the first tab is never removed.
    for (int i = 1; i < newTabIndex(); ++i) {
        if (tabIdAt(i) != tab_id)
            continue;
        if (!KyDialogProvider::current()->askYesNo(
                this, QStringLiteral("Warning"),
                QStringLiteral("Are you sure to remove tab '") + tabText(i) + QStringLiteral("' ?")))
            return;
        // Moving to the left neighbour first keeps Qt from choosing a successor itself. That could
        // be the plus tab, and selecting it would create a workspace.
        setCurrentIndex(i - 1);
        removeTab(i);
        emit tabListChanged();
        break;
    }
    // Done after the tab change above, so a state stored for this tab while it was being left is
    // dropped too. A refused question returns earlier and keeps both state and button.
    m_scrollStates.remove(tab_id);
    removeCloseButton(tab_id);
}

void KyTabBar::startRename()
{
    const int index = currentIndex();
    if (index < 0 || index >= newTabIndex())
        return;
    m_editIndex = index;
    m_editor->setGeometry(tabRect(index));
    m_editor->setText(tabText(index));
    m_editor->show();
    m_editor->setFocus();
}

void KyTabBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTabBar::mouseDoubleClickEvent(event);
    startRename();
}

void KyTabBar::wheelEvent(QWheelEvent* event)
{
    // Leaves the wheel to the parent instead of switching tabs with it.
    event->ignore();
}

void KyTabBar::onTabEditFinished()
{
    // Esc hides the editor first; losing the focus then commits nothing.
    if (m_editor->isHidden())
        return;
    commitRename();
}

// An empty or unchanged text keeps the old name and emits nothing; the editor is hidden in either
// case.
void KyTabBar::commitRename()
{
    if (m_editIndex >= 0 && m_editIndex < newTabIndex()) {
        const QString text = m_editor->text();
        if (!text.isEmpty() && text != tabText(m_editIndex)) {
            setTabText(m_editIndex, text);
            emit tabListChanged();
        }
    }
    m_editor->hide();
}

void KyTabBar::storeScrollState(int tabId, QScrollBar* horizontalBar, QScrollBar* verticalBar)
{
    // Five numbers per bar, horizontal first: value, minimum, maximum, page step, single step.
    // applyScrollState() and the saved text rely on this order.
    m_scrollStates.insert(tabId, ScrollState{horizontalBar->value(), horizontalBar->minimum(),
                                             horizontalBar->maximum(), horizontalBar->pageStep(),
                                             horizontalBar->singleStep(), verticalBar->value(),
                                             verticalBar->minimum(), verticalBar->maximum(),
                                             verticalBar->pageStep(), verticalBar->singleStep()});
}

void KyTabBar::applyScrollState(int tabId, QScrollBar* horizontalBar, QScrollBar* verticalBar) const
{
    const auto it = m_scrollStates.constFind(tabId);
    if (it == m_scrollStates.constEnd())
        return;
    const ScrollState& s = it.value();
    const auto apply = [](QScrollBar* bar, const int* v) {
        // The range comes first because setValue() clamps to it: a stored 300 would become 100 on
        // a bar still ranging from 0 to 100.
        bar->setRange(v[1], v[2]);
        bar->setValue(v[0]);
        bar->setPageStep(v[3]);
        bar->setSingleStep(v[4]);
    };
    apply(horizontalBar, s.data());
    apply(verticalBar, s.data() + 5);
}

QByteArray KyTabBar::saveTabState() const
{
    QStringList parts;
    for (int i = 0; i < newTabIndex(); ++i) {
        parts << QString::number(tabIdAt(i));
        // Hex keeps a "&" in a name from being read as a separator. The first tab with its default
        // name gives "0&576f726b737061636531".
        parts << QString::fromLatin1(tabText(i).toUtf8().toHex());
    }
    return parts.join(QLatin1Char('&')).toUtf8();
}

QByteArray KyTabBar::saveScrollStates() const
{
    QStringList parts;
    for (auto it = m_scrollStates.constBegin(); it != m_scrollStates.constEnd(); ++it) {
        parts << QString::number(it.key());
        for (int v : it.value())
            parts << QString::number(v);
    }
    return parts.join(QLatin1Char('&')).toUtf8();
}

void KyTabBar::restoreTabState(const QByteArray& state)
{
    {
        // With signals blocked onCurrentTabChanged() does not run during the reset, so
        // m_currentTabId is set by hand below.
        const QSignalBlocker blocker(this);
        // Stops at the first tab and the plus tab. The button goes before its tab, as its id is
        // read from the tab data.
        while (count() > 2) {
            removeCloseButton(tabIdAt(1));
            removeTab(1);
        }
        setTabText(0, WorkspacePrefix + QLatin1Char('1'));
        setCurrentIndex(0);
        m_currentTabId = 0;
        m_nextTabId = 1;
    }
    const QStringList parts = QString::fromUtf8(state).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    if (parts.size() % 2 != 0)
        return;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        bool ok = false;
        const int id = parts.at(i).toInt(&ok);
        const QString name = QString::fromUtf8(QByteArray::fromHex(parts.at(i + 1).toLatin1()));
        // The first pair only renames the tab that already exists; its id stays 0.
        if (i == 0) {
            setTabText(0, name);
            continue;
        }
        if (!ok)
            continue;
        const int index = newTabIndex();
        insertTab(index, name);
        setTabData(index, id);
        addCloseButton(index, id);
        // Keeps new ids above the restored ones: after ids 4 and 2 the next is 5.
        if (m_nextTabId <= id)
            m_nextTabId = id + 1;
    }
}

void KyTabBar::restoreScrollStates(const QByteArray& state)
{
    const QStringList parts = QString::fromUtf8(state).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    if (parts.size() % 11 != 0)
        return;
    // Collected apart first, so a bad number in a later entry leaves m_scrollStates untouched.
    QMap<int, ScrollState> parsed;
    for (int i = 0; i < parts.size(); i += 11) {
        ScrollState s{};
        bool ok = true;
        const int id = parts.at(i).toInt(&ok);
        for (int k = 0; k < 10 && ok; ++k)
            s[size_t(k)] = parts.at(i + 1 + k).toInt(&ok);
        if (!ok)
            return; // not a number: the whole text is ill-formed
        parsed.insert(id, s);
    }
    for (auto it = parsed.constBegin(); it != parsed.constEnd(); ++it)
        m_scrollStates.insert(it.key(), it.value());
}
