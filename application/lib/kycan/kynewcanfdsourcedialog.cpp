/*
 * Builds the dialog in which a user picks a CAN FD channel and the bit timing of both bus phases,
 * and hands the choices out through plain getters. The constructor lays out the widgets, has the
 * driver factory enumerate its devices, fills the device list and then follows the factory's
 * channelListUpdated signal. The entries of m_deviceBox and m_channels are filled together and
 * share their positions, so a combo box index leads straight to a channel. Bit rates leave the
 * dialog as list positions, not as rates.
 */
#include "kynewcanfdsourcedialog.h"

#include "kycanchannel.h"
#include "kycandriverfactory.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

namespace {

// An "&" in the text marks the shortcut letter, which moves the focus only once the caller has set
// a buddy for the label.
QLabel* makeLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The range is set before the value because setValue() clamps to the current range and a QSpinBox
// starts with 0 to 99: a value of 100 set first would end up as 99.
QSpinBox* makeSpinBox(const char* name, int minimum, int maximum, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

} // namespace

KyNewCANFDSourceDialog::KyNewCANFDSourceDialog(QWidget* parent)
    : KyDialog(parent)
{
    // A name that the base constructor has already set is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("NewCANFDSource"));
    resize(419, 289);
    setWindowTitle(QCoreApplication::translate("NewCANFDSource", "New CAN FD source"));

    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto* label = makeLabel(QStringLiteral("&CAN FD device:"), "label", this);
    m_deviceBox = new QComboBox(this);
    m_deviceBox->setObjectName(QStringLiteral("canfdDeviceComboBox"));
    label->setBuddy(m_deviceBox);

    // Arbitration phase; the entries' indexes are those of the source's table.
    auto* arbitration = new QGroupBox(QStringLiteral("&Arbitration phase parameters:"), this);
    arbitration->setObjectName(QStringLiteral("arbitrationGroupBox"));
    auto* arbitrationGrid = new QGridLayout(arbitration);
    arbitrationGrid->setObjectName(QStringLiteral("gridLayout_2"));
    auto* label2 = makeLabel(QStringLiteral("&Bitrate:"), "label_2", arbitration);
    m_arbitrationBitRateBox = new QComboBox(arbitration);
    m_arbitrationBitRateBox->setObjectName(QStringLiteral("arbitrationBitrateComboBox"));
    m_arbitrationBitRateBox->addItems({QStringLiteral("1 Mbps"), QStringLiteral("500 kbps"),
                                       QStringLiteral("250 kpbs"), QStringLiteral("125 kpbs"),
                                       QStringLiteral("100 kpbs"), QStringLiteral("50 kpbs")});
    m_arbitrationBitRateBox->setCurrentIndex(0);
    auto* label3 = makeLabel(QStringLiteral("&Sample point:"), "label_3", arbitration);
    m_arbitrationSamplePointBox = makeSpinBox("arbitrationSamplepointSpinBox", 1, 100, 70, arbitration);
    auto* label4 = makeLabel(QStringLiteral("SJ&W:"), "label_4", arbitration);
    m_arbitrationSjwBox = makeSpinBox("arbitrationSjwSpinBox", 1, 99, 1, arbitration);
    label2->setBuddy(m_arbitrationBitRateBox);
    label3->setBuddy(m_arbitrationSamplePointBox);
    label4->setBuddy(m_arbitrationSjwBox);
    arbitrationGrid->addWidget(label2, 0, 0);
    arbitrationGrid->addWidget(m_arbitrationBitRateBox, 1, 0);
    arbitrationGrid->addWidget(label3, 2, 0);
    arbitrationGrid->addWidget(m_arbitrationSamplePointBox, 3, 0);
    arbitrationGrid->addWidget(label4, 4, 0);
    arbitrationGrid->addWidget(m_arbitrationSjwBox, 5, 0);

    // Data phase.
    auto* data = new QGroupBox(QStringLiteral("&Data phase parameters:"), this);
    data->setObjectName(QStringLiteral("dataGroupBox"));
    auto* dataGrid = new QGridLayout(data);
    dataGrid->setObjectName(QStringLiteral("gridLayout_3"));
    auto* label10 = makeLabel(QStringLiteral("&Bitrate:"), "label_10", data);
    m_dataBitRateBox = new QComboBox(data);
    m_dataBitRateBox->setObjectName(QStringLiteral("dataBitrateComboBox"));
    // getDataBitRateIndex() returns the position in this list, so the fifth entry gives 4. The
    // order must follow the source's data bit-rate table; an entry inserted at the top would shift
    // every later choice by one.
    m_dataBitRateBox->addItems({QStringLiteral("8 Mbps"), QStringLiteral("6.7 Mbps"), QStringLiteral("5 Mbps"),
                                QStringLiteral("4 Mbps"), QStringLiteral("3 Mpbs"), QStringLiteral("2 Mbps"),
                                QStringLiteral("1 Mbps")});
    m_dataBitRateBox->setCurrentIndex(0);
    auto* label8 = makeLabel(QStringLiteral("&Sample point:"), "label_8", data);
    m_dataSamplePointBox = makeSpinBox("dataSamplepointSpinBox", 1, 100, 70, data);
    auto* label9 = makeLabel(QStringLiteral("SJ&W:"), "label_9", data);
    m_dataSjwBox = makeSpinBox("dataSjwSpinBox", 1, 99, 1, data);
    label10->setBuddy(m_dataBitRateBox);
    label8->setBuddy(m_dataSamplePointBox);
    label9->setBuddy(m_dataSjwBox);
    dataGrid->addWidget(label10, 0, 0);
    dataGrid->addWidget(m_dataBitRateBox, 1, 0);
    dataGrid->addWidget(label8, 2, 0);
    dataGrid->addWidget(m_dataSamplePointBox, 3, 0);
    dataGrid->addWidget(label9, 4, 0);
    dataGrid->addWidget(m_dataSjwBox, 5, 0);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));

    grid->addWidget(label, 0, 0);
    // The device box spans columns 1 and 2. Below it the arbitration group takes columns 0 and 1
    // and the data group column 2, so both rows end at the same right edge.
    grid->addWidget(m_deviceBox, 0, 1, 1, 2);
    grid->addWidget(arbitration, 1, 0, 1, 2);
    grid->addWidget(data, 1, 2);
    grid->addWidget(buttons, 2, 2);
    // Each call puts its second widget right after its first, so the pairs have to run from front
    // to back, each starting with the widget that the one before ended with.
    setTabOrder(m_deviceBox, m_arbitrationBitRateBox);
    setTabOrder(m_arbitrationBitRateBox, m_arbitrationSamplePointBox);
    setTabOrder(m_arbitrationSamplePointBox, m_arbitrationSjwBox);
    setTabOrder(m_arbitrationSjwBox, m_dataBitRateBox);
    setTabOrder(m_dataBitRateBox, m_dataSamplePointBox);
    setTabOrder(m_dataSamplePointBox, m_dataSjwBox);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setModal(true);

    KyCANDriverFactory* factory = KyCANDriverFactory::instance();
    // The devices are enumerated before the list is read. The signal is connected only after the
    // explicit first fill, so that fill does not depend on the factory emitting anything.
    factory->enumerateDevices();
    updateCANFDDeviceList();
    connect(factory, &KyCANDriverFactory::channelListUpdated, this, &KyNewCANFDSourceDialog::updateCANFDDeviceList);
}

