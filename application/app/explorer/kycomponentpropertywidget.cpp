/*
 * Looks up the page of a component by pointer, builds it on a miss and brings it to the front of
 * the stack. Dropping goes the other way: the entry leaves m_pages first, then the page leaves the
 * stack and is deleted later.
 */
#include "kycomponentpropertywidget.h"

#include "kycomponent.h"
#include "kycomponentpropertypagewidget.h"

KyComponentPropertyWidget::KyComponentPropertyWidget(QWidget* parent) : QStackedWidget(parent) {}

KyComponentPropertyWidget::~KyComponentPropertyWidget() = default;

KyComponentPropertyPageWidget* KyComponentPropertyWidget::page(KyComponent* component) const
{
    return m_pages.value(component);
}

void KyComponentPropertyWidget::showComponent(KyComponent* component)
{
    // Null keeps the current page in front.
    if (!component)
        return;
    KyComponentPropertyPageWidget* p = m_pages.value(component);
    if (!p) {
        p = new KyComponentPropertyPageWidget(component);
        p->setAccessorsEnabled(m_editable);
        addWidget(p);
        // Inserted before the loop below, so that the new page is also connected to its own
        // component. Showing A and then B leaves A's page listening to A, and B's page to both.
        m_pages.insert(component, p);
        // A page refreshes when any component that has a page at this
        // moment asks for a refresh of all properties.
        for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it)
            connect(it.key(), &KyComponent::refreshAllProperties, p,
                    &KyComponentPropertyPageWidget::refreshAllProperties);
    }
    if (currentWidget() != p)
        setCurrentWidget(p);
}

void KyComponentPropertyWidget::dropPage(KyComponentPropertyPageWidget* p)
{
    // removeWidget() does not delete the page, so deletion has to be requested separately. Callers
    // take the page out of m_pages beforehand.
    removeWidget(p);
    // Later: the page may be in the middle of one of its own slots.
    p->deleteLater();
}

void KyComponentPropertyWidget::removeComponent(KyComponent* component)
{
    KyComponentPropertyPageWidget* p = m_pages.take(component);
    if (p)
        dropPage(p);
}

void KyComponentPropertyWidget::clearPages()
{
    // Works on a copy, so that m_pages no longer names any of these pages when removing them
    // changes the stack's current widget.
    const QList<KyComponentPropertyPageWidget*> pages = m_pages.values();
    m_pages.clear();
    for (KyComponentPropertyPageWidget* p : pages)
        dropPage(p);
}

void KyComponentPropertyWidget::setPropertiesEditable(bool editable)
{
    m_editable = editable;
    for (KyComponentPropertyPageWidget* p : qAsConst(m_pages))
        p->setAccessorsEnabled(editable);
}
