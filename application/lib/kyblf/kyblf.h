#ifndef KYBLF_H
#define KYBLF_H

// Everything a user of the BLF library needs: the file and the object
// classes of namespace Vector::BLF.
#include "blfcandriverstatistic.h"
#include "blfcanerrorframe.h"
#include "blfcanerrorframeext.h"
#include "blfcanfdmessage.h"
#include "blfcanfdmessage64.h"
#include "blfcanmessage.h"
#include "blfcanmessage2.h"
#include "blfexception.h"
#include "blffile.h"
#include "blffilestatistics.h"
#include "blflogcontainer.h"
#include "blfobjectheader.h"
#include "blfobjectheader2.h"
#include "blfobjectheaderbase.h"
#include "blfobjecttype.h"

#endif // KYBLF_H
