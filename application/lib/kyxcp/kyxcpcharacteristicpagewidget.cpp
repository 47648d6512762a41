// KyXCPCharacteristicPageWidget: the views, their filling by characteristic
// kind and their layout. GUI thread.
#include "kyxcpcharacteristicpagewidget.h"

#include "a2laxisdescription.h"
#include "a2lcharacteristic.h"
#include "kyxcpcurvechart.h"
#include "kyxcptablecells.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtGui/QLinearGradient>
#include <QtGui/QScreen>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

using namespace QtCharts;
using namespace QtDataVisualization;

KyXCPCharacteristicPageWidget::KyXCPCharacteristicPageWidget(QWidget* parent) : QWidget(parent)
{
    // The form part: placed by layoutViews, not by a layout of the page.
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("formPart"));
    m_formLayout = new QFormLayout(m_form);
    m_formLayout->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_nameLabel = new QLabel(QStringLiteral("<name>"), m_form);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setWordWrap(true);
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel = new QLabel(QStringLiteral("<description>"), m_form);
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_table = new QTableWidget(m_form);
    m_table->setObjectName(QStringLiteral("valueTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->hide();
    m_tooManyLabel = new QLabel(m_form);
    m_tooManyLabel->setObjectName(QStringLiteral("tooManyValuesLabel"));
    m_tooManyLabel->setWordWrap(true);
    m_tooManyLabel->setTextFormat(Qt::PlainText);
    m_tooManyLabel->hide();
    m_formLayout->addRow(tr("Name:"), m_nameLabel);
    m_formLayout->addRow(tr("Description:"), m_descriptionLabel);
    m_formLayout->addRow(m_table);
    m_formLayout->addRow(m_tooManyLabel);

    m_surface = new Q3DSurface();
    m_surface->activeTheme()->setType(Q3DTheme::ThemeIsabelle);
    m_surfaceSeries = new QSurface3DSeries();
    m_surface->addSeries(m_surfaceSeries);
    m_surfaceContainer = QWidget::createWindowContainer(m_surface, this);
    m_surfaceContainer->setObjectName(QStringLiteral("surfaceContainer"));
    m_surfaceContainer->resize(400, 400);
    if (QScreen* screen = m_surface->screen())
        m_surfaceContainer->setMaximumSize(screen->size());
    m_surfaceContainer->hide();

    m_lineSeries = new QLineSeries();
    m_areaSeries = new QAreaSeries(m_lineSeries);
    m_areaSeries->setPointLabelsVisible(false);
    QPen pen(QColor(5, 150, 5));
    pen.setWidth(3);
    m_areaSeries->setPen(pen);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, 1));
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0.0, QColor(60, 198, 60));
    gradient.setColorAt(1.0, QColor(38, 246, 38));
    m_areaSeries->setBrush(gradient);
    auto* chart = new QChart();
    chart->addSeries(m_areaSeries);
    chart->createDefaultAxes();
    chart->legend()->hide();
    // Carries the X axis points' texts, one per category slot
    // (KyXCPCurveChart); not attached to the series.
    m_categoryAxis = new QBarCategoryAxis();
    chart->addAxis(m_categoryAxis, Qt::AlignBottom);
    m_chartView = new QChartView(chart, this);
    m_chartView->setObjectName(QStringLiteral("chartView"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->hide();
}

KyXCPCharacteristicPageWidget::~KyXCPCharacteristicPageWidget()
{
    // The container would delete the window too; it tracks the window's
    // deletion, so the window goes first and the container after it.
    delete m_surface;
    m_surfaceContainer->hide();
    delete m_surfaceContainer;
}

void KyXCPCharacteristicPageWidget::setCharacteristic(const A2lCharacteristic& characteristic)
{
    m_descriptionLabel->setText(characteristic.longIdentifier());
    const A2lCharacteristic::Type type = characteristic.type();
    QString suffix;
    switch (type) {
    case A2lCharacteristic::ASCII: suffix = QStringLiteral(" (ASCII)"); break;
    case A2lCharacteristic::CURVE: suffix = QStringLiteral(" (CURVE)"); break;
    case A2lCharacteristic::MAP: suffix = QStringLiteral(" (MAP)"); break;
    case A2lCharacteristic::CUBOID: suffix = QStringLiteral(" (CUBOID)"); break;
    case A2lCharacteristic::CUBE_4: suffix = QStringLiteral(" (CUBE 4)"); break;
    case A2lCharacteristic::CUBE_5: suffix = QStringLiteral(" (CUBE 5)"); break;
    case A2lCharacteristic::VAL_BLK: suffix = QStringLiteral(" (VAL BLK)"); break;
    case A2lCharacteristic::VALUE: suffix = QStringLiteral(" (VALUE)"); break;
    }
    // Too many values for a table: the message takes the views' place.
    const QString tooMany = KyXCPTableCells::refusal(characteristic);
    m_tooManyLabel->setText(tooMany);
    m_tooManyLabel->setVisible(!tooMany.isEmpty());
    if (type != A2lCharacteristic::MAP || !tooMany.isEmpty())
        m_form->setGeometry(0, 0, width(), height());
    if (!tooMany.isEmpty()) {
        m_table->clear();
        m_table->setRowCount(0);
        m_table->setColumnCount(0);
    } else if (type == A2lCharacteristic::CURVE) {
        m_surfaceContainer->hide();
        showCurve(characteristic);
    } else if (type == A2lCharacteristic::MAP) {
        showMap(characteristic);
    } else if (type == A2lCharacteristic::VAL_BLK || type == A2lCharacteristic::VALUE) {
        m_chartView->hide();
        m_surfaceContainer->hide();
        if (type == A2lCharacteristic::VAL_BLK)
            showValueBlock(characteristic);
        else
            showValue(characteristic);
    }
    const bool tabled = type == A2lCharacteristic::CURVE || type == A2lCharacteristic::MAP
        || type == A2lCharacteristic::VAL_BLK || type == A2lCharacteristic::VALUE;
    if (!tabled || !tooMany.isEmpty()) {
        m_table->hide();
        m_chartView->hide();
        m_surfaceContainer->hide();
    }
    m_nameLabel->setText(characteristic.name() + suffix);
    layoutViews();
}

void KyXCPCharacteristicPageWidget::showCurve(const A2lCharacteristic& characteristic)
{
    const int n = characteristic.axisCount() > 0 ? characteristic.XAxis().size() : 0;
    if (n == 0) {
        m_table->hide();
        m_chartView->hide();
        return;
    }
    m_table->show();
    m_chartView->show();
    m_lineSeries->clear();
    m_table->clear();
    m_categoryAxis->clear();
    KyXCPTableCells::setShape(m_table, n, 1);
    m_categoryAxis->setLabelsAngle(n < 6 ? 0 : 45);

    // The series and the category axis are each set in one call: a point
    // appended to a series shown in a chart, or a label to its axis, makes
    // the chart lay out everything it holds again. A header item is set
    // with its text: QTableWidget::setVerticalHeaderLabels looks every item
    // it changes up among all headers.
    const A2lAxisDescription& xAxis = characteristic.XAxis();
    double minimum = characteristic.readData(0, false).toDouble();
    double maximum = 0.001;
    QVector<double> values;
    values.reserve(n);
    QStringList texts;
    texts.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double value = characteristic.readData(unsigned(i), false).toDouble();
        maximum = qMax(maximum, value);
        minimum = qMin(minimum, value);
        values.append(value);
        texts.append(xAxis.dataAsStr(i));
        m_table->setVerticalHeaderItem(i, new QTableWidgetItem(texts.last()));
        m_table->setItem(i, 0, new QTableWidgetItem(characteristic.readDataAsStr(i)));
    }
    m_lineSeries->replace(KyXCPCurveChart::points(values));
    const int categories = KyXCPCurveChart::categoryCount(n);
    QStringList labels;
    labels.reserve(categories);
    for (int k = 0; k < categories; ++k)
        labels.append(texts.at(KyXCPCurveChart::labelPoint(k, n)));
    m_categoryAxis->append(labels);

    QChart* chart = m_chartView->chart();
    const QList<QAbstractAxis*> horizontal = chart->axes(Qt::Horizontal, m_areaSeries);
    if (!horizontal.isEmpty()) {
        horizontal.first()->setLabelsVisible(false);
        horizontal.first()->setRange(1, n);
    }
    const QList<QAbstractAxis*> vertical = chart->axes(Qt::Vertical, m_areaSeries);
    if (!vertical.isEmpty())
        vertical.first()->setRange(minimum * 0.97, maximum * 1.07);
}

