// The session slider of the play bar and the bookmark dialog. GUI thread.
//
// Time bases: session time counts from the start of the recording (bookmark
// positions), range time from the session's crop start (seeks, play time);
// one slider unit is one millisecond of range time.
#include "kysessionslider.h"

#include "kydialogrunner.h"
#include "kymenurunner.h"
#include "kyplaytimewidget.h"
#include "kyproject.h"
#include "kysession.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>
#include <QtWidgets/QToolTip>
#include <QtCore/QTimer>

// --- Bookmark dialog ------------------------------------------------------------

KyBookmarkDialog::KyBookmarkDialog(KyBookmark* bookmark, QWidget* parent)
    : KyDialog(parent), m_bookmark(bookmark), m_originalPosition(bookmark->getPositionInUs()),
      m_originalText(bookmark->getCommentText())
{
    setWindowTitle(QStringLiteral("Bookmark"));
    setObjectName(QStringLiteral("BookmarkDialog"));
    resize(396, 129);
    QGridLayout* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    QLabel* positionLabel = new QLabel(QStringLiteral("Position"), this);
    positionLabel->setObjectName(QStringLiteral("positionLabel"));
    QLabel* textLabel = new QLabel(QStringLiteral("Text"), this);
    textLabel->setObjectName(QStringLiteral("textLabel"));
    m_positionEdit = new QLineEdit(this);
    m_positionEdit->setObjectName(QStringLiteral("positionEdit"));
    m_positionEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_textEdit = new QLineEdit(this);
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    positionLabel->setBuddy(m_positionEdit);
    textLabel->setBuddy(m_textEdit);
    m_lockCheckBox = new QCheckBox(QStringLiteral("&Lock position"), this);
    m_lockCheckBox->setObjectName(QStringLiteral("lockPositionCheckBox"));
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setOrientation(Qt::Horizontal);
    grid->addWidget(positionLabel, 0, 0);
    grid->addWidget(textLabel, 0, 1);
    grid->addWidget(m_positionEdit, 1, 0);
    grid->addWidget(m_textEdit, 1, 1);
    grid->addWidget(m_lockCheckBox, 2, 0, 1, 2);
    grid->addWidget(buttons, 3, 0, 1, 2);
    setTabOrder(m_positionEdit, m_textEdit);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_positionEdit->setText(formatTimeText(m_originalPosition));
    m_textEdit->setText(m_originalText);
    m_lockCheckBox->setChecked(bookmark->isLocked());
    connect(m_positionEdit, &QLineEdit::textChanged, this, &KyBookmarkDialog::onPositionTextChanged);
    connect(m_positionEdit, &QLineEdit::returnPressed, this, &KyBookmarkDialog::onReturnPressed);
    connect(this, &QDialog::accepted, this, &KyBookmarkDialog::onAccepted);
    connect(this, &QDialog::rejected, this, &KyBookmarkDialog::onRejected);
}

KyBookmarkDialog::~KyBookmarkDialog() = default;

// A "+" entry counts from the position the bookmark had when the dialog
// opened: the live update moves the bookmark, and counting from there again
// would add the step twice (typing, then Return).
void KyBookmarkDialog::onPositionTextChanged(QString text)
{
    const qint64 r = parseTimeText(text, m_originalPosition);
    if (r == -1)
        return;
    m_bookmark->setPositionInUs(r);
    emit bookmarkUpdated();
}

void KyBookmarkDialog::onReturnPressed()
{
    const qint64 r = parseTimeText(m_positionEdit->text(), m_originalPosition);
    if (r == -1)
        return;
    m_bookmark->setPositionInUs(r);
    m_positionEdit->setText(formatTimeText(r));
    emit bookmarkUpdated();
}

void KyBookmarkDialog::onAccepted()
{
    m_bookmark->setCommentText(m_textEdit->text());
    m_bookmark->setLocked(m_lockCheckBox->isChecked());
    emit bookmarkUpdated();
}

void KyBookmarkDialog::onRejected()
{
    m_bookmark->setPositionInUs(m_originalPosition);
    m_bookmark->setCommentText(m_originalText);
    emit bookmarkUpdated();
}

// --- Slider: construction and binding ----------------------------------------------

