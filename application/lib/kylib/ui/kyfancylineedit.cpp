// Line edit with side buttons. GUI thread.

#include "kyfancylineedit.h"

#include "kyiconbutton.h"

#include <QtCore/QEvent>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QStyle>

namespace {
// The fade of an auto-hide button, in ms.
constexpr int FadeDurationMs = 160;
} // namespace

// The buttons are children of the edit, not of this object, so they lie inside the edit and Qt
// deletes them with it.
KyFancyLineEditPrivate::KyFancyLineEditPrivate(KyFancyLineEdit* parent)
    : QObject(parent)
{
    for (KyIconButton*& button : m_iconbutton)
        button = new KyIconButton(parent);
}

KyFancyLineEdit::KyFancyLineEdit(QWidget* parent)
    : QLineEdit(parent)
    , d(new KyFancyLineEditPrivate(this))
{
    ensurePolished();
    updateTextMargins();
    connect(d->m_iconbutton[Left], &QAbstractButton::clicked, this, &KyFancyLineEdit::iconClicked);
    connect(d->m_iconbutton[Right], &QAbstractButton::clicked, this, &KyFancyLineEdit::iconClicked);
    connect(this, &QLineEdit::textChanged, this, &KyFancyLineEdit::checkButtons);
}

KyFancyLineEdit::~KyFancyLineEdit() = default;

KyIconButton* KyFancyLineEdit::sideButton(Side side) const
{
    return d->m_iconbutton[side];
}

void KyFancyLineEdit::checkButtons(const QString& text)
{
    // Acts only when the text starts from or becomes empty: "" to "a" fades in, "a" to "ab" does
    // nothing, "ab" to "" fades out. No start value is set, so a fade begins at the button's
    // current opacity, and the animation deletes itself when done.
    if (m_oldText.isEmpty() || text.isEmpty()) {
        for (KyIconButton* button : d->m_iconbutton) {
            if (!button->hasAutoHide())
                continue;
            auto* animation = new QPropertyAnimation(button, "iconOpacity", button);
            animation->setDuration(FadeDurationMs);
            animation->setEndValue(text.isEmpty() ? 0.0f : 1.0f);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    m_oldText = text;
}

void KyFancyLineEdit::iconClicked()
{
    // Identifies the side by the signal's sender, so a direct call, which has no sender, returns
    // without emitting anything.
    auto* button = qobject_cast<KyIconButton*>(sender());
    Side side;
    if (button == d->m_iconbutton[Left])
        side = Left;
    else if (button == d->m_iconbutton[Right])
        side = Right;
    else
        return;
    emit buttonClicked(side);
    if (side == Left)
        emit leftButtonClicked();
    else
        emit rightButtonClicked();
}

void KyFancyLineEdit::setSideButtonPixmap(Side side, const QPixmap& pixmap)
{
    d->m_iconbutton[side]->setPixmap(pixmap);
    // Margins come first, because placeSideButtons() takes the button widths from them.
    updateTextMargins();
    placeSideButtons();
    update();
}

void KyFancyLineEdit::setSideButtonVisible(Side side, bool visible)
{
    d->m_iconbutton[side]->setVisible(visible);
    // The margins follow this flag rather than isVisible(), which stays false for a child until
    // the edit itself is shown.
    d->m_iconEnabled[side] = visible;
    updateTextMargins();
}

void KyFancyLineEdit::setSideButtonToolTip(Side side, const QString& tip)
{
    d->m_iconbutton[side]->setToolTip(tip);
}

void KyFancyLineEdit::setSideButtonAutoHide(Side side, bool autoHide)
{
    KyIconButton* button = d->m_iconbutton[side];
    button->setAutoHide(autoHide);
    // Sets the opacity that fits the present text at once, without a fade; later changes go
    // through checkButtons().
    if (!autoHide)
        button->setIconOpacity(1.0f);
    else
        button->setIconOpacity(text().isEmpty() ? 0.0f : 1.0f);
}

void KyFancyLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    placeSideButtons();
}

void KyFancyLineEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // The buttons swap ends with the layout direction.
    if (event->type() == QEvent::LayoutDirectionChange) {
        updateTextMargins();
        placeSideButtons();
    }
}

// Reserves room at each visual end so that text does not run under a button; a disabled side gets
// 0.
void KyFancyLineEdit::updateTextMargins()
{
    const bool leftToRight = layoutDirection() == Qt::LeftToRight;
    const Side visualLeft = leftToRight ? Left : Right;
    const Side visualRight = leftToRight ? Right : Left;
    const bool oxygen = style() && style()->inherits("OxygenStyle");
    const auto margin = [this, oxygen](Side side) {
        if (!d->m_iconEnabled[side])
            return 0;
        const QPixmap pixmap = d->m_iconbutton[side]->pixmap();
        // Device pixels become logical ones, plus 8 of padding: a 32 pixel wide pixmap at ratio 2
        // gives 16 + 8 = 24.
        int width = int(pixmap.width() / pixmap.devicePixelRatioF()) + 8;
        if (oxygen)
            width = qMax(24, width);
        return width;
    };
    setTextMargins(margin(visualLeft), 0, margin(visualRight), 0);
}

// Each button covers its text margin plus 4 pixels, over the full height.
void KyFancyLineEdit::placeSideButtons()
{
    const bool leftToRight = layoutDirection() == Qt::LeftToRight;
    const Side visualLeft = leftToRight ? Left : Right;
    const Side visualRight = leftToRight ? Right : Left;
    const QMargins margins = textMargins();
    const QRect area = rect();
    const int rightWidth = margins.right() + 4;
    // QRect::right() is x + width - 1, hence the + 1. In an edit 200 wide with a right margin of
    // 24, the button is 28 wide and starts at 199 - 28 + 1 = 172, ending flush with the edge.
    d->m_iconbutton[visualRight]->setGeometry(area.right() - rightWidth + 1, 0, rightWidth, area.height());
    d->m_iconbutton[visualLeft]->setGeometry(0, 0, margins.left() + 4, area.height());
}
