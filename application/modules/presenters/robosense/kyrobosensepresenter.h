#ifndef KYROBOSENSEPRESENTER_H
#define KYROBOSENSEPRESENTER_H

// The RoboSense lidar presenter: the lidar point-cloud presenter with a
// device choice (RS-LiDAR-16/32, BPearl, RS-Cube) that rebuilds its parser,
// angle and curve calibration files, a distance resolution, and for the
// RS-Cube the tracked objects as boxes in its view. GUI thread.

#include "kylidarpresenter.h"

#include <QtCore/QStringList>
#include <vector>

class KyRobosensePresenter : public KyLiDARPresenter
{
    Q_OBJECT
    Q_PROPERTY(int rsDevice READ getRsDevice WRITE setRsDevice)
    Q_PROPERTY(QStringList rsDeviceList READ getRsDeviceList)
    Q_PROPERTY(int disResMode READ getDisResMode WRITE setDisResMode)
    Q_PROPERTY(QStringList disResModeList READ getDisResModeList)
    Q_PROPERTY(QString angleFilePath READ getAngleFilePath WRITE setAngleFilePath)
    Q_PROPERTY(QString curvesFilePath READ getCurvesFilePath WRITE setCurvesFilePath)
public:
    enum RSLidarType : int { RS16or32 = 0, RSBPearl = 1, RSCube = 2 };
    enum DisResolutionMode : int { HalfCM = 0, OneCM = 1 };

    KyRobosensePresenter(KyProject* project, KySource* source);

    int getRsDevice() const { return m_rsDevice; }
    void setRsDevice(int device);
    QStringList getRsDeviceList() const;
    int getDisResMode() const { return m_disResMode; }
    void setDisResMode(int mode);
    QStringList getDisResModeList() const;
    QString getAngleFilePath() const { return m_angleFilePath; }
    void setAngleFilePath(const QString& path);
    QString getCurvesFilePath() const { return m_curvesFilePath; }
    void setCurvesFilePath(const QString& path);
    // The "Reset calibration" button.
    void resetCalibration();
    // The curve table of the last good curve file (not used by decoding).
    const QVector<QVector<float>>& curves() const { return m_curves; }

    Q_INVOKABLE void updateRSPlotData(QJSValue new_rs_object_map, QJSValue new_rs_att_object_map);

    const QString getObjectText() override;
    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;

protected:
    ~KyRobosensePresenter() override;

private:
    void buildParser();
    void applyResolution();
    void loadCalibration();
    bool readAngleFile(const QString& path);
    bool readCurveFile(const QString& path);
    void reprocessIfShown();

    int m_rsDevice = RS16or32;
    QString m_angleFilePath;
    QString m_curvesFilePath;
    int m_disResMode = HalfCM;
    QVector<QVector<float>> m_curves;
};

#endif // KYROBOSENSEPRESENTER_H
