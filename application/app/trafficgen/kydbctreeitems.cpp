// Signal, message and database items of the traffic generator's tree: values,
// sliders, buttons and the enabling by project state. GUI thread, except the
// reads noted in the header.
#include "kydbctreeitems.h"

#include "kycandbc.h"
#include "kycandbctreewidget.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kysaedbccomponent.h"
#include "kysaedata.h"
#include "kytrafficgencodec.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <climits>
#include <cmath>

using namespace KyTrafficGenCodec;

// --- signal item ------------------------------------------------------------

KyDBCSignalTreeItem::KyDBCSignalTreeItem(KyDBCSignal* signal)
    : QTreeWidgetItem(Type), m_signal(signal), m_companion(new KyDBCSignalTreeItemBuddy(this))
{
    setFlags(flags() | Qt::ItemIsEditable);
    m_value.store(signal->getOffset());
    m_ascii = signal->getUnit().compare(QLatin1String("ascii"), Qt::CaseInsensitive) == 0
              && signal->getNumberOfBits() == 8;
    setText(0, signal->getObjectText());
    setText(1, signal->getUnit());
    updateValueText();
}

KyDBCSignalTreeItem::~KyDBCSignalTreeItem()
{
    QObject::disconnect(m_companion.data(), nullptr, nullptr, nullptr);
}

bool KyDBCSignalTreeItem::useRawValues() const
{
    auto* tree = qobject_cast<KyCANDBCTreeWidget*>(treeWidget());
    return tree && tree->useRawValues();
}

void KyDBCSignalTreeItem::updateValueText()
{
    const double v = value();
    QString text;
    if (useRawValues() && m_slider) {
        text = QString::number(quint64(quint32(m_slider->value())) << m_shift);
    } else if (m_ascii) {
        const qint64 code = std::isfinite(v) ? qint64(v) : 0;
        const QChar c(ushort(code & 0xFF));
        if (code >= 0 && code <= 255 && c.isPrint())
            text = QString(c);
        else
            text = QString::asprintf("%02x", unsigned(code & 0xFF));
    } else {
        text = QString::asprintf("%.2lf", v);
    }
    setText(3, text);
    emit m_companion->signalValueChanged(m_signal.data(), v);
}

void KyDBCSignalTreeItem::setValue(double v)
{
    m_value.store(v, std::memory_order_relaxed);
    updateValueText();
    if (m_slider)
        setSliderFromValue(v);
}

void KyDBCSignalTreeItem::setSliderFromValue(double v)
{
    if (!m_slider)
        return;
    const double factor = m_signal->getFactor();
    const double scaled = factor == 0 ? v : (v - m_signal->getOffset()) / factor;
    quint64 raw;
    if (!std::isfinite(scaled))
        raw = 0;
    else if (m_shift != 0)
        raw = scaled <= 0 ? 0 : scaled >= 18446744073709551615.0 ? ~quint64(0) : quint64(scaled);
    else
        raw = rawFromValue(v, factor == 0 ? 0 : m_signal->getOffset(), factor == 0 ? 1 : factor, 64);
    raw = maskBits(raw, int(m_signal->getNumberOfBits())) >> m_shift;
    // The slider clamps into its range; an int cannot hold more.
    const qint64 position = qint64(raw) < 0 || raw > quint64(INT_MAX) ? qint64(INT_MAX) : qint64(raw);
    m_slider->setValue(int(position));
}

void KyDBCSignalTreeItem::setSliderValue(int n)
{
    if (m_slider)
        m_slider->setValue(n >> m_shift);
}

void KyDBCSignalTreeItem::onSliderMoved(int n)
{
    const double raw = double(quint64(quint32(n)) << m_shift);
    setValue(m_signal->getOffset() + m_signal->getFactor() * raw);
}

void KyDBCSignalTreeItem::setTransmit(bool on)
{
    m_transmit.store(on, std::memory_order_relaxed);
    if (m_rxTxBox) {
        const QSignalBlocker blocker(m_rxTxBox);
        m_rxTxBox->setChecked(on);
        m_rxTxBox->setText(on ? QStringLiteral("Tx") : QStringLiteral("Rx"));
    }
    if (m_slider)
        m_slider->setEnabled(!m_gateway || on);
}

