/*
 * Paints the fixed trace as a table and turns clicks, menus and searches into calls on its
 * presenter. Each paint copies what it needs from the model, under the model's mutex, into a
 * Snapshot and draws from that copy. While drawing it records hit areas, which the mouse, context
 * menu and quick search code then use, so these see the table as last laid out. requestUpdate
 * spaces repaints by a deadline that paintEvent sets, and refreshes the value displays with them.
 * Sorting, filters and collapsed frames are kept by the presenter and its model; the actions here
 * reflect and change them.
 */
#include "kyfixedwidget.h"

#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kytriggerdescriptor.h"
#include "kytriggerfactory.h"
#include "kyvaluedisplayinterface.h"
#include "kydialogprovider.h"
#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

#include "kycandbc.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kycommand.h"
#include "kycommandmap.h"
#include "kydbcsignalvalue.h"
#include "kyglobalsettings.h"
#include "kyfixedpresenter.h"
#include "kypresenter.h"
#include "kysaedata.h"
#include "kysaefixedlist.h"
#include "kysource.h"
#include "kytimerbase.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>
#include <QtCore/QVarLengthArray>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QMenu>

namespace {

// Limits requestUpdate to about ten repaints a second. Direct update() calls, as after a click,
// are not held back.
constexpr int RefreshIntervalMs = 100;

// The order of the tests decides when several bits are set: flags 0x60 give blue, because 0x40 is
// tested before 0x20.
QColor frameColour(quint32 flags)
{
    if (flags & 0x40)
        return Qt::blue;
    if (flags & (0x20 | 0x10000))
        return Qt::red;
    return Qt::black;
}

// Colour of character j of a coloured data line whose ages start at base.
QColor digitColour(const QByteArray& ages, int base, int j, bool* space)
{
    *space = j < 48 && j % 3 == 2;
    // Each byte takes three characters, two digits and a blank, so sixteen bytes fill characters 0
    // to 47. What follows from 48 on has no ages and stays black.
    if (*space || j >= 48)
        return Qt::black;
    const bool high = j % 3 == 0;
    // Each byte has two ages, the low digit's first, while the text shows the high digit first.
    // Character 3, the high digit of byte 1, reads base + 3; character 4, its low digit, reads
    // base + 2.
    const int index = base + 2 * (j / 3) + (high ? 1 : 0);
    // The ages may cover fewer bytes than the text shows; digits beyond them are black.
    if (index >= ages.size())
        return Qt::black;
    const int age = uchar(ages.at(index));
    if (age == 0)
        return Qt::black;
    // Greater ages give lighter greys. The high digit runs from 54 at age 1 to 181 at age 255, the
    // low digit from 1 to 181, so even the oldest digit stays darker than the white background.
    const int level = high ? age / 2 + 54 : qMin(age, 181);
    return QColor(level, level, level);
}

} // namespace

// What one paint shows, copied from the model under its mutex.
struct KyFixedWidget::Snapshot
{
    struct Signal
    {
        // Counted, so the signal outlives the model's mutex and can be passed on to the hit area.
        KyReference<KyDBCSignal> signal;
        QString label;
        QString bits;
        QString value;
        int age = 0;
    };
    struct Row
    {
        qint32 frameId = -1;
        // The references keep frame and message alive while the paint runs without the mutex, even
        // if the model replaces them meanwhile.
        KyReference<KySAEData> frame;
        KyReference<KyDBCMessage> message;
        quint32 flags = 0;
        QString timeText;
        QString flagsText;
        QString label;
        QString dlcText;
        QString senderReceiver;
        QStringList dataLines;
        // Number of leading data lines drawn in one colour; -1 means that no line of the frame is
        // coloured by age.
        int plainLines = 0;
        QByteArray nibbleAges;
        bool collapsed = false;
        // Texts are only made for rows that meet the painted region; the
        // others carry what the layout and the hit areas need.
        bool detailed = false;
        bool hasSenderReceiver = false;
        int dataLineCount = 1;
        QVector<Signal> signalLines;

        // Must agree with the line counting in paintEvent. A sender line, two data lines and three
        // signals make 6; a frame without data still takes one line for its identifier.
        int lineCount() const { return (hasSenderReceiver ? 1 : 0) + qMax(1, dataLineCount) + signalLines.size(); }
    };
    // Holds the rows outside the painted region too, since line positions and hit areas depend on
    // all of them.
    QVector<Row> rows;
    int nameWidth = 8;
    bool trackChanges = false;
};

