// The presenter's value-table operations: filling the table from the
// characteristic, writing an edited cell into the memory image with its
// calibration download, and the increment / decrement step. GUI thread only;
// the download leaves it through the XCP source's worker queue.
#include "kyxcpcharacteristicviewpresenter.h"

#include "a2laxisdescription.h"
#include "a2lconversion.h"
#include "a2lrecordlayout.h"
#include "kyxcpcharacteristicsource.h"
#include "kyxcpcharacteristicviewwidget.h"
#include "kyxcptablecells.h"

#include <QtWidgets/QTableWidget>

#include <cmath>

namespace {

// The element indexes of table cell (row, column) by kind; false when the
// kind has no table or the cell lies outside it.
struct Element
{
    unsigned x = 0, y = 0, z = 0;
    int indexes = 0; // 1, 2 or 3
};

bool cellElement(const A2lCharacteristic& c, int column, int row, Element& e)
{
    if (column < 0 || row < 0)
        return false;
    switch (c.type()) {
    case A2lCharacteristic::CURVE:
        e.x = unsigned(row);
        e.indexes = 1;
        return column == 0;
    case A2lCharacteristic::MAP:
        e.x = unsigned(row);
        e.y = unsigned(column);
        e.indexes = 2;
        return true;
    case A2lCharacteristic::VAL_BLK:
        if (c.matrixDimY() == 0)
            return false;
        e.x = unsigned(column);
        e.y = unsigned(row) % c.matrixDimY();
        e.z = unsigned(row) / c.matrixDimY();
        e.indexes = 3;
        return true;
    case A2lCharacteristic::VALUE:
        e.indexes = 1;
        return row == 0 && column == 0;
    default:
        return false;
    }
}

QString elementText(const A2lCharacteristic& c, const Element& e)
{
    switch (e.indexes) {
    case 1:
        return c.readDataAsStr(int(e.x));
    case 2:
        return c.readDataAsStr(e.x, e.y);
    default:
        return c.readDataAsStr(e.x, e.y, e.z);
    }
}

A2lVariant elementValue(const A2lCharacteristic& c, const Element& e, bool raw)
{
    switch (e.indexes) {
    case 1:
        return c.readData(e.x, raw);
    case 2:
        return c.readData(e.x, e.y, raw);
    default:
        return c.readData(e.x, e.y, e.z, raw);
    }
}

void writeElementText(const A2lCharacteristic& c, QString& text, const Element& e,
                      A2lCharacteristic::WriteDataInfo& info)
{
    switch (e.indexes) {
    case 1:
        c.writeDataStr(text, e.x, info);
        break;
    case 2:
        c.writeDataStr(text, e.x, e.y, info);
        break;
    default:
        c.writeDataStr(text, e.x, e.y, e.z, info);
        break;
    }
}

QTableWidgetItem* cell(const QString& text)
{
    return new QTableWidgetItem(text);
}

// Each header item made with its text: QTableWidget's set...HeaderLabels
// looks every item it changes up among all headers (1.1 s for the 65,535
// rows of a long curve, growing with the square of the rows).
void setHeaders(QTableWidget* t, Qt::Orientation orientation, const QStringList& texts)
{
    for (int k = 0; k < texts.size(); ++k) {
        if (orientation == Qt::Vertical)
            t->setVerticalHeaderItem(k, cell(texts.at(k)));
        else
            t->setHorizontalHeaderItem(k, cell(texts.at(k)));
    }
}

} // namespace