KySessionSlider::KySessionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setRange(0, 100000);
    setPageStep(100);

    m_seekTimer = new QTimer(this);
    m_seekTimer->setSingleShot(true);
    connect(m_seekTimer, &QTimer::timeout, this, &KySessionSlider::onSeekTimerTimeout);
    connect(this, &QSlider::sliderMoved, this, &KySessionSlider::onPositionSliderMoved);
    connect(this, &QSlider::sliderReleased, this, &KySessionSlider::onPositionSliderReleased);
    connect(this, &QSlider::actionTriggered, this, &KySessionSlider::onSliderActionTriggered);
    connect(this, &QWidget::customContextMenuRequested, this, &KySessionSlider::onCustomContextMenuRequested);

    m_setPositionAction = new QAction(QStringLiteral("Set position to"), this);
    connect(m_setPositionAction, &QAction::triggered, this, &KySessionSlider::onSetBookmarkPosition);
    m_editBookmarkAction = new QAction(QStringLiteral("Edit bookmark"), this);
    connect(m_editBookmarkAction, &QAction::triggered, this, &KySessionSlider::onEditBookmark);
    m_lockBookmarkAction = new QAction(QStringLiteral("Lock bookmark position"), this);
    m_lockBookmarkAction->setCheckable(true);
    connect(m_lockBookmarkAction, &QAction::toggled, this, &KySessionSlider::onLockBookmarkToggled);
    m_deleteBookmarkAction = new QAction(QStringLiteral("Delete bookmark"), this);
    connect(m_deleteBookmarkAction, &QAction::triggered, this, &KySessionSlider::onDeleteBookmark);

    m_cropStartAction = new QAction(QStringLiteral("Set start @ "), this);
    connect(m_cropStartAction, &QAction::triggered, this, &KySessionSlider::onCropSetStart);
    m_cropEndAction = new QAction(QStringLiteral("Set end @ "), this);
    connect(m_cropEndAction, &QAction::triggered, this, &KySessionSlider::onCropSetEnd);
    m_resetCropAction = new QAction(QStringLiteral("Reset crop"), this);
    connect(m_resetCropAction, &QAction::triggered, this, &KySessionSlider::onCropReset);
    m_cropMenu = new QMenu(this);
    m_cropMenu->addAction(m_cropStartAction);
    m_cropMenu->addAction(m_cropEndAction);
    m_cropMenu->addAction(m_resetCropAction);
    m_cropAction = new QAction(QStringLiteral("Crop"), this);
    m_cropAction->setMenu(m_cropMenu);
    addAction(m_cropAction);

    m_stepGroup = new QActionGroup(this);
    m_stepGroup->setExclusive(true);
    const struct
    {
        const char* text;
        void (KySessionSlider::*slot)();
    } steps[] = {{"1 us", &KySessionSlider::set1usStep},     {"5 us", &KySessionSlider::set5usStep},
                 {"20 us", &KySessionSlider::set20usStep},   {"100 us", &KySessionSlider::set100usStep},
                 {"1 ms", &KySessionSlider::set1msStep},     {"10 ms", &KySessionSlider::set10msStep},
                 {"100 ms", &KySessionSlider::set100msStep}, {"500 ms", &KySessionSlider::set500msStep},
                 {"1 s", &KySessionSlider::set1000msStep}};
    for (const auto& step : steps) {
        QAction* action = new QAction(QLatin1String(step.text), this);
        action->setCheckable(true);
        action->setChecked(qstrcmp(step.text, "100 ms") == 0);
        m_stepGroup->addAction(action);
        connect(action, &QAction::triggered, this, step.slot);
        addAction(action);
    }
}

KySessionSlider::~KySessionSlider() = default;

void KySessionSlider::setProject(KyProject* project)
{
    if (m_project)
        disconnect(m_project.data(), nullptr, this, nullptr);
    m_project = KyReference<KyProject>(project);
    if (!project)
        return;
    onSessionChanged(project->getCurrentSession());
    connect(project, &KyProject::currentSessionChanged, this, &KySessionSlider::onSessionChanged);
}

KySession* KySessionSlider::currentSession() const
{
    return m_project ? m_project->getCurrentSession() : nullptr;
}

bool KySessionSlider::inSeekState() const
{
    if (!m_project)
        return false;
    const KyProject::State state = m_project->getCurrentState();
    return state == KyProject::Idle || state == KyProject::Pause;
}

qint64 KySessionSlider::endTime() const
{
    KySession* session = currentSession();
    return session ? session->getEndTimeInUs() : 0;
}

void KySessionSlider::seek(qint64 range_time_in_us)
{
    if (KySession* session = currentSession())
        m_project->seekToPositionForSession(session, range_time_in_us);
}