// Defaulted here, where KyCANChannel is a complete type; the header only declares it forward. The
// widgets are children of the dialog and are deleted with it.
KyNewCANFDSourceDialog::~KyNewCANFDSourceDialog() = default;

// Takes a new snapshot of the factory's CAN FD channels and rebuilds the combo box from it in the
// same order. Both must change together, or getSelectedChannel() would return a channel other than
// the one displayed. clear() sets the index to -1 and the first added entry makes it 0, so a list
// that is not empty has a selection.
void KyNewCANFDSourceDialog::updateCANFDDeviceList()
{
    m_channels = KyCANDriverFactory::instance()->getCanFDChannelList();
    m_deviceBox->clear();
    for (const KyReference<KyCANChannel>& channel : qAsConst(m_channels))
        m_deviceBox->addItem(channel->getObjectText());
}

int KyNewCANFDSourceDialog::getChannelCount() const
{
    return m_channels.size();
}

// A position in this dialog's CAN FD list, or -1 when no channel is there.
int KyNewCANFDSourceDialog::getSelectedDeviceIndex() const
{
    return m_deviceBox->currentIndex();
}

KyReference<KyCANChannel> KyNewCANFDSourceDialog::getSelectedChannel() const
{
    // Guards the lookup, as an empty combo box reports -1. With three channels the indexes 0 to 2
    // give a channel, and anything else gives a null reference.
    const int index = m_deviceBox->currentIndex();
    return index >= 0 && index < m_channels.size() ? m_channels.at(index) : KyReference<KyCANChannel>();
}

// Between 0 and 5: the box starts at 0, cannot be edited and keeps its six entries.
int KyNewCANFDSourceDialog::getArbitrationBitRateIndex() const
{
    return m_arbitrationBitRateBox->currentIndex();
}

int KyNewCANFDSourceDialog::getArbitrationSamplePoint() const
{
    return m_arbitrationSamplePointBox->value();
}

int KyNewCANFDSourceDialog::getArbitrationSJW() const
{
    return m_arbitrationSjwBox->value();
}

// Between 0 and 6, counted in the data list, so the same number means another rate than in the
// arbitration list: 0 is 8 Mbps here and 1 Mbps there.
int KyNewCANFDSourceDialog::getDataBitRateIndex() const
{
    return m_dataBitRateBox->currentIndex();
}

int KyNewCANFDSourceDialog::getDataSamplePoint() const
{
    return m_dataSamplePointBox->value();
}

int KyNewCANFDSourceDialog::getDataSJW() const
{
    return m_dataSjwBox->value();
}
