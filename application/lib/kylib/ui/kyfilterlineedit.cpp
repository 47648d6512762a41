// Filter line edit with a clear button. GUI thread.

#include "kyfilterlineedit.h"

#include <QtGui/QIcon>

KyFilterLineEdit::KyFilterLineEdit(QWidget* parent)
    : KyFancyLineEdit(parent)
    , m_lastFilterText(text())
{
    // The clear icon points away from the text: the theme's mirrored
    // variant in left-to-right layouts.
    const QString themed = layoutDirection() == Qt::LeftToRight ? QStringLiteral("edit-clear-locationbar-rtl")
                                                                 : QStringLiteral("edit-clear-locationbar-ltr");
    QIcon icon = QIcon::fromTheme(themed);
    // Each fallback runs only while the icon is still null: directional theme icon, plain theme
    // icon, then the embedded resource, which needs no icon theme.
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("edit-clear"));
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/gui/edit-clear.png"));
    setSideButtonPixmap(Right, icon.pixmap(16, QIcon::Normal, QIcon::Off));
    setSideButtonVisible(Right, true);
    setSideButtonToolTip(Right, tr("Clear text"));
    setSideButtonAutoHide(Right, true);
    setPlaceholderText(tr("Filter"));

    // The button only clears the text; filterChanged then follows through textChanged and
    // slotTextChanged, the same path as typing.
    connect(this, &KyFancyLineEdit::rightButtonClicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, this, &KyFilterLineEdit::slotTextChanged);
}

void KyFilterLineEdit::slotTextChanged()
{
    const QString newText = text();
    if (newText == m_lastFilterText)
        return;
    // The new text is stored before the signal goes out, so a receiver that changes the field
    // again re-enters with an up-to-date comparison value.
    m_lastFilterText = newText;
    emit filterChanged(newText);
}
