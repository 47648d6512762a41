// KyAndroidSensorDialog: the "New Android sensor" dialog. GUI thread.
#include "kyandroidsensordialog.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace {

// The sensor type of each entry of the sensor combo box, in its order.
const int EntryTypes[] = {1, 2, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13};

} // namespace

KyAndroidSensorDialog::KyAndroidSensorDialog(QWidget* parent) : KyDialog(parent)
{
    setObjectName(QStringLiteral("NewAndroidSensor"));
    setWindowTitle(QStringLiteral("New Android sensor"));
    resize(379, 123);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Android device:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Sensor type:"), this), 0, 1);
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("androidDeviceComboBox"));
    for (int i = 1; i <= 4; ++i)
        m_device->addItem(QStringLiteral("Device %1").arg(i));
    m_sensorType = new QComboBox(this);
    m_sensorType->setObjectName(QStringLiteral("sensorTypeComboBox"));
    m_sensorType->addItems({QStringLiteral("Accelerometer"), QStringLiteral("Magnetic field"),
                            QStringLiteral("Gyroscope"), QStringLiteral("Light"), QStringLiteral("Pressure"),
                            QStringLiteral("Proximity"), QStringLiteral("Temperature"), QStringLiteral("Gravity"),
                            QStringLiteral("Linear acceleration"), QStringLiteral("Rotation vector"),
                            QStringLiteral("Relative humidity"), QStringLiteral("Ambient temperature")});
    grid->addWidget(m_device, 1, 0);
    grid->addWidget(m_sensorType, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 2, 0, 1, 2);
}

KyAndroidSensorDialog::~KyAndroidSensorDialog() = default;

int KyAndroidSensorDialog::sensorType() const
{
    const int i = m_sensorType->currentIndex();
    return i >= 0 && i < int(sizeof EntryTypes / sizeof EntryTypes[0]) ? EntryTypes[i] : 0;
}

int KyAndroidSensorDialog::deviceNumber() const
{
    return std::max(0, m_device->currentIndex());
}
