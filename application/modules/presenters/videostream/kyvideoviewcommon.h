#ifndef KYVIDEOVIEWCOMMON_H
#define KYVIDEOVIEWCOMMON_H

// What the software and the OpenGL video view share: the window sizing that
// follows the video, the selection mark and caption, the frame-rate badge,
// and the texts and outlines painted over the picture. Each view owns one
// and forwards its events. GUI thread.

#include <QtCore/QPoint>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QPixmap>

class KyVideoPresenter;
class QPainter;
class QWidget;

class KyVideoViewCommon
{
public:
    KyVideoViewCommon(QWidget* view, KyVideoPresenter* presenter);

    // The sizing steps for a new picture (or, in the OpenGL view, a new
    // video size) of size size with aspect mode aspectMode (a
    // Qt::AspectRatioMode); repaints.
    void setImageSize(const QSize& size, int aspectMode);
    // Fits the window to target (the video size scaled by the aspect mode);
    // without force a drawn size that moved by at most a pixel leaves the
    // window as it is.
    void resizeToVideo(const QSize& target, bool force);

    void resizeEvent(const QSize& size);
    void doubleClickEvent();
    QSize sizeHint(const QSize& defaultHint) const;
    // The parent window gets no maximise button and follows the view's limits.
    void parentChanged();

    // The badge text for fps and the size it describes (invalid: none).
    void renderCurrentFPS(int fps, const QSize& describedSize);

    // Top-left of the picture: centred unless the window follows the video.
    QPoint pictureOffset() const;
    // Waiting text, selection mark and caption, badge, display values and
    // outlines (objects moved by offset).
    void paintOver(QPainter& painter, const QPoint& offset) const;

    KyVideoPresenter* presenter() const { return m_presenter; }
    QSize videoSize() const { return m_videoSize; }
    QSize drawnSize() const { return m_drawnSize; }
    QSize aspectRatio() const { return m_aspectRatio; }
    int aspectMode() const { return m_aspectMode; }
    bool selected() const { return m_selected; }
    void setSelection(bool selected, const QString& caption);
    QString selectionCaption() const { return m_caption; }
    const QPixmap& badge() const { return m_badge; }
    QString badgeText() const { return m_badgeText; }
    void dropBadge();

private:
    bool followsVideo() const;

    QWidget* m_view;
    KyVideoPresenter* m_presenter; // outlives the view
    QSize m_contentSize;           // the picture's size (the size last given to setImageSize)
    QSize m_videoSize = QSize(100, 100);
    QSize m_drawnSize;
    QSize m_aspectRatio;
    int m_aspectMode = 1;
    bool m_selected = false;
    bool m_resizing = false;
    QString m_caption;
    QPixmap m_badge;
    QString m_badgeText;
};

#endif // KYVIDEOVIEWCOMMON_H
