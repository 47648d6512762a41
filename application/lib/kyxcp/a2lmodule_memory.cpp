// A2L module: the memory segment registry, the 4 KiB pages made for
// addresses no segment covers, and the HEX/S-record image (parser thread).
#include "a2lmodule.h"

#include "a2lheximage.h"
#include "a2lmemsegment.h"
#include "a2lmodcommon.h"
#include "a2lparser.h"

bool A2lModule::addMemSegment(A2lParser& parser, QSharedPointer<A2lMemSegment> segment)
{
    auto& registry = memSegmentRegistry();
    if (registry.contains(segment->name())) {
        emit parser.error(segment->name() + QStringLiteral(" mem-segment is already defined in module ") + getName(),
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    registry.insert(segment->name(), segment);
    return true;
}

void A2lModule::addMemSegment(unsigned address, unsigned size, const QString& name)
{
    QSharedPointer<A2lMemSegment> segment(new A2lMemSegment);
    segment->setProperties(address, size, name);
    memSegmentRegistry().insert(name, segment);
}

QSharedPointer<A2lMemSegment> A2lModule::findMemSegment(unsigned address) const
{
    for (const QSharedPointer<A2lMemSegment>& segment : qAsConst(memSegmentRegistry())) {
        // Unsigned 32-bit: address - start wraps for addresses below the start.
        if (address - segment->getAddress() < segment->getSize())
            return segment;
    }
    return QSharedPointer<A2lMemSegment>();
}

QSharedPointer<A2lMemSegment> A2lModule::findMemSegment(unsigned address)
{
    if (QSharedPointer<A2lMemSegment> found = qAsConst(*this).findMemSegment(address))
        return found;
    const unsigned start = address & ~0xfffu;
    QSharedPointer<A2lMemSegment> page(new A2lMemSegment);
    page->setupDefault();
    page->setByteOrder(getModCommonObject().getBYTE_ORDER());
    // The end of the top page prints as 00000000, like a 32-bit sum.
    page->setProperties(start, 4096, QString::asprintf("Memory_%08x_%08x", start, start + 4096u));
    memSegmentRegistry().insert(page->name(), page);
    return page;
}

bool A2lModule::hasMemSegmentWithName(const QString& name) const
{
    return memSegmentRegistry().contains(name);
}

QMap<QString, QSharedPointer<A2lMemSegment>> A2lModule::getMemorySegments() const
{
    return memSegmentRegistry();
}

int A2lModule::readHEXFile(A2lParser& parser, const QString& fileName)
{
    return A2lHexImage::read(*this, parser, fileName);
}

int A2lModule::writeHEXFile(const A2lParser&, const QString& fileName) const
{
    return A2lHexImage::write(*this, fileName);
}
