// KyXCPProtocolSettingsPageWidget: the form, loading it from an A2L
// description's XCP data and writing it back. GUI thread.
#include "kyxcpprotocolsettingspagewidget.h"

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lxcp.h"
#include "kyxcpsource.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QIntValidator>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

#include <iterator>

namespace {

// Builds the transport parameter form in code, fills it from a parser's XCP data and copies the
// controls back into the parser's default module. The lists below supply the combo boxes, with the
// number kept as item data, so loading and saving work on numbers and the text is only for show.
// loadFromA2L has to run before saving or resetting, because it stores the parser both of them
// start from; without one they return at once. Both change the description first and tell the
// source afterwards. The CAN FD check box drives the enabled state of its neighbours through a
// signal, not through the load code.
struct Entry {
    const char* text;
    quint32 value;
};

// Bit rates in bit/s.
const Entry canBaudrates[] = {{"1mb/s", 1000000}, {"500kb/s", 500000}, {"250kb/s", 250000},
                              {"125kb/s", 125000}, {"100kb/s", 100000}, {"83kb/s", 83000},
                              {"62kb/s", 62000},   {"50kb/s", 50000},   {"47.619kb/s", 47619},
                              {"33.3kb/s", 33333}, {"10kb/s", 10000}};
// The length of this list is also the fixed entry count that loadFromA2L hands to selectValue, so
// the box has to be filled from this same array and nothing else; the other two lists follow the
// same rule.
const Entry canFdBaudrates[] = {{"8mb/s", 8000000}, {"6.7mb/s", 6700000}, {"5mb/s", 5000000},
                                {"4mb/s", 4000000}, {"3mb/s", 3000000},   {"2mb/s", 2000000},
                                {"1mb/s", 1000000}};
const Entry maxDlcs[] = {{"8", 8},   {"12", 12}, {"16", 16}, {"20", 20},
                         {"24", 24}, {"32", 32}, {"48", 48}, {"64", 64}};

// An integer rule that also refuses numbers above its top while they are
// typed (QIntValidator lets a number of top's length through as unfinished).
class RangeValidator : public QIntValidator
{
public:
    // The bottom is fixed at 0, so negative numbers are never acceptable.
    RangeValidator(int top, QObject* parent) : QIntValidator(0, top, parent) {}
    State validate(QString& input, int& pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        bool ok = false;
        const qlonglong value = input.toLongLong(&ok);
        // With a top of 100, "500" has as many digits as the top, so the base class calls it
        // Intermediate and this turns it into Invalid, which refuses the keystroke. Empty text
        // fails the conversion and keeps the base result, so a field can still be cleared.
        return state == Intermediate && ok && value > top() ? Invalid : state;
    }
};

// N is deduced from the array, so the whole list goes in without a separate count. The number is
// stored as a quint32 variant, the type selectValue searches with.
template <size_t N>
void fill(QComboBox* box, const Entry (&entries)[N])
{
    for (const Entry& entry : entries)
        box->addItem(QString::fromLatin1(entry.text), entry.value);
}

QString bitRateText(quint32 value)
{
    // The split at one million follows the spelling of the lists: 6700000 gives "6.7mb/s" and
    // 800000 gives "800kb/s". Format 'g' with ten digits drops trailing zeros.
    if (value >= 1000000)
        return QString::number(value / 1e6, 'g', 10) + QStringLiteral("mb/s");
    return QString::number(value / 1e3, 'g', 10) + QStringLiteral("kb/s");
}

// Selects the entry of the value; a value not in the list gets an extra
// entry after the fixed ones (any extra entry of an earlier load goes).
void selectValue(QComboBox* box, int fixedCount, quint32 value, const QString& extraText)
{
    // Trimming from the end leaves the fixed entries at their indexes. After a load of 800000 the
    // CAN list of 11 entries holds an extra one at index 11; the next load removes it here before
    // it searches.
    while (box->count() > fixedCount)
        box->removeItem(box->count() - 1);
    int index = box->findData(value);
    // findData returns -1 when no entry carries the value.
    if (index < 0) {
        box->addItem(extraText, value);
        index = box->count() - 1;
    }
    // Needed in both cases: adding an entry to a filled box does not select it, and removing a
    // selected extra entry moves the selection elsewhere.
    box->setCurrentIndex(index);
}

// The selected entry's value; no selection keeps the current one.
template <typename T>
void readValue(const QComboBox* box, T& field)
{
    // The index is -1 when nothing is selected. Otherwise the number is cast to the field's own
    // type, so a field narrower than 32 bits takes only the low bits.
    if (box->currentIndex() >= 0)
        field = T(box->currentData().toUInt());
}

// Lower-case digits without a prefix, which is the form hexDigits accepts and fromHex reads back:
// 2017 shows as "7e1".
QString hex(quint32 value)
{
    return QString::number(value, 16);
}

quint32 fromHex(const QString& text)
{
    // Empty text and numbers beyond 32 bits both fail the conversion and become 0; "100000000"
    // with its nine digits is such a case, while "7e1" gives 2017.
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 16);
    return ok ? value : 0;
}

