// The lidar canvas: its upload context, camera state (GUI thread) and the
// GL renderer (render thread).
#include "kylidarcanvas.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtGui/QOpenGLBuffer>
#include <QtGui/QOpenGLFramebufferObject>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QOpenGLShaderProgram>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <cmath>

namespace {

// The start camera of the view.
const QVector3D StartPosition(-0.15915869386214226f, 14.672041818501731f, -8.018527264353552f * 8.0f);

// One program draws points, lines and triangles; gl_PointSize has an effect on GL_POINTS alone.
const char* VertexShader =
    "attribute highp vec3 position;\n"
    "attribute lowp vec3 colour;\n"
    "uniform highp mat4 mvp;\n"
    "uniform highp float pointSize;\n"
    "varying lowp vec3 vColour;\n"
    "void main() {\n"
    "  vColour = colour;\n"
    "  gl_PointSize = pointSize;\n"
    "  gl_Position = mvp * vec4(position, 1.0);\n"
    "}\n";
// Black points are see-through: the video behind the view shows there.
const char* FragmentShader =
    "varying lowp vec3 vColour;\n"
    "uniform lowp float alpha;\n"
    "void main() {\n"
    "  if (vColour.r == 0.0 && vColour.g == 0.0 && vColour.b == 0.0) discard;\n"
    "  gl_FragColor = vec4(vColour, alpha);\n"
    "}\n";

// Appends the colour 0xRRGGBB n times as floats from 0 to 1, once per vertex. For example 0x8484f4
// becomes about 0.52, 0.52, 0.96.
void rgb(QVector<float>& c, quint32 colour, int n)
{
    const float r = ((colour >> 16) & 0xFF) / 255.0f, g = ((colour >> 8) & 0xFF) / 255.0f, b = (colour & 0xFF) / 255.0f;
    for (int i = 0; i < n; ++i)
        c << r << g << b;
}

// Appends two vertices to v and two colours to c. Both arrays must grow in step, since draw()
// reads them with the same vertex index.
void line(QVector<float>& v, QVector<float>& c, const QVector3D& a, const QVector3D& b, quint32 colour)
{
    v << a.x() << a.y() << a.z() << b.x() << b.y() << b.z();
    rgb(c, colour, 2);
}

} // namespace

// --- context ---------------------------------------------------------------

KyLiDARCanvasContext::KyLiDARCanvasContext(QObject* parent) : QObject(parent) {}

void KyLiDARCanvasContext::bindBuffer(unsigned int target, int bufferId)
{
    QMutexLocker locker(&m_lock);
    m_bound.insert(target, bufferId);
}

// Stores the data under the id last bound to target, so bindBuffer must come first. With nothing
// bound the id is 0, and data for an id other than the two known ones is dropped without a signal.
void KyLiDARCanvasContext::bufferData(unsigned int target, QVector<float> data)
{
    {
        QMutexLocker locker(&m_lock);
        const int id = m_bound.value(target, 0);
        if (id != PositionBufferId && id != ColourBufferId)
            return;
        m_buffers.insert(id, data);
        m_dirty = true;
    }
    // Emitted after the lock is released, so that a directly connected slot may call back into the
    // context without waiting for a lock its own thread holds.
    emit changed();
}

int KyLiDARCanvasContext::boundBufferSize(unsigned int target) const
{
    QMutexLocker locker(&m_lock);
    return m_buffers.value(m_bound.value(target, 0)).size();
}

// Hands over both arrays even when just one was replaced, and clears the flag under the same lock,
// so data stored afterwards raises it again. Returns false and leaves the arguments alone when
// nothing came since the last call.
bool KyLiDARCanvasContext::takeChanged(QVector<float>& positions, QVector<float>& colours)
{
    QMutexLocker locker(&m_lock);
    if (!m_dirty)
        return false;
    m_dirty = false;
    positions = m_buffers.value(PositionBufferId);
    colours = m_buffers.value(ColourBufferId);
    return true;
}

// --- renderer --------------------------------------------------------------

