// The "New MccDAQ device source" dialog of the DAQ board source plug-in. GUI
// thread.
#include "kynewmccdaqsourcedialog.h"

#include "kymccdaq_global.h"
#include "kymccdaqhal.h"
#include "kyreference.h"
#include "ui_newmccdaqsourcedialog.h"

namespace {
// Index of "Single-ended ±10 V" in the range list; the others are differential.
constexpr int SingleEndedIndex = 8;
} // namespace

KyNewMccdaqSourceDialog::KyNewMccdaqSourceDialog(QWidget* parent)
    : KyDialog(parent)
    , m_ui(new Ui::NewMccdaqSourceDialog)
{
    m_ui->setupUi(this);

    // A layer of its own, for this one inventory.
    const KyReference<KyMccDAQHAL> hal(new KyMccDAQHAL);
    m_ui->deviceListComboBox->clear();
    if (hal->getDeviceList(m_devices)) {
        for (const KyMccDAQHALDeviceInfo& device : m_devices)
            m_ui->deviceListComboBox->addItem(device.label);
    } else {
        m_devices.clear();
        // Most often the vendor library is missing: the line names the file
        // and the loader's reason, so the user can act on it.
        m_ui->deviceStatusLabel->setText(hal->lastListError());
        m_ui->deviceStatusLabel->setVisible(true);
    }
    if (m_devices.isEmpty() && !m_ui->deviceStatusLabel->isVisibleTo(this)) {
        m_ui->deviceStatusLabel->setText(tr("No MccDAQ device found."));
        m_ui->deviceStatusLabel->setVisible(true);
    }
    m_ui->deviceListComboBox->setCurrentIndex(0);
    qCDebug(kyMccdaq) << "MccDAQ device index changed to: " << 0;
    if (!m_devices.isEmpty())
        onDevListIndexChanged(0);
    else
        qCDebug(kyMccdaq) << "MccDAQ device list is empty.";

    connect(m_ui->deviceListComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyNewMccdaqSourceDialog::onDevListIndexChanged);
    connect(m_ui->gainComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyNewMccdaqSourceDialog::onGainIndexChanged);
}

KyNewMccdaqSourceDialog::~KyNewMccdaqSourceDialog() = default;

void KyNewMccdaqSourceDialog::onDevListIndexChanged(int index)
{
    qCDebug(kyMccdaq) << "MccDAQ device index changed to: " << index;
    if (m_devices.isEmpty()) {
        qCDebug(kyMccdaq) << "MccDAQ device list is empty.";
        return;
    }
    if (index < 0 || index >= m_devices.size())
        return;
    const KyMccDAQHALDeviceInfo& device = m_devices.at(index);
    // A value above a new maximum is clamped by the spin box. The range list
    // keeps its choice; the analogue maximum is the differential one until
    // the range changes again.
    m_ui->adcChannelsSpinBox->setMaximum(int(device.seAnalogInputCount / 2));
    m_ui->digChannelsSpinBox->setMaximum(int(device.digitalInputCount));
    m_seAnalogInputCount = device.seAnalogInputCount;

    const bool analog = device.seAnalogInputCount != 0;
    m_ui->adcChannelsSpinBox->setEnabled(analog);
    m_ui->gainComboBox->setEnabled(analog);
    m_ui->digChannelsSpinBox->setEnabled(device.digitalInputCount != 0);
}

void KyNewMccdaqSourceDialog::onGainIndexChanged(int index)
{
    qCDebug(kyMccdaq) << "Analog input gain index: " << index;
    // No board applied: the form's range stays.
    if (m_seAnalogInputCount < 0)
        return;
    if (index == SingleEndedIndex) {
        m_ui->adcChannelsSpinBox->setMaximum(int(m_seAnalogInputCount));
    } else {
        m_ui->adcChannelsSpinBox->setMaximum(int(m_seAnalogInputCount / 2));
        m_ui->adcChannelsSpinBox->setValue(0);
    }
}

int KyNewMccdaqSourceDialog::getDeviceIndex() const
{
    return m_ui->deviceListComboBox->currentIndex();
}

int KyNewMccdaqSourceDialog::getAdcChannelCount() const
{
    return m_ui->adcChannelsSpinBox->value();
}

int KyNewMccdaqSourceDialog::getDigChannelCount() const
{
    return m_ui->digChannelsSpinBox->value();
}

int KyNewMccdaqSourceDialog::getGainIndex() const
{
    return m_ui->gainComboBox->currentIndex();
}

double KyNewMccdaqSourceDialog::getSamplFreq() const
{
    return m_ui->samplfreqEdit->text().toDouble();
}
