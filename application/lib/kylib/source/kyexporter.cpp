#include "kyexporter.h"

KyExporter::KyExporter(KyDataSource* source) : m_source(source) {}

KyExporter::~KyExporter() = default;