class KyLiDARCanvasRenderer : public QQuickFramebufferObject::Renderer, protected QOpenGLFunctions
{
    // The painter writes m_size and calls glViewport, which protected inheritance hides from other
    // classes.
    friend class KyLiDARCanvasPainter;
public:
    // Needs a current GL context, because the functions, shaders and buffers are all set up here.
    KyLiDARCanvasRenderer()
    {
        initializeOpenGLFunctions();
        m_program.addShaderFromSourceCode(QOpenGLShader::Vertex, VertexShader);
        m_program.addShaderFromSourceCode(QOpenGLShader::Fragment, FragmentShader);
        // Attribute locations take effect at link time, so they are bound before link(); draw()
        // relies on 0 for position and 1 for colour.
        m_program.bindAttributeLocation("position", 0);
        m_program.bindAttributeLocation("colour", 1);
        if (!m_program.link())
            qCWarning(kyLidar) << "lidar canvas shaders:" << m_program.log();
        for (QOpenGLBuffer* b : {&m_points, &m_colours, &m_lines, &m_lineColours, &m_boxes, &m_boxColourBuffer, &m_faces,
                                 &m_faceColours}) {
            b->create();
            b->setUsagePattern(QOpenGLBuffer::DynamicDraw);
        }
        buildGrid();
        buildPlaceholder();
    }

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override
    {
        QOpenGLFramebufferObjectFormat format;
        // The depth test in render() needs a depth attachment; a plain framebuffer object has
        // none.
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        m_size = size;
        return new QOpenGLFramebufferObject(size, format);
    }

    // Copies what render() needs from the item. The scene graph calls this on the render thread
    // while the GUI thread is blocked, which is why the item's members are read without a lock;
    // render() itself must not touch the item.
    void synchronize(QQuickFramebufferObject* item) override
    {
        auto* canvas = static_cast<KyLiDARCanvas*>(item);
        // The frustum follows the item's size in scene units (the frame
        // buffer may not exist yet on the first synchronisation).
        m_viewProjection = canvas->viewProjection(float(canvas->width()), float(canvas->height()));
        m_pointSize = canvas->pointSize() * float(canvas->window() ? canvas->window()->effectiveDevicePixelRatio() : 1.0);
        m_grid = canvas->gridVisible();
        m_indicator = canvas->indicatorVisible();
        m_indicatorAngle = canvas->indicatorAngle();
        // The copies serve to skip uploads when the boxes did not change, and their sizes later
        // give render() its vertex counts. Comparing is cheap in the usual case, as a QVector copy
        // shares its data until one side is modified.
        if (canvas->m_boxLines != m_boxData || canvas->m_boxColours != m_boxColourData) {
            m_boxData = canvas->m_boxLines;
            m_boxColourData = canvas->m_boxColours;
            upload(m_boxes, m_boxData);
            upload(m_boxColourBuffer, m_boxColourData);
        }
        if (canvas->m_boxFaces != m_faceData || canvas->m_boxFaceColours != m_faceColourData) {
            m_faceData = canvas->m_boxFaces;
            m_faceColourData = canvas->m_boxFaceColours;
            upload(m_faces, m_faceData);
            upload(m_faceColours, m_faceColourData);
        }
        QVector<float> pos, col;
        if (canvas->canvasContext()->takeChanged(pos, col)) {
            upload(m_points, pos);
            upload(m_colours, col);
            // The two arrays are replaced separately and may differ in length; the shorter one
            // limits the count so that drawing stays inside both buffers. 300 position floats and
            // 297 colour floats give 99 points.
            m_count = std::min(pos.size(), col.size()) / 3;
            canvas->m_placeholder = false;
        }
    }

