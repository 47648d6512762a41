/*
 * Shows a time in microseconds as label text, starting at zero.
 */
#include "kyplaytimewidget.h"

KyPlayTimeWidget::KyPlayTimeWidget(QWidget* parent) : QLabel(parent)
{
    setTimeInUs(0);
}

KyPlayTimeWidget::~KyPlayTimeWidget() = default;

void KyPlayTimeWidget::setTimeInUs(qint64 time_in_us)
{
    setText(formatTime(time_in_us));
}

QString KyPlayTimeWidget::formatTime(qint64 time_in_us)
{
    // Negative times show as zero, since % would keep the sign in every field.
    if (time_in_us < 0)
        time_in_us = 0;
    // 3723004005 us splits into 01:02:03,004.005.
    const qint64 us = time_in_us % 1000;
    const qint64 ms = (time_in_us / 1000) % 1000;
    const qint64 s = (time_in_us / 1000000) % 60;
    const qint64 m = (time_in_us / 60000000) % 60;
    const qint64 h = time_in_us / 3600000000LL;
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld.%03lld", h, m, s, ms, us);
}

void KyPlayTimeWidget::activateEdit() {}
