#ifndef KYPLAYTIMEWIDGET_H
#define KYPLAYTIMEWIDGET_H

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

// Play time text "hh:mm:ss,mmm.uuu" of a time in microseconds: hours are not
// wrapped at 24 (at least two digits), every field by truncating division.
QString formatTimeText(qint64 us);

// A time in microseconds read from text, or -1 when the text is invalid:
//  - the fixed form "hh:mm:ss,mmm.uuu" (exactly two hour digits, fields not
//    range-checked) is an absolute time;
//  - otherwise parts separated by single spaces, each a signed decimal
//    integer with one of the units "h", "ms", "us", "m", "s", are summed;
//    a leading "+" starts the sum at base instead of 0.
// A part without a unit, an empty part (two spaces, a lone "+"), a number
// that is not a whole decimal integer ("1.5s") and a sum beyond 64 bits make
// the text invalid. A sum of exactly -1 cannot be told from invalid text.
qint64 parseTimeText(const QString& text, qint64 base);

// The entry field of the play time widget: Escape and losing the focus hide
// it without entering anything.
class KyPlayTimeEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit KyPlayTimeEdit(QWidget* parent = nullptr);
    ~KyPlayTimeEdit() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The play time display of the tool bar (session time). A double click or
// the "Session.GotoTime" command turns it into an entry field for an
// absolute time or a "+" step; Return enters a valid text. GUI thread.
class KyPlayTimeWidget : public QLabel
{
    Q_OBJECT
public:
    explicit KyPlayTimeWidget(QWidget* parent = nullptr);
    ~KyPlayTimeWidget() override;

    // Shows the time (session time, microseconds).
    void setPlayTimeInUs(qint64 time_in_us);
    qint64 getPlayTimeInUs() const { return m_timeInUs; }
    // The entry field; null until first opened.
    KyPlayTimeEdit* editor() const { return m_editor; }

public slots:
    // Opens the entry field over the label with the shown text selected.
    void activateEdit();
    void onTextChanged(QString text);
    void onReturnPressed();

signals:
    // The entered time (session time, microseconds).
    void newTimeEntered(qint64 new_time_in_us);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    qint64 m_timeInUs = 0;
    qint64 m_pendingEntry = -1; // -1: no valid entry
    KyPlayTimeEdit* m_editor = nullptr; // Qt child, made on first use
};

#endif // KYPLAYTIMEWIDGET_H