void KyXCPCharacteristicViewPresenter::updateMapTable()
{
    KyXCPCharacteristicViewWidget* w = m_viewWidget;
    if (!w)
        return;
    QTableWidget* t = w->table();
    w->setFilling(true);
    t->clearContents();
    w->showTableMessage(QString());
    if (KyXCPCharacteristicSource* cs = characteristicSource()) {
        const A2lCharacteristic c = cs->getCharacteristic();
        // Too many values for a table: a message naming the characteristic
        // stands in its place.
        const QString tooMany = KyXCPTableCells::refusal(c);
        if (!tooMany.isEmpty()) {
            t->setRowCount(0);
            t->setColumnCount(0);
            t->setVisible(false);
            w->showTableMessage(tooMany);
            w->setFilling(false);
            return;
        }
        switch (c.type()) {
        case A2lCharacteristic::CURVE: {
            if (m_showMapTable)
                t->setVisible(true);
            const int n = c.axisCount() > 0 ? int(c.XAxis().size()) : 0;
            KyXCPTableCells::setShape(t, n, 1);
            QStringList headers;
            for (int r = 0; r < n; ++r) {
                headers << c.XAxis().dataAsStr(r);
                t->setItem(r, 0, cell(c.readDataAsStr(r)));
            }
            setHeaders(t, Qt::Vertical, headers);
            break;
        }
        case A2lCharacteristic::MAP: {
            if (m_showMapTable)
                t->setVisible(true);
            const int nx = c.axisCount() > 0 ? int(c.XAxis().size()) : 0;
            const int ny = c.axisCount() > 1 ? int(c.YAxis().size()) : 0;
            KyXCPTableCells::setShape(t, nx, ny);
            // Rows follow the X axis, columns the Y axis: each is headed by
            // its axis point's text.
            QStringList rowHeaders, columnHeaders;
            for (int r = 0; r < nx; ++r)
                rowHeaders << c.XAxis().dataAsStr(r);
            for (int k = 0; k < ny; ++k)
                columnHeaders << c.YAxis().dataAsStr(k);
            setHeaders(t, Qt::Vertical, rowHeaders);
            setHeaders(t, Qt::Horizontal, columnHeaders);
            for (int r = 0; r < nx; ++r)
                for (int k = 0; k < ny; ++k)
                    t->setItem(r, k, cell(c.readDataAsStr(unsigned(r), unsigned(k))));
            break;
        }
        case A2lCharacteristic::VAL_BLK: {
            const unsigned dx = c.matrixDimX(), dy = c.matrixDimY(), dz = c.matrixDimZ();
            if (dx == 0 || dy == 0 || dz == 0)
                break;
            if (m_showMapTable)
                t->setVisible(true);
            t->clear();
            KyXCPTableCells::setShape(t, int(quint64(dy) * dz), int(dx)); // bounded above
            for (unsigned z = 0; z < dz; ++z)
                for (unsigned y = 0; y < dy; ++y)
                    for (unsigned x = 0; x < dx; ++x)
                        t->setItem(int(quint64(z) * dy + y), int(x), cell(c.readDataAsStr(x, y, z)));
            break;
        }
        case A2lCharacteristic::VALUE:
            if (m_showMapTable)
                t->setVisible(true);
            KyXCPTableCells::setShape(t, 1, 1);
            t->setVerticalHeaderLabels({QStringLiteral("V")});
            t->setItem(0, 0, cell(c.readDataAsStr(0)));
            break;
        default:
            t->setVisible(false);
            break;
        }
    }
    t->resizeColumnsToContents();
    w->setFilling(false);
}

QString KyXCPCharacteristicViewPresenter::writeValue(int column, int row, const QString& text)
{
    KyXCPCharacteristicSource* cs = characteristicSource();
    if (!cs)
        return text;
    const A2lCharacteristic c = cs->getCharacteristic();
    Element e;
    if (!cellElement(c, column, row, e))
        return text;
    // Without a connected master the ECU would not get the value while the
    // image held it: the edit is refused, said in the view and the log, and
    // the cell shows the stored text.
    if (!cs->isMasterConnected()) {
        const QString stored = elementText(c, e);
        QString typed = text;
        typed.replace(QLatin1Char(','), QLatin1Char('.'));
        if (typed != stored) {
            const QString message =
                QStringLiteral("ERROR: ") + c.name() + QStringLiteral(" not changed: XCP master is not connected");
            logMessage(message);
            if (m_viewWidget)
                m_viewWidget->showDownloadError(message);
        }
        return stored;
    }
    A2lCharacteristic::WriteDataInfo info;
    QString shown = text;
    writeElementText(c, shown, e, info);
    if (!info.data.isEmpty()) {
        if (m_viewWidget)
            m_viewWidget->showDownloadError(QString());
        cs->calDownload(quint8(info.addressExtension), info.address, quint8(info.data.size()), info.data,
                        info.previous);
    }
    raiseUpdateCount();
    return shown;
}

void KyXCPCharacteristicViewPresenter::stepSelectedValue(bool up)
{
    KyXCPCharacteristicSource* cs = characteristicSource();
    if (!cs || !m_viewWidget)
        return;
    QTableWidget* t = m_viewWidget->table();
    const int row = t->currentRow(), column = t->currentColumn();
    const A2lCharacteristic c = cs->getCharacteristic();
    Element e;
    if (!cellElement(c, column, row, e))
        return;
    const double value = elementValue(c, e, false).toDouble();
    const A2lDataType type = c.deposit().getRecoord(A2lRecordLayout::FNC_VALUES).dataType;
    const bool floating = type == A2L_FLOAT32_IEEE || type == A2L_FLOAT64_IEEE;
    double target = value;
    if (c.stepSize() > 0) {
        target = up ? value + c.stepSize() : value - c.stepSize();
    } else if (floating) {
        const double step = 0.01 * std::fabs(c.upperLimit() - c.lowerLimit());
        target = up ? value + step : value - step;
    } else {
        // One raw count; a falling conversion makes the next count the
        // smaller physical value.
        const double raw = elementValue(c, e, true).toDouble();
        const A2lConversion conversion = c.conversion();
        const double above = conversion.raw2phy(raw + 1), below = conversion.raw2phy(raw - 1);
        target = up ? std::max(above, below) : std::min(above, below);
    }
    const double low = std::min(c.lowerLimit(), c.upperLimit());
    const double high = std::max(c.lowerLimit(), c.upperLimit());
    if (low < high)
        target = std::min(std::max(target, low), high);
    if (target == value)
        return;
    const QString shown = writeValue(column, row, QString::number(target, 'g', 15));
    if (QTableWidgetItem* item = t->item(row, column)) {
        m_viewWidget->setFilling(true);
        item->setText(shown);
        m_viewWidget->setFilling(false);
    }
}