// Needs a presenter whose model already exists: the actions are connected to the presenter's slots
// and the first size is computed from the model's name width.
KyFixedWidget::KyFixedWidget(KyFixedPresenter* presenter, QWidget* parent)
    : QWidget(parent)
    , m_presenter(presenter)
    , m_rowFont(QStringLiteral("Monospac821 BT"))
    , m_headerFont(QStringLiteral("Monospac821 BT"))
    , m_refreshTimer(new QTimer(this))
    , m_expandedIcon(QStringLiteral(":/gui/ft-minus.png"))
    , m_collapsedIcon(QStringLiteral(":/gui/ft-plus.png"))
{
    m_rowFont.setStyleHint(QFont::TypeWriter);
    m_rowFont.setWeight(QFont::Normal);
    m_headerFont.setStyleHint(QFont::TypeWriter);
    // Without the program's font, the system's fixed-width one: the table's
    // columns are counted in characters.
    if (!QFontInfo(m_rowFont).fixedPitch()) {
        const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        m_rowFont.setFamily(family);
        m_headerFont.setFamily(family);
    }
    m_headerFont.setWeight(75);
    setFont(m_rowFont);
    // Time base of the refresh deadline; it must run before the first paint or update request
    // reads it.
    m_clock.start();

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 255, 50));
    setPalette(pal);
    setAutoFillBackground(true);
    setProperty("presenterBackgroundSet", true);

    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &KyFixedWidget::onRefreshTimeout);

    // Sort order.
    QMenu* sortMenu = new QMenu(tr("Sort order"), this);
    // Action groups are exclusive by default, so one order and one direction are checked at a
    // time.
    m_orderGroup = new QActionGroup(this);
    m_directionGroup = new QActionGroup(this);
    auto addOrder = [this, sortMenu](const QString& text, void (KyFixedPresenter::*slot)(bool)) {
        QAction* action = sortMenu->addAction(text);
        action->setCheckable(true);
        m_orderGroup->addAction(action);
        // toggled also fires for the action that loses its check, so each slot is called with
        // false as well and must switch the order only when given true.
        connect(action, &QAction::toggled, m_presenter, slot);
        return action;
    };
    // The connection already exists when this is checked, so setOrderByID(true) runs during
    // construction and a new view starts sorted by identifier.
    addOrder(tr("By name/identifier"), &KyFixedPresenter::setOrderByID)->setChecked(true);
    addOrder(tr("By time"), &KyFixedPresenter::setOrderByTime);
    addOrder(tr("By interval"), &KyFixedPresenter::setOrderByInterval);
    addOrder(tr("By average interval"), &KyFixedPresenter::setOrderByAverageInterval);
    sortMenu->addSeparator();
    QAction* ascending = sortMenu->addAction(tr("Ascending order"));
    ascending->setCheckable(true);
    ascending->setChecked(true);
    m_directionGroup->addAction(ascending);
    QAction* descending = sortMenu->addAction(tr("Descending order"));
    descending->setCheckable(true);
    m_directionGroup->addAction(descending);
    // Only the descending action is connected. Its toggled signal covers both directions: true
    // when it is chosen, false when the ascending action takes its place.
    connect(descending, &QAction::toggled, m_presenter, &KyFixedPresenter::setReverseOrder);
    m_sortMenuAction = sortMenu->menuAction();

    // View options.
    QMenu* viewMenu = new QMenu(tr("View options"), this);
    // The options get no state here; createContextMenu sets their check marks from the presenter
    // each time the menu opens.
    auto addOption = [this, viewMenu](const QString& text, void (KyFixedPresenter::*slot)(bool)) {
        QAction* action = viewMenu->addAction(text);
        action->setCheckable(true);
        connect(action, &QAction::toggled, m_presenter, slot);
        return action;
    };
    m_alwaysShowIDAction = addOption(tr("Always show ID"), &KyFixedPresenter::setAlwaysShowID);
    m_longNamesAction = addOption(tr("Show long signal names"), &KyFixedPresenter::setShowLongSignalNames);
    m_bitPositionAction = addOption(tr("Show signal bit-position"), &KyFixedPresenter::setShowSignalBitPosition);
    m_filterUnmappedAction = addOption(tr("Filter unmapped frames"), &KyFixedPresenter::setFilterUnmappedFrames);
    m_flagsColumnAction = addOption(tr("Show flags column"), &KyFixedPresenter::setShowFlagsColumn);
    m_viewMenuAction = viewMenu->menuAction();

    m_exploreAction = new QAction(tr("Explore DBC"), this);
    connect(m_exploreAction, &QAction::triggered, m_presenter, &KyFixedPresenter::pickSignalFromDBC);

    m_showStatisticsAction = new QAction(tr("Show bus statistics"), this);
    m_showStatisticsAction->setCheckable(true);
    connect(m_showStatisticsAction, &QAction::toggled, m_presenter, &KyFixedPresenter::setShowStatistics);
    // Not connected to anything: contextMenuEvent compares the chosen action with it, because only
    // there the row that was clicked is known.
    m_blockAction = new QAction(tr("Block && Hide"), this);
    m_clearFiltersAction = new QAction(tr("Clear all filters"), this);
    connect(m_clearFiltersAction, &QAction::triggered, m_presenter, &KyFixedPresenter::clearAllFilters);
    m_collapseAllAction = new QAction(tr("Collapse all"), this);
    connect(m_collapseAllAction, &QAction::triggered, this, &KyFixedWidget::collapseAllItems);
    m_expandAllAction = new QAction(tr("Expand all"), this);
    connect(m_expandAllAction, &QAction::triggered, m_presenter, &KyFixedPresenter::expandAllItems);

    // The view's own commands get their shortcuts here; the quick search action is bound by the
    // scroll area.
    bindCommand("FixedTrace.ExploreDBC", m_exploreAction);
    bindCommand("FixedTrace.ClearAllFilters", m_clearFiltersAction);
    bindCommand("FixedTrace.CollapseAll", m_collapseAllAction);
    bindCommand("FixedTrace.ExpandAll", m_expandAllAction);

    // createContextMenu copies the widget's action list, so the order of these calls is the order
    // of the menu.
    addAction(m_sortMenuAction);
    addAction(m_viewMenuAction);
    addAction(m_exploreAction);
    QAction* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    addAction(m_showStatisticsAction);
    separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    addAction(m_blockAction);
    addAction(m_clearFiltersAction);
    separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    addAction(m_collapseAllAction);
    addAction(m_expandAllAction);

    // Initial size: the table width by five lines.
    KySAEFixedList* model = m_presenter->getModel();
    {
        QMutexLocker locker(model->getMutex());
        // Keeps the name column at nine characters or more before the width below is computed. The
        // worker uses the model too, hence the mutex.
        model->raiseNameWidth(9);
    }
    const QFontMetrics fm(m_rowFont);
    const int c = fm.averageCharWidth();
    const int i = c + c / 2;
    // The same character counts as in paintEvent; both must change together or the table no longer
    // fits its width.
    const int timeChars = KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
    // The 33 characters are 3 after the name, 4 for the DLC column and 26 for the data. With a
    // name width of 9, 12 time characters and c = 8, i is 12 and the width (9 + 12 + 33) * 8 + 5 *
    // 12 = 492.
    int width = (model->getNameWidth() + timeChars + 33) * c + 5 * i;
    m_minimumSize = QSize(width, 5 * lineHeight());
    setMinimumSize(m_minimumSize);
}

