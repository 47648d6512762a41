// The play time display and its entry field, and the play bar's time texts.
// GUI thread.
#include "kyplaytimewidget.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QVector>
#include <QtGui/QKeyEvent>

QString formatTimeText(qint64 us)
{
    const qint64 totalMs = us / 1000;
    const qint64 hours = totalMs / 3600000;
    qint64 rest = totalMs - hours * 3600000;
    const qint64 minutes = rest / 60000;
    rest -= minutes * 60000;
    const qint64 seconds = rest / 1000;
    const qint64 ms = rest - seconds * 1000;
    const qint64 micro = us - totalMs * 1000;
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld.%03lld", hours, minutes, seconds, ms, micro);
}

namespace {

// A whole signed decimal integer (optional sign, at least one digit);
// false for anything else and for values beyond 64 bits.
bool readInteger(QStringRef text, qint64* value)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const int digit = c.unicode() - '0';
        // Accumulate negatively so that the lowest value reads as well.
        if (__builtin_mul_overflow(v, qint64(10), &v) || __builtin_sub_overflow(v, qint64(digit), &v))
            return false;
    }
    if (!negative && __builtin_mul_overflow(v, qint64(-1), &v))
        return false;
    *value = v;
    return true;
}

struct Unit
{
    const char* suffix;
    qint64 factor;
};
// Tested in this order: "ms" before "m" and "s", "us" before "s".
const Unit Units[] = {{"h", 3600000000LL}, {"ms", 1000}, {"us", 1}, {"m", 60000000LL}, {"s", 1000000}};

} // namespace

qint64 parseTimeText(const QString& text, qint64 base)
{
    static const QRegularExpression fixedForm(
        QStringLiteral("\\A([0-9]{2}):([0-9]{2}):([0-9]{2}),([0-9]{3})\\.([0-9]{3})\\z"));
    const QRegularExpressionMatch match = fixedForm.match(text);
    if (match.hasMatch()) {
        const qint64 h = match.capturedRef(1).toLongLong();
        const qint64 m = match.capturedRef(2).toLongLong();
        const qint64 s = match.capturedRef(3).toLongLong();
        const qint64 ms = match.capturedRef(4).toLongLong();
        const qint64 us = match.capturedRef(5).toLongLong();
        return (((h * 60 + m) * 60 + s) * 1000 + ms) * 1000 + us;
    }

    QStringRef rest(&text);
    qint64 sum = 0;
    if (rest.startsWith(QLatin1Char('+'))) {
        rest = rest.mid(1);
        sum = base;
    }
    for (const QStringRef& part : rest.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        const Unit* unit = nullptr;
        for (const Unit& u : Units) {
            if (part.endsWith(QLatin1String(u.suffix))) {
                unit = &u;
                break;
            }
        }
        if (!unit)
            return -1;
        qint64 number = 0;
        qint64 product = 0;
        if (!readInteger(part.left(part.size() - int(qstrlen(unit->suffix))), &number)
            || __builtin_mul_overflow(number, unit->factor, &product)
            || __builtin_add_overflow(sum, product, &sum))
            return -1;
    }
    return sum;
}

KyPlayTimeEdit::KyPlayTimeEdit(QWidget* parent) : QLineEdit(parent) {}

KyPlayTimeEdit::~KyPlayTimeEdit() = default;

void KyPlayTimeEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape)
        hide();
}

void KyPlayTimeEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    hide();
}

KyPlayTimeWidget::KyPlayTimeWidget(QWidget* parent) : QLabel(parent)
{
    setText(QStringLiteral("00:00:00,000.000"));
}

KyPlayTimeWidget::~KyPlayTimeWidget() = default;

void KyPlayTimeWidget::setPlayTimeInUs(qint64 time_in_us)
{
    if (time_in_us == m_timeInUs)
        return;
    m_timeInUs = time_in_us;
    setText(formatTimeText(time_in_us));
}

void KyPlayTimeWidget::activateEdit()
{
    if (!m_editor) {
        m_editor = new KyPlayTimeEdit(this);
        connect(m_editor, &QLineEdit::textChanged, this, &KyPlayTimeWidget::onTextChanged);
        connect(m_editor, &QLineEdit::returnPressed, this, &KyPlayTimeWidget::onReturnPressed);
    }
    m_pendingEntry = -1;
    m_editor->setText(text());
    m_editor->setGeometry(0, 0, width(), height());
    m_editor->show();
    m_editor->setFocus();
    m_editor->selectAll();
}

void KyPlayTimeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    activateEdit();
}

void KyPlayTimeWidget::onTextChanged(QString text)
{
    // A "+" entry counts from the time shown while it is typed.
    m_pendingEntry = parseTimeText(text, m_timeInUs);
}

void KyPlayTimeWidget::onReturnPressed()
{
    if (m_editor)
        m_editor->hide();
    if (m_pendingEntry != -1)
        emit newTimeEntered(m_pendingEntry);
}
