#ifndef KYCOMPONENTMIMEDATA_H
#define KYCOMPONENTMIMEDATA_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kyreference.h"

#include <QtCore/QMimeData>
#include <QtCore/QStringList>

// Drag-and-drop payload carrying one component between the views. Holds a
// counted reference, so the component stays alive until the payload is
// destroyed even if the project dropped it meanwhile.
class KYLIB_EXPORT KyComponentMimeData : public QMimeData
{
    Q_OBJECT
public:
    static const char* const MimeType; // "application/pelkora.component"

    // Adopts a floating component or adds a reference.
    explicit KyComponentMimeData(KyComponent* component);
    ~KyComponentMimeData() override;

    KyComponent* getComponent() const { return m_component.data(); }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

private:
    KyReference<KyComponent> m_component;
};

#endif // KYCOMPONENTMIMEDATA_H