KyFixedWidget::~KyFixedWidget() = default;

void KyFixedWidget::bindCommand(const char* name, QAction* action)
{
    // Confines the shortcut to the focused widget and its children, so several traces open in one
    // window do not compete for the same key.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Without global settings, or without a command of this name, the action remains usable from
    // the menu and just gets no binding.
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance()) {
        if (const KyReference<KyCommand> command = settings->getCommandMap()->getCommand(QLatin1String(name)))
            command->addAction(action);
    }
}

int KyFixedWidget::lineHeight() const
{
    // paintEvent computes the same height on its own; the two must stay equal.
    return QFontMetrics(m_rowFont).height() + 3;
}

QSize KyFixedWidget::sizeHint() const
{
    return m_minimumSize;
}

void KyFixedWidget::setHighlightedText(const QString& text, Qt::CaseSensitivity caseSensitivity)
{
    m_highlightText = text;
    m_highlightCase = caseSensitivity;
    update();
}

// Repaints at once when the interval since the last paint is over, otherwise arms the timer for
// what is left of it. Further requests in that time change nothing, so a burst of frames costs one
// repaint.
void KyFixedWidget::requestUpdate()
{
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    // Both times are in microseconds. The remaining time is rounded up to whole milliseconds so
    // that the timer does not fire early: 100 microseconds left start it with 1 ms. While the
    // widget is not painted the deadline stands still, and each later request passes.
    if (m_refreshDeadline - now <= 0) {
        update();
        m_presenter->updateDisplayValues();
        // This repaint also serves the request for which the timer was waiting.
        m_refreshTimer->stop();
    } else if (!m_refreshTimer->isActive()) {
        // Repaint when the interval since the last paint is up.
        m_refreshTimer->start(int((m_refreshDeadline - now + 999) / 1000));
    }
}

// Serves the last request made within an interval. Without it the newest frame would stay unseen
// when no other frame follows.
void KyFixedWidget::onRefreshTimeout()
{
    update();
    m_presenter->updateDisplayValues();
}

// Walks all rows in the model's order and counts their lines, but formats texts only for rows that
// meet firstLine to lastLine. The model's mutex is held until it returns.
void KyFixedWidget::takeSnapshot(Snapshot* snapshot, int firstLine, int lastLine)
{
    KySAEFixedList* model = m_presenter->getModel();
    const KyReference<KySource> source = m_presenter->getSource();
    const bool showStatistics = m_presenter->getShowStatistics();
    const bool filterUnmapped = m_presenter->getFilterUnmappedFrames();
    const bool alwaysShowID = m_presenter->getAlwaysShowID();
    const bool bitPositions = m_presenter->getShowSignalBitPosition();
    const bool trackChanges = model->getTrackContentChanges();
    QHash<quint32, KyReference<KyDBCSignal>> blocked;

    QMutexLocker locker(model->getMutex());
    snapshot->trackChanges = trackChanges;
    snapshot->nameWidth = model->getNameWidth();
    KySAEFixedList::TimeFormater* formater = model->getCurrentFormater();
    int line = 1; // the header is line 0
    for (KyBTree::iterator it = model->firstRow(); it.object(); it.iterNext()) {
        auto* row = static_cast<KySAEFixedList::IDKey*>(it.object().data());
        KySAEData* frame = row->lastFrame.data();
        // A row without a frame has nothing to show and takes no line.
        if (!frame)
            continue;
        if (frame->isStatisticData() && !showStatistics)
            continue;
        KyDBCMessage* message = row->message.data();
        if (!message && filterUnmapped)
            continue;
        // Blocked signals are filed under the message's id when the database knows the frame,
        // otherwise under the row's id. applyToHit chooses the id by the same rule, so what it
        // blocks is found here.
        const quint32 key = message ? quint32(message->getId()) : quint32(row->id);
        blocked.clear();
        const bool hasEntry = m_presenter->getBlockedSignals(key, &blocked);
        // An entry without signals blocks the whole frame. A message with three signals, all three
        // blocked, disappears as well; the rows below move up.
        if (hasEntry && (blocked.isEmpty() || (message && blocked.size() >= message->getSignalCount())))
            continue;

        Snapshot::Row out;
        out.frameId = row->id;
        out.frame = row->lastFrame;
        out.message = row->message;
        out.flags = frame->getFlags();
        out.hasSenderReceiver = message && !message->getSenderReceiverFormat().isEmpty();
        // Also fills plainLines, which tells paintEvent where the coloured lines begin.
        int lines = frame->getNumberOfLinesToRender(out.plainLines);
        // Collapsing goes by the row's own id, not by the message's id as blocking does.
        out.collapsed = m_presenter->isFrameCollapsed(quint32(row->id));
        // A collapsed frame keeps its first data line at most, and its signals are left out below.
        if (out.collapsed)
            lines = qMin(lines, 1);
        out.dataLineCount = lines;
        if (message && !out.collapsed) {
            const int count = message->getSignalCount();
            for (int s = 0; s < count; ++s) {
                KyReference<KyDBCSignal> signal = message->getSignal(s);
                if (blocked.contains(signal->getObjectID()))
                    continue;
                Snapshot::Signal signalLine;
                signalLine.signal = signal;
                out.signalLines << signalLine;
            }
        }
        const int rowLines = out.lineCount();
        out.detailed = line + rowLines > firstLine && line <= lastLine;
        line += rowLines;
        if (!out.detailed) {
            // Kept without texts, so that the rows below it get their right position and it still
            // has a hit area.
            snapshot->rows << out;
            continue;
        }

        out.timeText = formater->format(source.data(), row);
        out.flagsText = frame->getFlagsFormat();
        if (message) {
            out.label = message->getName();
            if (alwaysShowID)
                out.label += QStringLiteral(" (") + frame->getIDFormat() + QLatin1Char(')');
            out.senderReceiver = message->getSenderReceiverFormat();
        } else {
            out.label = frame->getIDFormat();
        }
        out.dlcText = frame->getDLCFormat();
        for (int k = 0; k < lines; ++k)
            out.dataLines << frame->getDataFormat(k);
        // Copied with the texts, so the colours match the digits even if the next frame arrives
        // during the paint.
        out.nibbleAges = row->nibbleAges;
        for (Snapshot::Signal& signalLine : out.signalLines) {
            KyDBCSignal* signal = signalLine.signal.data();
            // The position in signalLines is no index into the values, because blocked signals are
            // missing from it. With signal 1 of 0, 1 and 2 blocked, the second line belongs to
            // value 2.
            const int s = message->getSignalIndex(signal);
            signalLine.label = QStringLiteral("   ") + model->signalLabel(signal);
            // Start bit 8 and 16 bits read " 8-16b" with positions and "16b" without.
            signalLine.bits = bitPositions ? QString::asprintf("%2d-%db", signal->getStartBit(), signal->getNumberOfBits())
                                           : QString::number(signal->getNumberOfBits()) + QLatin1Char('b');
            // The row may hold fewer values than the message has signals; the missing ones stay
            // blank.
            if (s >= 0 && s < row->values.size()) {
                signalLine.value = row->values.at(s)->getFormatedValue();
                signalLine.age = row->values.at(s)->getTrackChangeCount();
            }
        }
        snapshot->rows << out;
    }
}

void KyFixedWidget::paintEvent(QPaintEvent* event)
{
    // Set by every paint, whoever caused it, so requestUpdate also waits after an expose or a
    // scroll. The interval is converted to microseconds.
    m_refreshDeadline = m_clock.nsecsElapsed() / 1000 + RefreshIntervalMs * 1000;

    const QFontMetrics fm(m_rowFont);
    const int h = fm.height() + 3;
    Snapshot snapshot;
    // The model's mutex is held only while this copies; painting runs free.
    takeSnapshot(&snapshot, event->rect().top() / h, event->rect().bottom() / h + 1);

    QPainter painter(this);
    painter.setClipRegion(event->region());
    const int c = fm.averageCharWidth();
    // The gap between columns, one and a half characters.
    const int i = c + c / 2;
    const int s = fm.height();
    const int timeChars = KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
    const bool flagsColumn = m_presenter->getShowFlagsColumn();
    const bool bitPositions = m_presenter->getShowSignalBitPosition();
    // Signal lines put their bit text in the DLC column, and a text such as "48-16b" needs more
    // room than a length.
    const int dlcChars = bitPositions ? 7 : 4;
    // The signal columns start half a gap to the right of the frame columns. With c = 8, i = 12,
    // 12 time characters, name width 9 and no flags, the name is at 114 and the signal at 120, the
    // data at 266 and the signal value at 272.
    const int xTime = i / 2;
    const int xFlags = xTime + timeChars * c + i;
    const int xName = xFlags + (flagsColumn ? 8 * c + i : 0);
    const int xDLC = xName + (snapshot.nameWidth + 3) * c + i;
    const int xData = xDLC + dlcChars * c + i;
    const int xSignal = timeChars * c + 2 * i + (flagsColumn ? i + 8 * c : 0);
    const int xSignalBits = xSignal + (snapshot.nameWidth + 3) * c + i;
    const int xSignalValue = xSignalBits + dlcChars * c + i;
    const QRect clip = event->rect();

    // Header.
    painter.setFont(m_headerFont);
    painter.setPen(Qt::black);
    const int headerBase = fm.ascent();
    painter.drawText(xTime, headerBase, tr("Time"));
    if (flagsColumn)
        painter.drawText(xFlags, headerBase, tr("Flags"));
    painter.drawText(xName, headerBase, tr("ID"));
    painter.drawText(xDLC, headerBase, tr("DLC"));
    // The headings stand three characters apart, the width of two digits and a blank, so each is
    // above its byte.
    for (int b = 0; b < 8; ++b)
        painter.drawText(xData + 3 * c * b, headerBase, QStringLiteral("D%1").arg(b));
    painter.setPen(QColor(248, 248, 248));
    painter.drawLine(0, h - 1, width(), h - 1);
    // The -1 stands for the hidden flags column and is skipped. The other separators run through
    // the middle of the gap before their column.
    for (int x : {flagsColumn ? xFlags : -1, xName, xDLC, xData}) {
        if (x >= 0)
            painter.drawLine(x - i / 2, 0, x - i / 2, height());
    }

    painter.setFont(m_rowFont);
    // Rebuilt by each paint for the whole table, not just the painted part; otherwise a partial
    // repaint would leave the other rows without hit areas.
    m_hitAreas.clear();
    int line = 1; // the header is line 0
    auto baseOf = [&](int n) { return fm.ascent() + n * h; };
    auto visible = [&](int n) { return n * h < clip.bottom() + 1 && (n + 1) * h > clip.top(); };

    for (const Snapshot::Row& row : snapshot.rows) {
        // The sender line stands above the frame line. It is counted even when not painted and
        // gets no hit area, so a click on it finds nothing.
        if (row.hasSenderReceiver) {
            if (visible(line)) {
                painter.setPen(QColor(100, 30, 0));
                painter.drawText(xName + s, baseOf(line) + 5, row.senderReceiver);
            }
            ++line;
        }
        const int top = line * h;
        // The selection is matched by identity, not by position, so it follows its frame when the
        // order changes or rows appear above it.
        const bool frameSelected = m_selection.frameId == row.frameId && !m_selection.signal;
        // A square as high as the font, centred in the line. The hit area keeps the same
        // rectangle, which makes it the target for collapsing clicks.
        const QRect iconRect(xName, top + (h - s) / 2, s, s);
        if (visible(line)) {
            if (frameSelected)
                painter.fillRect(0, top, width(), s, KyPresenter::VSelectedColor);
            painter.setPen(Qt::black);
            KyPresenter::drawText(&painter, xTime, baseOf(line), row.timeText, m_highlightText, m_highlightCase);
            painter.setPen(frameColour(row.flags));
            if (flagsColumn)
                KyPresenter::drawText(&painter, xFlags, baseOf(line), row.flagsText, m_highlightText, m_highlightCase);
            (row.collapsed ? m_collapsedIcon : m_expandedIcon).paint(&painter, iconRect);
            KyPresenter::drawText(&painter, xName + s + 2, baseOf(line), row.label, m_highlightText, m_highlightCase);
            KyPresenter::drawText(&painter, xDLC, baseOf(line), row.dlcText, m_highlightText, m_highlightCase);
        }
        HitArea area;
        area.top = top;
        // Covers only the frame's first line; further data lines respond to no click.
        area.bottom = top + h;
        area.frameId = row.frameId;
        area.frame = row.frame;
        area.message = row.message;
        area.iconRect = iconRect;
        m_hitAreas << area;

        // Data lines: the first is on the frame line.
        for (int k = 0; k < row.dataLineCount; ++k) {
            if (k > 0)
                ++line;
            // Rows outside the region have no texts in the snapshot. The loop still runs for them
            // to move the line counter on.
            if (!visible(line) || k >= row.dataLines.size())
                continue;
            const QString& text = row.dataLines.at(k);
            const int coloured = k - row.plainLines;
            if (!snapshot.trackChanges || row.plainLines == -1 || coloured < 0) {
                painter.setPen(frameColour(row.flags));
                KyPresenter::drawText(&painter, xData, baseOf(line), text, m_highlightText, m_highlightCase);
                continue;
            }
            // One text per colour, the other characters blanked: the digits
            // stay on their character cells and a line costs a few draws.
            const int base = 32 * coloured;
            QVarLengthArray<QRgb, 64> colours(text.size());
            QVarLengthArray<QRgb, 4> distinct;
            for (int j = 0; j < text.size(); ++j) {
                bool space = false;
                colours[j] = digitColour(row.nibbleAges, base, j, &space).rgb();
                // Blanks do not count as a colour; they would only add a pass that draws nothing.
                if (!space && !distinct.contains(colours[j]))
                    distinct.append(colours[j]);
            }
            for (QRgb colour : distinct) {
                QString part(text.size(), QLatin1Char(' '));
                for (int j = 0; j < text.size(); ++j) {
                    if (colours[j] == colour && text.at(j) != QLatin1Char(' '))
                        part[j] = text.at(j);
                }
                painter.setPen(QColor::fromRgb(colour));
                painter.drawText(xData, baseOf(line), part);
            }
        }
        // Leaves the frame line or, with several data lines, the last of them.
        ++line;

        for (const Snapshot::Signal& signalLine : row.signalLines) {
            const int signalTop = line * h;
            if (visible(line)) {
                // Both are compared: the frame id keeps the mark on the row that was chosen,
                // should the same signal appear under another one.
                if (m_selection.signal && m_selection.signal.data() == signalLine.signal.data()
                    && m_selection.frameId == row.frameId)
                    painter.fillRect(0, signalTop, width(), s, KyPresenter::VSelectedColor);
                painter.setPen(QColor(0, 0, 100));
                KyPresenter::drawText(&painter, xSignal, baseOf(line), signalLine.label, m_highlightText,
                                      m_highlightCase);
                KyPresenter::drawText(&painter, xSignalBits, baseOf(line), signalLine.bits, m_highlightText,
                                      m_highlightCase);
                if (snapshot.trackChanges) {
                    // Age 0 is black; any other age starts from a visible grey, for example 10 / 2
                    // + 14 = 19.
                    const int grey = signalLine.age == 0 ? 0 : signalLine.age / 2 + 14;
                    painter.setPen(QColor(grey, grey, grey));
                }
                KyPresenter::drawText(&painter, xSignalValue, baseOf(line), signalLine.value, m_highlightText,
                                      m_highlightCase);
            }
            // The area's frame stays null. The quick search therefore tests a frame's identifier,
            // data and time once, on the frame line, and not again for each signal.
            HitArea signalArea;
            signalArea.top = signalTop;
            signalArea.bottom = signalTop + h;
            signalArea.frameId = row.frameId;
            signalArea.message = row.message;
            signalArea.signal = signalLine.signal;
            m_hitAreas << signalArea;
            ++line;
        }
    }

    const int lines = line - 1;
    // The size is set only when the number of lines changed, since a new minimum size makes the
    // scroll area lay out again. With an ascent of 15, h = 20 and 5 lines, the height is 15 + 6 *
    // 20 = 135.
    if (lines != m_paintedLineCount) {
        m_paintedLineCount = lines;
        int tableWidth = (snapshot.nameWidth + timeChars + (bitPositions ? 36 : 33)) * c + 5 * i;
        if (flagsColumn)
            tableWidth += i + 8 * c;
        m_minimumSize = QSize(tableWidth, fm.ascent() + (lines + 1) * h);
        setMinimumSize(m_minimumSize);
    }
}