void KySessionSlider::saveProject()
{
    if (m_project)
        m_project->saveProject();
}

void KySessionSlider::setStep(qint64 step_in_us)
{
    m_stepInUs = step_in_us;
}

void KySessionSlider::set1usStep() { setStep(1); }
void KySessionSlider::set5usStep() { setStep(5); }
void KySessionSlider::set20usStep() { setStep(20); }
void KySessionSlider::set100usStep() { setStep(100); }
void KySessionSlider::set1msStep() { setStep(1000); }
void KySessionSlider::set10msStep() { setStep(10000); }
void KySessionSlider::set100msStep() { setStep(100000); }
void KySessionSlider::set500msStep() { setStep(500000); }
void KySessionSlider::set1000msStep() { setStep(1000000); }

// --- Ranges ------------------------------------------------------------------------

void KySessionSlider::setTickIntervalForRange()
{
    const qint64 lengthMs = maximum();
    int interval = 1000;
    if (lengthMs >= 86400000)
        interval = 3600000;
    else if (lengthMs >= 36000000)
        interval = 3600000;
    else if (lengthMs >= 3600000)
        interval = 300000;
    else if (lengthMs >= 1800000)
        interval = 150000;
    else if (lengthMs >= 900000)
        interval = 60000;
    else if (lengthMs >= 600000)
        interval = 30000;
    else if (lengthMs >= 300000)
        interval = 15000;
    else if (lengthMs >= 120000)
        interval = 10000;
    else if (lengthMs >= 60000)
        interval = 5000;
    // A day or more gets no tick marks: they would be too dense to read.
    setTickPosition(lengthMs >= 86400000 ? QSlider::NoTicks : QSlider::TicksAbove);
    setTickInterval(interval);
    update();
}

void KySessionSlider::onSessionChanged(KySession* session)
{
    if (!session) {
        m_resetCropAction->setEnabled(false);
        return;
    }
    m_startOffsetInUs = session->getStartTimeOffsetInUs();
    m_resetCropAction->setEnabled(session->isCropped());
    setValue(0);
    setMaximum(int(session->getEndTimeInUs() / 1000));
    setTickIntervalForRange();
}

void KySessionSlider::updateRanges()
{
    if (!inSeekState() || m_grabbed || !currentSession())
        return;
    onSessionChanged(currentSession());
}

// --- Following playback and seeking ----------------------------------------------

void KySessionSlider::moveHandle()
{
    if (isSliderDown())
        return;
    if (m_project) {
        const KyProject::State state = m_project->getCurrentState();
        if (state != KyProject::Idle && state != KyProject::Playing && state != KyProject::Pause)
            return;
    }
    setValue(int(m_currentPosition / 1000));
}

void KySessionSlider::setPlayTimeInUs(qint64 range_time_in_us)
{
    if (m_grabbed)
        return;
    m_currentPosition = range_time_in_us;
    moveHandle();
}

void KySessionSlider::onPositionSliderMoved(int value)
{
    if (!m_project)
        return;
    m_seekTarget = value;
    if (inSeekState())
        m_seekTimer->start(250);
}

void KySessionSlider::onSeekTimerTimeout()
{
    if (inSeekState() && currentSession())
        seek(qint64(m_seekTarget) * 1000);
}

void KySessionSlider::onPositionSliderReleased()
{
    m_seekTimer->stop();
    if (!m_project)
        return;
    if (m_project->getCurrentState() == KyProject::Playing) {
        m_project->pause();
        seek(qint64(m_seekTarget) * 1000);
        setValue(m_seekTarget);
    } else if (inSeekState()) {
        seek(qint64(m_seekTarget) * 1000);
    }
}

void KySessionSlider::onSliderActionTriggered(int action)
{
    KySession* session = currentSession();
    if (!inSeekState() || !session)
        return;
    const qint64 p = session->getPlayPositionInUs() - session->getStartTimeOffsetInUs();
    const qint64 end = session->getEndTimeInUs();
    qint64 target;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        target = p + qint64(singleStep()) * 1000;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        target = p - qint64(singleStep()) * 1000;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        target = p + qint64(pageStep()) * 1000;
        break;
    case QAbstractSlider::SliderPageStepSub:
        target = p - qint64(pageStep()) * 1000;
        break;
    case QAbstractSlider::SliderToMinimum:
        target = 0;
        break;
    case QAbstractSlider::SliderToMaximum:
        target = end;
        break;
    default:
        return; // dragging seeks through sliderMoved
    }
    seek(qBound(qint64(0), target, end));
}

