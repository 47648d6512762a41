// Component kinds built into the main program. Each descriptor registers
// itself with its factory when the program loads.
#include "kycangaugepresenter.h"
#include "kycansource.h"
#include "kycanstatisticspresenter.h"
#include "kycantracepresenterdescriptor.h"
#include "kyexternalquickpresenter.h"
#include "kyfixedpresenterdescriptor.h"
#include "kygraphpresenterdescriptor.h"
#include "kymultitracepresenterdescriptor.h"

static KyFixedPresenterDescriptor fixedPresenterDescriptor;
static KyCANTracePresenterDescriptor canTracePresenterDescriptor;
static KyMultiTracePresenterDescriptor multiTracePresenterDescriptor;
static KyGraphPresenterDescriptor graphPresenterDescriptor;
static KyCANGaugeDescriptor canGaugeDescriptor;
static KyCANStatisticsDescriptor canStatisticsDescriptor;
static KyExternalQuickPresenterDescriptor externalQuickPresenterDescriptor;

// The CAN library's sources ("can-device", "can-replay-block") register
// themselves when the library loads; naming one of its classes keeps the
// library linked.
extern const QMetaObject* const kyCANSourceKind;
const QMetaObject* const kyCANSourceKind = &KyCANSource::staticMetaObject;