// The pointer leads into m_hitAreas and is good only until the next paint rebuilds them; whoever
// lets events run in between must copy the area first.
const KyFixedWidget::HitArea* KyFixedWidget::hitAt(int y) const
{
    for (const HitArea& area : m_hitAreas) {
        if (y >= area.top && y < area.bottom)
            return &area;
    }
    return nullptr;
}

// Handles the collapse icon and ignores every other press, so it reaches the scroll area around
// the table.
void KyFixedWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        for (const HitArea& area : m_hitAreas) {
            if (!area.signal && area.iconRect.contains(event->pos())) {
                m_presenter->toggleFrameCollapse(quint32(area.frameId));
                // Repaints directly, without the refresh interval, so that the click shows at
                // once.
                update();
                event->accept();
                return;
            }
        }
    }
    event->ignore();
}

void KyFixedWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const HitArea* hit = hitAt(event->pos().y());
    if (!hit || !hit->signal) {
        event->ignore();
        return;
    }
    // The gauge kind may not be registered in this program; the double click then does nothing.
    if (KyPresenterFactory::instance()->getDescriptor(QStringLiteral("can-gauge-presenter")))
        m_presenter->createGauge(hit->signal.data());
}

void KyFixedWidget::addSignalEntries(QMenu* menu, KyDBCSignal* signal)
{
    KyProject* project = m_presenter->getProject();
    if (!signal || !project)
        return;
    // The entries hold their own reference to the signal, and a guarded pointer to the presenter,
    // because either could go away while the menu is open. The menu is the context of all
    // connections, so they end with it.
    KyReference<KyDBCSignal> held(signal);
    QPointer<KyFixedPresenter> presenter(m_presenter);
    KyPresenterFactory* factory = KyPresenterFactory::instance();
    menu->addSeparator();
    if (factory->getDescriptor(QStringLiteral("can-gauge-presenter")))
        connect(menu->addAction(tr("New gauge")), &QAction::triggered, menu, [presenter, held] {
            if (presenter)
                presenter->createGauge(held.data());
        });
    if (factory->getDescriptor(QStringLiteral("graph-presenter"))) {
        connect(menu->addAction(tr("New graph")), &QAction::triggered, menu, [presenter, held] {
            if (presenter)
                presenter->createGraph(held.data());
        });
        QList<KyReference<KyPresenter>> graphs;
        // Graphs are told by their descriptor's name; presenters without a descriptor are passed
        // over.
        for (const KyReference<KyPresenter>& p : project->getPresenterList()) {
            if (p->getDescriptor() && p->getDescriptor()->getName() == QLatin1String("graph-presenter"))
                graphs << p;
        }
        if (!graphs.isEmpty()) {
            QMenu* sub = menu->addMenu(tr("Add to graph"));
            for (const KyReference<KyPresenter>& graph : graphs) {
                connect(sub->addAction(graph->getObjectText()), &QAction::triggered, menu, [presenter, held, graph] {
                    if (presenter)
                        presenter->addSignalToGraph(graph.data(), held.data());
                });
            }
        }
    }
    if (factory->getDescriptor(QStringLiteral("quick-presenter")))
        connect(menu->addAction(tr("New QML component")), &QAction::triggered, menu, [presenter, held] {
            if (presenter)
                presenter->createQMLComponent(held.data());
        });
    bool scriptTriggers = false;
    for (KyTriggerDescriptor* d : KyTriggerFactory::instance()->getTriggerList())
        scriptTriggers = scriptTriggers || d->getName() == QLatin1String("script-trigger");
    if (scriptTriggers)
        connect(menu->addAction(tr("Create trigger")), &QAction::triggered, menu, [presenter, held] {
            if (presenter)
                presenter->createScriptTrigger(held.data());
        });
    connect(menu->addAction(tr("Create signal")), &QAction::triggered, menu, [presenter, held] {
        // The returned source is not needed; asking for it is what makes the project create it.
        if (presenter)
            presenter->slaveSourceFor(held.data());
    });
    QList<KyReference<KyPresenter>> displays;
    for (const KyReference<KyPresenter>& p : project->getPresenterList()) {
        if (qobject_cast<KyValueDisplayInterface*>(p.data()))
            displays << p;
    }
    if (!displays.isEmpty()) {
        QMenu* sub = menu->addMenu(tr("Show in"));
        for (const KyReference<KyPresenter>& display : displays) {
            QAction* action = sub->addAction(display->getObjectText());
            action->setCheckable(true);
            // Set before the connection is made, otherwise opening the menu would itself add the
            // signal to the display a second time.
            action->setChecked(m_presenter->isShownIn(display.data(), signal));
            connect(action, &QAction::toggled, menu, [presenter, held, display](bool on) {
                if (!presenter)
                    return;
                if (on)
                    presenter->addToValueDisplay(display.data(), held.data());
                else
                    presenter->removeFromValueDisplay(display.data(), held.data());
            });
        }
    }
}

