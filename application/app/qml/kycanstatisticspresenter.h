#ifndef KYCANSTATISTICSPRESENTER_H
#define KYCANSTATISTICSPRESENTER_H

#include "kyquickpresenter.h"
#include "kysinglesourcepresenterdescriptor.h"

// The running counters of one CAN or CAN FD source (frames received and
// sent, errors, overruns, bus load, frames per second) on the built-in page
// "qrc:/declarative-ui/can/CANStatistics.qml". It takes no frames: it
// follows the source's updateCANStatistics signal, which the source emits on
// its own thread; the slots run queued on the GUI thread, where the QML
// context is written.
//
// Context properties: "can_display_text" (the source's object text),
// "can_rx_count", "can_tx_count", "can_overrun_count" (64-bit),
// "can_error_count", "can_busload" (percent), "can_messages_per_second".
// The counters appear with the first update; the page shows "-" until then.
class KyCANStatisticsPresenter : public KyQuickPresenter
{
    Q_OBJECT
public:
    static const char* const PageUrl;

    // source may be null.
    KyCANStatisticsPresenter(KyProject* project, KySource* source);

    // The source's display text and " statistics".
    const QString getObjectText() override;
    // The source's icon.
    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;

public slots:
    void onUpdateCANStatistics(qlonglong rx_count, qlonglong tx_count, qlonglong overrun_count, int error_count,
                               int busload, int messages_per_second);
    void onDisplayTextChanged();
    void refresh() override {}

protected:
    ~KyCANStatisticsPresenter() override;

    // Connects to the source's statistics and display text; no frames.
    void setup() override;
    // Undoes every connection from the source.
    void reset() override;
    // Takes no backtrace data.
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;
    // The source's QML properties and "can_display_text".
    void registerContextProperties(QQmlContext* context) override;

private:
    void connectToSource();
    void setDisplayText();
};

// "can-statistics-presenter", "CAN Statistics": not in the menu for adding
// presenters; the CAN sources' "Show stastistics" makes it through the
// presenter factory. A static object of the main program. GUI thread.
class KyCANStatisticsDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
public:
    KyCANStatisticsDescriptor();
    ~KyCANStatisticsDescriptor() override;

    QIcon getIcon() override;
    // CAN and CAN FD sources only.
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    // The presenter, connected to the source; the project starts its
    // backtrace update.
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYCANSTATISTICSPRESENTER_H
