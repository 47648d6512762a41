#ifndef KYSESSIONSLIDER_H
#define KYSESSIONSLIDER_H

#include "kybookmark.h"
#include "kydialog.h"
#include "kyreference.h"

#include <QtWidgets/QSlider>

class KyProject;
class KySession;
class QAction;
class QActionGroup;
class QCheckBox;
class QLineEdit;
class QMenu;
class QTimer;

// Edits one bookmark: position (play time text, live while typing), text
// and lock. Cancel puts position and text back. GUI thread.
class KyBookmarkDialog : public KyDialog
{
    Q_OBJECT
public:
    KyBookmarkDialog(KyBookmark* bookmark, QWidget* parent = nullptr);
    ~KyBookmarkDialog() override;

signals:
    // The bookmark changed (also while typing).
    void bookmarkUpdated();

public slots:
    void onPositionTextChanged(QString text);
    void onReturnPressed();
    void onAccepted();
    void onRejected();

private:
    KyReference<KyBookmark> m_bookmark;
    qint64 m_originalPosition;
    QString m_originalText;
    QLineEdit* m_positionEdit = nullptr;
    QLineEdit* m_textEdit = nullptr;
    QCheckBox* m_lockCheckBox = nullptr;
};

// The session slider of the play bar: one step is one millisecond of range
// time (microseconds from the current session's crop start). It seeks the
// project (250 ms after the last drag movement, or on release), draws the
// session's bookmarks and lets the user create, drag, lock, edit, delete
// and jump between them, crops the session and offers the step width of
// the window's step commands. Seeks, crops and bookmark commands work only
// while the project is Idle or Pause. GUI thread.
class KySessionSlider : public QSlider
{
    Q_OBJECT
public:
    explicit KySessionSlider(QWidget* parent = nullptr);
    ~KySessionSlider() override;

    // Binds the slider to a project (null: none).
    void setProject(KyProject* project);

    // Step width of the window's step commands, microseconds.
    qint64 getStepInUs() const { return m_stepInUs; }
    // Session time at which the current session's range begins.
    qint64 getStartTimeOffsetInUs() const { return m_startOffsetInUs; }
    // Takes over the project's play time (range time, microseconds).
    void setPlayTimeInUs(qint64 range_time_in_us);

    QAction* cropStartAction() const { return m_cropStartAction; }
    QAction* cropEndAction() const { return m_cropEndAction; }
    QAction* resetCropAction() const { return m_resetCropAction; }
    // The bookmark under a point of the widget; null when none.
    KyBookmark* bookmarkAt(const QPoint& point) const;
    // The widget x of a slider value's marker.
    int markerX(qint64 value) const;
    KyBookmark* grabbedBookmark() const { return m_grabbed.data(); }

public slots:
    void set1usStep();
    void set5usStep();
    void set20usStep();
    void set100usStep();
    void set1msStep();
    void set10msStep();
    void set100msStep();
    void set500msStep();
    void set1000msStep();
    void newTimeEntered(qint64 new_time_in_us);
    void createBookAtCurrentPosition();
    void jumpToNextBookmark();
    void jumpToPreviousBookmark();
    void updateRanges();
    void onSessionChanged(KySession* session);
    void onPositionSliderMoved(int value);
    void onPositionSliderReleased();
    void onSliderActionTriggered(int action);
    void onSeekTimerTimeout();
    void onCropSetStart();
    void onCropSetEnd();
    void onCropReset();
    void onSetBookmarkPosition();
    void onEditBookmark();
    void onLockBookmarkToggled(bool locked);
    void onDeleteBookmark();
    void onCustomContextMenuRequested(QPoint pos);

signals:
    void playTimeUpdated(qint64 play_time_in_us, qint64 end_time_in_us);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Geometry
    {
        int grooveLeft;
        int handleWidth;
        int span;
    };
    Geometry geometry() const;
    KySession* currentSession() const;
    bool inSeekState() const;
    qint64 endTime() const;
    void seek(qint64 range_time_in_us);
    // Slider value under a widget x (range time in ms).
    int valueAt(int x) const;
    bool onHandleOrGroove(const QPoint& point, bool handleOnly) const;
    void moveHandle();
    void setTickIntervalForRange();
    void saveProject();
    void openBookmarkDialog(KyBookmark* bookmark);
    void setStep(qint64 step_in_us);
    void updateGrabbedFromPointer(const QPoint& point);

    KyReference<KyProject> m_project;
    qint64 m_startOffsetInUs = 0;
    qint64 m_currentPosition = 0; // range time, us
    int m_seekTarget = 0;         // slider units (ms)
    qint64 m_stepInUs = 100000;
    KyReference<KyBookmark> m_grabbed;
    bool m_outside = false;
    qint64 m_menuPosition = -1; // us; -1 while no menu is open
    bool m_menuOpen = false;
    QTimer* m_seekTimer = nullptr; // Qt child
    QMenu* m_cropMenu = nullptr;   // Qt child
    QAction* m_cropAction = nullptr;
    QAction* m_cropStartAction = nullptr;
    QAction* m_cropEndAction = nullptr;
    QAction* m_resetCropAction = nullptr;
    QAction* m_setPositionAction = nullptr;
    QAction* m_editBookmarkAction = nullptr;
    QAction* m_lockBookmarkAction = nullptr;
    QAction* m_deleteBookmarkAction = nullptr;
    QActionGroup* m_stepGroup = nullptr;
};

#endif // KYSESSIONSLIDER_H