// Decimal text cut to its low byte; 0 when not a number.
quint8 lowByte(const QString& text)
{
    // 300 becomes 44 (300 - 256), and empty text becomes 0.
    return quint8(text.toUInt() & 0xFF);
}

// Like the other widget helpers it returns an object without a parent; the layout of a group box
// takes it over when it is added. A buddy gets the focus when the shortcut marked with "&" in the
// text is pressed.
QLabel* label(const QString& text, const QString& name, QWidget* buddy)
{
    auto* l = new QLabel(text);
    l->setObjectName(name);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

QLineEdit* lineEdit(const QString& name, QValidator* validator, bool rightAligned)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    if (validator) {
        // Callers create the validator before the edit exists, so it arrives without a parent.
        // setValidator takes no ownership; this line makes the edit delete it.
        validator->setParent(edit);
        edit->setValidator(validator);
    }
    if (rightAligned)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QComboBox* comboBox(const QString& name)
{
    auto* box = new QComboBox;
    box->setObjectName(name);
    return box;
}

QCheckBox* checkBox(const QString& text, const QString& name)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    return box;
}

// The star also accepts empty text, so the field can be cleared. Only the characters are checked,
// not the length; a "0x" prefix cannot be typed.
QValidator* hexDigits()
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-fA-F0-9]*")), nullptr);
}

// Host names and IPv4 or IPv6 addresses.
QValidator* address()
{
    // Checks characters only, not the structure of an address: "1.2" passes as well as a full host
    // name, and so does empty text.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-zA-Z0-9_\\.\\-:]*")), nullptr);
}

} // namespace

KyXCPProtocolSettingsPageWidget::KyXCPProtocolSettingsPageWidget(KyXCPSource* source, QWidget* parent)
    : QWidget(parent), m_source(source)
{
    // Must come first: the control pointers have no initial value, and every line below uses one
    // of them.
    buildForm();
    fill(m_canBaudrate, canBaudrates);
    fill(m_canFdBaudrate, canFdBaudrates);
    fill(m_canFdMaxDlc, maxDlcs);
    connect(m_enableCanFd, &QCheckBox::toggled, this, &KyXCPProtocolSettingsPageWidget::setCanFdControlsEnabled);
    // A new check box is unchecked, so this fires toggled and runs the slot connected just above.
    // Box and dependent controls thus agree before the first load.
    m_enableCanFd->setChecked(true);
    connect(m_saveButton, &QPushButton::clicked, this, &KyXCPProtocolSettingsPageWidget::saveParameters);
    connect(m_resetButton, &QPushButton::clicked, this, &KyXCPProtocolSettingsPageWidget::resetToA2L);
}

KyXCPProtocolSettingsPageWidget::~KyXCPProtocolSettingsPageWidget() = default;