void KyXCPCharacteristicPageWidget::showMap(const A2lCharacteristic& characteristic)
{
    const int nx = characteristic.axisCount() > 0 ? characteristic.XAxis().size() : 0;
    const int ny = characteristic.axisCount() > 1 ? characteristic.YAxis().size() : 0;
    // Without points on an axis the views stay as the last characteristic
    // left them.
    if (nx == 0 || ny == 0)
        return;
    m_table->clear();
    KyXCPTableCells::setShape(m_table, ny, nx);
    const A2lAxisDescription& xAxis = characteristic.XAxis();
    const A2lAxisDescription& yAxis = characteristic.YAxis();
    auto* surface = new QSurfaceDataArray();
    surface->reserve(ny);
    for (int j = 0; j < ny; ++j) {
        m_table->setVerticalHeaderItem(j, new QTableWidgetItem(yAxis.dataAsStr(j)));
        const float z = float(yAxis.data(j, false).toDouble());
        auto* row = new QSurfaceDataRow();
        row->reserve(nx);
        for (int i = 0; i < nx; ++i) {
            m_table->setItem(j, i, new QTableWidgetItem(characteristic.readDataAsStr(unsigned(i), unsigned(j))));
            const float x = float(xAxis.data(i, false).toDouble());
            const float y = float(characteristic.readData(unsigned(i), unsigned(j), false).toDouble());
            row->append(QSurfaceDataItem(QVector3D(x, y, z)));
        }
        surface->append(row);
    }
    m_surfaceSeries->dataProxy()->resetArray(surface);
    m_table->show();
    m_surfaceContainer->show();
    m_chartView->hide();
    m_table->resizeColumnsToContents();
}

