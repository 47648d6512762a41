#ifndef KYPLAYSPEEDWIDGET_H
#define KYPLAYSPEEDWIDGET_H

#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

class QLabel;
class QMenu;

// A horizontal slider four times as wide as the style suggests.
class KySlider : public QSlider
{
    Q_OBJECT
public:
    explicit KySlider(QWidget* parent = nullptr);
    ~KySlider() override;

    QSize sizeHint() const override;
};

// The playback speed button of the play bar. Its pop-up holds a coarse
// speed slider (-100 .. 100: 1/101x .. 101x) and a fine pitch slider
// (-99 .. 99, hundredths added near normal speed, usable only while the
// speed slider is within -2 .. 2). Every change emits the new factor
// (1.0 = real time); none is emitted at construction. GUI thread.
class KyPlaySpeedWidget : public QToolButton
{
    Q_OBJECT
public:
    explicit KyPlaySpeedWidget(QWidget* parent = nullptr);
    ~KyPlaySpeedWidget() override;

    KySlider* speedSlider() const { return m_speedSlider; }
    KySlider* finePitchSlider() const { return m_finePitchSlider; }
    QLabel* finePitchLabel() const { return m_finePitchLabel; }

signals:
    void speedFactorChanged(float factor);

public slots:
    void onSliderValueChanged(int value);
    void onFinePitchValueChanged(int value);

private:
    void applySpeed();

    KySlider* m_speedSlider = nullptr;     // Qt child of the pop-up widget
    KySlider* m_finePitchSlider = nullptr; // Qt child of the pop-up widget
    QLabel* m_finePitchLabel = nullptr;    // Qt child of the pop-up widget
    QMenu* m_menu = nullptr;               // Qt child
    float m_finePitch = 0.0f;
};

#endif // KYPLAYSPEEDWIDGET_H
