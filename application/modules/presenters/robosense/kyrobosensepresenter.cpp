// The RoboSense presenter: device and parser, calibration files, resolution,
// project attributes and the RS-Cube object maps for the view.
#include "kyrobosensepresenter.h"

#include "kypresenterfactory.h"
#include "kypropertydescriptor.h"
#include "kyrobosensehdlparser.h"
#include "kyrscubeprotoparser.h"
#include "kysource.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>
#include <QtQml/QQmlEngine>
#include <QtXml/QDomElement>

#include <cmath>

// The initial parser is a KyRobosenseHDLParser with no lidar type set, which matches the default
// m_rsDevice of RS16or32, so buildParser() need not run here. Each descriptor names one of the
// Q_PROPERTY entries of this class, except the button, which carries a callback instead. A renamed
// property has to be renamed here too.
KyRobosensePresenter::KyRobosensePresenter(KyProject* project, KySource* source)
    : KyLiDARPresenter(new KyRobosenseHDLParser, QUrl(QStringLiteral("qrc:/robosense/ui/RobosenseView.qml")), project, source)
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("rsDevice"), QStringLiteral("RS device")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::FileName, QStringLiteral("angleFilePath"),
                                         QStringLiteral("Angles (CSV)"), QStringLiteral("CSV files (*.csv);;All files (*)")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::FileName, QStringLiteral("curvesFilePath"),
                                         QStringLiteral("Curves (CSV)"), QStringLiteral("CSV files (*.csv);;All files (*)")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::PushButton, QStringLiteral("resetCalibration"),
                                         QStringLiteral("Reset calibration"), [this] { resetCalibration(); }));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("disResMode"),
                                         QStringLiteral("Distance resolution mode")));
}

KyRobosensePresenter::~KyRobosensePresenter() = default;

// The position in this list is the device number: 0, 1 and 2 must stay in step with RS16or32,
// RSBPearl and RSCube, because setRsDevice() and the saved rs_device attribute use those numbers.
QStringList KyRobosensePresenter::getRsDeviceList() const
{
    return {QStringLiteral("Robosense LiDAR 16/32"), QStringLiteral("Robosense BPearl"), QStringLiteral("Robosense CUBE")};
}

// Indexed by DisResolutionMode, so entry 0 belongs to HalfCM and entry 1 to OneCM.
QStringList KyRobosensePresenter::getDisResModeList() const
{
    return {QStringLiteral("0.5 cm"), QStringLiteral("1 cm")};
}

// Replaces the parser with a new one for m_rsDevice. The new parser knows nothing of the
// resolution or angles given to the previous one, so callers follow up with applyResolution() and,
// where files are configured, loadCalibration().
void KyRobosensePresenter::buildParser()
{
    KyLiDARHDLParser* parser = nullptr;
    if (m_rsDevice == RSCube) {
        parser = new KyRSCubeProtoParser;
    } else {
        auto* rs = new KyRobosenseHDLParser;
        // A number outside the enum ends up here as well and is corrected in the member itself:
        // device 7 gets the plain 16/32 parser and m_rsDevice becomes 0, so the stored choice and
        // the parser agree afterwards.
        if (m_rsDevice == RSBPearl)
            rs->setLidarType(3);
        else if (m_rsDevice != RS16or32)
            m_rsDevice = RS16or32;
        parser = rs;
    }
    setHDLParser(parser);
}

// Hands the stored mode to the current parser. The RS-Cube parser is of another class and has no
// such setting, so the mode simply stays in m_disResMode until a parser that takes it is built.
void KyRobosensePresenter::applyResolution()
{
    if (m_rsDevice == RSCube)
        return;
    if (auto* rs = dynamic_cast<KyRobosenseHDLParser*>(getHDLParser()))
        rs->setDistanceResolutionMode(m_disResMode);
}

// Reads whichever of the two files has a path. They are independent: a failure in the angle file
// is logged by its reader and does not keep the curve file from being read.
void KyRobosensePresenter::loadCalibration()
{
    if (!m_angleFilePath.trimmed().isEmpty())
        readAngleFile(m_angleFilePath.trimmed());
    if (!m_curvesFilePath.trimmed().isEmpty())
        readCurveFile(m_curvesFilePath.trimmed());
}

