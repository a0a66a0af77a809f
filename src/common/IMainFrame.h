#pragma once

#include <QString>
#include <cstdint>

class QComboBox;
class QWidget;

// What the panes need of the main window. CMainFrame implements it; tests hand in fakes.
class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    // Switches the discussion / trace pane to the trace and appends one time-stamped line.
    virtual void LogTrace(const QString& text) = 0;
    // One trace line with the remote access service's text for the code; nothing for 0.
    virtual void ReportRasError(uint32_t code) = 0;
    // The provider selector; its shown text is the active provider.
    virtual QComboBox* ProviderSelector() = 0;
    virtual QString StartDirectory() const = 0;
    virtual QWidget* Window() = 0;
};
