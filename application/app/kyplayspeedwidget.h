#ifndef KYPLAYSPEEDWIDGET_H
#define KYPLAYSPEEDWIDGET_H

#include <QtWidgets/QWidget>

// The playback speed control of the tool bar. This first form is an empty
// placeholder of the right kind.
class KyPlaySpeedWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KyPlaySpeedWidget(QWidget* parent = nullptr);
    ~KyPlaySpeedWidget() override;
};

#endif // KYPLAYSPEEDWIDGET_H