void KySessionSlider::newTimeEntered(qint64 new_time_in_us)
{
    KySession* session = currentSession();
    if (!inSeekState() || !session)
        return;
    const qint64 r = new_time_in_us - m_startOffsetInUs;
    if (r < 0 || r > session->getEndTimeInUs())
        return;
    seek(r);
    m_seekTarget = int(r / 1000);
}

// --- Bookmarks ------------------------------------------------------------------------

void KySessionSlider::createBookAtCurrentPosition()
{
    KySession* session = currentSession();
    if (!inSeekState() || !session)
        return;
    const qint64 at = m_startOffsetInUs + m_currentPosition;
    for (const KyReference<KyBookmark>& b : session->getBookmarkList()) {
        if (b->getPositionInUs() == at)
            return;
    }
    session->addBookmark(new KyBookmark(at, QString()));
    update();
    saveProject();
}

void KySessionSlider::jumpToNextBookmark()
{
    KySession* session = currentSession();
    if (!inSeekState() || !session || m_grabbed)
        return;
    const qint64 now = m_startOffsetInUs + m_currentPosition;
    KyBookmark* best = nullptr;
    for (const KyReference<KyBookmark>& b : session->getBookmarkList()) {
        if (b->getPositionInUs() > now && (!best || b->getPositionInUs() < best->getPositionInUs()))
            best = b.data();
    }
    if (best)
        seek(best->getPositionInUs() - m_startOffsetInUs);
}

void KySessionSlider::jumpToPreviousBookmark()
{
    KySession* session = currentSession();
    if (!inSeekState() || !session || m_grabbed)
        return;
    const qint64 now = m_startOffsetInUs + m_currentPosition;
    KyBookmark* best = nullptr;
    for (const KyReference<KyBookmark>& b : session->getBookmarkList()) {
        if (b->getPositionInUs() < now && (!best || b->getPositionInUs() > best->getPositionInUs()))
            best = b.data();
    }
    if (best)
        seek(best->getPositionInUs() - m_startOffsetInUs);
}

// --- Geometry and hit tests -------------------------------------------------------

KySessionSlider::Geometry KySessionSlider::geometry() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    Geometry g;
    g.grooveLeft = groove.left();
    g.handleWidth = handle.width();
    g.span = groove.right() + 1 - g.handleWidth - g.grooveLeft;
    return g;
}

int KySessionSlider::markerX(qint64 value) const
{
    const Geometry g = geometry();
    return g.grooveLeft + QStyle::sliderPositionFromValue(minimum(), maximum(), int(value), g.span)
           + g.handleWidth / 2;
}

int KySessionSlider::valueAt(int x) const
{
    const Geometry g = geometry();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - g.grooveLeft - g.handleWidth / 2, g.span);
}

bool KySessionSlider::onHandleOrGroove(const QPoint& point, bool handleOnly) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QStyle::SubControl hit = style()->hitTestComplexControl(QStyle::CC_Slider, &opt, point, this);
    return hit == QStyle::SC_SliderHandle || (!handleOnly && hit == QStyle::SC_SliderGroove);
}

KyBookmark* KySessionSlider::bookmarkAt(const QPoint& point) const
{
    KySession* session = currentSession();
    if (!session)
        return nullptr;
    const qint64 startMs = m_startOffsetInUs / 1000;
    for (const KyReference<KyBookmark>& b : session->getBookmarkList()) {
        const qint64 v = b->getPositionInUs() / 1000 - startMs;
        if (v < minimum() || v > maximum())
            continue;
        if (qAbs(markerX(v) - point.x()) <= 4)
            return b.data();
    }
    return nullptr;
}

// --- Mouse --------------------------------------------------------------------------

void KySessionSlider::updateGrabbedFromPointer(const QPoint& point)
{
    m_grabbed->setPositionInUs(m_startOffsetInUs + qint64(valueAt(point.x())) * 1000);
    m_outside = !rect().contains(point);
}

void KySessionSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_menuOpen || onHandleOrGroove(event->pos(), false)) {
        QSlider::mousePressEvent(event);
        return;
    }
    if (KyBookmark* hit = bookmarkAt(event->pos())) {
        if (hit->isLocked()) {
            QSlider::mousePressEvent(event);
            return;
        }
        m_grabbed = KyReference<KyBookmark>(hit);
    } else {
        if (!currentSession()) {
            QSlider::mousePressEvent(event);
            return;
        }
        const qint64 pointValue = valueAt(event->pos().x()) + m_startOffsetInUs / 1000;
        m_grabbed = KyReference<KyBookmark>(new KyBookmark(pointValue * 1000, QString()));
    }
    emit playTimeUpdated(m_grabbed->getPositionInUs() - m_startOffsetInUs, endTime());
    m_outside = false;
    update();
}

void KySessionSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_project && m_grabbed) {
        updateGrabbedFromPointer(event->pos());
        emit playTimeUpdated(m_grabbed->getPositionInUs() - m_startOffsetInUs, endTime());
        update();
        return;
    }
    if (m_project) {
        KyBookmark* hit = bookmarkAt(event->pos());
        if (hit && !hit->getCommentText().isEmpty()) {
            QToolTip::showText(event->globalPos(), hit->getCommentText());
            return;
        }
    }
    QSlider::mouseMoveEvent(event);
}

void KySessionSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_project || !m_grabbed) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    updateGrabbedFromPointer(event->pos());
    if (KySession* session = currentSession()) {
        if (m_outside) {
            session->removeBookmark(m_grabbed.data());
        } else {
            bool present = false;
            for (const KyReference<KyBookmark>& b : session->getBookmarkList())
                present = present || b.data() == m_grabbed.data();
            if (present)
                emit session->bookmarkListChanged();
            else
                session->addBookmark(m_grabbed.data());
        }
    }
    m_grabbed.reset();
    m_outside = false;
    emit playTimeUpdated(m_currentPosition, endTime());
    update();
    saveProject();
}

void KySessionSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    KyBookmark* hit = event->button() == Qt::LeftButton ? bookmarkAt(event->pos()) : nullptr;
    if (!hit) {
        QSlider::mouseDoubleClickEvent(event);
        return;
    }
    const KyReference<KyBookmark> keep(hit);
    m_grabbed.reset();
    update();
    openBookmarkDialog(hit);
}

void KySessionSlider::openBookmarkDialog(KyBookmark* bookmark)
{
    if (!bookmark)
        return;
    KyBookmarkDialog dialog(bookmark, window());
    dialog.setModal(true);
    connect(&dialog, &KyBookmarkDialog::bookmarkUpdated, this, QOverload<>::of(&QWidget::update));
    if (KySession* session = currentSession())
        connect(&dialog, &KyBookmarkDialog::bookmarkUpdated, session, &KySession::updateBookmarkList);
    if (KyDialogRunner::exec(&dialog) == QDialog::Accepted)
        saveProject();
}

// --- Drawing --------------------------------------------------------------------------

void KySessionSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    KySession* session = currentSession();
    if (!m_project || !session)
        return;
    QPainter painter(this);
    const int bottom = height() - 1;
    const auto marker = [&](int x) {
        painter.drawLine(x, 0, x, bottom);
        const QPolygon foot({QPoint(x - 6, bottom), QPoint(x + 6, bottom), QPoint(x + 1, bottom - 5),
                             QPoint(x - 1, bottom - 5)});
        painter.drawPolygon(foot, Qt::OddEvenFill);
    };
    const qint64 startMs = m_startOffsetInUs / 1000;
    painter.setPen(Qt::blue);
    painter.setBrush(QBrush(Qt::blue, Qt::SolidPattern));
    for (const KyReference<KyBookmark>& b : session->getBookmarkList()) {
        if (b.data() == m_grabbed.data())
            continue;
        const qint64 v = b->getPositionInUs() / 1000 - startMs;
        if (v >= minimum() && v <= maximum())
            marker(markerX(v));
    }
    if (m_grabbed) {
        const qint64 v = m_grabbed->getPositionInUs() / 1000 - startMs;
        if (v >= 1 && !m_outside) {
            painter.setPen(Qt::red);
            painter.setBrush(QBrush(Qt::red, Qt::SolidPattern));
            marker(markerX(v));
        }
    } else if (m_menuPosition != -1) {
        painter.setPen(Qt::black);
        const int x = markerX(m_menuPosition / 1000);
        painter.drawLine(x, 0, x, bottom);
    }
}

// --- Context menu ----------------------------------------------------------------------