// Creates every control and sets the object names. Each group box gets its own grid, and the
// page's grid then stacks the groups, which makes the page the owner of them all.
void KyXCPProtocolSettingsPageWidget::buildForm()
{
    setObjectName(QStringLiteral("A2LProtocolSettingsPage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* grid = new QGridLayout(this);

    m_canGroup = new QGroupBox(tr("&CAN"));
    m_canGroup->setObjectName(QStringLiteral("CANGroupBox"));
    m_canBaudrate = comboBox(QStringLiteral("can_baudrate_combo_box"));
    // The validator limits typing only; setText in loadFromA2L goes past it, so a loaded number
    // above 100 is still shown.
    m_canSamplePoint = lineEdit(QStringLiteral("can_sample_point_line_edit"), new RangeValidator(100, nullptr), true);
    // No validator here: the text is brought into range by lowByte on saving.
    m_canSjw = lineEdit(QStringLiteral("can_sjw_line_edit"), nullptr, false);
    m_canMasterId = lineEdit(QStringLiteral("can_master_id_line_edit"), hexDigits(), true);
    m_canSlaveId = lineEdit(QStringLiteral("can_slave_id_line_edit"), hexDigits(), true);
    m_canUseMaxDlc = checkBox(tr("Use maximum &DLC"), QStringLiteral("can_use_maximum_dlc_checkbox"));
    auto* canGrid = new QGridLayout(m_canGroup);
    canGrid->addWidget(label(tr("&Baudrate:"), QStringLiteral("can_baudrate_label"), m_canBaudrate), 0, 0);
    canGrid->addWidget(m_canBaudrate, 0, 1);
    canGrid->addWidget(label(tr("S&ample point:"), QStringLiteral("can_sample_point_label"), m_canSamplePoint), 1, 0);
    canGrid->addWidget(m_canSamplePoint, 1, 1);
    canGrid->addWidget(label(tr("SJW:"), QStringLiteral("can_sjw_label"), m_canSjw), 2, 0);
    canGrid->addWidget(m_canSjw, 2, 1);
    canGrid->addWidget(label(tr("&Master ID:"), QStringLiteral("can_master_id_label"), m_canMasterId), 3, 0);
    canGrid->addWidget(m_canMasterId, 3, 1);
    canGrid->addWidget(label(tr("&Slave ID:"), QStringLiteral("can_slave_id_label"), m_canSlaveId), 4, 0);
    canGrid->addWidget(m_canSlaveId, 4, 1);
    canGrid->addWidget(m_canUseMaxDlc, 5, 1);

    m_canFdGroup = new QGroupBox(tr("CAN FD"));
    m_canFdGroup->setObjectName(QStringLiteral("CANFDGroupBox"));
    m_enableCanFd = checkBox(tr("Enable CAN FD"), QStringLiteral("enable_can_fd_checkbox"));
    m_canFdBaudrate = comboBox(QStringLiteral("can_fd_baudrate_combo_box"));
    m_canFdSamplePoint = lineEdit(QStringLiteral("can_fd_sample_point_line_edit"), nullptr, false);
    m_canFdSjw = lineEdit(QStringLiteral("can_fd_sjw_line_edit"), nullptr, false);
    m_canFdMaxDlc = comboBox(QStringLiteral("can_fd_maximum_dlc_combo_box"));
    m_canFdUseMaxDlc = checkBox(tr("Use maximum &DLC"), QStringLiteral("can_fd_use_maximum_dlc_checkbox"));
    QLabel* fdBaudrateLabel = label(tr("Data-bitrate:"), QStringLiteral("can_fd_baudrate_label"), m_canFdBaudrate);
    QLabel* fdSamplePointLabel = label(tr("S&ample point:"), QStringLiteral("can_fd_sample_point_label"), nullptr);
    QLabel* fdSjwLabel = label(tr("SJW:"), QStringLiteral("can_fd_sjw_label"), nullptr);
    QLabel* fdMaxDlcLabel = label(tr("Maimum -DLC:"), QStringLiteral("can_fd_maximum_dlc_label"), nullptr);
    auto* fdGrid = new QGridLayout(m_canFdGroup);
    fdGrid->addWidget(m_enableCanFd, 0, 1);
    fdGrid->addWidget(fdBaudrateLabel, 1, 0);
    fdGrid->addWidget(m_canFdBaudrate, 1, 1);
    fdGrid->addWidget(fdSamplePointLabel, 2, 0);
    fdGrid->addWidget(m_canFdSamplePoint, 2, 1);
    fdGrid->addWidget(fdSjwLabel, 3, 0);
    fdGrid->addWidget(m_canFdSjw, 3, 1);
    fdGrid->addWidget(fdMaxDlcLabel, 4, 0);
    fdGrid->addWidget(m_canFdMaxDlc, 4, 1);
    fdGrid->addWidget(m_canFdUseMaxDlc, 5, 1);
    // The check box itself is left out of the list; if it were disabled along with the rest, CAN
    // FD could not be switched on again.
    m_canFdSwitched = {fdBaudrateLabel,   m_canFdBaudrate, fdSamplePointLabel, m_canFdSamplePoint,
                       fdSjwLabel,        m_canFdSjw,      fdMaxDlcLabel,      m_canFdMaxDlc,
                       m_canFdUseMaxDlc};

    // Builds the same group for TCP and UDP. The prefix keeps object names apart ("tcp" gives
    // "tcp_port_line_edit"), and the edits come back through references to the member pointers.
    // The parameter address_ carries an underscore because the plain name would hide the address()
    // helper called inside.
    auto network = [](const QString& title, const QString& name, const QString& prefix, QLineEdit*& address_,
                      QLineEdit*& port) {
        auto* group = new QGroupBox(title);
        group->setObjectName(name);
        address_ = lineEdit(prefix + QStringLiteral("_target_address_line_edit"), address(), false);
        // 65535 is the largest value of the 16-bit port that saveParameters reads with toUShort.
        port = lineEdit(prefix + QStringLiteral("_port_line_edit"), new RangeValidator(65535, nullptr), true);
        auto* g = new QGridLayout(group);
        g->addWidget(label(tr("Target &address:"), prefix + QStringLiteral("_target_address_label"), address_), 0, 0);
        g->addWidget(address_, 0, 1);
        g->addWidget(label(tr("&Port:"), prefix + QStringLiteral("_port_label"), port), 1, 0);
        g->addWidget(port, 1, 1);
        return group;
    };
    QGroupBox* tcpGroup = network(tr("Network - &TCP"), QStringLiteral("networkTCPGroupBox"), QStringLiteral("tcp"),
                                  m_tcpAddress, m_tcpPort);
    QGroupBox* udpGroup = network(tr("Network - &UDP"), QStringLiteral("networkUDPgroupBox"), QStringLiteral("udp"),
                                  m_udpAddress, m_udpPort);

    m_resetButton = new QPushButton(tr("&Reset to A2L"));
    m_resetButton->setObjectName(QStringLiteral("reset_to_a2l_button"));
    m_saveButton = new QPushButton(tr("&Save"));
    m_saveButton->setObjectName(QStringLiteral("save_button"));
    auto* buttons = new QHBoxLayout;
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(m_resetButton);
    buttons->addWidget(m_saveButton);

    grid->addWidget(m_canGroup, 0, 0);
    grid->addWidget(m_canFdGroup, 1, 0);
    grid->addWidget(tcpGroup, 2, 0);
    grid->addWidget(udpGroup, 3, 0);
    // Takes up the spare height, so the groups stay together at the top and the buttons sit at the
    // bottom.
    grid->addItem(new QSpacerItem(20, 244, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
    grid->addLayout(buttons, 5, 0);

    // The order differs from the layout at the network fields: both ports come before both
    // addresses, with UDP ahead of TCP.
    const QList<QWidget*> tabOrder = {m_canBaudrate,    m_canSamplePoint, m_canSjw,           m_canMasterId,
                                      m_canSlaveId,     m_canUseMaxDlc,   m_enableCanFd,      m_canFdBaudrate,
                                      m_canFdSamplePoint, m_canFdSjw,     m_canFdMaxDlc,      m_canFdUseMaxDlc,
                                      m_udpPort,        m_tcpPort,        m_udpAddress,       m_tcpAddress,
                                      m_resetButton,    m_saveButton};
    // Links each control to its predecessor, hence the start at 1. setTabOrder needs both widgets
    // in the same window, so this has to follow the adding of the groups and buttons to the page's
    // grid.
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void KyXCPProtocolSettingsPageWidget::setCanFdControlsEnabled(bool on)
{
    // Disabling keeps the contents, and saveParameters reads these controls whether they are
    // enabled or not.
    for (QWidget* widget : qAsConst(m_canFdSwitched))
        widget->setEnabled(on);
}

void KyXCPProtocolSettingsPageWidget::loadFromA2L(A2lParser* parser)
{
    // Stored before the validity check, so saving and resetting refer to the new parser even when
    // the method returns early.
    m_parser = parser;
    const A2lXCP xcp = parser ? parser->getXCP() : A2lXCP();
    if (!xcp.isValid())
        return;
    const A2lXCP::CANParameters& can = xcp.getCANParameters();
    selectValue(m_canBaudrate, int(std::size(canBaudrates)), can.BAUDRATE, bitRateText(can.BAUDRATE));
    const A2lXCP::CANFDParameters& fd = xcp.getCANFDParameters();
    selectValue(m_canFdBaudrate, int(std::size(canFdBaudrates)), fd.CAN_FD_DATA_TRANSFER_BAUDRATE,
                bitRateText(fd.CAN_FD_DATA_TRANSFER_BAUDRATE));
    m_canMasterId->setText(hex(can.CAN_ID_MASTER));
    m_canSlaveId->setText(hex(can.CAN_ID_SLAVE));
    m_canSamplePoint->setText(QString::number(can.SAMPLE_POINT));
    m_canSjw->setText(QString::number(can.SJW));
    m_canUseMaxDlc->setChecked(can.MAX_DLC_REQUIRED);
    // A maximum DLC missing from the list, such as 10, appears as an extra entry "10".
    selectValue(m_canFdMaxDlc, int(std::size(maxDlcs)), fd.MAX_DLC, QString::number(fd.MAX_DLC));
    // Switches the dependent controls through the toggled signal. An unchanged state sends no
    // signal, and the controls already match it then.
    m_enableCanFd->setChecked(xcp.isCANFDEnabled());
    m_canFdSjw->setText(QString::number(fd.SJW));
    m_canFdSamplePoint->setText(QString::number(fd.SAMPLE_POINT));
    m_canFdUseMaxDlc->setChecked(fd.MAX_DLC_REQUIRED);
    m_tcpAddress->setText(xcp.getTCPParameters().address);
    m_tcpPort->setText(QString::number(xcp.getTCPParameters().port));
    m_udpAddress->setText(xcp.getUDPParameters().address);
    m_udpPort->setText(QString::number(xcp.getUDPParameters().port));
}

void KyXCPProtocolSettingsPageWidget::saveParameters()
{
    const QSharedPointer<A2lModule> module = m_parser ? m_parser->getDefaultModule() : QSharedPointer<A2lModule>();
    if (!module)
        return;
    // A reference into the module, not a copy; the local shared pointer keeps the module alive
    // while it is used.
    A2lXCP& xcp = module->getXCPObject();

    // Starts from the stored parameters, so that fields without a control on this page, and a bit
    // rate without a selection, keep their values when the set is written back.
    A2lXCP::CANParameters can = xcp.getCANParameters();
    readValue(m_canBaudrate, can.BAUDRATE);
    can.CAN_ID_MASTER = fromHex(m_canMasterId->text());
    can.CAN_ID_SLAVE = fromHex(m_canSlaveId->text());
    can.SAMPLE_POINT = lowByte(m_canSamplePoint->text());
    can.SJW = lowByte(m_canSjw->text());
    can.MAX_DLC_REQUIRED = m_canUseMaxDlc->isChecked();
    xcp.setCANParameters(can);
    xcp.enableCANFD(m_enableCanFd->isChecked());

    A2lXCP::CANFDParameters fd = xcp.getCANFDParameters();
    readValue(m_canFdBaudrate, fd.CAN_FD_DATA_TRANSFER_BAUDRATE);
    readValue(m_canFdMaxDlc, fd.MAX_DLC);
    fd.SJW = lowByte(m_canFdSjw->text());
    fd.SAMPLE_POINT = lowByte(m_canFdSamplePoint->text());
    fd.MAX_DLC_REQUIRED = m_canFdUseMaxDlc->isChecked();
    xcp.setCANFDParameters(fd);

    A2lXCP::XCP_ON_TCP_IP tcp = xcp.getTCPParameters();
    // Empty text or a number that does not fit 16 bits gives port 0.
    tcp.port = m_tcpPort->text().toUShort();
    tcp.address = m_tcpAddress->text();
    xcp.setTCPParameters(tcp);
    A2lXCP::XCP_ON_UDP_IP udp = xcp.getUDPParameters();
    udp.port = m_udpPort->text().toUShort();
    udp.address = m_udpAddress->text();
    xcp.setUDPParameters(udp);

    // Comes last, so that the source finds the description with all four parameter sets already
    // written.
    if (m_source)
        m_source->saveA2LProtocolParameters();
}

void KyXCPProtocolSettingsPageWidget::resetToA2L()
{
    const QSharedPointer<A2lModule> module = m_parser ? m_parser->getDefaultModule() : QSharedPointer<A2lModule>();
    if (!module)
        return;
    // The order matters: the data is reverted first, then loaded into the controls, and only then
    // is the source told. Loading earlier would show the edited values again.
    module->revertToA2L();
    loadFromA2L(m_parser);
    if (m_source)
        m_source->resetA2LProtocolParameters();
}
