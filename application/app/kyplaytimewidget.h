#ifndef KYPLAYTIMEWIDGET_H
#define KYPLAYTIMEWIDGET_H

#include <QtWidgets/QLabel>

// The play time display of the tool bar ("hh:mm:ss,mmm.uuu", session time).
// This first form only shows a time; entering one comes later.
class KyPlayTimeWidget : public QLabel
{
    Q_OBJECT
public:
    explicit KyPlayTimeWidget(QWidget* parent = nullptr);
    ~KyPlayTimeWidget() override;

    // Shows the time in microseconds.
    void setTimeInUs(qint64 time_in_us);
    // The play time text of a time in microseconds (hours not wrapped).
    static QString formatTime(qint64 time_in_us);

public slots:
    // Opens the time entry.
    void activateEdit();

signals:
    void newTimeEntered(qint64 time_in_us);
};

#endif // KYPLAYTIMEWIDGET_H