// Translates a hit area into the id and signal that the presenter's filter methods expect; a null
// signal stands for the whole frame.
void KyFixedWidget::applyToHit(const HitArea& hit, const std::function<void(quint32, KyDBCSignal*)>& apply)
{
    const quint32 id = hit.message ? quint32(hit.message->getId()) : quint32(hit.frameId);
    // The rows 0xC0000001 to 0xC0000004 are treated as one group: an action on 0xC0000002 is
    // applied to all four.
    if (!hit.signal && (quint32(hit.frameId) & 0xFF000000u) == 0xC0000000u) {
        for (quint32 statisticId = 0xC0000001u; statisticId <= 0xC0000004u; ++statisticId)
            apply(statisticId, nullptr);
        return;
    }
    apply(id, hit.signal.data());
}

// Brings the shared actions in line with the presenter's present state, then builds a menu from
// them. The caller deletes the menu.
QMenu* KyFixedWidget::createContextMenu(const HitArea* hit)
{
    m_blockAction->setVisible(hit != nullptr);
    // With signals blocked, setting the check mark does not call the presenter's setter.
    m_showStatisticsAction->blockSignals(true);
    m_showStatisticsAction->setChecked(m_presenter->getShowStatistics());
    m_showStatisticsAction->blockSignals(false);
    // options and states are parallel lists: a new option must go into both at the same place.
    const QList<QAction*> options = {m_alwaysShowIDAction, m_longNamesAction, m_bitPositionAction,
                                     m_filterUnmappedAction, m_flagsColumnAction};
    const bool states[] = {m_presenter->getAlwaysShowID(), m_presenter->getModel()->showLongSignalNames,
                           m_presenter->getShowSignalBitPosition(), m_presenter->getFilterUnmappedFrames(),
                           m_presenter->getShowFlagsColumn()};
    for (int k = 0; k < options.size(); ++k) {
        options[k]->blockSignals(true);
        options[k]->setChecked(states[k]);
        options[k]->blockSignals(false);
    }

    int rows = 0;
    int expandable = 0;
    {
        KySAEFixedList* model = m_presenter->getModel();
        QMutexLocker locker(model->getMutex());
        for (KyBTree::iterator it = model->firstRow(); it.object(); it.iterNext()) {
            auto* row = static_cast<KySAEFixedList::IDKey*>(it.object().data());
            ++rows;
            // Counts what "Collapse all" could still collapse; rows without a frame are not
            // touched by it.
            if (row->lastFrame && !m_presenter->isFrameCollapsed(quint32(row->id)))
                ++expandable;
        }
    }
    // With 10 rows, 0 collapsed shows only "Collapse all" and 3 show both entries. The set can
    // also hold ids without a row, so at 10 or more "Collapse all" shows only if some row is
    // really expanded.
    const int collapsed = m_presenter->collapsedFrameCount();
    if (rows == 0) {
        m_collapseAllAction->setVisible(false);
        m_expandAllAction->setVisible(false);
    } else if (collapsed < rows) {
        m_collapseAllAction->setVisible(true);
        m_expandAllAction->setVisible(collapsed > 0);
    } else {
        m_expandAllAction->setVisible(true);
        m_collapseAllAction->setVisible(expandable > 0);
    }

    QMenu* menu = new QMenu(this);
    // These actions belong to the widget and outlive the menu; the entries added for a signal
    // belong to the menu and go with it.
    menu->addActions(actions());
    if (hit && hit->signal)
        addSignalEntries(menu, hit->signal.data());
    return menu;
}

