// The playback speed button and its pop-up sliders. GUI thread.
#include "kyplayspeedwidget.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidgetAction>

KySlider::KySlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

KySlider::~KySlider() = default;

QSize KySlider::sizeHint() const
{
    const QSize base = QSlider::sizeHint();
    return QSize(base.width() * 4, base.height());
}

KyPlaySpeedWidget::KyPlaySpeedWidget(QWidget* parent) : QToolButton(parent)
{
    setText(QStringLiteral("   1x"));
    QFont f = font();
    f.setFamily(QStringLiteral("Monospac821 BT"));
    setFont(f);
    setPopupMode(QToolButton::InstantPopup);

    QWidget* popup = new QWidget(this);
    popup->setMaximumWidth(300);
    QVBoxLayout* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(2, 2, 2, 2);

    m_speedSlider = new KySlider(popup);
    m_speedSlider->setRange(-100, 100);
    m_speedSlider->setValue(0);
    m_speedSlider->setTickInterval(20);
    m_speedSlider->setTickPosition(QSlider::TicksBelow);
    m_speedSlider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    connect(m_speedSlider, &QSlider::valueChanged, this, &KyPlaySpeedWidget::onSliderValueChanged);
    layout->addWidget(m_speedSlider);

    m_finePitchLabel = new QLabel(QStringLiteral("Fine pitch"), popup);
    layout->addWidget(m_finePitchLabel);

    m_finePitchSlider = new KySlider(popup);
    m_finePitchSlider->setRange(-99, 99);
    m_finePitchSlider->setTickInterval(50);
    m_finePitchSlider->setTickPosition(QSlider::TicksBelow);
    m_finePitchSlider->setValue(0);
    connect(m_finePitchSlider, &QSlider::valueChanged, this, &KyPlaySpeedWidget::onFinePitchValueChanged);
    layout->addWidget(m_finePitchSlider);

    QWidgetAction* action = new QWidgetAction(this);
    action->setDefaultWidget(popup);
    m_menu = new QMenu(this);
    m_menu->addAction(action);
    setMenu(m_menu);
}

KyPlaySpeedWidget::~KyPlaySpeedWidget() = default;

void KyPlaySpeedWidget::onSliderValueChanged(int value)
{
    const bool fine = value >= -2 && value <= 2;
    m_finePitchSlider->setEnabled(fine);
    m_finePitchLabel->setEnabled(fine);
    m_finePitch = fine ? float(m_finePitchSlider->value()) / 100.0f : 0.0f;
    applySpeed();
}

void KyPlaySpeedWidget::onFinePitchValueChanged(int value)
{
    m_finePitch = float(value) / 100.0f;
    applySpeed();
}

void KyPlaySpeedWidget::applySpeed()
{
    const int v = m_speedSlider->value();
    QString label;
    float factor;
    if (v >= 0) {
        label = QStringLiteral("  ") + QString::number(v + 1, 'g', 6) + QLatin1Char('x');
        factor = float(v + 1) + m_finePitch;
    } else {
        label = QStringLiteral("1/") + QString::number(1 - v, 'g', 6) + QLatin1Char('x');
        factor = 1.0f / (float(1 - v) - m_finePitch);
    }
    if (label.size() < 5)
        label.prepend(QLatin1Char(' '));
    setText(label);
    emit speedFactorChanged(factor);
}
