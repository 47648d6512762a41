#ifndef KYSESSIONSLIDER_H
#define KYSESSIONSLIDER_H

#include <QtWidgets/QSlider>

class KyProject;

// The session position slider of the tool bar. This first form shows a
// plain slider; seeking and bookmarks come later.
class KySessionSlider : public QSlider
{
    Q_OBJECT
public:
    explicit KySessionSlider(QWidget* parent = nullptr);
    ~KySessionSlider() override;

    // Not owned; null detaches.
    void setProject(KyProject* project);

    // Step width of the window's step commands, microseconds.
    qint64 getStepInUs() const { return m_stepInUs; }
    // Session time at which the current session's range begins.
    qint64 getStartTimeOffsetInUs() const { return m_startOffsetInUs; }
    // Moves the handle to a range time (microseconds).
    void setPlayTimeInUs(qint64 range_time_in_us);

public slots:
    void newTimeEntered(qint64 time_in_us);
    void jumpToNextBookmark();
    void jumpToPreviousBookmark();
    void createBookAtCurrentPosition();
    // Re-reads the current session's range (Idle or Pause only).
    void updateRanges();

signals:
    void playTimeUpdated(qint64 elapsed_time_in_us, qint64 end_time_in_us);

private:
    KyProject* m_project = nullptr;
    qint64 m_stepInUs = 100000;
    qint64 m_startOffsetInUs = 0;
};

#endif // KYSESSIONSLIDER_H