// Reads one "vertical,horizontal" pair in degrees per line and gives the parser the whole set at
// once. Every failure returns before setAngles(), so a bad file leaves the angles in force
// untouched.
bool KyRobosensePresenter::readAngleFile(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        logMessage(QStringLiteral("ERROR: Robosense angle calibration file (%1) not found").arg(path));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logMessage(QStringLiteral("ERROR: failed to open angle calibration file: ") + file.errorString());
        return false;
    }
    std::vector<float> vertical;
    std::vector<int> horizontal;
    QTextStream in(&file);
    int line = 0;
    while (!in.atEnd()) {
        const QString text = in.readLine();
        ++line;
        const QStringList fields = text.split(QLatin1Char(','));
        // A blank line splits into one empty field, so it is refused like any other malformed
        // line, even between good ones.
        if (fields.size() != 2) {
            logMessage(QStringLiteral("ERROR: [01] parsing angle calibration file: %1 @ line %2")
                           .arg(QStringLiteral("expected two comma-separated numbers"))
                           .arg(line));
            return false;
        }
        // A field that is no number reads as 0. Angles beyond a turn (and
        // infinities) are refused: their hundredths would not fit an int.
        const double v = fields.at(0).trimmed().toDouble();
        const double h = fields.at(1).trimmed().toDouble();
        if (!std::isfinite(v) || std::fabs(v) > 360.0 || !std::isfinite(h) || std::fabs(h) > 360.0) {
            logMessage(QStringLiteral("ERROR: [01] parsing angle calibration file: %1 @ line %2")
                           .arg(QStringLiteral("angle beyond a full turn"))
                           .arg(line));
            return false;
        }
        // Vertical angles stay in degrees, horizontal ones become whole hundredths of a degree,
        // truncated toward zero. The line "-15,7.25" gives -15.0 and 725.
        vertical.push_back(float(v));
        horizontal.push_back(int(h * 100.0));
    }
    // The loop stops at the first bad line, so here the line count equals the number of pairs in
    // both vectors. One pair per laser is needed for a 16 or 32 line device; an empty file has a
    // count of 0 and is refused.
    if (line != 16 && line != 32) {
        logMessage(QStringLiteral("ERROR: [02] invalid angle calibration file: %1 @ line %2")
                       .arg(QStringLiteral("16 or 32 lines expected"))
                       .arg(line + 1));
        return false;
    }
    QStringList v, h;
    for (size_t i = 0; i < vertical.size(); ++i) {
        v << QString::number(vertical[i]);
        h << QString::number(horizontal[i]);
    }
    qCDebug(kyLidar).noquote() << "Angles " << v.join(QLatin1Char(' ')) << h.join(QLatin1Char(' '));
    // With the RS-Cube selected the file is still checked and logged, and true is returned, but
    // there is no parser to take the angles. They are read again from the path when another device
    // is chosen.
    if (m_rsDevice != RSCube) {
        if (auto* rs = dynamic_cast<KyRobosenseHDLParser*>(getHDLParser()))
            rs->setAngles(vertical, horizontal);
    }
    return true;
}

// Reads a table of numbers, one row per line, into a local vector and stores it only after the
// last line has passed. A malformed file therefore keeps the previous m_curves.
bool KyRobosensePresenter::readCurveFile(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        logMessage(QStringLiteral("ERROR: Robosense curve calibration file (%1) not found").arg(path));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logMessage(QStringLiteral("ERROR: failed to open curve calibration file: ") + file.errorString());
        return false;
    }
    QVector<QVector<float>> curves;
    QTextStream in(&file);
    int line = 0;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        ++line;
        // Each row is checked on its own, and a blank line counts as one field and fails. A field
        // that is no number passes the check and is stored as 0.
        if (fields.size() != 16 && fields.size() != 32) {
            logMessage(QStringLiteral("ERROR: [02] parsing curve calibration file: %1 @ line %2")
                           .arg(QStringLiteral("16 or 32 comma-separated numbers expected"))
                           .arg(line));
            return false;
        }
        QVector<float> row;
        for (const QString& f : fields)
            row << f.trimmed().toFloat();
        curves << row;
    }
    m_curves = curves;
    return true;
}

void KyRobosensePresenter::reprocessIfShown()
{
    if (presenterW())
        getHDLParser()->reprocessLastRotation();
}

// The order matters: the parser must exist before the resolution and the angles are put into it,
// and both have to be repeated because they lived in the parser being replaced. Choosing the
// current device again returns early and keeps the running parser.
void KyRobosensePresenter::setRsDevice(int device)
{
    if (device == m_rsDevice)
        return;
    m_rsDevice = device;
    buildParser();
    applyResolution();
    loadCalibration();
    incUpdateCount();
}

void KyRobosensePresenter::setDisResMode(int mode)
{
    if (mode != HalfCM && mode != OneCM) {
        m_disResMode = HalfCM;
        qCDebug(kyLidar).noquote() << QStringLiteral("Invalid/Unsupported distance resolution mode index %1").arg(mode);
        return;
    }
    // The mode reaches the parser before the last rotation is processed again, otherwise that
    // rotation would be redrawn with the old distance scale.
    m_disResMode = mode;
    emit propertyChanged(QStringLiteral("disResMode"));
    applyResolution();
    reprocessIfShown();
    incUpdateCount();
}

// The file is read before reprocessIfShown(), so the rotation on screen is recomputed with the new
// angles. An empty path reads nothing; resetCalibration() is the way back to the parser's built-in
// angles, since it builds a new parser.
void KyRobosensePresenter::setAngleFilePath(const QString& path)
{
    if (path == m_angleFilePath)
        return;
    m_angleFilePath = path.trimmed();
    if (!m_angleFilePath.isEmpty())
        readAngleFile(m_angleFilePath);
    reprocessIfShown();
    incUpdateCount();
}