void KyFixedWidget::contextMenuEvent(QContextMenuEvent* event)
{
    const HitArea* hitPointer = hitAt(event->pos().y());
    // Marks the clicked line while the menu is open; without a hit an empty area clears the mark.
    m_selection = hitPointer ? *hitPointer : HitArea();
    // A copy, because exec() runs an event loop in which a paint can rebuild the hit areas.
    // hitPointer may not be dereferenced afterwards and is only tested for null.
    const HitArea hit = m_selection;
    update();
    QMenu* menu = createContextMenu(hitPointer ? &hit : nullptr);
    QAction* chosen = menu->exec(event->globalPos());
    delete menu;
    // The other actions have done their work through their own connections by now; blocking alone
    // needs the saved hit.
    if (chosen == m_blockAction && hitPointer) {
        applyToHit(hit, [this](quint32 id, KyDBCSignal* signal) { m_presenter->blockSignal(id, signal); });
    }
    m_selection = HitArea();
    update();
}

// Menu for signals chosen by name outside the table. Gives null when the list is empty or its
// first name is not in the database; other unknown names are skipped later. The caller deletes the
// menu.
QMenu* KyFixedWidget::createSignalListMenu(const QStringList& signal_list)
{
    const KyReference<KyCANDBC> dbc = m_presenter->getModel()->getDBC();
    KyProject* project = m_presenter->getProject();
    if (signal_list.isEmpty() || !dbc || !dbc->getSignalMatching(signal_list.first()))
        return nullptr;

    // Applies an entry to every named signal under its message's id;
    // unknown names are skipped. Entries that create something refuse more
    // than 20 signals.
    QPointer<KyFixedPresenter> presenter(m_presenter);
    QPointer<KyFixedWidget> self(this);
    auto applyToAll = [presenter, self, dbc, signal_list](bool creates,
                                                       const std::function<void(quint32, KyDBCSignal*)>& apply) {
        constexpr int MaxCreated = 20;
        if (!presenter)
            return;
        if (creates && signal_list.size() > MaxCreated) {
            KyDialogProvider::current()->showMessage(
                KyDialogProvider::Warning, self, tr("Explore DBC"),
                tr("You have selected %1 signals, that's heavy dude. Sorry, this operation can't be performed "
                   "on so many objects simultaneously")
                    .arg(signal_list.size()));
            return;
        }
        for (const QString& name : signal_list) {
            const KyReference<KyDBCSignal> signal = dbc->getSignalMatching(name);
            if (!signal)
                continue;
            const KyReference<KyDBCMessage> message = dbc->getMessageMatching(signal->getFrameName());
            // Without a message of that name the entry is applied with frame id 0; entries that
            // create something ignore the id.
            apply(message ? message->getMessageId() : 0u, signal.data());
        }
    };

    QMenu* menu = new QMenu(this);
    KyPresenterFactory* factory = KyPresenterFactory::instance();
    auto addEntry = [menu, applyToAll](QMenu* into, const QString& text, bool creates,
                                       const std::function<void(quint32, KyDBCSignal*)>& apply) {
        QAction* action = into->addAction(text);
        connect(action, &QAction::triggered, menu, [applyToAll, creates, apply] { applyToAll(creates, apply); });
        return action;
    };
    // The entries' functions use the presenter without a test, because applyToAll returns first
    // when it is gone.
    if (factory->getDescriptor(QStringLiteral("can-gauge-presenter")))
        addEntry(menu, tr("New gauge"), true, [presenter](quint32, KyDBCSignal* s) { presenter->createGauge(s); });
    if (factory->getDescriptor(QStringLiteral("graph-presenter"))) {
        addEntry(menu, tr("New graph"), true, [presenter](quint32, KyDBCSignal* s) { presenter->createGraph(s); });
        QMenu* sub = menu->addMenu(tr("Add to graph"));
        if (project) {
            for (const KyReference<KyPresenter>& p : project->getPresenterList()) {
                if (!p->getDescriptor() || p->getDescriptor()->getName() != QLatin1String("graph-presenter"))
                    continue;
                const KyReference<KyPresenter> graph = p;
                addEntry(sub, graph->getObjectText(), true,
                         [presenter, graph](quint32, KyDBCSignal* s) { presenter->addSignalToGraph(graph.data(), s); });
            }
        }
        // Unlike the table's own menu, this one shows the submenu even without graphs, but
        // disabled.
        sub->menuAction()->setEnabled(!sub->isEmpty());
    }
    if (factory->getDescriptor(QStringLiteral("quick-presenter")))
        addEntry(menu, tr("New QML component"), true,
                 [presenter](quint32, KyDBCSignal* s) { presenter->createQMLComponent(s); });
    bool scriptTriggers = false;
    for (KyTriggerDescriptor* d : KyTriggerFactory::instance()->getTriggerList())
        scriptTriggers = scriptTriggers || d->getName() == QLatin1String("script-trigger");
    if (scriptTriggers)
        addEntry(menu, tr("Create trigger"), true,
                 [presenter](quint32, KyDBCSignal* s) { presenter->createScriptTrigger(s); });
    addEntry(menu, tr("Create signal"), true, [presenter](quint32, KyDBCSignal* s) { presenter->slaveSourceFor(s); });
    menu->addSeparator();
    // Blocking and passing create nothing, so they are not subject to the limit of 20 signals.
    addEntry(menu, tr("Block && Hide"), false, [presenter](quint32 id, KyDBCSignal* s) { presenter->blockSignal(id, s); });
    addEntry(menu, tr("Pass && Show"), false, [presenter](quint32 id, KyDBCSignal* s) { presenter->passSignal(id, s); });
    menu->addSeparator();
    connect(menu->addAction(tr("Block && Hide all signals")), &QAction::triggered, m_presenter,
            &KyFixedPresenter::filterAllDBCFrames);
    menu->addAction(m_clearFiltersAction);
    menu->addSeparator();
    menu->addAction(m_collapseAllAction);
    menu->addAction(m_expandAllAction);
    return menu;
}