void KyDBCSignalTreeItem::setGatewayMode(bool gateway)
{
    m_gateway = gateway;
    if (!m_slider && treeWidget()) {
        auto* widget = new QWidget;
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_rxTxBox = new QCheckBox(QStringLiteral("Rx"), widget);
        m_rxTxBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        m_slider = new QSlider(Qt::Horizontal, widget);
        layout->addWidget(m_rxTxBox);
        layout->addWidget(m_slider);

        // Range and shift from q = (maximum - offset) / factor and the length.
        const int length = int(m_signal->getNumberOfBits());
        const double factor = m_signal->getFactor();
        const double q = factor == 0 ? 0 : (m_signal->getMaximum() - m_signal->getOffset()) / factor;
        qint64 maximum;
        if (length <= 31) {
            const qint64 full = (qint64(1) << length) - 1;
            maximum = (q == 0 || !std::isfinite(q)) ? full : qint64(qMin(double(full), q));
            m_shift = 0;
        } else if (q == 0 || !std::isfinite(q)) {
            maximum = INT_MAX;
            m_shift = length - 31;
        } else if (q > double(INT_MAX)) {
            m_shift = length - 31;
            const quint64 t = q >= 18446744073709551615.0 ? ~quint64(0) : quint64(q);
            maximum = qint64(qMin<quint64>(t >> m_shift, quint64(INT_MAX)));
        } else {
            maximum = qint64(q);
            m_shift = 0;
        }
        m_slider->setRange(0, int(qMax<qint64>(0, maximum)));
        treeWidget()->setItemWidget(this, 4, widget);
        setSliderFromValue(value());
        updateValueText();
        QObject::connect(m_slider, &QSlider::valueChanged, widget, [this](int n) { onSliderMoved(n); });
        QObject::connect(m_rxTxBox, &QCheckBox::toggled, widget, [this](bool on) {
            if (m_gateway)
                setTransmit(on);
        });
    }
    if (!m_slider)
        return;
    m_rxTxBox->setVisible(gateway);
    setTransmit(isTransmit());
}

// --- frame item -------------------------------------------------------------

KyDBCFrameTreeItem::KyDBCFrameTreeItem(KySAEDBCComponent* component, KyDBCMessage* message)
    : QTreeWidgetItem(Type), m_component(component), m_message(message)
{
    setFlags(flags() | Qt::ItemIsEditable);
    if (message && message->hasProperty(QStringLiteral("GenMsgCycleTime"))) {
        m_interval = message->getPropertyValue(QStringLiteral("GenMsgCycleTime")).toInt();
        setText(2, QString::number(m_interval));
    } else {
        setText(2, QStringLiteral("*"));
    }
    chooseCompanion();
    if (message)
        setText(0, message->getObjectText());
}

KyDBCFrameTreeItem::~KyDBCFrameTreeItem()
{
    // Whatever the bus keeps sending for this message ends with the item.
    m_companion->releaseSchedules();
    QObject::disconnect(m_companion.data(), nullptr, nullptr, nullptr);
}

void KyDBCFrameTreeItem::chooseCompanion()
{
    KyDBCMessage* m = m_message.data();
    KyDBCFrameTreeItemBuddy* companion = nullptr;
    if (m && m->getPropertyValue(QStringLiteral("Protocol")).toString() == QLatin1String("FlexRay"))
        companion = new KyFlexRayDBCFrameTreeItemBuddy(this);
    else if (m && m->getCANDBC()
             && m->getCANDBC()->getPropertyValue(QStringLiteral("KyProtocol")).toString() == QLatin1String("J1939"))
        companion = new KyJ1939DBCFrameTreeItemBuddy(this);
    else
        companion = new KyCANDBCFrameTreeItemBuddy(this);
    if (m_companion)
        QObject::disconnect(m_companion.data(), nullptr, nullptr, nullptr);
    m_companion = companion;
}

QList<KyDBCSignalTreeItem*> KyDBCFrameTreeItem::signalItems() const
{
    QList<KyDBCSignalTreeItem*> list;
    for (int i = 0; i < childCount(); ++i) {
        if (child(i)->type() == KyDBCSignalTreeItem::Type)
            list << static_cast<KyDBCSignalTreeItem*>(child(i));
    }
    return list;
}

KyDBCSignalTreeItem* KyDBCFrameTreeItem::findSignalItem(const QString& name) const
{
    for (KyDBCSignalTreeItem* item : signalItems()) {
        if (item->signal()->getObjectText() == name)
            return item;
    }
    return nullptr;
}

void KyDBCFrameTreeItem::addSignalItems()
{
    if (!m_message)
        return;
    const QList<KyDBCSignalTreeItem*> existing = signalItems();
    for (int i = 0; i < m_message->getSignalCount(); ++i) {
        const KyReference<KyDBCSignal> signal = m_message->getSignal(i);
        bool found = false;
        for (KyDBCSignalTreeItem* item : existing)
            found = found || item->signal() == signal.data();
        if (found)
            continue;
        auto* item = new KyDBCSignalTreeItem(signal.data());
        addChild(item);
        QObject::connect(item->companion(), &KyDBCSignalTreeItemBuddy::signalValueChanged, m_companion.data(),
                         &KyDBCFrameTreeItemBuddy::signalValueChanged);
    }
}

