#ifndef KYLIDARPRESENTER_H
#define KYLIDARPRESENTER_H

// The common presenter of the lidar views: a QML presenter over one UDP
// socket source whose datagrams go to a KyLiDARHDLParser, and whose arrays it
// uploads straight into the GL buffers of the view's 3D canvas. Live data,
// uploads, settings and the CSV export run on the GUI thread;
// dispatchBacktrace on the project's backtrace thread (the parser's lock
// separates them).

#include "kylidarhdl_global.h"
#include "kylidarhdlparser.h"
#include "kyquickbasepresenter.h"
#include "kyreference.h"

#include <QtCore/QUrl>
#include <QtGui/QVector3D>
#include <QtQml/QJSValue>

#include <functional>

class Canvas3DContextInterface;
class KyQueue;

class KYLIDARHDL_EXPORT KyLiDARPresenter : public KyQuickBasePresenter
{
    Q_OBJECT
    Q_PROPERTY(int updateCount READ getUpdateCount NOTIFY updateCountChanged)
    Q_PROPERTY(float rotationAngle READ getRotationAngle NOTIFY rotationAngleChanged)
    Q_PROPERTY(int updateRate READ getUpdateRate WRITE setUpdateRate NOTIFY updateRateChanged)
    Q_PROPERTY(float pointSize READ getPointSize WRITE setPointSize NOTIFY pointSizeChanged)
public:
    static const unsigned int GL_ARRAY_BUFFER_TARGET = 0x8892;

    // Sinks parser (it must not be null); source may be null (loading).
    KyLiDARPresenter(KyLiDARHDLParser* parser, const QUrl& qmlFile, KyProject* project, KySource* source);

    KyLiDARHDLParser* getHDLParser() const { return m_parser.data(); }
    float getPointSize() const { return m_pointSize; }
    void setPointSize(float size);
    float getRotationAngle() const;
    int getUpdateCount() const { return m_updateCount; }
    int getUpdateRate() const { return m_updateRate; }
    void setUpdateRate(int rateMs);
    QVector3D viewTarget() const { return m_viewTarget; }
    QVector3D viewObjectPosition() const { return m_viewObjectPosition; }
    QVector3D viewObjectUp() const { return m_viewObjectUp; }
    Canvas3DContextInterface* canvasContext() const { return m_context; }

    Q_INVOKABLE void updatePlotData();
    Q_INVOKABLE void setCanvas3DandBufferIDs(QObject* canvas_3d, int _vertex_buffer_id, int _color_buffer_id);
    Q_INVOKABLE void setVerticalOffset(float v);
    Q_INVOKABLE void setDistanceFactor(float v);
    Q_INVOKABLE void setColorMode(int v);
    Q_INVOKABLE void setIntensityFactor(float v);
    Q_INVOKABLE void exportToCSV();
    Q_INVOKABLE void loadPresenterSettings(QJSValue settings);
    Q_INVOKABLE void savePresenterSettings(QJSValue settings);

    // The "X;Y;Z;I" rows of the current arrays (what exportToCSV writes).
    QString csvText();
    // Asks for a file name (starting in the "export_directory_path" setting),
    // writes rows() to it and remembers its folder; a file that cannot be
    // opened goes to owner's log. Shared with the lidar presenters that do
    // not derive from this class.
    static void exportCsvFile(KyComponent* owner, const std::function<QString()>& rows);

    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    BacktraceResult dispatchBacktrace(int depth, KyPresenter* parent) override;

public slots:
    void refresh() override {}
    void onDataAvailable();
    void onPresenterWidgetDestroyed() override;

signals:
    void updateCountChanged(int update_count);
    void rotationAngleChanged(double rotation_angle);
    void updateRateChanged(int update_rate_in_ms);
    void pointSizeChanged(float point_size);

protected:
    ~KyLiDARPresenter() override;
    void setup() override;
    void reset() override;
    void registerContextProperties(QQmlContext* context) override;
    void incUpdateCount();
    // formatObjectText(base), followed by " - <source>" when there is one.
    QString objectTextWithSource(const char* base) const;
    // Replaces the parser with the backtrace thread stopped, then asks the
    // project for a new backtrace update.
    void setHDLParser(KyLiDARHDLParser* parser);

private:
    KyReference<KyQueue> m_queue;
    KyReference<KyLiDARHDLParser> m_parser;
    int m_updateCount = 0;
    int m_updateRate = 250;
    float m_pointSize = 2.14f;
    QVector3D m_viewTarget;
    QVector3D m_viewObjectPosition;
    QVector3D m_viewObjectUp;
    Canvas3DContextInterface* m_context = nullptr;
    int m_vertexBufferId = -1;
    int m_colorBufferId = -1;
};

#endif // KYLIDARPRESENTER_H
