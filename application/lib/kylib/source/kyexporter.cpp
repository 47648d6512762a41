#include "kyexporter.h"

#include "kydatasource.h"

KyExporter::KyExporter(KyDataSource* source) : m_source(source) {}

KyExporter::~KyExporter() = default;

KyDataSource* KyExporter::getSource() const
{
    return m_source.data();
}
