/*
 * Tracks whether a page has been set up and whether it was changed, signalling only real changes
 * of the modified mark.
 */
#include "common/CPropertyPage.h"

CPropertyPage::CPropertyPage(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(title) {}

void CPropertyPage::SetModified(bool modified) {
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

void CPropertyPage::Initialize() {
    if (m_initialized)
        return;
    // Set before the call, so an OnInitDialog that leads back here does not run twice.
    m_initialized = true;
    OnInitDialog();
}

void CPropertyPage::DisconnectControls() {
    const QList<QObject*> controls = findChildren<QObject*>();
    for (QObject* control : controls)
        disconnect(control, nullptr, this, nullptr);
}
