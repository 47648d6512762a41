// A2L parser facade: memory segments and the HEX/S-record image of the
// default module (the thread that owns the parser).
#include "a2lparser.h"

#include "a2lmemsegment.h"
#include "a2lmodule.h"

// Forwards segment queries and image reading and writing to the module that facadeModule returns,
// with m_hexFileName as the file for both directions. Without a module, lookups give a null
// pointer or an empty list, and addMemSegment does nothing.
QSharedPointer<A2lMemSegment> A2lParser::findMemSegment(unsigned address)
{
    A2lModule* module = facadeModule();
    return module ? module->findMemSegment(address) : QSharedPointer<A2lMemSegment>();
}

QList<QSharedPointer<A2lMemSegment>> A2lParser::memorySegments() const
{
    A2lModule* module = facadeModule();
    // The list holds shared pointers, so a caller works on the module's own segments, not on
    // copies.
    return module ? module->getMemorySegments().values() : QList<QSharedPointer<A2lMemSegment>>();
}

void A2lParser::addMemSegment(unsigned address, unsigned size, const QString& name)
{
    if (A2lModule* module = facadeModule())
        module->addMemSegment(address, size, name);
}

int A2lParser::readHEXFile()
{
    A2lModule* module = facadeModule();
    if (!module || m_hexFileName.isEmpty())
        return -1;
    return module->readHEXFile(*this, m_hexFileName);
}

int A2lParser::writeHEXFile()
{
    A2lModule* module = facadeModule();
    return module ? module->writeHEXFile(*this, m_hexFileName) : -1;
}
