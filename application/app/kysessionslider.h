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

public slots:
    void newTimeEntered(qint64 time_in_us);
    void jumpToNextBookmark();
    void jumpToPreviousBookmark();
    void createBookAtCurrentPosition();

signals:
    void playTimeUpdated(qint64 elapsed_time_in_us, qint64 end_time_in_us);

private:
    KyProject* m_project = nullptr;
};

#endif // KYSESSIONSLIDER_H