void KySessionSlider::onCustomContextMenuRequested(QPoint pos)
{
    KySession* session = currentSession();
    if (!inSeekState() || !session)
        return;
    const bool onHandle = onHandleOrGroove(pos, true);
    m_grabbed = KyReference<KyBookmark>(bookmarkAt(pos));

    QMenu menu(this);
    QString startText = QStringLiteral("Set start @ ");
    QString endText = QStringLiteral("Set end @ ");
    if (m_grabbed) {
        m_menuPosition = m_grabbed->getPositionInUs();
        const QString text = m_grabbed->getCommentText();
        const QString tail = text.isEmpty() ? formatTimeText(m_menuPosition)
                                            : QLatin1Char('"') + text + QLatin1Char('"');
        m_setPositionAction->setText(QStringLiteral("Set position to ") + tail);
        startText += tail;
        endText += tail;
        menu.addAction(m_setPositionAction);
        menu.addAction(m_editBookmarkAction);
        {
            const QSignalBlocker quiet(m_lockBookmarkAction);
            m_lockBookmarkAction->setChecked(m_grabbed->isLocked());
        }
        menu.addAction(m_lockBookmarkAction);
        menu.addAction(m_deleteBookmarkAction);
        menu.addSeparator();
    } else {
        m_menuPosition = onHandle ? m_startOffsetInUs + m_currentPosition
                                  : (qint64(valueAt(pos.x())) + m_startOffsetInUs / 1000) * 1000;
        startText += formatTimeText(m_menuPosition);
        endText += formatTimeText(m_menuPosition);
    }
    m_cropStartAction->setText(startText);
    m_cropEndAction->setText(endText);
    m_menuPosition -= m_startOffsetInUs;
    const bool atEdge = m_menuPosition == 0 || m_menuPosition == session->getEndTimeInUs();
    m_cropStartAction->setEnabled(!atEdge);
    m_cropEndAction->setEnabled(!atEdge);
    menu.addActions(actions());

    update();
    m_menuOpen = true;
    KyMenuRunner::exec(&menu, mapToGlobal(pos));
    m_menuOpen = false;
    update();
    m_grabbed.reset();
    m_menuPosition = -1;
}

void KySessionSlider::onSetBookmarkPosition()
{
    m_grabbed.reset();
    if (inSeekState())
        seek(m_menuPosition);
}

void KySessionSlider::onEditBookmark()
{
    openBookmarkDialog(m_grabbed.data());
}

void KySessionSlider::onLockBookmarkToggled(bool locked)
{
    if (!m_grabbed)
        return;
    m_grabbed->setLocked(locked);
    saveProject();
}

void KySessionSlider::onDeleteBookmark()
{
    KySession* session = currentSession();
    if (session && m_grabbed)
        session->removeBookmark(m_grabbed.data());
}

void KySessionSlider::onCropSetStart()
{
    KySession* session = currentSession();
    if (!inSeekState() || !session)
        return;
    session->cropSession(m_menuPosition, -1);
    m_project->emitSessionRangeChanged(session);
    setMaximum(int(session->getEndTimeInUs() / 1000));
    m_resetCropAction->setEnabled(session->isCropped());
    m_startOffsetInUs = session->getStartTimeOffsetInUs();
    updateRanges();
    if (m_currentPosition < m_menuPosition)
        seek(0);
    m_currentPosition = session->getPlayPositionInUs() - m_startOffsetInUs;
    moveHandle();
    setTickIntervalForRange();
    saveProject();
}

void KySessionSlider::onCropSetEnd()
{
    KySession* session = currentSession();
    if (!inSeekState() || !session)
        return;
    session->cropSession(-1, m_menuPosition);
    m_project->emitSessionRangeChanged(session);
    setMaximum(int(session->getEndTimeInUs() / 1000));
    m_resetCropAction->setEnabled(session->isCropped());
    updateRanges();
    if (m_menuPosition < m_currentPosition)
        seek(session->getEndTimeInUs());
    m_currentPosition = session->getPlayPositionInUs() - m_startOffsetInUs;
    moveHandle();
    saveProject();
}

void KySessionSlider::onCropReset()
{
    KySession* session = currentSession();
    if (!inSeekState() || !session)
        return;
    session->resetCrop();
    m_project->emitSessionRangeChanged(session);
    setMaximum(int(session->getEndTimeInUs() / 1000));
    m_resetCropAction->setEnabled(session->isCropped());
    m_startOffsetInUs = session->getStartTimeOffsetInUs();
    m_currentPosition = session->getPlayPositionInUs();
    updateRanges();
    moveHandle();
    saveProject();
}