void KyRobosensePresenter::setCurvesFilePath(const QString& path)
{
    if (path == m_curvesFilePath)
        return;
    m_curvesFilePath = path.trimmed();
    if (!m_curvesFilePath.isEmpty())
        readCurveFile(m_curvesFilePath);
    reprocessIfShown();
    incUpdateCount();
}

// Calibration is dropped by building a new parser, not by undoing the angles in the old one.
// loadCalibration() is not needed because both paths are empty by then. The paths are cleared
// directly and not through their setters, so the two change signals are sent by hand.
void KyRobosensePresenter::resetCalibration()
{
    m_angleFilePath.clear();
    m_curvesFilePath.clear();
    buildParser();
    applyResolution();
    incUpdateCount();
    reprocessIfShown();
    emit propertyChanged(QStringLiteral("angleFilePath"));
    emit propertyChanged(QStringLiteral("curvesFilePath"));
}

// Fills two script objects supplied by the caller. A QJSValue refers to its object, so properties
// set on these by-value parameters show up in the caller's maps. Nothing is removed here: entries
// already in a map stay unless the same id is written again.
void KyRobosensePresenter::updateRSPlotData(QJSValue new_rs_object_map, QJSValue new_rs_att_object_map)
{
    updatePlotData();
    if (m_rsDevice != RSCube)
        return;
    auto* cube = dynamic_cast<KyRSCubeProtoParser*>(getHDLParser());
    QJSEngine* js = engine();
    if (!cube || !js)
        return;
    // Builds a fresh script object per table entry and stores it under the tracker id as an array
    // index, so id 12 is read as map[12]. An argument that is no object is skipped without
    // affecting the other map.
    const auto fill = [js](const QMap<qint32, RSCubeObjectInfo>& table, QJSValue& map) {
        if (!map.isObject())
            return;
        for (const RSCubeObjectInfo& o : table) {
            QJSValue v = js->newObject();
            v.setProperty(QStringLiteral("tracker_id"), o.tracker_id);
            v.setProperty(QStringLiteral("priority_id"), o.priority_id);
            v.setProperty(QStringLiteral("object_type"), o.object_type);
            v.setProperty(QStringLiteral("existence_confidence"), double(o.existence_confidence));
            v.setProperty(QStringLiteral("center_x"), double(o.center_x));
            v.setProperty(QStringLiteral("center_y"), double(o.center_y));
            v.setProperty(QStringLiteral("center_z"), double(o.center_z));
            v.setProperty(QStringLiteral("size_x"), double(o.size_x));
            v.setProperty(QStringLiteral("size_y"), double(o.size_y));
            v.setProperty(QStringLiteral("size_z"), double(o.size_z));
            v.setProperty(QStringLiteral("direction_x"), double(o.direction_x));
            v.setProperty(QStringLiteral("direction_y"), double(o.direction_y));
            v.setProperty(QStringLiteral("direction_z"), double(o.direction_z));
            v.setProperty(QStringLiteral("direction_angle"), o.direction_angle);
            map.setProperty(quint32(o.tracker_id), v);
        }
    };
    fill(cube->objects(), new_rs_object_map);
    fill(cube->attentionObjects(), new_rs_att_object_map);
}

const QString KyRobosensePresenter::getObjectText()
{
    return objectTextWithSource("Robosense LIDAR");
}

QIcon KyRobosensePresenter::getIcon()
{
    return QIcon(QStringLiteral(":/lidar/ui/robosense.png"));
}

KyPresenterDescriptor* KyRobosensePresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QStringLiteral("robosense-lidar-presenter"));
}

// The base class writes its own attributes first. The names used here are the ones load() looks
// up, so a change in one needs the same change in the other.
void KyRobosensePresenter::save(QDomDocument& document, QDomElement& element)
{
    KyLiDARPresenter::save(document, element);
    element.setAttribute(QStringLiteral("rs_device"), m_rsDevice);
    element.setAttribute(QStringLiteral("angles_file_path"), m_angleFilePath);
    element.setAttribute(QStringLiteral("curves_file_path"), m_curvesFilePath);
    element.setAttribute(QStringLiteral("dis_res_mode"), m_disResMode);
}

// Members are written directly and not through the setters, so the parser is rebuilt at most once
// and each file is read once, after all values are known. A missing or unreadable number becomes
// 0, the default device and mode.
void KyRobosensePresenter::load(QDomElement& element)
{
    KyLiDARPresenter::load(element);
    const int device = element.attribute(QStringLiteral("rs_device"), QStringLiteral("0")).toInt();
    m_angleFilePath = element.attribute(QStringLiteral("angles_file_path"));
    m_curvesFilePath = element.attribute(QStringLiteral("curves_file_path"));
    m_disResMode = element.attribute(QStringLiteral("dis_res_mode"), QStringLiteral("0")).toInt();
    if (device != m_rsDevice) {
        m_rsDevice = device;
        buildParser();
        incUpdateCount();
    }
    // Runs even when the device did not change, because the resolution and file paths just loaded
    // may differ from those the existing parser was given.
    applyResolution();
    loadCalibration();
}
