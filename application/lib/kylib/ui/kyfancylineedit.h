#ifndef KYFANCYLINEEDIT_H
#define KYFANCYLINEEDIT_H

#include "kylib_global.h"

#include <QtWidgets/QLineEdit>

class KyFancyLineEditPrivate;
class KyIconButton;

// A line edit with an icon button inside each end. Left and Right are
// logical sides: in a right-to-left layout the Left button sits at the
// visual right end. A button with auto hide fades in (160 ms) when the field
// gets its first character and out when it becomes empty.
//
// GUI thread only.
class KYLIB_EXPORT KyFancyLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    enum Side { Left = 0, Right = 1 };
    Q_ENUM(Side)

    explicit KyFancyLineEdit(QWidget* parent = nullptr);
    ~KyFancyLineEdit() override;

    void setSideButtonPixmap(Side side, const QPixmap& pixmap);
    void setSideButtonVisible(Side side, bool visible);
    void setSideButtonToolTip(Side side, const QString& tip);
    void setSideButtonAutoHide(Side side, bool autoHide);

    // The button of a side (owned by the edit).
    KyIconButton* sideButton(Side side) const;

signals:
    void buttonClicked(KyFancyLineEdit::Side side);
    void leftButtonClicked();
    void rightButtonClicked();

public slots:
    void checkButtons(const QString& text);
    void iconClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTextMargins();
    void placeSideButtons();

    KyFancyLineEditPrivate* d;
    QString m_oldText;
};

// The per-side state of a KyFancyLineEdit; a child object of the edit.
class KYLIB_EXPORT KyFancyLineEditPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KyFancyLineEditPrivate(KyFancyLineEdit* parent);

    KyIconButton* m_iconbutton[2];
    bool m_iconEnabled[2] = {false, false};
};

#endif // KYFANCYLINEEDIT_H
