// KyXCPCharacteristicViewPresenter: one calibration characteristic of an XCP
// source (through its KyXCPCharacteristicSource) as a QML view of name,
// description and graph above a table of its physical values, where single
// values are edited, written into the XCP source's memory image and
// downloaded to the ECU. GUI thread only.
#ifndef KYXCPCHARACTERISTICVIEWPRESENTER_H
#define KYXCPCHARACTERISTICVIEWPRESENTER_H

#include "a2lcharacteristic.h"
#include "kyquickbasepresenter.h"

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtQml/QJSValue>

class KyXCPCharacteristicSource;
#include "kyxcpcharacteristicviewwidget.h"

// The QML views reach the presenter as the context property "xcpp".
class KyXCPCharacteristicViewPresenter : public KyQuickBasePresenter
{
    Q_OBJECT
    Q_PROPERTY(int updateCount READ getUpdateCount NOTIFY updateCountChanged)
    Q_PROPERTY(QString characteristicName READ getCharacteristicName NOTIFY characteristicChanged)
    Q_PROPERTY(bool characteristicNameVisiable READ isCharacteristicNameVisiable WRITE setCharacteristicNameVisiable
                   NOTIFY characteristicChanged)
    Q_PROPERTY(QString characteristicDescription READ getCharacteristicDescription NOTIFY characteristicChanged)
    Q_PROPERTY(bool characteristicDescriptionVisible READ isCharacteristicDescriptionVisible WRITE
                   setCharacteristicDescriptionVisible NOTIFY characteristicChanged)
    Q_PROPERTY(QPoint selectedPoint READ getSelectedPoint WRITE setSelectedPoint NOTIFY selectedPointChanged)
    Q_PROPERTY(bool graphVisible READ isGraphVisible WRITE setGraphVisible NOTIFY graphVisibleChanged)
    Q_PROPERTY(bool mapTableVisible READ isMapTableVisible WRITE setMapTableVisible NOTIFY mapTableVisibleChanged)
public:
    static const char* const TypeName; // "xcp-characteristic-view"

    // source may be null (a presenter read from the project file).
    KyXCPCharacteristicViewPresenter(KyProject* project, KyXCPCharacteristicSource* source);

    // The QML file of the upper pane for a characteristic kind.
    static QUrl qmlSourceFor(A2lCharacteristic::Type type);

    int getUpdateCount() const { return m_updateCount; }
    QString getCharacteristicName() const;
    QString getCharacteristicDescription() const;
    bool isCharacteristicNameVisiable() const { return m_showName; }
    void setCharacteristicNameVisiable(bool b);
    bool isCharacteristicDescriptionVisible() const { return m_showDescription; }
    void setCharacteristicDescriptionVisible(bool b);
    // (current column, current row) of the table; (0, 0) without view widget.
    QPoint getSelectedPoint() const;
    void setSelectedPoint(const QPoint& point);
    bool isGraphVisible() const { return m_showGraph; }
    void setGraphVisible(bool b);
    bool isMapTableVisible() const { return m_showMapTable; }
    void setMapTableVisible(bool b);

    QString getCharacteristicKey() const { return m_characteristicKey; }
    qint64 getXcpSourceId() const { return m_xcpSourceId; }
    KyXCPCharacteristicViewWidget* getViewWidget() const { return m_viewWidget; }

    // Fills the JavaScript array a QML view passes: CURVE [[x text, value],
    // ...], MAP [[y text, value (x 0, y i), value (x 1, y i), ...], ...],
    // any other kind ["NO_MAP"]; empty without source or axis points.
    Q_INVOKABLE void updateData(QJSValue map_values);
    // The curve view's chart, from the array updateData filled for a CURVE:
    // the points it draws (KyXCPCurveChart::points) set into a line or
    // scatter series in one call (a point appended from QML makes the chart
    // lay out all its points again), the labels of its category slots, and
    // the slot of a curve point (-1 for none).
    Q_INVOKABLE void setCurveSeries(QObject* series, QJSValue curve_values) const;
    Q_INVOKABLE QStringList curveCategories(QJSValue curve_values) const;
    Q_INVOKABLE int curveCategoryOf(int point, int count) const;
    // The QML graph became visible or hidden; y_bottom_pos is where the QML
    // content now ends (pixels from the view's top).
    Q_INVOKABLE void graphVisibleToggled(bool visible, int y_bottom_pos);

    // Refills the table from the characteristic (nothing without view widget).
    void updateMapTable();
    // Writes the edited cell's text into the memory image and downloads it;
    // returns the text the cell shows afterwards.
    QString writeValue(int column, int row, const QString& text);
    // Steps the current cell's value by STEP_SIZE (else one raw count; for
    // floating-point values 1 % of the limit span) up or down, within the
    // limits, and downloads it as an edit does.
    void stepSelectedValue(bool up);
    // Gives the table a third of the height when it was dragged to almost
    // nothing while both panes are shown.
    void balanceSplitter();

    // --- KyComponent / KyPresenter -------------------------------------------
    const QString getObjectText() override;
    QIcon getIcon() override;
    QObject* createPresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    void delayLoad(QDomElement& element) override;
    void refresh() override {}

signals:
    void updateCountChanged(int update_count);
    void characteristicChanged();
    void selectedPointChanged(QPoint point);
    void graphVisibleChanged(bool b);
    void mapTableVisibleChanged(bool b);

protected:
    ~KyXCPCharacteristicViewPresenter() override;

    void setup() override;
    void reset() override {}
    void registerContextProperties(QQmlContext* context) override;

private:
    KyXCPCharacteristicSource* characteristicSource() const;
    // Also follows the characteristic source's failed downloads.
    void updateQMLSource();
    // A download of this view's characteristic failed: the image was
    // restored, the table shows it and the window names the failure.
    void onDownloadFailed(const QString& message);
    void raiseUpdateCount();

    QString m_characteristicKey;
    qint64 m_xcpSourceId = -1;
    int m_updateCount = 0;
    bool m_showName = true;
    bool m_showDescription = false;
    bool m_showGraph = true;
    bool m_showMapTable = true;
    QPointer<KyXCPCharacteristicViewWidget> m_viewWidget; // not owned
    QMetaObject::Connection m_downloadFailedConnection;
    QList<int> m_savedSplitterSizes;
};

#endif // KYXCPCHARACTERISTICVIEWPRESENTER_H