void KyFixedWidget::showContextMenuFor(QPoint point, QStringList signal_list)
{
    QMenu* menu = createSignalListMenu(signal_list);
    if (!menu)
        return;
    // The point is in global coordinates, as QMenu::exec expects, and the call returns only when
    // the menu has closed.
    menu->exec(point);
    delete menu;
}

void KyFixedWidget::collapseAllItems()
{
    // The ids are gathered under the mutex and the frames collapsed after its release, so the
    // presenter is not called with the model locked.
    QList<quint32> ids;
    {
        KySAEFixedList* model = m_presenter->getModel();
        QMutexLocker locker(model->getMutex());
        for (KyBTree::iterator it = model->firstRow(); it.object(); it.iterNext()) {
            auto* row = static_cast<KySAEFixedList::IDKey*>(it.object().data());
            if (row->lastFrame)
                ids << quint32(row->id);
        }
    }
    for (quint32 id : ids)
        m_presenter->collapseFrame(id);
    update();
}

void KyFixedWidget::setQuickFilter(QString filter_text)
{
    // Typing searches from the top again, so a longer text may keep the match it already has.
    setQuickFilter(filter_text, false);
}

void KyFixedWidget::setQuickFilter(QString filter_text, bool match_next)
{
    // To go on, the search starts below the selected line; -1 lies above every area and lets the
    // first line match.
    const int start = (match_next && m_selection.frameId != -1) ? m_selection.top : -1;
    // Cleared before searching, so an empty text or a search without a match leaves nothing
    // selected. After the last match the next call therefore selects nothing and the one after it
    // starts from the top.
    m_selection = HitArea();
    if (!filter_text.isEmpty()) {
        const KyReference<KySource> source = m_presenter->getSource();
        for (const HitArea& area : m_hitAreas) {
            // The areas are in the order of their lines, so the first match found is the nearest
            // one below. With a selection at 100 and h = 20 the search goes on at 120.
            if (area.top <= start)
                continue;
            bool match = false;
            auto has = [&filter_text](const QString& text) { return text.contains(filter_text, Qt::CaseInsensitive); };
            // Signal areas carry their message too, so a message's name also matches each of its
            // signal lines when the search continues.
            if (area.message && has(area.message->getName()))
                match = true;
            if (!match && area.frame
                && (has(area.frame->getIDFormat()) || has(area.frame->getDataFormat(0))
                    || has(area.frame->getApplicationTimeFormat(source.data()))))
                match = true;
            if (!match && area.signal && has(area.signal->getName()))
                match = true;
            if (match) {
                // The whole area is copied, as the next paint replaces the list; its top serves as
                // the starting point of the next search.
                m_selection = area;
                m_presenter->ensureVisible(0, area.top);
                break;
            }
        }
    }
    update();
}
