// A2L module: the memory segment registry, the 4 KiB pages made for
// addresses no segment covers, and the HEX/S-record image (parser thread).
#include "a2lmodule.h"
#include "a2lmodule_p.h"

#include "a2lheximage.h"
#include "a2lmemsegment.h"
#include "a2lmodcommon.h"
#include "a2lparser.h"

#include <algorithm>

void A2lModule::registerMemSegment(const QSharedPointer<A2lMemSegment>& segment, bool page)
{
    // One of the same name leaves the index first.
    if (const QSharedPointer<A2lMemSegment> old = d->memSegments.value(segment->name())) {
        d->declaredSegments.removeAll(old);
        if (d->pages.value(old->getAddress()) == old)
            d->pages.remove(old->getAddress());
    }
    d->memSegments.insert(segment->name(), segment);
    if (page) {
        d->pages.insert(segment->getAddress(), segment);
        return;
    }
    // Name order, as the registry: the first holding an address wins.
    using Segment = QSharedPointer<A2lMemSegment>;
    const auto at = std::lower_bound(d->declaredSegments.begin(), d->declaredSegments.end(), segment,
                                     [](const Segment& a, const Segment& b) { return a->name() < b->name(); });
    d->declaredSegments.insert(at, segment);
}

bool A2lModule::addMemSegment(A2lParser& parser, QSharedPointer<A2lMemSegment> segment)
{
    if (d->memSegments.contains(segment->name())) {
        emit parser.error(segment->name() + QStringLiteral(" mem-segment is already defined in module ") + getName(),
                          parser.getCurrentLineNo());
        parser.setLastResult(A2lParser::ResultDuplicate);
        return false;
    }
    registerMemSegment(segment, false);
    return true;
}

QString A2lModule::imageSumProblem(const QString& name, unsigned size) const
{
    quint64 sum = size;
    for (const QSharedPointer<A2lMemSegment>& segment : qAsConst(d->declaredSegments)) {
        if (name.isEmpty() || segment->name() != name)
            sum += segment->getSize();
    }
    if (sum <= A2lMemSegment::MaxModuleSize)
        return QString();
    return QStringLiteral("more than the %1 MiB the images of module %2 may take together (%3 MiB with it)")
        .arg(QString::number(A2lMemSegment::MaxModuleSize >> 20), getName(),
             QString::number(double(sum) / double(1 << 20), 'f', 1));
}

void A2lModule::addMemSegment(unsigned address, unsigned size, const QString& name)
{
    QString problem = A2lMemSegment::sizeProblem(size);
    if (problem.isEmpty())
        problem = imageSumProblem(name, size);
    if (!problem.isEmpty()) {
        qCWarning(kyXcp).noquote() << "memory segment" << name << "refused:" << problem;
        return;
    }
    QSharedPointer<A2lMemSegment> segment(new A2lMemSegment);
    segment->setProperties(address, size, name);
    registerMemSegment(segment, false);
}

QSharedPointer<A2lMemSegment> A2lModule::findMemSegment(unsigned address) const
{
    for (const QSharedPointer<A2lMemSegment>& segment : qAsConst(d->declaredSegments)) {
        // Unsigned 32-bit: address - start wraps for addresses below the start.
        if (address - segment->getAddress() < segment->getSize())
            return segment;
    }
    return d->pages.value(address & ~0xfffu);
}

QSharedPointer<A2lMemSegment> A2lModule::findMemSegment(unsigned address)
{
    if (QSharedPointer<A2lMemSegment> found = qAsConst(*this).findMemSegment(address))
        return found;
    // Each page costs 4 KiB: a file whose records scatter over the address
    // space must not take the memory with it.
    if (d->pages.size() >= MaxPages)
        return QSharedPointer<A2lMemSegment>();
    const unsigned start = address & ~0xfffu;
    QSharedPointer<A2lMemSegment> page(new A2lMemSegment);
    page->setupDefault();
    page->setByteOrder(getModCommonObject().getBYTE_ORDER());
    // The end of the top page prints as 00000000, like a 32-bit sum.
    page->setProperties(start, 4096, QString::asprintf("Memory_%08x_%08x", start, start + 4096u));
    registerMemSegment(page, true);
    return page;
}

bool A2lModule::hasMemSegmentWithName(const QString& name) const
{
    return d->memSegments.contains(name);
}

QMap<QString, QSharedPointer<A2lMemSegment>> A2lModule::getMemorySegments() const
{
    return d->memSegments;
}

int A2lModule::readHEXFile(A2lParser& parser, const QString& fileName)
{
    return A2lHexImage::read(*this, parser, fileName);
}

int A2lModule::writeHEXFile(const A2lParser&, const QString& fileName) const
{
    return A2lHexImage::write(*this, fileName);
}