    void render() override
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // Without this, desktop GL ignores the gl_PointSize written by the vertex shader.
        glEnable(0x8642); // GL_PROGRAM_POINT_SIZE (desktop GL)
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        m_program.bind();
        m_program.setUniformValue("mvp", m_viewProjection);
        m_program.setUniformValue("pointSize", m_pointSize);
        m_program.setUniformValue("alpha", 1.0f);
        if (m_grid)
            draw(m_lines, m_lineColours, GL_LINES, 0, m_gridVertices);
        if (m_indicator) {
            QMatrix4x4 turn;
            // Turns the indicator, which is built along +x, about the y axis. Angle 0 gives -90
            // degrees and points it to +z; angle pi/2 gives -180 degrees and points it to -x.
            turn.rotate(float((-M_PI / 2 - m_indicatorAngle) * 180.0 / M_PI), 0, 1, 0);
            m_program.setUniformValue("mvp", m_viewProjection * turn);
            draw(m_lines, m_lineColours, GL_LINES, m_gridVertices, 2);
            m_program.setUniformValue("alpha", 0.5f);
            // The indicator follows the grid in the same buffers: two vertices for its line, then
            // six for the half-transparent rectangle. These offsets must match the order in
            // buildGrid().
            draw(m_lines, m_lineColours, GL_TRIANGLES, m_gridVertices + 2, 6);
            m_program.setUniformValue("alpha", 1.0f);
            m_program.setUniformValue("mvp", m_viewProjection);
        }
        if (!m_boxData.isEmpty())
            draw(m_boxes, m_boxColourBuffer, GL_LINES, 0, m_boxData.size() / 3);
        if (m_count > 0)
            draw(m_points, m_colours, GL_POINTS, 0, m_count);
        // Faces last and without depth writes: points and edges inside a
        // box stay visible through it.
        if (!m_faceData.isEmpty()) {
            glDepthMask(GL_FALSE);
            m_program.setUniformValue("alpha", 0.4f);
            draw(m_faces, m_faceColours, GL_TRIANGLES, 0, m_faceData.size() / 3);
            m_program.setUniformValue("alpha", 1.0f);
            // glClear obeys the depth mask too, so with it left off the next frame would keep the
            // old depth values.
            glDepthMask(GL_TRUE);
        }
        m_program.release();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
    }

private:
    // Replaces the buffer's whole store, so the size may change from call to call; 300 floats make
    // 1200 bytes. The context must be current.
    void upload(QOpenGLBuffer& b, const QVector<float>& data)
    {
        b.bind();
        b.allocate(data.constData(), int(data.size() * sizeof(float)));
        b.release();
    }

    // setAttributeBuffer() records the buffer bound at that moment, so each buffer is bound just
    // before its attribute is set. Both use the same binding point, which is why releasing c at
    // the end is enough. first and count are in vertices, not floats.
    void draw(QOpenGLBuffer& v, QOpenGLBuffer& c, GLenum mode, int first, int count)
    {
        v.bind();
        m_program.enableAttributeArray(0);
        m_program.setAttributeBuffer(0, GL_FLOAT, 0, 3);
        c.bind();
        m_program.enableAttributeArray(1);
        m_program.setAttributeBuffer(1, GL_FLOAT, 0, 3);
        glDrawArrays(mode, first, count);
        m_program.disableAttributeArray(0);
        m_program.disableAttributeArray(1);
        c.release();
    }

    // Grid and indicator, all in the plane y = 0.
    void buildGrid()
    {
        QVector<float> v, c;
        for (int z = -10; z <= 10; ++z)
            line(v, c, QVector3D(-10, 0, z), QVector3D(10, 0, z), 0x545454);
        for (int x = -10; x <= 10; ++x)
            if (x != 0)
                line(v, c, QVector3D(x, 0, -10), QVector3D(x, 0, 10), 0x545454);
        for (float r : {10.0f, 7.0f, 5.0f, 3.0f, 1.0f}) {
            for (int s = 0; s < 128; ++s) {
                const double a0 = 2 * M_PI * s / 128, a1 = 2 * M_PI * (s + 1) / 128;
                line(v, c, QVector3D(r * float(std::cos(a0)), 0, r * float(std::sin(a0))),
                     QVector3D(r * float(std::cos(a1)), 0, r * float(std::sin(a1))), 0x848484);
            }
        }
        line(v, c, QVector3D(0, 0, 10), QVector3D(0, 0, 0), 0xe4e4e4);
        line(v, c, QVector3D(0, 0, -10), QVector3D(0, 0, 0), 0x8484f4);
        // Everything up to here is the grid, and the indicator starts at this vertex. 21 + 20
        // straight lines, 5 rings of 128 segments and 2 axis lines are 683 lines, hence 1366
        // vertices.
        m_gridVertices = v.size() / 3;
        // The indicator: a line to (10, 0, 0) and a 10 × 2 rectangle centred at x = 5.
        line(v, c, QVector3D(0, 0, 0), QVector3D(10, 0, 0), 0xffff00);
        const QVector3D q[4] = {{0, 0, -1}, {10, 0, -1}, {10, 0, 1}, {0, 0, 1}};
        // Two triangles sharing the diagonal from corner 0 to corner 2 make up the rectangle.
        for (int k : {0, 1, 2, 0, 2, 3})
            v << q[k].x() << q[k].y() << q[k].z();
        rgb(c, 0xffff00, 6);
        upload(m_lines, v);
        upload(m_lineColours, c);
    }

    // Red points on circles of radius 5, heights 0 to 3.1, until data comes.
    void buildPlaceholder()
    {
        QVector<float> v, c;
        for (int h = 0; h <= 31; ++h)
            for (int s = 0; s < 90; ++s) {
                const double a = 2 * M_PI * s / 90;
                v << 5.0f * float(std::cos(a)) << h * 0.1f << 5.0f * float(std::sin(a));
                c << 1.0f << 0.0f << 0.0f;
            }
        upload(m_points, v);
        upload(m_colours, c);
        // 32 circles of 90 points give 2880 points; the first data taken in synchronize() replaces
        // them in the same buffers.
        m_count = v.size() / 3;
    }

    QOpenGLShaderProgram m_program;
    QOpenGLBuffer m_points{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_colours{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_lines{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_lineColours{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_boxes{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_boxColourBuffer{QOpenGLBuffer::VertexBuffer};
    // Last uploaded box vertices, three floats each, kept for comparison and for the draw count.
    QVector<float> m_boxData;
    QVector<float> m_boxColourData;
    QOpenGLBuffer m_faces{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer m_faceColours{QOpenGLBuffer::VertexBuffer};
    QVector<float> m_faceData;
    QVector<float> m_faceColourData;
    int m_count = 0;
    // Number of grid vertices in m_lines, and so also the index of the first indicator vertex.
    int m_gridVertices = 0;
    QSize m_size;
    QMatrix4x4 m_viewProjection;
    float m_pointSize = 2.14f;
    bool m_grid = true;
    bool m_indicator = false;
    float m_indicatorAngle = 0.0f;
};

// --- painter (the renderer outside the scene graph) -------------------------

KyLiDARCanvasPainter::KyLiDARCanvasPainter() : m_renderer(new KyLiDARCanvasRenderer) {}

// The renderer's GL buffers and shader program are freed with it, so its context should be current
// here as well.
KyLiDARCanvasPainter::~KyLiDARCanvasPainter()
{
    delete m_renderer;
}

// Does by hand what the scene graph does for the item: viewport, then synchronize(), then
// render(), in that order because render() works from the values just copied. The caller provides
// the current context and the bound framebuffer.
void KyLiDARCanvasPainter::paint(KyLiDARCanvas* canvas, const QSize& size)
{
    m_renderer->m_size = size;
    m_renderer->glViewport(0, 0, size.width(), size.height());
    m_renderer->synchronize(canvas);
    m_renderer->render();
}

// --- item ------------------------------------------------------------------

KyLiDARCanvas::KyLiDARCanvas(QQuickItem* parent) : QQuickFramebufferObject(parent), m_context(new KyLiDARCanvasContext(this))
{
    // The context is a child of the canvas; without this, the QML engine could take ownership of
    // it when it is handed to a script and garbage collect it.
    QQmlEngine::setObjectOwnership(m_context, QQmlEngine::CppOwnership);
    m_position = StartPosition;
    // GL framebuffers have their origin at the bottom left, Qt Quick items at the top left.
    setMirrorVertically(true);
    // update() schedules a new synchronize() and render(), so new data and camera changes reach
    // the screen without further calls.
    connect(m_context, &KyLiDARCanvasContext::changed, this, &QQuickItem::update);
    connect(this, &KyLiDARCanvas::viewChanged, this, &QQuickItem::update);
}

QQuickFramebufferObject::Renderer* KyLiDARCanvas::createRenderer() const
{
    return new KyLiDARCanvasRenderer;
}

void KyLiDARCanvas::setPointSize(float s) { m_pointSize = s; emit viewChanged(); }
void KyLiDARCanvas::setOrthographic(bool on) { m_orthographic = on; emit viewChanged(); }
// viewProjection() divides by the zoom, so zero, negative values and NaN are ignored and the old
// zoom stays.
void KyLiDARCanvas::setZoom(float z) { if (z > 0) { m_zoom = z; emit viewChanged(); } }
void KyLiDARCanvas::setCameraPosition(const QVector3D& v) { m_position = v; emit viewChanged(); }
void KyLiDARCanvas::setCameraTarget(const QVector3D& v) { m_target = v; emit viewChanged(); }
void KyLiDARCanvas::setCameraUp(const QVector3D& v) { m_up = v; emit viewChanged(); }
void KyLiDARCanvas::setGridVisible(bool on) { m_grid = on; emit viewChanged(); }
void KyLiDARCanvas::setIndicatorVisible(bool on) { m_indicator = on; emit viewChanged(); }
void KyLiDARCanvas::setIndicatorAngle(float a) { m_indicatorAngle = a; emit viewChanged(); }

void KyLiDARCanvas::setViewPreset(const QString& preset)
{
    // The camera distance grows with the zoom: zoom 8 puts it 80 units from the origin.
    const float d = 10.0f * m_zoom;
    m_target = QVector3D();
    // The preset names do not match the scene's axes: "+Z" looks down from positive y, "+X" from
    // positive z, "+Y" from positive x. The up vectors may lean towards the view direction, as
    // lookAt() uses the part perpendicular to it; seen from (0, 80, 0), the up vector (0, 1, 1)
    // puts +z at the top of the screen.
    if (preset == QLatin1String("+Z")) { m_position = {0, d, 0}; m_up = {0, 1, 1}; }
    else if (preset == QLatin1String("-Z")) { m_position = {0, -d, 0}; m_up = {0, 1, 1}; }
    else if (preset == QLatin1String("+X")) { m_position = {0, 0, d}; m_up = {0, 1, 1}; }
    else if (preset == QLatin1String("-X")) { m_position = {0, 0, -d}; m_up = {0, 1, 1}; }
    else if (preset == QLatin1String("+Y")) { m_position = {d, 0, 0}; m_up = {1, 1, 0}; }
    else if (preset == QLatin1String("-Y")) { m_position = {-d, 0, 0}; m_up = {1, 1, 0}; }
    else return;
    emit viewChanged();
}

// Writes the members directly instead of using the setters, so viewChanged is emitted once, with
// the camera complete. The projection kind, grid and indicator stay as they are.
void KyLiDARCanvas::resetCamera()
{
    m_zoom = 8.0f;
    m_position = StartPosition;
    m_target = QVector3D();
    m_up = QVector3D(0, 1, 0);
    emit viewChanged();
}

// Turns the camera about its target by angles in radians, keeping its distance. With target 0, eye
// (0, 0, 10) and up +y, a yaw of pi/2 moves the eye to (10, 0, 0).
void KyLiDARCanvas::orbit(float yaw, float pitch)
{
    QVector3D eye = m_position - m_target;
    const QVector3D forward = (-eye).normalized();
    const QVector3D right = QVector3D::crossProduct(forward, m_up).normalized();
    QMatrix4x4 r;
    r.rotate(float(yaw * 180.0 / M_PI), m_up);
    // rotate() multiplies from the right, so the pitch acts on the eye first and the yaw second.
    r.rotate(float(pitch * 180.0 / M_PI), right);
    m_position = m_target + r.map(eye);
    // The up vector turns along with the eye, so the view can pass over the top without the two
    // becoming parallel.
    m_up = r.mapVector(m_up);
    emit viewChanged();
}

// Takes flat lists, x, y, z and r, g, b per point with colours from 0 to 1, and sends them through
// the context the same way as any other user of it.
void KyLiDARCanvas::setPointArrays(const QVariantList& positions, const QVariantList& colours)
{
    QVector<float> pos, col;
    pos.reserve(positions.size());
    col.reserve(colours.size());
    for (const QVariant& v : positions)
        pos << v.toFloat();
    for (const QVariant& v : colours)
        col << v.toFloat();
    m_context->bindBuffer(0x8892, KyLiDARCanvasContext::PositionBufferId);
    m_context->bufferData(0x8892, pos);
    // Both arrays go through the same target, so the colour buffer has to be bound before its data
    // is sent, or the colours would overwrite the positions.
    m_context->bindBuffer(0x8892, KyLiDARCanvasContext::ColourBufferId);
    m_context->bufferData(0x8892, col);
}

// Replaces all boxes, including those from setBoxes(). Each map gives centre, full sizes and an
// angle in radians about the y axis; missing numbers read as 0. A box yields 12 edges, and when
// filled also 12 triangles in the fill arrays.
void KyLiDARCanvas::setSolidBoxes(const QVariantList& boxes)
{
    m_boxLines.clear();
    m_boxColours.clear();
    m_boxFaces.clear();
    m_boxFaceColours.clear();
    const QColor outline(QStringLiteral("#e7e7e7"));
    const auto add = [](QVector<float>& v, const QVector3D& p) { v << p.x() << p.y() << p.z(); };
    const auto addColour = [](QVector<float>& v, const QColor& c) {
        v << float(c.redF()) << float(c.greenF()) << float(c.blueF());
    };
    for (const QVariant& b : boxes) {
        const QVariantMap m = b.toMap();
        const QVector3D centre(m.value(QStringLiteral("x")).toFloat(), m.value(QStringLiteral("y")).toFloat(),
                               m.value(QStringLiteral("z")).toFloat());
        const QVector3D half(m.value(QStringLiteral("width")).toFloat() / 2, m.value(QStringLiteral("height")).toFloat() / 2,
                             m.value(QStringLiteral("depth")).toFloat() / 2);
        const float a = m.value(QStringLiteral("angle")).toFloat();
        const float ca = std::cos(a), sa = std::sin(a);
        const QColor c(m.value(QStringLiteral("color")).toString());
        const bool filled = m.value(QStringLiteral("filled")).toBool();
        // Corner k: bit 0 the x side, bit 1 the y side, bit 2 the z side.
        QVector3D corner[8];
        for (int k = 0; k < 8; ++k) {
            const float dx = (k & 1) ? half.x() : -half.x(), dy = (k & 2) ? half.y() : -half.y(),
                        dz = (k & 4) ? half.z() : -half.z();
            // Rotates the offset about y before adding the centre. With angle 0 and half sizes (1,
            // 2, 3), corner 5 (bits 0 and 2) lies at centre + (1, -2, 3); with angle pi/2 an
            // offset of (1, 0, 0) becomes (0, 0, -1).
            corner[k] = centre + QVector3D(dx * ca + dz * sa, dy, -dx * sa + dz * ca);
        }
        // Corners joined by an edge differ in one bit. Starting from the corner with that bit
        // clear yields each edge once: corner 0 connects to 1, 2 and 4, corner 7 starts none.
        for (int k = 0; k < 8; ++k)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(k & bit)) {
                    add(m_boxLines, corner[k]);
                    add(m_boxLines, corner[k | bit]);
                    // Filled boxes get a neutral outline so that the edges stand out from faces of
                    // the box's own colour.
                    addColour(m_boxColours, filled ? outline : c);
                    addColour(m_boxColours, filled ? outline : c);
                }
        if (!filled)
            continue;
        // Two faces per axis (the corners with that bit clear, then set).
        const int quads[3][4] = {{0, 2, 6, 4}, {0, 1, 5, 4}, {0, 1, 3, 2}};
        const int axisBit[3] = {1, 2, 4};
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                int q[4];
                for (int i = 0; i < 4; ++i)
                    q[i] = quads[axis][i] | (side ? axisBit[axis] : 0);
                for (int i : {q[0], q[1], q[2], q[0], q[2], q[3]}) {
                    add(m_boxFaces, corner[i]);
                    addColour(m_boxFaceColours, c);
                }
            }
    }
    update();
}

// Draws boxes as flat outlines in the plane y = 0, so y, height and fill are not read. The face
// arrays are cleared as well, or the faces of earlier solid boxes would remain.
void KyLiDARCanvas::setBoxes(const QVariantList& boxes)
{
    m_boxLines.clear();
    m_boxColours.clear();
    m_boxFaces.clear();
    m_boxFaceColours.clear();
    for (const QVariant& b : boxes) {
        const QVariantMap m = b.toMap();
        const float cx = m.value(QStringLiteral("x")).toFloat(), cz = m.value(QStringLiteral("z")).toFloat();
        const float hw = m.value(QStringLiteral("width")).toFloat() / 2, hd = m.value(QStringLiteral("depth")).toFloat() / 2;
        const float a = m.value(QStringLiteral("angle")).toFloat();
        // A colour that QColor cannot parse gives black, which the fragment shader discards, so
        // such a box does not show.
        const QColor c(m.value(QStringLiteral("color")).toString());
        const float ca = std::cos(a), sa = std::sin(a);
        QVector3D corners[4];
        const float dx[4] = {-hw, hw, hw, -hw}, dz[4] = {-hd, -hd, hd, hd};
        for (int k = 0; k < 4; ++k)
            corners[k] = QVector3D(cx + dx[k] * ca + dz[k] * sa, 0.0f, cz - dx[k] * sa + dz[k] * ca);
        for (int k = 0; k < 4; ++k) {
            const QVector3D& p = corners[k];
            // The corners run around the rectangle, and the modulo joins the last one to the
            // first; each box adds 8 vertices.
            const QVector3D& q = corners[(k + 1) % 4];
            m_boxLines << p.x() << p.y() << p.z() << q.x() << q.y() << q.z();
            for (int e = 0; e < 2; ++e)
                m_boxColours << float(c.redF()) << float(c.greenF()) << float(c.blueF());
        }
    }
    update();
}

// Moves eye and target together, so view direction and distance stay. dx and dy are in pixels with
// y downwards, and the camera moves against the drag so that the scene follows it. At distance 10
// and width 800, dragging 100 to the right shifts the camera 100 / 800 * 8 = 1 unit to the left.
void KyLiDARCanvas::pan(float dx, float dy)
{
    const float w = float(width()), h = float(height());
    const QVector3D eye = m_position - m_target;
    if (w <= 0 || h <= 0 || eye.isNull())
        return;
    const QVector3D right = QVector3D::crossProduct(m_up, eye).normalized();
    const QVector3D up = QVector3D::crossProduct(eye, right).normalized();
    const float scale = eye.length() * 0.8f;
    const QVector3D move = right * (-dx / w * scale) + up * (dy / h * scale);
    m_position += move;
    m_target += move;
    emit viewChanged();
    update();
}

// Finds where the line of sight through an item pixel meets the plane y = 0; the target stands in
// when there is no usable answer.
QVector3D KyLiDARCanvas::groundPoint(float x, float y) const
{
    const float w = float(width()), h = float(height());
    bool invertible = false;
    const QMatrix4x4 inverse = viewProjection(w, h).inverted(&invertible);
    // The size needs its own check, because viewProjection() returns the identity for an empty
    // item, and that is invertible.
    if (!invertible || w <= 0 || h <= 0)
        return m_target;
    // Maps pixels to the range -1 to 1 and flips y, which grows downwards in the item: the top
    // edge becomes 1, the centre 0.
    const float nx = 2.0f * x / w - 1.0f, ny = 1.0f - 2.0f * y / h;
    const QVector3D nearPoint = inverse.map(QVector3D(nx, ny, -1.0f));
    const QVector3D farPoint = inverse.map(QVector3D(nx, ny, 1.0f));
    const float dy = farPoint.y() - nearPoint.y();
    // A line of sight parallel to the ground has no single crossing point, and the division below
    // would blow up.
    if (std::abs(dy) < 1e-9f)
        return m_target;
    // Solves for y = 0 along the line. Near y = 10 and far y = -10 give dy = -20 and a factor of
    // 0.5, halfway between the points.
    return nearPoint + (farPoint - nearPoint) * (-nearPoint.y() / dy);
}

// Used for drawing and for groundPoint(), so picking matches the picture. An empty size gives the
// identity, which avoids dividing by a zero height.
QMatrix4x4 KyLiDARCanvas::viewProjection(float w, float h) const
{
    QMatrix4x4 projection;
    if (w <= 0 || h <= 0)
        return projection;
    if (m_orthographic) {
        // Frustum ±w/8, ±h/8, narrowed by the zoom.
        const float hw = w / 8.0f / m_zoom, hh = h / 8.0f / m_zoom;
        projection.ortho(-hw, hw, -hh, hh, 0.1f, 2000.0f);
    } else {
        // The zoom divides the tangent of the half angle, so magnification is proportional to it.
        // Zoom 1 gives a vertical angle of 100 degrees, zoom 8 about 17.
        const double fov = 2.0 * std::atan(std::tan(100.0 * M_PI / 360.0) / m_zoom) * 180.0 / M_PI;
        projection.perspective(float(fov), w / h, 0.1f, 2000.0f);
    }
    QMatrix4x4 view;
    view.lookAt(m_position, m_target, m_up);
    return projection * view;
}