void KyXCPCharacteristicPageWidget::showValueBlock(const A2lCharacteristic& characteristic)
{
    const unsigned x = characteristic.matrixDimX();
    const unsigned y = characteristic.matrixDimY();
    const unsigned z = characteristic.matrixDimZ();
    if (x == 0 || y == 0 || z == 0) {
        m_table->hide();
        return;
    }
    m_table->clear();
    // Bounded by KyXCPTableCells::MaxCells (setCharacteristic).
    KyXCPTableCells::setShape(m_table, int(quint64(y) * z), int(x));
    for (unsigned l = 0; l < z; ++l) {
        for (unsigned j = 0; j < y; ++j) {
            for (unsigned k = 0; k < x; ++k)
                m_table->setItem(int(l * y + j), int(k), new QTableWidgetItem(characteristic.readDataAsStr(k, j, l)));
        }
    }
    m_table->resizeColumnsToContents();
    m_table->show();
}

void KyXCPCharacteristicPageWidget::showValue(const A2lCharacteristic& characteristic)
{
    m_table->clear();
    KyXCPTableCells::setShape(m_table, 1, 1);
    m_table->setVerticalHeaderItem(0, new QTableWidgetItem(QStringLiteral("V")));
    m_table->setItem(0, 0, new QTableWidgetItem(characteristic.readDataAsStr(0)));
    m_table->show();
}

void KyXCPCharacteristicPageWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void KyXCPCharacteristicPageWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A characteristic given while hidden (the explorer's page stack showed
    // another page) was not laid out, and showing at an unchanged size sends
    // no resize.
    layoutViews();
}

void KyXCPCharacteristicPageWidget::layoutViews()
{
    if (!isVisible())
        return;
    int left = 0;
    int top = 0;
    m_formLayout->getContentsMargins(&left, &top, nullptr, nullptr);
    QWidget* view = nullptr;
    if (m_surfaceContainer->isVisible())
        view = m_surfaceContainer;
    else if (m_chartView->isVisible())
        view = m_chartView;
    if (!view) {
        m_form->setGeometry(0, 0, width(), height());
        return;
    }
    const int h = height() / 2;
    // The page width less the form's left and top margins.
    const int w = width() - left - top;
    view->setMinimumSize(w, h);
    m_form->setGeometry(0, 0, width(), h);
    view->setGeometry(left, h, w, h);
}