void KyDBCFrameTreeItem::updateButtons()
{
    if (!m_startButton)
        return;
    const bool enabled = m_sendingAllowed && !isDisabled();
    m_sendButton->setEnabled(enabled);
    m_startButton->setEnabled(enabled && m_interval != 0);
}

void KyDBCFrameTreeItem::setInterval(int ms)
{
    m_interval = ms;
    if (ms != 0) {
        setText(2, QString::number(ms));
        if (m_startButton)
            m_startButton->setEnabled(m_sendButton->isEnabled());
        if (m_companion->isStarted())
            m_companion->start(ms);
    } else {
        setText(2, QStringLiteral("*"));
        if (m_startButton)
            m_startButton->setEnabled(false);
        stopSending();
    }
    emit m_companion->sendIntervalChanged(m_message.data(), m_interval);
}

void KyDBCFrameTreeItem::toggleStartStop()
{
    if (m_companion->isStarted()) {
        stopSending();
    } else if (m_interval != 0 && !isDisabled()) {
        m_companion->start(m_interval);
        if (m_startButton)
            m_startButton->setText(QStringLiteral("Stop"));
    }
}

void KyDBCFrameTreeItem::stopSending()
{
    m_companion->stop();
    if (m_startButton) {
        m_startButton->setText(QStringLiteral("Start"));
        const bool enabled = m_sendingAllowed && !isDisabled();
        m_startButton->setEnabled(enabled);
        m_sendButton->setEnabled(enabled);
    }
}

void KyDBCFrameTreeItem::setGatewayMode(bool gateway)
{
    m_gatewayMode = gateway;
    for (KyDBCSignalTreeItem* item : signalItems())
        item->setGatewayMode(gateway);
    if (!m_startButton && treeWidget()) {
        auto* widget = new QWidget;
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        m_startButton = new QPushButton(QStringLiteral("Start"), widget);
        m_sendButton = new QPushButton(QStringLiteral("Send"), widget);
        layout->addWidget(m_startButton);
        layout->addWidget(m_sendButton);
        layout->addStretch();
        treeWidget()->setItemWidget(this, 4, widget);
        QObject::connect(m_startButton, &QPushButton::clicked, m_companion.data(),
                         &KyDBCFrameTreeItemBuddy::onStartStopButtonClicked);
        QObject::connect(m_sendButton, &QPushButton::clicked, m_companion.data(),
                         &KyDBCFrameTreeItemBuddy::onSendButtonClicked);
    }
    if (!m_startButton)
        return;
    const bool enabled = m_sendingAllowed && !isDisabled();
    m_startButton->setEnabled(enabled);
    m_sendButton->setEnabled(enabled);
    m_startButton->setVisible(!gateway);
    m_sendButton->setVisible(!gateway);
}

void KyDBCFrameTreeItem::applyProjectState(KyProject::State state, bool livePlayback)
{
    const bool enabled = !isDisabled();
    bool start = false, send = false;
    switch (state) {
    case KyProject::Armed:
    case KyProject::Recording:
        start = m_interval != 0 && enabled;
        send = enabled;
        m_sendingAllowed = true;
        break;
    case KyProject::Playing:
        start = livePlayback && m_interval != 0 && enabled;
        send = livePlayback && enabled;
        m_sendingAllowed = livePlayback;
        break;
    default:
        m_sendingAllowed = false;
        break;
    }
    if (m_startButton) {
        m_startButton->setEnabled(start);
        m_sendButton->setEnabled(send);
    }
}

void KyDBCFrameTreeItem::encodeForwardedFrame(KySAEData* frame)
{
    if (!m_message || m_message->getSignalCount() == 0)
        return;
    const QByteArray bytes = frame->toByteArray();
    const int n = qMin(bytes.size(), 8);
    // Positions as in an 8-byte frame; missing bytes read as zero.
    QByteArray word = bytes.left(n);
    word.append(QByteArray(8 - n, '\0'));
    for (KyDBCSignalTreeItem* item : signalItems()) {
        KyDBCSignal* s = item->signal();
        if (!item->isTransmit() || s->getFactor() == 0)
            continue;
        Placement p;
        p.startBit = int(s->getStartBit());
        p.length = int(s->getNumberOfBits());
        p.littleEndian = s->isByteOrderLittleEndian();
        place(word, p, rawFromValue(item->value(), s->getOffset(), s->getFactor(), p.length));
    }
    // Bytes after the eighth stay as received.
    frame->setSAEData(word.left(n) + bytes.mid(n));
}
