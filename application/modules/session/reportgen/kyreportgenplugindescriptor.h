#ifndef KYREPORTGENPLUGINDESCRIPTOR_H
#define KYREPORTGENPLUGINDESCRIPTOR_H

#include "kyplugindescriptor.h"

// Root object of the report generator plug-in: "report-gen", "Session report
// generator". Its constructor adds one KyReportGenSessionAction to the
// process-wide session-action registry. GUI thread.
class KyReportGenPluginDescriptor : public KyPluginDescriptor
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.session.ReportGen" FILE "reportgen.json")
public:
    KyReportGenPluginDescriptor();
};

#endif // KYREPORTGENPLUGINDESCRIPTOR_H
