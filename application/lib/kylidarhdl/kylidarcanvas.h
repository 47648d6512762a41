#ifndef KYLIDARCANVAS_H
#define KYLIDARCANVAS_H

// The lidar views' 3D canvas (QML type "LiDARCanvas" of "com.drevant.lidar"
// 1.0): a framebuffer-object item that draws the point cloud of two float
// buffers (position, colour; 3 floats a point), the grid in the plane y = 0
// and the rotation indicator, under a perspective or orthographic camera.
// Its "context" property is the object the presenters upload through
// (Canvas3DContextInterface). Properties and the context's calls on the GUI
// thread; drawing on the scene graph's render thread, which takes the
// uploaded data in synchronize() while the GUI thread is blocked.

#include "canvas3dcontextinterface.h"
#include "kylidarhdl_global.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector3D>
#include <QtQuick/QQuickFramebufferObject>

// The buffers of one canvas by id (1 positions, 2 colours), as the presenter
// fills them.
class KYLIDARHDL_EXPORT KyLiDARCanvasContext : public QObject, public Canvas3DContextInterface
{
    Q_OBJECT
    Q_INTERFACES(Canvas3DContextInterface)
public:
    static constexpr int PositionBufferId = 1;
    static constexpr int ColourBufferId = 2;

    explicit KyLiDARCanvasContext(QObject* parent = nullptr);

    void bufferData(unsigned int target, QVector<float> data) override;
    int boundBufferSize(unsigned int target) const override;
    void bindBuffer(unsigned int target, int bufferId) override;

    // Takes the buffers changed since the last call (render thread, GUI
    // thread blocked); false when nothing changed.
    bool takeChanged(QVector<float>& positions, QVector<float>& colours);

signals:
    void changed();

private:
    mutable QMutex m_lock;
    QHash<unsigned int, int> m_bound;
    QHash<int, QVector<float>> m_buffers;
    bool m_dirty = false;
};

class KYLIDARHDL_EXPORT KyLiDARCanvas : public QQuickFramebufferObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* context READ context CONSTANT)
    Q_PROPERTY(int positionBufferId READ positionBufferId CONSTANT)
    Q_PROPERTY(int colourBufferId READ colourBufferId CONSTANT)
    Q_PROPERTY(float pointSize READ pointSize WRITE setPointSize NOTIFY viewChanged)
    Q_PROPERTY(bool orthographic READ orthographic WRITE setOrthographic NOTIFY viewChanged)
    Q_PROPERTY(float zoom READ zoom WRITE setZoom NOTIFY viewChanged)
    Q_PROPERTY(QVector3D cameraPosition READ cameraPosition WRITE setCameraPosition NOTIFY viewChanged)
    Q_PROPERTY(QVector3D cameraTarget READ cameraTarget WRITE setCameraTarget NOTIFY viewChanged)
    Q_PROPERTY(QVector3D cameraUp READ cameraUp WRITE setCameraUp NOTIFY viewChanged)
    Q_PROPERTY(bool gridVisible READ gridVisible WRITE setGridVisible NOTIFY viewChanged)
    Q_PROPERTY(bool indicatorVisible READ indicatorVisible WRITE setIndicatorVisible NOTIFY viewChanged)
    Q_PROPERTY(float indicatorAngle READ indicatorAngle WRITE setIndicatorAngle NOTIFY viewChanged)
    Q_PROPERTY(bool placeholder READ placeholder NOTIFY viewChanged)
