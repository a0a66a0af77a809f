#pragma once

#include "platform/windows/IWindowSystem.h"

#include <QWidget>

// One page of a property sheet. The sheet builds the page's controls the first time it is
// shown (OnInitDialog) and, for OK and Apply, runs OnOK on every page built so far, after
// each of them accepted OnKillActive.
class CPropertyPage : public QWidget {
    Q_OBJECT

public:
    explicit CPropertyPage(const QString& title, QWidget* parent = nullptr);

    QString Title() const { return m_title; }
    bool IsInitialized() const { return m_initialized; }
    bool IsModified() const { return m_modified; }
    // Marks the page changed; the sheet enables Apply while any page is marked.
    void SetModified(bool modified = true);

    // Runs OnInitDialog once.
    void Initialize();
    // Reads the settings into the controls.
    virtual void OnInitDialog() {}
    // False keeps the page open, after the page has told the user why.
    virtual bool OnKillActive() { return true; }
    // Writes the page's settings (OK and Apply).
    virtual void OnOK() {}
    virtual void OnCancel() {}

signals:
    void modifiedChanged(bool modified);

protected:
    // For the destructors of pages: a control that loses the focus while the page goes may
    // still signal, and must not reach the page's half-destroyed handlers.
    void DisconnectControls();

    // Tags a control with its dialog-resource id, by which tools and tests find it.
    template <class T> static T* WithId(T* control, int id) {
        control->setProperty(platform::kControlIdProperty, id);
        return control;
    }

private:
    QString m_title;
    bool m_initialized = false;
    bool m_modified = false;
};