public:
    explicit KyLiDARCanvas(QQuickItem* parent = nullptr);

    Renderer* createRenderer() const override;

    QObject* context() const { return m_context; }
    KyLiDARCanvasContext* canvasContext() const { return m_context; }
    int positionBufferId() const { return KyLiDARCanvasContext::PositionBufferId; }
    int colourBufferId() const { return KyLiDARCanvasContext::ColourBufferId; }
    float pointSize() const { return m_pointSize; }
    void setPointSize(float s);
    bool orthographic() const { return m_orthographic; }
    void setOrthographic(bool on);
    float zoom() const { return m_zoom; }
    void setZoom(float z);
    QVector3D cameraPosition() const { return m_position; }
    void setCameraPosition(const QVector3D& v);
    QVector3D cameraTarget() const { return m_target; }
    void setCameraTarget(const QVector3D& v);
    QVector3D cameraUp() const { return m_up; }
    void setCameraUp(const QVector3D& v);
    bool gridVisible() const { return m_grid; }
    void setGridVisible(bool on);
    bool indicatorVisible() const { return m_indicator; }
    void setIndicatorVisible(bool on);
    float indicatorAngle() const { return m_indicatorAngle; }
    void setIndicatorAngle(float a);
    bool placeholder() const { return m_placeholder; }

    // The camera presets (target the origin, d = 10 × zoom): "+X" ... "-Z".
    Q_INVOKABLE void setViewPreset(const QString& preset);
    // The start camera of the view (perspective or orthographic kept).
    Q_INVOKABLE void resetCamera();
    // Turns the camera about the target: yaw about up, pitch about right (radians).
    Q_INVOKABLE void orbit(float yaw, float pitch);
    // Moves camera and target together across the screen (trackball pan,
    // speed 0.8): a drag of (dx, dy) pixels moves the scene with the mouse.
    Q_INVOKABLE void pan(float dx, float dy);
    Q_INVOKABLE void requestRender() { update(); }
    // Points from script arrays (views that fill arrays rather than uploading
    // through the context): 3 numbers a point each.
    Q_INVOKABLE void setPointArrays(const QVariantList& positions, const QVariantList& colours);
    // Flat boxes outlined in the plane y = 0: maps with "x", "z" (centre),
    // "width" (along x), "depth" (along z), "angle" (radians about y) and
    // "color" (a colour name); replaces the previous boxes.
    Q_INVOKABLE void setBoxes(const QVariantList& boxes);
    // Boxes in space: maps with "x", "y", "z" (centre), "width" (along x),
    // "height" (along y), "depth" (along z), "angle" (radians about y),
    // "color" and "filled". A filled box has faces in its colour at 40 %
    // opacity and edges in "#e7e7e7"; another only edges in its colour.
    // Replaces the previous boxes (flat or solid).
    Q_INVOKABLE void setSolidBoxes(const QVariantList& boxes);
    QVector<float> boxLines() const { return m_boxLines; }
    QVector<float> boxColours() const { return m_boxColours; }
    // The point of the plane y = 0 under item pixel (x, y) (picking); the
    // camera target when the line of sight runs parallel to the plane.
    Q_INVOKABLE QVector3D groundPoint(float x, float y) const;
    // Projection × view of the current camera for a viewport of w × h pixels.
    Q_INVOKABLE QMatrix4x4 viewProjection(float w, float h) const;

signals:
    void viewChanged();

private:
    friend class KyLiDARCanvasRenderer;
    friend class KyLiDARCanvasPainter;
    KyLiDARCanvasContext* m_context;
    float m_pointSize = 2.14f;
    bool m_orthographic = false;
    float m_zoom = 8.0f;
    QVector3D m_position;
    QVector3D m_target;
    QVector3D m_up{0, 1, 0};
    bool m_grid = true;
    bool m_indicator = false;
    float m_indicatorAngle = 0.0f;
    bool m_placeholder = true;
    QVector<float> m_boxLines;
    QVector<float> m_boxColours;
    QVector<float> m_boxFaces;
    QVector<float> m_boxFaceColours;
};

class KyLiDARCanvasRenderer;

// The canvas's renderer for a GL context and frame buffer the caller made
// current and bound (benchmarks, tools): takes the canvas's camera and
// uploads, then draws one frame. Render thread of the caller's context.
class KYLIDARHDL_EXPORT KyLiDARCanvasPainter
{
public:
    KyLiDARCanvasPainter();
    ~KyLiDARCanvasPainter();
    KyLiDARCanvasPainter(const KyLiDARCanvasPainter&) = delete;
    KyLiDARCanvasPainter& operator=(const KyLiDARCanvasPainter&) = delete;
    void paint(KyLiDARCanvas* canvas, const QSize& size);

private:
    KyLiDARCanvasRenderer* m_renderer;
};

#endif // KYLIDARCANVAS_H
